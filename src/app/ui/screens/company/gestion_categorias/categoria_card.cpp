/*
 * Builds and paints the card of one category and turns input on it into signals, leaving the
 * actual change to whoever listens. The constructor lays out the widgets and fixes the name, state
 * and colour; restyle() then supplies the state text, button labels and colours, so it has to run
 * before the card is shown and again when language or theme changes. The active state is set only
 * at construction, so a toggled category needs a new card. Dragging is tracked through an event
 * filter on the handle, and paintEvent reads the same flag to highlight the border.
 */
#include "screens/company/gestion_categorias/categoria_card.h"

#include "screens/company/gestion_categorias/categorias_look.h"
#include "texts/app_texts.h"
#include "utils/name_text.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/state_chip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Works on its own copy of the colour. `alpha` runs from 0 to 1, so the 0.08 used for button
// backgrounds is about 20 out of 255.
QColor categoriaTint(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

}  // namespace

CategoriaCard::CategoriaCard(const CategoriaEmpresa& cat, bool manage, QWidget* parent)
    : QWidget(parent),
      id_(cat.id),
      data_(cat.data),
      active_(CategoriaEmpresa::isActive(cat.data)),
      color_(QColor::fromRgba(CategoriaEmpresa::colorOf(cat.data)))
{
    setObjectName(QStringLiteral("categoria_") + id_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    tile_ = new QLabel;
    // Plain text keeps a name containing markup from being rendered as rich text, which QLabel
    // would otherwise detect by itself.
    tile_->setTextFormat(Qt::PlainText);
    tile_->setFixedSize(48, 48);
    tile_->setAlignment(Qt::AlignCenter);
    const QString nombre = cat.nombre();
    // An empty name has no first character to take, so the tile falls back to a question mark.
    tile_->setText(nombre.isEmpty() ? QStringLiteral("?") : NameText::firstCharacter(nombre).toUpper());
    row->addWidget(tile_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    name_ = new QLabel(nombre);
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    texts->addWidget(name_);
    pill_ = new StateChip;
    texts->addWidget(pill_, 0, Qt::AlignLeading);
    row->addLayout(texts, 1);

    // Without `manage` the four button pointers stay null, and the rest of the class has to allow
    // for that.
    if (manage) {
        auto make = [&](AppIcon icon) {
            auto* b = new AppIconButton(icon, QString(), this);
            b->setSizes(34, 15);
            row->addWidget(b);
            return b;
        };
        toggle_ = make(active_ ? AppIcon::power : AppIcon::checkCircle);
        edit_ = make(AppIcon::edit);
        delete_ = make(AppIcon::trash);
        handle_ = make(AppIcon::dragHandle);
        handle_->setCursor(Qt::OpenHandCursor);
        // Sends the handle's events through eventFilter() first, which lets the card handle
        // dragging without a button subclass.
        handle_->installEventFilter(this);
        connect(toggle_, &QAbstractButton::clicked, this, &CategoriaCard::toggleRequested);
        connect(edit_, &QAbstractButton::clicked, this, &CategoriaCard::editRequested);
        connect(delete_, &QAbstractButton::clicked, this, &CategoriaCard::deleteRequested);
    }
}

void CategoriaCard::restyle(const QString& lang, bool dark, const AppSkinPalette& palette)
{
    fill_ = palette.surface;
    border_ = palette.border;
    // name() gives #rrggbb without alpha, so the tile is painted opaque even if the stored colour
    // is translucent.
    tile_->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:14px;font-size:20px;font-weight:800;")
                             .arg(color_.name()));
    name_->setStyleSheet(
        QStringLiteral("font-size:16px;font-weight:700;color:%1;")
            .arg((active_ ? CategoriasLook::primaryText(dark) : CategoriasLook::secondaryText(dark)).name()));
    pill_->setText(active_ ? AppTexts::activa(lang) : AppTexts::inactiva(lang));
    if (active_)
        pill_->setColor(color_);
    else
        pill_->setTone(StateChip::Tone::neutral);
    // The four buttons are created together, so testing one covers them all.
    if (toggle_) {
        // The colour tells the present state while the label names the action a click asks for: an
        // active category has a green button labelled as deactivating.
        const QColor toggleColor = active_ ? QColor(CategoriasLook::green) : QColor(CategoriasLook::red);
        toggle_->setColor(toggleColor);
        toggle_->setBackground(categoriaTint(toggleColor, 0.08));
        toggle_->setLabel(active_ ? AppTexts::desactivarCategoria(lang) : AppTexts::activarCategoria(lang));
        edit_->setColor(color_);
        edit_->setBackground(categoriaTint(color_, 0.08));
        edit_->setLabel(AppTexts::editarCategoria(lang));
        delete_->setColor(QColor(CategoriasLook::red));
        delete_->setBackground(categoriaTint(QColor(CategoriasLook::red), 0.08));
        delete_->setLabel(AppTexts::eliminarCategoria(lang));
        handle_->setColor(CategoriasLook::secondaryText(dark));
        handle_->setBackground(palette.surfaceMuted);
        handle_->setLabel(AppTexts::reordenarCategorias(lang));
    }
    update();
}

void CategoriaCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres a 1-pixel pen inside the widget: at a width of 200 the outline
    // runs from 0.5 to 199.5 and the stroke covers 0 to 200 unclipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    p.fillPath(path, fill_);
    p.setPen(QPen(dragging_ ? color_ : border_, dragging_ ? 2 : 1));
    p.drawPath(path);
}

bool CategoriaCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == handle_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Returning true below keeps the press from the button itself, so a drag does not also
            // count as a click.
            dragging_ = true;
            handle_->setCursor(Qt::ClosedHandCursor);
            update();
            return true;
        case QEvent::MouseButtonRelease:
            // Only a release that follows a press seen here counts as a drop; a stray one is
            // swallowed without a signal.
            if (dragging_) {
                dragging_ = false;
                handle_->setCursor(Qt::OpenHandCursor);
                update();
                // Qt delivers the release to the handle even when the pointer is over another
                // card, so the position is given in global coordinates for the receiver to map.
                emit dropAt(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            }
            return true;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                // Up gives -1 and Down gives 1. The card does not know its place in the list, so
                // the first one emits -1 as well and the receiver has to check the range.
                emit moveBy(key == Qt::Key_Up ? -1 : 1);
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
