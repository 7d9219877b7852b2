/*
 * Creates the form's headings and text fields with a shared look; each belongs to the given
 * parent, and the caller still has to place it in a layout.
 */
#include "screens/workers/editar_trabajador/editor_form_parts.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>

namespace editor_form {

QLabel* seccion(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(13);
    f.setWeight(QFont::Bold);
    l->setFont(f);
    return l;
}

QLineEdit* campo(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMinimumHeight(44);
    return e;
}

}  // namespace editor_form
