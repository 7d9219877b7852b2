// A pending record's approve, reject and edit buttons, and the card's menu.
#include "screens/records/registro_card.h"
#include "screens/records/registro_card_piezas.h"
#include "screens/records/registro_colores.h"

#include "texts/app_texts.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_menu.h"
#include "widgets/brand_button.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPointer>

namespace {

// Approve and reject: a gradient of the colour to its 80 %, white glyph and
// label; taller on desktop windows, where the pointer rather than a thumb
// aims at them.
BrandButton* botonLleno(const QColor& color, AppIcon icono, QWidget* parent)
{
    // A kit button: its glyph leads the label in either direction.
    auto* b = new BrandButton(BrandButton::Style::gradient, parent);
    QColor hasta = color;
    hasta.setAlphaF(0.8f);
    b->setGradient({color, hasta});
    b->setForeground(Qt::white);
    b->setIconGlyph(icono);
    b->setGlyphSize(16);
    b->setCornerRadius(12);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

void RegistroCard::mostrarAcciones(bool visibles, const QString& lang)
{
    // Approve and reject buttons exist only on a pending record, with the
    // edit button beside them for whoever may correct hours.
    const auto quitar = [](QWidget* w) {
        // Deleted later, as its own click may be what changed the record.
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    };
    if (!visibles && acciones_) {
        contentLayout()->removeWidget(acciones_);
        quitar(acciones_);
        acciones_ = nullptr;
        ok_ = no_ = nullptr;
        editar_ = nullptr;
    }
    if (visibles && !acciones_) {
        acciones_ = new QWidget(this);
        auto* row = new QHBoxLayout(acciones_);
        row->setContentsMargins(0, 4, 0, 0);
        row->setSpacing(8);
        ok_ = botonLleno(RegistroColores::aprobado, AppIcon::check, acciones_);
        ok_->setObjectName(QStringLiteral("aprobar"));
        no_ = botonLleno(RegistroColores::rechazado, AppIcon::closeCircle, acciones_);
        no_->setObjectName(QStringLiteral("rechazar"));
        row->addWidget(ok_, 1);
        row->addWidget(no_, 1);
        connect(ok_, &QPushButton::clicked, this, [this] { emit accion(Accion::aprobar, registro_); });
        connect(no_, &QPushButton::clicked, this, [this] { emit accion(Accion::rechazar, registro_); });
        contentLayout()->addWidget(acciones_);
    }
    if (acciones_ && puedeEditar_ && !editar_) {
        editar_ = new RegistroCardPiezas::BotonEditar(RegistroColores::editado, acciones_);
        editar_->setObjectName(QStringLiteral("editar"));
        static_cast<QHBoxLayout*>(acciones_->layout())->addWidget(editar_, 0, Qt::AlignVCenter);
        connect(editar_, &QPushButton::clicked, this, [this] { emit accion(Accion::editar, registro_); });
    } else if (acciones_ && !puedeEditar_ && editar_) {
        quitar(editar_);
        editar_ = nullptr;
    }
    if (acciones_) {
        const int alto = escritorio_ ? 56 : 44;
        if (ok_->height() != alto || ok_->minimumHeight() != alto) {
            for (BrandButton* b : {ok_, no_})
                b->setFixedButtonHeight(alto);
            // The card is measured again at once, before the layouts' own
            // requests come round: every cached size on the way is dropped.
            acciones_->layout()->invalidate();
            acciones_->updateGeometry();
            contentLayout()->invalidate();
        }
        ok_->setText(AppTexts::aprobar(lang));
        no_->setText(AppTexts::rechazar(lang));
        if (editar_) {
            editar_->setToolTip(AppTexts::editar(lang));
            editar_->setAccessibleName(AppTexts::editar(lang));
        }
    }
}

void RegistroCard::abrirMenu()
{
    // The menu acts on the record as it was when opened, whatever the card
    // shows meanwhile. Its entries follow the rights alone: an approved or
    // rejected record can be decided again. It belongs to the window, as a
    // live change may take this card away while it is open.
    const Registro registro = registro_;
    QPointer<RegistroCard> self(this);
    QPointer<QMenu> menu = new AppMenu(window());
    QAction* a = puedeAprobar_ ? menu->addAction(AppIcons::icon(AppIcon::check, AppMenu::kGlyphSize, RegistroColores::aprobado),
                                                 AppTexts::aprobar(lang_))
                               : nullptr;
    QAction* r = puedeAprobar_ ? menu->addAction(AppIcons::icon(AppIcon::close, AppMenu::kGlyphSize, RegistroColores::rechazado),
                                                 AppTexts::rechazar(lang_))
                               : nullptr;
    QAction* e = puedeEditar_ ? menu->addAction(AppIcons::icon(AppIcon::edit, AppMenu::kGlyphSize, RegistroColores::editado),
                                                AppTexts::editarRegistro(lang_))
                              : nullptr;
    QAction* chosen = menu->exec(more_->mapToGlobal(QPoint(0, more_->height())));
    if (menu)
        menu->deleteLater();
    if (!self || !chosen)
        return;
    if (chosen == a)
        emit accion(Accion::aprobar, registro);
    else if (chosen == r)
        emit accion(Accion::rechazar, registro);
    else if (chosen == e)
        emit accion(Accion::editar, registro);
}
