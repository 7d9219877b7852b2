#include "widgets/plain_text_label.h"

#include <QFont>
#include <QLabel>

QLabel* plainTextLabel(QWidget* parent, int pointSize, bool bold, bool wrap)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(wrap);
    return l;
}
