/*
 * Draws one row per company id, in the order given, and keeps none of that data itself. Each call
 * to mostrar deletes the old rows and builds new ones, so any change means calling it again with
 * everything. The buttons change nothing here: they emit a signal with the row's id, and the
 * receiver does the work.
 */
#include "screens/workers/editar_trabajador/editor_empresas_list.h"

#include "texts/app_texts.h"
#include "widgets/app_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EditorEmpresasList::EditorEmpresasList(QWidget* parent) : QWidget(parent)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

// A layout item does not own its widget, so both are deleted; takeAt returns null once the layout
// is empty. Deletion is immediate, so this must not run while a row's button is still emitting
// clicked.
void EditorEmpresasList::vaciar()
{
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void EditorEmpresasList::mostrar(const QStringList& ids, const QMap<QString, QString>& categoriaPorEmpresa,
                                 const QString& actualId, bool gestiona,
                                 const std::function<QString(const QString&)>& nombreEmpresa, const QString& lang,
                                 const QColor& accent)
{
    vaciar();
    for (const QString& id : ids) {
        auto* row = new QFrame(this);
        auto* rl = new QHBoxLayout(row);
        const QString nombre = nombreEmpresa(id);
        const QString cat = categoriaPorEmpresa.value(id).trimmed();
        // Our markup; every text put into it is escaped.
        const QString actual = id == actualId ? QStringLiteral("  · ") + AppTexts::actual(lang) : QString();
        // The four texts go into a single arg call, which fills all places in one pass, so a "%3"
        // inside a company name stays plain text.
        auto* text = new QLabel(
            QStringLiteral("🏢  <b>%1</b>%2<br>%3: %4")
                .arg(nombre.toHtmlEscaped(), actual.toHtmlEscaped(), AppTexts::categoria(lang).toHtmlEscaped(),
                     (cat.isEmpty() ? AppTexts::categoriaPendienteEmpresa(lang) : cat).toHtmlEscaped()),
            row);
        text->setTextFormat(Qt::RichText);
        rl->addWidget(text, 1);
        // The current company gets no category button, as its category is chosen in the form, but
        // it does get the removal button below.
        if (gestiona && id != actualId) {
            auto* elegir = new QPushButton(row);
            elegir->setObjectName(QStringLiteral("categoriaEmpresa_") + id);
            elegir->setIcon(AppIcons::icon(AppIcon::tag, 18, accent));
            elegir->setToolTip(AppTexts::elegirCategoria(lang));
            elegir->setAccessibleName(AppTexts::elegirCategoria(lang));
            elegir->setFixedSize(36, 36);
            elegir->setCursor(Qt::PointingHandCursor);
            elegir->setStyleSheet(
                QStringLiteral("QPushButton { background: %1; border-radius: 10px; border: none; }")
                    .arg(QColor(accent.red(), accent.green(), accent.blue(), 28).name(QColor::HexArgb)));
            // The id is captured by value, because the button outlives this loop.
            connect(elegir, &QPushButton::clicked, this, [this, id] { emit elegirCategoria(id); });
            rl->addWidget(elegir);
        }
        if (gestiona) {
            auto* quitarBoton = new QPushButton(QStringLiteral("−"), row);
            quitarBoton->setObjectName(QStringLiteral("quitarEmpresa_") + id);
            quitarBoton->setToolTip(AppTexts::quitarEmpresa(lang));
            quitarBoton->setAccessibleName(AppTexts::quitarEmpresa(lang));
            quitarBoton->setFixedSize(36, 36);
            quitarBoton->setStyleSheet(QStringLiteral("QPushButton { color: #EF4444; background: rgba(239,68,68,20); "
                                                      "border-radius: 10px; font-size: 18px; }"));
            connect(quitarBoton, &QPushButton::clicked, this, [this, id] { emit quitar(id); });
            rl->addWidget(quitarBoton);
        }
        layout_->addWidget(row);
    }
}
