/*
 * Shows the interface language in a settings row and lets the person change it from a bottom
 * sheet. A tap on the row goes through LanguageSheet::open to the navigator; the sheet lists one
 * row per supported code, and a tapped row starts the coroutine choose, which asks the language
 * provider for the change, closes the sheet and reports the outcome over the widget that opened
 * it. The sheet reads language and brightness once, when built, while the tile listens for
 * language changes and rewrites its labels. Both widgets may disappear while the change is
 * awaited, so choose works from guarded pointers and local copies.
 */
#include "widgets/language_selector_tile.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "texts/app_texts.h"
#include "texts/text_join.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/sheet_panel.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {

// The value is 0xAARRGGBB: the leading FF makes it opaque, and withAlpha derives the faint row and
// badge fills from it.
const QColor kViolet = QColor::fromRgba(0xFF6D39D9);

// The colour comes by value, so changing its alpha leaves the caller's constant as it was; a runs
// from 0 (clear) to 1 (opaque).
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(static_cast<float>(a));
    return c;
}

// The transparent background lets the fill of the row behind show around the icon. The parent owns
// the label.
QLabel* iconLabel(AppIcon icon, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(AppIcons::pixmap(icon, size, color));
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

}  // namespace

// The height cap is 62% of the window height cut to whole pixels: 805 gives 499.1, so 499. The
// body must read options_, since options has been moved from by then.
LanguageSheet::LanguageSheet(QWidget* openedBy, int windowHeight, QWidget* parent, LanguageSheetOptions options)
    : QWidget(parent),
      openedBy_(openedBy),
      options_(std::move(options)),
      maxHeight_(static_cast<int>(windowHeight * 0.62))
{
    setObjectName(QStringLiteral("LanguageSheet"));
    const auto& scope = AppearanceScope::current();
    const bool dark = scope.isDark();
    const QString current = scope.languageCode();
    const QColor text = dark ? QColor(Qt::white) : QColor::fromRgba(0xFF1C1C1E);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    panel_ = new SheetPanel(QColor::fromRgba(dark ? 0xFF1A1428 : 0xFFFFFFFF), options_.topRadius, true);
    outer->addWidget(panel_);

    auto* title = new QLabel(AppTexts::seleccionarIdioma(current), panel_);
    title->setObjectName(QStringLiteral("languageSheetTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(text.name()));
    // With the badge, title and subtitle share a column that takes the remaining width; without it
    // the title goes straight into the panel. heightForWidth holds a separate header allowance for
    // each form, so a change of size here needs one there.
    if (options_.badgeHeader) {
        auto* header = new QHBoxLayout;
        header->setSpacing(14);
        auto* badge = new QLabel(panel_);
        badge->setFixedSize(44, 44);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(AppIcons::pixmap(AppIcon::globe, 24, kViolet));
        badge->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 14px;").arg(AppTheme::css(withAlpha(kViolet, 0.12))));
        header->addWidget(badge);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(title);
        auto* subtitle = new QLabel(AppTexts::idioma(current), panel_);
        subtitle->setObjectName(QStringLiteral("languageSheetSubtitle"));
        subtitle->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                    .arg(AppTheme::css(dark ? QColor(0x8E8E93) : QColor(0x6B7280))));
        texts->addWidget(subtitle);
        header->addLayout(texts, 1);
        panel_->contentLayout()->addLayout(header);
    } else {
        panel_->contentLayout()->addWidget(title);
    }

    auto* scroll = new QScrollArea(panel_);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, so with the horizontal bar off the rows fill the
    // sheet and scroll only up and down.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // It has no parent yet: setWidget hands it to the scroll area once its rows are in the layout.
    list_ = new QWidget;
    list_->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    QPointer<LanguageSheet> self(this);
    for (const QString& code : LanguageProvider::supportedCodes()) {
        auto* row = new SettingsRow(withAlpha(kViolet, 0.06), list_);
        // The name carries the code, and listedCodes reads it back from there, so the prefix must
        // stay the same in both places.
        row->setObjectName(QStringLiteral("language_") + code);
        if (options_.highlightCurrent && code == current)
            row->setSelectedFill(withAlpha(kViolet, dark ? 0.18 : 0.10));
        // With a fixed height and no spacing or margins in the list, its size hint is 56 per row,
        // which heightForWidth builds on.
        row->setFixedHeight(56);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 0, 12, 0);
        layout->setSpacing(16);
        auto* flag = new QLabel(LanguageProvider::getBanderaIdioma(code), row);
        QFont flagFont = flag->font();
        flagFont.setPixelSize(24);
        flag->setFont(flagFont);
        flag->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* name = new QLabel(LanguageProvider::getNombreIdioma(code), row);
        name->setObjectName(QStringLiteral("languageName"));
        QFont nameFont = name->font();
        nameFont.setPixelSize(16);
        // The language in use is told by its weight and check mark whatever the options say; only
        // the fill is optional.
        nameFont.setWeight(code == current ? QFont::DemiBold : QFont::Normal);
        name->setFont(nameFont);
        name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(text.name()));
        layout->addWidget(flag);
        if (options_.showCodes) {
            auto* names = new QVBoxLayout;
            names->setSpacing(0);
            names->addWidget(name);
            auto* codeLabel = new QLabel(code.toUpper(), row);
            codeLabel->setObjectName(QStringLiteral("languageCode"));
            codeLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent; font-size: 11px;")
                                         .arg(AppTheme::css(dark ? QColor(0x8E8E93) : QColor(0x6B7280))));
            names->addWidget(codeLabel);
            layout->addLayout(names, 1);
        } else {
            layout->addWidget(name, 1);
        }
        if (code == current)
            layout->addWidget(iconLabel(AppIcon::check, 18, kViolet, row));
        // The slot cannot await, so the task goes to reportingFailures. The code is captured by
        // value because the loop's reference is gone when the tap comes.
        connect(row, &SettingsRow::clicked, this, [self, code] {
            if (self)
                async::reportingFailures(self->choose(code));
        });
        rows->addWidget(row);
    }
    scroll->setWidget(list_);
    // The stretch gives the list the height left under the header, so it is the part that scrolls
    // when the sheet is capped.
    panel_->contentLayout()->addWidget(scroll, 1);
}

// The width plays no part, since no row wraps. The header counts as a fixed 50 or 30 rather than
// being measured, and the result stops at maxHeight_. Twelve rows alone need 12 x 56 = 672, so in
// a window 800 high the cap of 496 wins and the list scrolls.
int LanguageSheet::heightForWidth(int) const
{
    const QMargins m = panel_->contentLayout()->contentsMargins();
    const int header = options_.badgeHeader ? 50 : 30;
    const int natural = m.top() + m.bottom() + header + panel_->contentLayout()->spacing() + list_->sizeHint().height();
    return std::min(natural, maxHeight_);
}

// Recovers the codes from the rows' object names, in the order the rows were created:
// "language_es" gives "es".
QStringList LanguageSheet::listedCodes() const
{
    QStringList out;
    for (auto* row : list_->findChildren<SettingsRow*>())
        out << row->objectName().mid(QStringLiteral("language_").size());
    return out;
}

// The code is taken by value so that the coroutine keeps its own copy across the await. A
// std::exception from the change is handled here; anything else leaves through the task to its
// caller.
QCoro::Task<> LanguageSheet::choose(QString code)
{
    // These are taken before the await, because afterwards the sheet may be gone and its members
    // with it.
    QPointer<LanguageSheet> self(this);
    QPointer<QWidget> tile = openedBy_;
    // This way out comes before the haptic click and the provider call, so it gives no feedback
    // and stores nothing. Without the option, the language in use is set again like another.
    if (options_.currentOnlyCloses && code == AppearanceScope::current().languageCode()) {
        closeRoute(this);
        co_return;
    }
    // Copied out of options_ because it is called after the sheet has been closed.
    const auto confirm = options_.confirm;
    HapticService::selectionClick();
    try {
        co_await AppearanceScope::current().language().cambiarIdioma(code);
    } catch (const std::exception& e) {
        qCWarning(lcMain) << "No se pudo cambiar el idioma:" << e.what();
        // The language stays as it was: the person hears why.
        if (self)
            closeRoute(self);
        // The sheet is closing, so the message hangs from the widget that opened it, and is
        // dropped if that one is gone or hidden.
        if (tile && tile->isVisible()) {
            const QString lang = AppearanceScope::current().languageCode();
            SnackBarService::show(tile,
                                  AppTexts::error(lang) + QStringLiteral(": ") + AppTexts::preferenciaNoGuardada(lang),
                                  BrandColors::error);
        }
        co_return;
    }
    // Both kinds of confirmation need a live, visible widget to attach to.
    if (!tile || !tile->isVisible())
        co_return;
    if (self)
        closeRoute(self);
    // From here on only locals are used: closeRoute may have ended the sheet. A confirm callback
    // replaces the snack bar entirely.
    if (confirm) {
        confirm(tile, code);
        co_return;
    }
    // Read after the await, so the message is in the language now in force and not the one the
    // sheet was built in.
    const QString now = AppearanceScope::current().languageCode();
    SnackBarService::show(
        tile,
        joinTextFragments(AppTexts::idiomaCambiado(now), LanguageProvider::getBanderaIdioma(code) + QLatin1Char(' ')
                                                             + LanguageProvider::getNombreIdioma(code)),
        QColor::fromRgba(0xFF22C55E), std::chrono::seconds(2), true);
}

// Lays out badge, texts and chevron without any text; refresh fills both labels, so it must run
// after they exist.
LanguageSelectorTile::LanguageSelectorTile(QColor textColor, QColor secondaryTextColor, QWidget* parent)
    : QWidget(parent), textColor_(textColor), secondaryTextColor_(secondaryTextColor)
{
    setObjectName(QStringLiteral("LanguageSelectorTile"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new SettingsRow(withAlpha(kViolet, 0.04), this);
    outer->addWidget(row);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(14);

    auto* badge = new QLabel(row);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(AppIcons::pixmap(AppIcon::globe, 22, kViolet));
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 12px;").arg(AppTheme::css(withAlpha(kViolet, 0.10))));
    layout->addWidget(badge);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(row);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    subtitle_ = new QLabel(row);
    QFont subtitleFont = subtitle_->font();
    subtitleFont.setPixelSize(13);
    subtitle_->setFont(subtitleFont);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    layout->addLayout(texts, 1);
    layout->addWidget(new AppIconView(AppIcon::chevronRight, 20, kViolet, row));

    connect(row, &SettingsRow::clicked, this, [this] { mostrarSelectorIdioma(); });
    // With this as the context object, the connection ends with the tile, although the scope may
    // live on.
    connect(&AppearanceScope::current(), &AppearanceScope::languageChanged, this, &LanguageSelectorTile::refresh);
    refresh();
}

// The colours are written into the labels' style sheets, so storing them is not enough: refresh
// has to build the sheets again.
void LanguageSelectorTile::setTextColors(const QColor& text, const QColor& secondary)
{
    textColor_ = text;
    secondaryTextColor_ = secondary;
    refresh();
}

// Reads the code from the scope each time, so it serves the first fill, a language change and a
// colour change alike.
void LanguageSelectorTile::refresh()
{
    const QString code = AppearanceScope::current().languageCode();
    title_->setText(AppTexts::idioma(code));
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(textColor_)));
    subtitle_->setText(LanguageProvider::getBanderaIdioma(code) + QLatin1Char(' ')
                       + LanguageProvider::getNombreIdioma(code));
    subtitle_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(secondaryTextColor_)));
}

// Returns the sheet without waiting for it to be closed; the task that shows it goes to
// reportingFailures.
LanguageSheet* LanguageSheet::open(QWidget* openedBy, LanguageSheetOptions options)
{
    auto* navigator = Navigator::of(openedBy);
    if (!navigator)
        return nullptr;
    // The host's height is read once here, so the sheet's own cap does not follow a later resize
    // of the window.
    auto* sheet = new LanguageSheet(openedBy, navigator->host()->height(), nullptr, std::move(options));
    BottomSheetOptions sheetOptions;
    // The same share as in the LanguageSheet constructor; the two must change together, or the
    // sheet's height and the navigator's limit disagree.
    sheetOptions.maxHeightFactor = 0.62;
    async::reportingFailures(navigator->showBottomSheet(sheet, sheetOptions));
    return sheet;
}

// Opens with the default options: plain title, no codes, and the green snack bar as confirmation.
// Gives null when no navigator is found.
LanguageSheet* LanguageSelectorTile::mostrarSelectorIdioma()
{
    return LanguageSheet::open(this);
}
