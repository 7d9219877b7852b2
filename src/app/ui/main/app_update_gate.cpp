/*
 * Checks for an application update and, when there is one, shows a dialog over the current page.
 * The gate awaits the service, skips an optional update already dismissed, shows the dialog and
 * awaits its result. The dialog closes its route with true when the link opened and false
 * otherwise, and the gate remembers an optional update that did not end in true. The check is a
 * coroutine, so the gate may be destroyed while it waits.
 */
#include "main/app_update_gate.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/url_opening/url_opener.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor kBlue(0x3B, 0x82, 0xF6);
const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kBrand(0x6D, 0x39, 0xD9);
const QColor kError(0xEF, 0x44, 0x44);

}  // namespace

AppUpdateDialog::AppUpdateDialog(const AppUpdateStatus& status, const QString& languageCode, QWidget* parent)
    : QWidget(parent), status_(status), language_(languageCode)
{
    setObjectName(QStringLiteral("AppUpdateDialog"));
    // The default opener can be replaced after construction, since onUpdate reads this member only
    // at the click.
    openUrl = [](const std::optional<QString>& url) { return AppUpdateGate::_openUpdateUrl(url); };

    const bool required = status.type == AppUpdateType::required;
    title_ = required ? AppTexts::actualizacionObligatoria(languageCode)
                      : AppTexts::actualizacionDisponible(languageCode);
    // The service's default message is swapped for the translated text; any other message is shown
    // as it came, whatever the language.
    body_ = status.message == AppUpdateService::kDefaultMessage ? AppTexts::nuevaVersionDisponible(languageCode)
                                                                 : status.message;

    // Drawn on the dialog card (paintEvent), in the colours of the card.
    const AppSkinPalette palette = AppearanceScope::current().palette();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    icon_ = required ? AppIcon::shieldExclamation : AppIcon::arrowDownCircle;
    iconColor_ = required ? kAmber : kBlue;
    auto* icon = new AppIconView(icon_, 28, iconColor_, this);
    icon->setObjectName(QStringLiteral("updateIcon"));
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* title = new QLabel(title_, this);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("updateTitle"));
    QFont tf = title->font();
    tf.setPixelSize(20);
    tf.setBold(true);
    title->setFont(tf);
    title->setWordWrap(true);
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, palette.textPrimary);
    title->setPalette(tp);
    header->addWidget(title, 1);
    layout->addLayout(header);

    auto* body = new QLabel(body_, this);
    // The message can come from outside the program; plain text shows markup literally, where
    // QLabel's automatic detection could render it.
    body->setTextFormat(Qt::PlainText);
    body->setObjectName(QStringLiteral("updateBody"));
    body->setWordWrap(true);
    QFont bf = body->font();
    bf.setPixelSize(14);
    body->setFont(bf);
    QColor muted = palette.textPrimary;
    muted.setAlphaF(0.72f);
    QPalette bp = body->palette();
    bp.setColor(QPalette::WindowText, muted);
    body->setPalette(bp);
    layout->addWidget(body);
    layout->addSpacing(4);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    // A required update gets no such button, so later_ stays null and laterButton() returns null.
    if (!required) {
        later_ = new QPushButton(AppTexts::masTarde(languageCode), this);
        // A text action: the style sheet leaves flat buttons to the style.
        later_->setFlat(true);
        later_->setCursor(Qt::PointingHandCursor);
        QPalette lp = later_->palette();
        lp.setColor(QPalette::ButtonText, palette.accentStrong);
        later_->setPalette(lp);
        // False is the result the gate reads as a dismissal.
        connect(later_, &QPushButton::clicked, this, [this] { closeRoute(this, false); });
        buttons->addWidget(later_);
    }
    update_ = new QPushButton(AppTexts::actualizarApp(languageCode), this);
    update_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                          " border-radius: 14px; padding: 10px 24px; font-weight: 600; }")
                               .arg(kBrand.name()));
    connect(update_, &QPushButton::clicked, this, &AppUpdateDialog::onUpdate);
    buttons->addWidget(update_);
    layout->addLayout(buttons);
}

void AppUpdateDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    AppDialog::paintCard(p, QRectF(rect()));
}

QString AppUpdateDialog::titleText() const
{
    return title_;
}

QString AppUpdateDialog::bodyText() const
{
    return body_;
}

void AppUpdateDialog::onUpdate()
{
    const bool opened = openUrl(status_.url);
    // An optional dialog closes whether or not the link opened, passing that on as its result. A
    // required one stays up after a failure, so the user sees the message below and can press
    // again.
    if (opened || status_.type == AppUpdateType::optional) {
        closeRoute(this, opened);
        return;
    }
    SnackBarService::show(this, AppTexts::noSePudoAbrirEnlaceActualizacion(language_), kError);
}

AppUpdateGate::AppUpdateGate(Navigator& navigator, QObject* parent) : QObject(parent), navigator_(&navigator) {}

void AppUpdateGate::schedule()
{
    // The flag is not reset, so later calls do nothing for the life of this gate.
    if (checkScheduled_)
        return;
    checkScheduled_ = true;
    // After the first frame: the check never delays the first screen.
    QTimer::singleShot(0, this, [this] { async::reportingFailures(_checkForUpdate()); });
}

bool AppUpdateGate::_openUpdateUrl(const std::optional<QString>& url)
{
    if (!url || url->isEmpty()) {
        qCInfo(lcAppUpdateGate) << "URL de actualización no configurada";
        return false;
    }
    // Strict mode makes a malformed address invalid where the tolerant mode would try to repair
    // it. QUrl lower-cases the scheme, so "HTTPS" passes the test below, while an https address
    // with no host does not.
    const QUrl parsed(*url, QUrl::StrictMode);
    // The policy is data from the store: only a web address over TLS is
    // handed to the system, never a file, a script or another scheme.
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty()) {
        qCWarning(lcAppUpdateGate) << "No se pudo abrir URL de actualización" << "enlace no https";
        return false;
    }
    auto* opener = platform::ServiceLocator::find<platform::UrlOpener>();
    if (!opener) {
        qCWarning(lcAppUpdateGate) << "No se pudo abrir URL de actualización" << "sin servicio";
        return false;
    }
    return opener->openUrl(parsed);
}

QCoro::Task<> AppUpdateGate::_checkForUpdate()
{
    // Destroying the gate does not stop this coroutine; after each wait this pointer has to be
    // tested before a member is read.
    QPointer<AppUpdateGate> self(this);
    const std::optional<AppUpdateStatus> status = co_await AppUpdateService::checkForUpdate();
    // The order matters: self is tested before the members. dialogShowing_ keeps a second direct
    // call from stacking another dialog. An ended check emits checkFinished as long as the gate
    // lives, also when there is nothing to show.
    if (!self || !navigator_ || !status || status->type == AppUpdateType::none || dialogShowing_) {
        if (self)
            emit checkFinished();
        co_return;
    }
    const bool optional = status->type == AppUpdateType::optional;
    // The key is made from the platform and both build numbers, and the same key is read here and
    // written after the dialog closes.
    const QString key = AppUpdateService::dismissalKey(status->platform, status->currentBuild, status->latestBuild);
    auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
    // Only optional updates can be silenced. With no store or no saved value the dialog is shown.
    if (optional && prefs && prefs->getBool(key).value_or(false)) {
        emit checkFinished();
        co_return;
    }

    // Set before the wait below; nothing suspends between the test above and this line, so two
    // calls cannot both get past it.
    dialogShowing_ = true;
    auto* dialog = new AppUpdateDialog(*status, AppearanceScope::current().languageCode());
    DialogOptions options;
    // Ties dismissal to the kind of update, so the options do not offer it for a required one.
    options.dismissible = optional;
    auto shown = navigator_->showDialog(dialog, options);
    // Emitted before the wait, so listeners receive the dialog while it is open.
    emit dialogShown(dialog);
    const QVariant result = co_await shown;
    if (!self)
        co_return;
    dialogShowing_ = false;
    // The dialog may have stayed open for long: take the store as it is now.
    prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
    // Only a true bool means the link opened. An empty result, as well as false, counts as a
    // dismissal and is saved, so the same key is not offered again. A required update is never
    // saved.
    if (optional && !(result.typeId() == QMetaType::Bool && result.toBool()) && prefs)
        prefs->setBool(key, true);
    emit checkFinished();
}
