/*
 * Builds the help page for workers and administrators, and runs its two support actions as
 * coroutines: saving the PDF guide and opening a mail to support. Texts and colours pass through
 * look_: the parts register callbacks with it while they are built, and retranslate() and
 * applyTheme() then drive it with the current language and palette. Both actions can outlive the
 * screen, so they hold a QPointer to it and ask stillOpen() before touching it again.
 * _descargandoManual is the one record of a running download, and refreshDownloadButton() copies
 * it to the download buttons.
 */
#include "screens/ayuda_soporte_screen.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "help/support_contact.h"
#include "logging/log_channels.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "pdf/help_support_guide_pdf.h"
#include "platform/registry/service_locator.h"
#include "platform/url_opening/url_opener.h"
#include "providers/appearance_scope.h"
#include "help/help_content.h"
#include "screens/ayuda_soporte/help_card_style.h"
#include "screens/ayuda_soporte/help_intro.h"
#include "screens/ayuda_soporte/help_role_page.h"
#include "screens/ayuda_soporte/help_support_panel.h"
#include "screens/ayuda_soporte_screen_args.h"
#include "services/export_service.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"
#include "widgets/page_strip.h"
#include "widgets/segmented_control.h"
#include "widgets/toast_service.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// One generator is shared by all instances of the screen. As a function-local static it is built
// on first use, so setManualGenerator() can be called before any screen exists.
AyudaSoporteScreen::ManualGenerator& generatorSlot()
{
    static AyudaSoporteScreen::ManualGenerator generator;
    return generator;
}

// A screen is open while it exists and, when shown by a navigator, is still
// on its stack; a popped screen lingers until its deferred deletion.
bool stillOpen(const QPointer<AyudaSoporteScreen>& screen)
{
    if (!screen)
        return false;
    Navigator* nav = screen->navigator();
    return !nav || nav->contains(screen);
}

}  // namespace

AyudaSoporteScreen::AyudaSoporteScreen(QWidget* parent)
    : AppScreen(parent)
{
    setObjectName(QStringLiteral("AyudaSoporteScreen"));
    // A plain QWidget subclass paints a style sheet background only with this attribute; without
    // it the rule set in applyTheme() would not show.
    setAttribute(Qt::WA_StyledBackground);
    // look_ gets its colours before any child is built from it, so a part that reads them while
    // being built does not find an unset palette.
    look_.setColors(cardColors());
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    appBar_ = new AppBar;
    appBar_->setBackVisible(true);
    appBar_->addActionWidget(new LanguageSelectorWidget);
    look_.onText([this](const QString& lang) { appBar_->setTitle(AppTexts::ayudaSoporte(lang)); });
    root->addWidget(appBar_);

    auto* top = new QWidget;
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(16, 4, 16, 8);
    auto* topCol = new QWidget;
    topCol->setMaximumWidth(helpcard::kColumnMaxWidth);
    auto* topLayout = new QVBoxLayout(topCol);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(12);
    // Only the shown card takes space, so the collapsed bar stays one line.
    auto* hero = new HelpHeroCard(look_);
    connect(hero, &HelpHeroCard::hideRequested, this, [this] { setIntroOculta(true); });
    auto* collapsed = new HelpCollapsedBar(look_);
    connect(collapsed, &HelpCollapsedBar::showRequested, this, [this] { setIntroOculta(false); });
    // The members are plain QWidget pointers, since later code only shows, hides and fades them;
    // the typed locals are needed for the signal connections above.
    heroCard_ = hero;
    collapsedBar_ = collapsed;
    topLayout->addWidget(heroCard_);
    topLayout->addWidget(collapsedBar_);
    // Exactly one of the two is visible at a time. _introOculta starts as true, so a new screen
    // opens with the collapsed bar.
    heroCard_->setVisible(!_introOculta);
    collapsedBar_->setVisible(_introOculta);
    topLayout->addWidget(_buildRoleSegmentControl());
    topRow->addStretch();
    // The column takes the width until it reaches kColumnMaxWidth; the stretches on both sides
    // then share what is left, which keeps it centred on wide windows.
    topRow->addWidget(topCol, 100);
    topRow->addStretch();
    root->addWidget(top);

    _tabController = new PageStrip;
    _tabController->setObjectName(QStringLiteral("rolePager"));
    // The order fixes the page numbers, 0 worker and 1 administrator, and must match the order of
    // the segments in _buildRoleSegmentControl(). The callback builds a new panel on every call,
    // because a widget can sit in only one page.
    for (const HelpRoleContent* role : {&workerHelpContent(), &adminHelpContent()})
        _tabController->addPage(buildHelpRolePage(look_, *role, [this] { return buildSupportPanel(); }));
    // roleSwitch_ was already made by _buildRoleSegmentControl() above; linking needs both the
    // switch and the pages in place.
    _tabController->link(roleSwitch_);
    root->addWidget(_tabController, 1);

    // These run last, once the parts have registered their callbacks and every member they use is
    // set. Called from the constructor, they resolve to this class's own versions.
    retranslate();
    applyTheme();
}

KALVENTO_ROUTE(AyudaSoporteScreenArgs, [](const AyudaSoporteScreenArgs&) { return new AyudaSoporteScreen(); });

AyudaSoporteScreen::~AyudaSoporteScreen() = default;

void AyudaSoporteScreen::setManualGenerator(ManualGenerator generator)
{
    generatorSlot() = std::move(generator);
}

void AyudaSoporteScreen::retranslate()
{
    look_.retranslate(languageCode());
}

// Takes one snapshot of the colours and uses it for look_, the background and the registered
// callbacks, so all three agree. The style rule selects by object name, which keeps the background
// from spreading to child widgets; renaming the screen object means changing the rule too.
void AyudaSoporteScreen::applyTheme()
{
    const HelpCardColors colors = cardColors();
    look_.setColors(colors);
    setStyleSheet(QStringLiteral("#AyudaSoporteScreen { background: %1; }").arg(colors.palette.background.name()));
    look_.apply(colors);
}

HelpCardColors AyudaSoporteScreen::cardColors() const
{
    return HelpLook::colorsFor(isDark(), appearance().appSkin(), palette());
}

// Swaps the hero card and the collapsed bar, then fades in the one now shown. A call that changes
// nothing returns early, so it does not restart the fade.
void AyudaSoporteScreen::setIntroOculta(bool hidden)
{
    if (_introOculta == hidden)
        return;
    _introOculta = hidden;
    heroCard_->setVisible(!hidden);
    collapsedBar_->setVisible(hidden);
    QWidget* shown = hidden ? collapsedBar_ : heroCard_;
    // A short fade of the new content stands in for the cross-fade.
    auto* effect = new QGraphicsOpacityEffect(shown);
    // The widget owns its effect, and setting a new one deletes the old. Hiding and showing again
    // within the 220 ms therefore starts a clean fade instead of stacking two.
    shown->setGraphicsEffect(effect);
    // The animation is a child of the effect and goes with it, so replacing the effect also ends a
    // fade still under way.
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(220);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QWidget> target = shown;
    // The effect is removed at the end so that the widget is painted directly again and not
    // through an offscreen pass.
    connect(fade, &QPropertyAnimation::finished, target, [target] {
        if (target)
            target->setGraphicsEffect(nullptr);
    });
    fade->start();
}

QWidget* AyudaSoporteScreen::_buildRoleSegmentControl()
{
    roleSwitch_ = new SegmentedControl;
    roleSwitch_->setObjectName(QStringLiteral("roleSegmentControl"));
    look_.onText([this](const QString& lang) {
        roleSwitch_->setSegments({AppTexts::trabajador(lang), AppTexts::administradorTab(lang)});
        // The switch is built before the pager, so the pointer is still null at that stage.
        // Afterwards the pager holds the position, and it is copied back once the segments have
        // been replaced.
        if (_tabController)
            roleSwitch_->setPosition(_tabController->position());
    });
    look_.onStyle([this](const HelpCardColors& c) { roleSwitch_->setColors(c.track, c.thumb, c.onThumb, c.muted); });
    return roleSwitch_;
}

QWidget* AyudaSoporteScreen::buildSupportPanel()
{
    // A panel built in the middle of a download starts out with the current state, as it was not
    // in the list when refreshDownloadButton() last ran.
    auto* panel = new HelpSupportPanel(look_, _descargandoManual);
    connect(panel->downloadButton(), &QAbstractButton::clicked, this, [this] {
        if (_descargandoManual)
            return;
        async::reportingFailures(_descargarManual());
    });
    // The list holds QPointers, so a button deleted with its page becomes null and is skipped by
    // refreshDownloadButton().
    downloadButtons_ << panel->downloadButton();
    connect(panel->contactButton(), &QAbstractButton::clicked, this,
            [this] { async::reportingFailures(_contactarSoporte()); });
    return panel;
}

void AyudaSoporteScreen::refreshDownloadButton()
{
    for (const auto& b : downloadButtons_) {
        if (b)
            b->setBusy(_descargandoManual);
    }
}

// Tries the mail program first. If no opener is registered, or it returns false, the dialog shows
// the address to copy; if it throws, a toast gives the error and no dialog follows.
QCoro::Task<> AyudaSoporteScreen::_contactarSoporte()
{
    QPointer<AyudaSoporteScreen> self(this);
    const QString address = SupportContact::supportEmail();
    if (address.isEmpty()) {
        // No address is built in: the deployment has not set one up.
        co_await showSupportFallbackDialog(QString());
        co_return;
    }
    const QUrl url = SupportContact::supportMailUrl(address);
    try {
        auto* opener = platform::ServiceLocator::find<platform::UrlOpener>();
        // Without an opening service no mail program can take the link.
        const bool opened = opener && opener->openUrl(url);
        if (opened)
            co_return;
    } catch (const std::exception& e) {
        qCWarning(logChannel("AyudaSoporte")) << "No se pudo abrir el enlace de soporte:" << e.what();
        if (stillOpen(self))
            ToastService::show(self, AppTexts::error(languageCode()), userErrorText(e, languageCode()), helpcard::kWarningRed,
                               ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    if (!stillOpen(self))
        co_return;
    co_await showSupportFallbackDialog(address);
}

// The address is taken by value so that the coroutine keeps its own copy while the dialog is open.
// An empty address selects the wording for support that is not set up and leaves out the address
// label.
QCoro::Task<> AyudaSoporteScreen::showSupportFallbackDialog(QString address)
{
    const QString lang = languageCode();
    const bool setUp = !address.isEmpty();
    auto* dialog = new AppDialog(AppTexts::contactarSoporte(lang),
                                 setUp ? AppTexts::escribenosA(lang) : AppTexts::soporteNoConfigurado(lang),
                                 {{AppTexts::cerrar(lang), QVariant(), QColor()}});
    dialog->setObjectName(setUp ? QStringLiteral("supportFallbackDialog") : QStringLiteral("supportNotSetUpDialog"));
    if (setUp) {
        QLabel* mail = helpcard::plainLabel(15, 600);
        mail->setText(address);
        helpcard::styleLabel(mail, look_.colors().accent, 15, 600);
        mail->setObjectName(QStringLiteral("supportAddress"));
        // Selectable text lets the user copy the address by mouse or keyboard when no mail program
        // opened.
        mail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        dialog->setBody(mail);
    }
    dialog->actionButtons().first()->setObjectName(QStringLiteral("closeDialogButton"));

    Navigator* nav = navigator();
    // The dialog was created without a parent, so with no navigator to show it, it has to be
    // deleted here.
    if (!nav) {
        delete dialog;
        co_return;
    }
    DialogOptions options;
    options.maxWidth = 420;
    co_await nav->showDialog(dialog, options);
}

QCoro::Task<QByteArray> AyudaSoporteScreen::_generarPDFManual()
{
    // Run through a copy: replacing the generator meanwhile must not free
    // the one still running.
    if (const ManualGenerator generator = generatorSlot())
        co_return co_await generator();
    const auto document = co_await HelpSupportGuidePdf::generate();
    co_return document.bytes;
}

QCoro::Task<> AyudaSoporteScreen::_descargarManual()
{
    if (_descargandoManual)
        co_return;
    QPointer<AyudaSoporteScreen> self(this);
    // Set before the first co_await, so a second click that arrives while the guide is being made
    // finds it set and returns.
    _descargandoManual = true;
    refreshDownloadButton();
    HapticService::lightImpact();
    // Holds the failure as a function of the language, and stays empty on success. The words are
    // chosen only when the toast is shown, in the language current by then.
    UserText failure;
    try {
        const QByteArray bytes = co_await _generarPDFManual();
        // If the screen was closed while the guide was being made, the bytes are dropped: nothing
        // is saved and no toast appears.
        if (!stillOpen(self))
            co_return;
        co_await ExportService::guardarPDFEnDispositivo(bytes, manualFileName(), self);
        HapticService::mediumImpact();
    } catch (const std::exception& e) {
        qCWarning(logChannel("AyudaSoporte")) << "Descarga de la guia fallida:" << e.what();
        failure = userErrorTextOf(e);
    }
    if (!stillOpen(self))
        co_return;
    if (failure)
        ToastService::show(self, AppTexts::error(languageCode()), failure(languageCode()), helpcard::kWarningRed,
                           ToastService::defaultDuration, AppIcon::warning);
    // Reached after success and after failure alike, so a failed download can be tried again.
    _descargandoManual = false;
    refreshDownloadButton();
}
