/*
 * One row of the worker list is put together here as a tree of widgets: avatar with state dot,
 * then a column of name and chips, then the buttons. Worker, colours and language are read once
 * while building, so a change in any of them needs a new card; only the name goes on refitting
 * itself as its width changes. Actions are wired to the caller's context object, and the finished
 * frame is returned without a parent, so the caller has to place or delete it.
 */
#include "screens/workers/gestion_trabajadores/trabajador_card.h"

#include "screens/workers/gestion_trabajadores_screen.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_avatar.h"
#include "widgets/app_icons.h"
#include "widgets/eliding_label.h"
#include "widgets/layout/flow_layout.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSize>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A worker's name on one line as it fits the width it is given: whole, else
// the first word and the second's initial, and an ellipsis for what still
// does not fit. Laid out again at every width.
class NombreTrabajadorLabel : public QLabel {
public:
    explicit NombreTrabajadorLabel(QWidget* parent) : QLabel(parent)
    {
        // Plain text keeps a name that contains markup from being rendered as rich text.
        setTextFormat(Qt::PlainText);
        // The width is ignored so that the text, which changes with the width, cannot in turn ask
        // the layout for a different one.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setNombre(const QString& nombre)
    {
        // The full name is kept apart from the label's text, which may be a shortened form;
        // refitting from that form could not bring the whole name back when the card widens.
        nombre_ = nombre;
        setToolTip(nombre.simplified());
        setAccessibleName(nombre.simplified());
        relayout();
    }
    QSize minimumSizeHint() const override
    {
        // Independent of the text, so shortening the name does not alter it: with an average
        // character of 8 px this gives 24 px by one line.
        return {fontMetrics().averageCharWidth() * 3, fontMetrics().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        relayout();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        // Another font measures differently, so the text is fitted again even though the width
        // stayed the same.
        if (event->type() == QEvent::FontChange)
            relayout();
    }

private:
    void relayout()
    {
        const int ancho = contentsRect().width();
        const QFontMetrics m(font());
        const QString corto = GestionTrabajadoresScreen::nombreParaAncho(nombre_, m, ancho);
        // Before the first layout there may be no width to fit; the text is then set without
        // eliding and the next resize event fits it.
        QLabel::setText(ancho > 0 ? m.elidedText(corto, Qt::ElideRight, ancho) : corto);
    }
    QString nombre_;
};

}  // namespace

QWidget* buildTrabajadorCard(const TrabajadorModel& t, const TrabajadorCardLook& look,
                             const TrabajadorCardActions& actions, QObject* context)
{
    const AppSkinPalette& p = look.palette;
    const QString& lang = look.lang;
    const QColor cat = look.categoria;
    const bool escritorio = look.escritorio;
    const QColor secundario = look.secundario;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("workerCard"));
    // The border is tied to the object name because a plain QFrame rule would also reach the child
    // frames, labels included.
    card->setStyleSheet(
        QStringLiteral("QFrame#workerCard { background: %1; border: 1px solid %2; border-radius: 18px; }"
                       " QLabel { background: transparent; border: none; }")
            .arg(p.surface.name(), p.border.name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);

    // The photo, else the initials on the category's gradient; the state
    // dot at the avatar's lower corner on the side the line ends.
    const int lado = escritorio ? 52 : 48;
    // The avatar and the dot overlap, so this holder has no layout; its size is fixed and its
    // children are placed by hand.
    auto* marco = new QWidget(card);
    marco->setFixedSize(lado, lado);
    auto* avatar = new AppAvatar(lado, marco);
    avatar->setObjectName(QStringLiteral("workerAvatar"));
    avatar->setName(t.nombre);
    avatar->setInitials(GestionTrabajadoresScreen::iniciales(t.nombre));
    avatar->setGradient({cat, QColor(cat.red(), cat.green(), cat.blue(), 153)});
    // The test comes first because fotoUrl is dereferenced here; without a photo the initials and
    // gradient set above remain.
    if (t.tieneFoto())
        avatar->setImageUrl(QUrl(t.fotoUrl->trimmed()));
    // Created after the avatar, so as the later sibling it is stacked on top. The border in the
    // surface colour sets it off from the photo.
    auto* punto = new QLabel(marco);
    punto->setObjectName(QStringLiteral("estadoPunto"));
    punto->setFixedSize(14, 14);
    punto->setStyleSheet(QStringLiteral("background: %1; border: 2px solid %2; border-radius: 7px;")
                             .arg(t.activo ? QStringLiteral("#22C55E") : QStringLiteral("#EF4444"), p.surface.name()));
    // Positions set by hand are not mirrored by Qt as layouts are. With a side of 52 the dot goes
    // to (38, 38) left to right and to (0, 38) right to left.
    punto->move(look.direction == Qt::RightToLeft ? 0 : lado - 14, lado - 14);
    row->addWidget(marco, 0, Qt::AlignTop);

    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    auto* name = new NombreTrabajadorLabel(card);
    name->setObjectName(QStringLiteral("workerName"));
    QFont nf = name->font();
    nf.setPixelSize(escritorio ? 16 : 15);
    nf.setWeight(QFont::Bold);
    // A deactivated worker's name is struck out here and takes the secondary colour below.
    nf.setStrikeOut(!t.activo);
    name->setFont(nf);
    name->setNombre(t.nombre);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(t.activo ? p.textPrimary.name() : secundario.name()));
    col->addWidget(name);
    // Chips wrap onto further lines rather than being cut.
    auto* chipsBox = new QWidget(card);
    chipsBox->setObjectName(QStringLiteral("workerChips"));
    auto* chips = new FlowLayout(chipsBox, 8);
    chips->setContentsMargins(0, 0, 0, 0);
    if (!t.categoria.isEmpty()) {
        // Up to two lines, then cut: a long category wraps in a narrow card.
        auto* chip = new ElidingLabel(2, chipsBox);
        chip->setFitHeight(true);
        chip->setObjectName(QStringLiteral("categoriaChip"));
        // As wide as its text, up to the line: the flow layout gives a
        // widget that ignores its width none at all.
        chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        chip->setFullText(t.categoria);
        QFont f = chip->font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        chip->setFont(f);
        chip->setContentsMargins(8, 2, 8, 2);
        // The text colour is adjusted for contrast with the card's surface. The chip's own fill is
        // the category colour at alpha 26, about 10%, and needs HexArgb because the default name()
        // drops the alpha.
        chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px;")
                                .arg(AppTheme::readableText(cat, p.surface).name(),
                                     QColor(cat.red(), cat.green(), cat.blue(), 26).name(QColor::HexArgb)));
        chips->addWidget(chip);
    }
    if (!t.activo) {
        auto* chip = new QLabel(AppTexts::desactivado(lang).toUpper(), chipsBox);
        chip->setObjectName(QStringLiteral("desactivadoChip"));
        chip->setTextFormat(Qt::PlainText);
        QFont f = chip->font();
        f.setPixelSize(9);
        f.setWeight(QFont::Bold);
        chip->setFont(f);
        chip->setContentsMargins(8, 2, 8, 2);
        chip->setStyleSheet(QStringLiteral("color: %1; background: rgba(239,68,68,26); border-radius: 8px;")
                                .arg(AppTheme::readableText(QColor(0xEF4444), p.surface).name()));
        chips->addWidget(chip);
    }
    // An active worker without a category has no chips; hiding the box then also saves the
    // column's spacing around it.
    chipsBox->setVisible(chips->count() > 0);
    col->addWidget(chipsBox);
    col->addStretch(1);
    // The column takes all spare width, which pushes the buttons to the end of the line.
    row->addLayout(col, 1);
    // The buttons; on desktop widths they stand in a panel of their own.
    QWidget* panel = card;
    QHBoxLayout* botones = row;
    if (escritorio) {
        auto* grupo = new QFrame(card);
        grupo->setObjectName(QStringLiteral("workerButtons"));
        grupo->setStyleSheet(QStringLiteral("QFrame#workerButtons { background: %1; border-radius: 14px; }")
                                 .arg(p.surfaceMuted.name(QColor::HexArgb)));
        botones = new QHBoxLayout(grupo);
        botones->setContentsMargins(6, 6, 6, 6);
        botones->setSpacing(6);
        row->addWidget(grupo, 0, Qt::AlignVCenter);
        panel = grupo;
    } else {
        row->setSpacing(6);
    }
    // The kit's glyphs: emoji drew small and in other colours, and the power
    // sign has no glyph in common fonts.
    auto button = [&](AppIcon glyph, const QColor& color, const QString& tip, const char* name) {
        auto* b = new QPushButton(panel);
        b->setIcon(AppIcons::icon(glyph, 18, color));
        b->setIconSize(QSize(18, 18));
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setFixedSize(escritorio ? QSize(40, 40) : QSize(35, 30));
        b->setCursor(Qt::PointingHandCursor);
        const QString borde = escritorio ? QColor(color.red(), color.green(), color.blue(), 36).name(QColor::HexArgb)
                                         : QStringLiteral("transparent");
        // The fill is the glyph's colour at alpha 20, so #EF4444 becomes #14ef4444.
        b->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                           "border-radius: 10px; padding: 0; }")
                .arg(color.name(), QColor(color.red(), color.green(), color.blue(), 20).name(QColor::HexArgb), borde));
        botones->addWidget(b);
        return b;
    };
    // An empty function tests false and leaves the button out. The connection keeps its own copy
    // of the function and ends when either the button or the context is destroyed.
    if (actions.reporte) {
        auto* b = button(AppIcon::reportChart, look.empresa, AppTexts::reporteMensual(lang), "reportButton");
        QObject::connect(b, &QPushButton::clicked, context, actions.reporte);
    }
    if (actions.mapa) {
        auto* b = button(AppIcon::pin, QColor(0x3B82F6), AppTexts::mapa(lang), "mapButton");
        QObject::connect(b, &QPushButton::clicked, context, actions.mapa);
    }
    // Icon colour and tip describe the change a press would make: amber to deactivate an active
    // worker, green to activate an inactive one.
    if (actions.toggle) {
        auto* b =
            button(AppIcon::power, t.activo ? QColor(0xF59E0B) : QColor(0x22C55E),
                   t.activo ? AppTexts::desactivarTrabajador(lang) : AppTexts::activarTrabajador(lang), "toggleButton");
        QObject::connect(b, &QPushButton::clicked, context, actions.toggle);
    }
    if (actions.eliminar) {
        auto* b = button(AppIcon::trash, QColor(0xEF4444), AppTexts::eliminarDefinitivo(lang), "deleteButton");
        QObject::connect(b, &QPushButton::clicked, context, actions.eliminar);
    }
    // Just a label with a name and a cursor; no drag handling is attached to it here.
    if (actions.arrastrable) {
        auto* handle = new QLabel(panel);
        handle->setObjectName(QStringLiteral("dragHandle"));
        // Drawn for the screen's pixel ratio so that the glyph stays sharp on dense displays.
        handle->setPixmap(AppIcons::pixmap(AppIcon::dragHandle, 20, secundario, look.devicePixelRatio));
        handle->setToolTip(AppTexts::reordenarTrabajadores(lang));
        handle->setAccessibleName(AppTexts::reordenarTrabajadores(lang));
        handle->setCursor(Qt::OpenHandCursor);
        handle->setStyleSheet(QStringLiteral("padding: 0 4px;"));
        botones->addWidget(handle);
    }
    // The cursor only hints at the press; no click handler is connected to the card here.
    card->setCursor(actions.editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return card;
}
