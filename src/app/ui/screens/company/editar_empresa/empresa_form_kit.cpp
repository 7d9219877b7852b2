/*
 * Makes the style strings and labels the settings cards share, and sizes a push button by the
 * layout placed inside it, falling back to the plain button's hints when it has none.
 */
#include "screens/company/editar_empresa/empresa_form_kit.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>

namespace empresa_form {

QLabel* editLabel(QWidget* parent, const QString& objectName)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!objectName.isEmpty())
        l->setObjectName(objectName);
    return l;
}

QString css(const QColor& color, int size, int weight)
{
    // HexArgb writes the alpha too, so a see-through text colour stays see-through; plain name()
    // would drop it.
    return QStringLiteral("QLabel{color:%1;font-size:%2px;font-weight:%3;background:transparent;}")
        .arg(color.name(QColor::HexArgb))
        .arg(size)
        .arg(weight);
}

QString tintBox(const QColor& color, int radius)
{
    QColor fill = color;
    fill.setAlphaF(0.1);
    QColor border = color;
    border.setAlphaF(0.3);
    return QStringLiteral("background:%1;border:1px solid %2;border-radius:%3px;")
        .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb))
        .arg(radius);
}

QSize RowButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QPushButton::sizeHint();
}

QSize RowButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
}

bool RowButton::hasHeightForWidth() const
{
    return layout() && layout()->hasHeightForWidth();
}

int RowButton::heightForWidth(int width) const
{
    // The set minimum height is the floor: a row whose texts need 40 px under a minimum of 56 gets
    // 56.
    return std::max(minimumHeight(), layout() ? layout()->totalHeightForWidth(width) : 0);
}

void RowButton::paintEvent(QPaintEvent*)
{
    // The base class's painting is not called, so no native button face appears; at rest the row
    // shows just its child widgets.
    if (!hasFocus() && !underMouse())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = palette().color(QPalette::WindowText);
    tint.setAlphaF(0.06);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(path, tint);
}

}  // namespace empresa_form
