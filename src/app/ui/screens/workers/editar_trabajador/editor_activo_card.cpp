/*
 * Shows whether a worker is active as a card with an icon, two lines of text and a switch. The
 * switch holds the only copy of the state; a toggle gives haptic feedback and redraws the icon and
 * subtitle from it. The constructor sets no texts, so `retranslate` has to run before the card
 * reads properly, and `applyTheme` supplies the remaining colours.
 */
#include "screens/workers/editar_trabajador/editor_activo_card.h"

#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

EditorActivoCard::EditorActivoCard(const QString& lang, QWidget* parent) : QFrame(parent), lang_(lang)
{
    setObjectName(QStringLiteral("activoCard"));
    auto* al = new QHBoxLayout(this);
    al->setContentsMargins(14, 12, 14, 12);
    al->setSpacing(12);
    icon_ = new AppIconView(AppIcon::checkCircle, 36, QColor(0x22C55E), this);
    icon_->setObjectName(QStringLiteral("activoIcon"));
    al->addWidget(icon_);
    auto* at = new QVBoxLayout;
    at->setSpacing(2);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    QFont atf = title_->font();
    atf.setWeight(QFont::DemiBold);
    title_->setFont(atf);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("activoSubtitle"));
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setWordWrap(true);
    at->addWidget(title_);
    at->addWidget(subtitle_);
    al->addLayout(at, 1);
    activo_ = new ToggleSwitch(this);
    activo_->setObjectName(QStringLiteral("activoSwitch"));
    // Set before the connection below, so the initial state triggers neither the haptic nor a
    // redraw. The icon was created in its active look to match.
    activo_->setChecked(true);
    al->addWidget(activo_);
    connect(activo_, &QCheckBox::toggled, this, [this] {
        HapticService::selectionClick();
        pintar();
    });
}

bool EditorActivoCard::activo() const
{
    return activo_->isChecked();
}

void EditorActivoCard::setActivo(bool activo)
{
    // A real change emits `toggled` and so redraws the card; setting the state it already has
    // emits nothing.
    activo_->setChecked(activo);
}

void EditorActivoCard::retranslate(const QString& lang)
{
    // Must precede `pintar`, which takes the subtitle's language from `lang_`.
    lang_ = lang;
    title_->setText(AppTexts::trabajadorActivo(lang));
    activo_->setAccessibleName(AppTexts::trabajadorActivo(lang));
    pintar();
}

void EditorActivoCard::applyTheme(const AppSkinPalette& p, const QColor& accent, const QColor& secundario)
{
    // The `#activoCard` selector keeps the border off the labels, which are `QFrame`s too, and
    // depends on the object name set in the constructor.
    setStyleSheet(QStringLiteral("QFrame#activoCard { background: %1; border: 1px solid %2; border-radius: 16px; }"
                                 " QLabel { background: transparent; border: none; }")
                      .arg(p.surface.name(), p.border.name()));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textPrimary.name()));
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(secundario.name()));
    activo_->setAccent(accent);
}

void EditorActivoCard::pintar()
{
    const bool activo = activo_->isChecked();
    icon_->setIcon(activo ? AppIcon::checkCircle : AppIcon::close);
    icon_->setColor(activo ? QColor(0x22C55E) : QColor(0xEF4444));
    // The backdrops repeat the icon colours (0x22C55E is 34, 197, 94) at alpha 36 of 255, about
    // 14%. They don't come from the palette, so a theme change needs no redraw here.
    icon_->setBackdrop(activo ? QColor(34, 197, 94, 36) : QColor(239, 68, 68, 36));
    subtitle_->setText(activo ? AppTexts::puedeFicharYAcceder(lang_) : AppTexts::sinAccesoApp(lang_));
}
