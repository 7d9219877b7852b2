/*
 * Draws a round icon button that opens a pop-up menu of the supported languages and applies the
 * one chosen. Each click builds a new menu from the language and palette of that moment, and the
 * menu deletes itself on closing. Its actions start the coroutine chooseLanguage, which awaits the
 * language provider, then shows a snack bar and emits languageChosen if the button is still
 * visible. The button follows appearance changes through refresh, which renews its texts and
 * repaints it.
 */
#include "widgets/language_selector_widget.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "texts/app_texts.h"
#include "texts/text_join.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QWidgetAction>

#include <algorithm>
#include <exception>

namespace {

// Serves both as the check mark in the menu and as the fill of the confirming snack bar.
const QColor kCheckGreen = QColor::fromRgba(0xFF4CAF50);

// One 48-high row of the pop-up: flag, gap 12, native name, and a check at
// the far end of the current language.
QWidget* languageRow(const QString& code, bool current, const QColor& text)
{
    // Created without a parent: the QWidgetAction that receives the row in buildMenu takes
    // ownership of it. The labels are adopted by the row when its layout adds them.
    auto* row = new QWidget;
    row->setFixedHeight(48);
    row->setMinimumWidth(220);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);
    auto* flag = new QLabel(LanguageProvider::getBanderaIdioma(code));
    QFont flagFont = flag->font();
    flagFont.setPixelSize(24);
    flag->setFont(flagFont);
    auto* name = new QLabel(LanguageProvider::getNombreIdioma(code));
    QFont nameFont = name->font();
    nameFont.setPixelSize(15);
    name->setFont(nameFont);
    name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(text.name()));
    flag->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(flag);
    // The stretch on the name pushes the check mark to the far end.
    layout->addWidget(name, 1);
    if (current) {
        auto* check = new QLabel;
        check->setObjectName(QStringLiteral("currentLanguageCheck"));
        check->setPixmap(AppIcons::pixmap(AppIcon::check, 20, kCheckGreen));
        check->setStyleSheet(QStringLiteral("background: transparent;"));
        layout->addWidget(check);
    }
    return row;
}

}  // namespace

// Listens to appearanceChanged because the icon colour depends on skin and brightness as well as
// the tooltip on the language.
LanguageSelectorWidget::LanguageSelectorWidget(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("LanguageSelectorWidget"));
    setCursor(Qt::PointingHandCursor);
    // The button takes focus by the Tab key but not from a click.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &LanguageSelectorWidget::openMenu);
    connect(&AppearanceScope::current(), &AppearanceScope::appearanceChanged, this, &LanguageSelectorWidget::refresh);
    refresh();
}

QSize LanguageSelectorWidget::sizeHint() const
{
    return {40, 40};
}

// The default skin keeps violet in light and dark; the other skins get plain white or black for
// contrast.
QColor LanguageSelectorWidget::iconColor() const
{
    const auto& scope = AppearanceScope::current();
    if (scope.appSkin() == AppSkin::defaultSkin)
        return BrandColors::violet;
    return scope.isDark() ? QColor(Qt::white) : QColor(Qt::black);
}

// The tooltip is set first, since the accessible name is copied from it. update() is needed
// because the icon colour is read only while painting.
void LanguageSelectorWidget::refresh()
{
    setToolTip(AppTexts::idioma(AppearanceScope::current().languageCode()));
    setAccessibleName(toolTip());
    update();
}

void LanguageSelectorWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A press gives the stronger tint, also when it comes from the keyboard with the pointer
    // elsewhere.
    if (underMouse() || isDown()) {
        QColor hover = iconColor();
        hover.setAlphaF(isDown() ? 0.16f : 0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }
    // Centres a 22 x 22 icon whatever the button's size: at 40 wide it starts at 20 - 11 = 9 and
    // ends at 31.
    const QRectF icon(QPointF(width() / 2.0 - 11, height() / 2.0 - 11), QSizeF(22, 22));
    AppIcons::paint(p, AppIcon::language, icon, iconColor());
}

QMenu* LanguageSelectorWidget::buildMenu()
{
    const auto& scope = AppearanceScope::current();
    const QString current = scope.languageCode();
    const auto palette = scope.palette();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("languageMenu"));
    // The menu would otherwise stay as a child of the button after closing, one more for each
    // opening.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The selection colour is written with its alpha (HexArgb), as name() alone would drop it.
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 12px; padding: 6px 0; }"
                                       "QMenu::item:selected { background: %3; }")
                            .arg(palette.surface.name(), palette.border.name(), palette.accentSoft.name(QColor::HexArgb)));
    QPointer<LanguageSelectorWidget> self(this);
    for (const QString& code : LanguageProvider::supportedCodes()) {
        auto* action = new QWidgetAction(menu);
        action->setDefaultWidget(languageRow(code, code == current, palette.textPrimary));
        action->setData(code);
        action->setText(LanguageProvider::getNombreIdioma(code));
        // The slot cannot await, so the task is handed to reportingFailures.
        connect(action, &QAction::triggered, this, [self, code] {
            if (self)
                async::reportingFailures(self->chooseLanguage(code));
        });
        menu->addAction(action);
    }
    return menu;
}

void LanguageSelectorWidget::openMenu()
{
    QMenu* menu = buildMenu();
    // The menu hangs from the button's outer edge towards the inside of the
    // window (its right edge in left to right, its left edge in right to
    // left), and never past the window's sides.
    const QSize size = menu->sizeHint();
    const QRect button(mapToGlobal(QPoint(0, 0)), this->size());
    // QRect::right() is the last pixel inside, hence the + 1. A button at 340, 40 wide, with a
    // menu 220 wide gives 380 - 220 = 160 in left to right, and 340 in right to left.
    int x = layoutDirection() == Qt::RightToLeft ? button.left() : button.right() + 1 - size.width();
    const QRect inWindow(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    // In a window from 0 to 400 the upper limit is 400 - 220 = 180, so the 340 above becomes 180.
    // The inner max keeps the limits in order when the menu is wider than the window, as
    // std::clamp requires; the menu then starts at the window's left side.
    x = std::clamp(x, inWindow.left(), std::max(inWindow.left(), inWindow.right() + 1 - size.width()));
    // Measured from the button's top: at its hinted height of 40 this leaves a gap of 10.
    const QPoint at(x, button.top() + 50);
    menu->popup(at);
    // A right-to-left menu places itself by its other corner: put it back.
    if (menu->pos() != at)
        menu->move(at);
}

// The code is held by value across the await. Choosing the language already in use takes the same
// path, with no early way out.
QCoro::Task<> LanguageSelectorWidget::chooseLanguage(QString code)
{
    QPointer<LanguageSelectorWidget> self(this);
    HapticService::selectionClick();
    try {
        co_await AppearanceScope::current().language().cambiarIdioma(code);
    } catch (const std::exception& e) {
        qCWarning(lcMain) << "No se pudo cambiar el idioma:" << e.what();
        // The language stays as it was: the person hears why.
        if (self && self->isVisible()) {
            const QString lang = AppearanceScope::current().languageCode();
            SnackBarService::show(self,
                                  AppTexts::error(lang) + QStringLiteral(": ") + AppTexts::preferenciaNoGuardada(lang),
                                  BrandColors::error);
        }
        co_return;
    }
    // The button may have been destroyed or hidden during the await; the language has changed, but
    // there is then neither message nor signal.
    if (!self || !self->isVisible())
        co_return;
    // Read again after the change, so that the confirmation is worded in the language now in
    // force.
    const QString now = AppearanceScope::current().languageCode();
    SnackBarService::show(self, joinTextFragments(AppTexts::idiomaCambiado(now), LanguageProvider::getNombreIdioma(code)),
                          kCheckGreen, std::chrono::seconds(2));
    // Comes last and only after a successful change, so listeners already find the new language
    // set.
    emit self->languageChosen(code);
}
