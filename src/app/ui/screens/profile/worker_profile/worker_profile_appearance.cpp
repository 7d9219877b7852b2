/*
 * Fills a profile section with a skin selector and three buttons for the brightness. A click sends
 * the button's mode to the theme provider of the current AppearanceScope; the marking and inks are
 * set separately by setModo. The order of kProfileThemeModes ties everything together: glyphs,
 * texts and the marking all go by the same index. Colours and labels are missing after
 * construction, so retranslate, applyTheme and setModo must each be called once before the section
 * looks complete.
 */
#include "screens/profile/worker_profile/worker_profile_appearance.h"

#include "async/report_failures.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_card.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/skin_selector_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// A theme button: its glyph and label centred side by side, laid out in
// reading order (a button's own icon and text would be placed by the
// style, which parts them in right to left).
class ProfileThemeButton : public QPushButton {
public:
    ProfileThemeButton(AppIcon icon, QWidget* parent) : QPushButton(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(6);
        row->addStretch(1);
        glyph_ = new AppIconView(icon, 18, QColor(), this);
        glyph_->setFixedSize(18, 18);
        label_ = new QLabel(this);
        label_->setTextFormat(Qt::PlainText);
        // Glyph and label let the mouse through, so a press on them still reaches the button.
        for (QWidget* w : {static_cast<QWidget*>(glyph_), static_cast<QWidget*>(label_)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(glyph_);
        row->addWidget(label_);
        row->addStretch(1);
    }
    void setLabel(const QString& text)
    {
        label_->setText(text);
        // The button's own text stays empty, so assistive tools need the name given here.
        setAccessibleName(text);
    }
    void setInk(const QColor& ink, bool bold)
    {
        glyph_->setColor(ink);
        // HexArgb writes the alpha first, the form a Qt style sheet reads: the grey 8E8E93 at full
        // opacity becomes #ff8e8e93.
        label_->setStyleSheet(QStringLiteral("color:%1;background:transparent;font-weight:%2;")
                                  .arg(ink.name(QColor::HexArgb), bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    }
    QSize sizeHint() const override
    {
        // The size comes from the layout because the button's own text and icon are empty and
        // would not count the child widgets. The height has a floor of 40: a layout 24 high still
        // gives 40.
        return layout()->sizeHint().expandedTo(QSize(0, 40));
    }
    QSize minimumSizeHint() const override
    {
        return layout()->minimumSize().expandedTo(QSize(0, 40));
    }

private:
    AppIconView* glyph_;
    QLabel* label_;
};

// Changing this order means changing the glyphs in the constructor and the label indices in
// retranslate as well.
const ThemeMode kProfileThemeModes[3] = {ThemeMode::light, ThemeMode::dark, ThemeMode::system};

}  // namespace

WorkerProfileAppearance::WorkerProfileAppearance(const AppSkinPalette& p, QWidget* parent)
    : ProfileSection(AppIcon::halfCircle, parent)
{
    skinTile_ = new SkinSelectorTile(QColor(), QColor(), p, card());
    cardLayout()->addWidget(skinTile_);
    cardLayout()->addWidget(divider());
    auto* themes = new QHBoxLayout();
    // Sun, moon and phone.
    const AppIcon glyphs[3] = {AppIcon::sun, AppIcon::moon, AppIcon::phone};
    for (int i = 0; i < 3; ++i) {
        const ThemeMode mode = kProfileThemeModes[i];
        auto* b = new ProfileThemeButton(glyphs[i], card());
        b->setFlat(true);
        b->setCheckable(true);
        b->setProperty("tema", true);
        b->setMinimumHeight(40);
        b->setObjectName(QStringLiteral("tema_") + ThemeProvider::storedName(mode));
        // The mode is captured by value, one per button. The click does not wait for setThemeMode;
        // its task goes to reportingFailures. The buttons share no exclusive group, so a click
        // toggles just the one pressed, and setModo brings all three back in line.
        connect(b, &QPushButton::clicked, this, [mode] {
            HapticService::lightImpact();
            async::reportingFailures(AppearanceScope::current().theme().setThemeMode(mode));
        });
        themes->addWidget(b, 1);
        themeButtons_.append(b);
    }
    cardLayout()->addLayout(themes);
}

void WorkerProfileAppearance::retranslate(const QString& lang)
{
    title()->setText(AppTexts::apariencia(lang));
    // The casts hold because only the constructor fills themeButtons_, and only with
    // ProfileThemeButton.
    static_cast<ProfileThemeButton*>(themeButtons_[0])->setLabel(AppTexts::modoClaroTexto(lang));
    static_cast<ProfileThemeButton*>(themeButtons_[1])->setLabel(AppTexts::modoOscuroTexto(lang));
    static_cast<ProfileThemeButton*>(themeButtons_[2])->setLabel(AppTexts::modoAuto(lang));
}

void WorkerProfileAppearance::applyTheme(const AppSkinPalette& p, bool dark, const QColor& text,
                                         const QColor& secondary)
{
    applyPalette(p, dark);
    skinTile_->setColors(text, secondary, p);
}

// Sets both the check mark and the ink of all three buttons, so the previous choice is undone in
// the same pass. With ThemeMode::dark, index 1 becomes checked, bold and accented, while 0 and 2
// become unchecked and muted.
void WorkerProfileAppearance::setModo(ThemeMode mode, const AppSkinPalette& p, bool dark)
{
    // The chosen one's glyph and label in the accent, the others muted.
    const QColor muted = dark ? QColor(0x8E, 0x8E, 0x93) : QColor(0x6B, 0x72, 0x80);
    for (int i = 0; i < 3; ++i) {
        const bool chosen = kProfileThemeModes[i] == mode;
        themeButtons_[i]->setChecked(chosen);
        static_cast<ProfileThemeButton*>(themeButtons_[i])
            ->setInk(chosen ? AppTheme::readableText(p.accent, p.surface) : muted, chosen);
    }
}
