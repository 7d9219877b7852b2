/*
 * Builds the administrator card and runs the edits behind its rows. A tap starts a coroutine that
 * opens a dialog, sheet or picker over context_; once confirmed, the new value goes into
 * settings_, cambiado() is emitted and guardar() awaits the screen's saver. Labels and pills don't
 * take the new value themselves: refresh() copies settings_ into them, so it has to run after a
 * change. The running send, the button's text and the click guard share enviando_, sendDone_ and
 * sendTotal_. Dialogs read their language from lang_, so retranslate() has to come before they
 * open.
 */
#include "screens/company/editar_empresa/report_card.h"

#include "appearance/app_skin_palette.h"
#include "async/report_failures.h"
#include "navigation/navigator.h"
#include "platform/clock/clock.h"
#include "screens/company/editar_empresa/empresa_form_kit.h"
#include "screens/company/record_cleanup_panel.h"
#include "services/reports/email_service.h"
#include "texts/app_texts.h"
#include "texts/text_join.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_date_picker.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/choice_sheet.h"
#include "widgets/haptic_service.h"
#include "widgets/toggle_switch.h"

#include <QDate>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using empresa_form::css;
using empresa_form::editLabel;
using empresa_form::kBlue;

namespace {

// Cancel answers false and save true, so the callers need only result.toBool(); an invalid
// QVariant also converts to false and counts as a cancel.
QList<AppDialog::Action> reportCancelSaveActions(const QString& lang)
{
    return {{AppTexts::cancelar(lang), false, {}}, {AppTexts::guardar(lang), true, {}}};
}

// The current language is marked.
QList<AppDialog::Action> reportLanguageActions(const QString& current)
{
    // With "en" current the second entry reads "✓ 🇬🇧 English" and the first stays bare. A code
    // that is neither "es" nor "en" leaves both unmarked.
    const auto mark = [&](const QString& code, const QString& text) {
        return code == current ? QStringLiteral("✓ ") + text : text;
    };
    // The language code travels as the action's value, so the caller can store the answer without
    // looking at the shown text.
    return {{mark(QStringLiteral("es"), QStringLiteral("🇪🇸 Español")), QStringLiteral("es"), {}},
            {mark(QStringLiteral("en"), QStringLiteral("🇬🇧 English")), QStringLiteral("en"), {}}};
}

}  // namespace

ReportCard::ReportCard(CompanyId empresa, const QString& empresaNombre, QWidget* context, QWidget* parent)
    : AppCard(parent), empresa_(std::move(empresa)), context_(context)
{
    setRadius(16);
    setPadding(18);
    contentLayout()->setSpacing(12);
    setObjectName(QStringLiteral("adminCard"));
    contentLayout()->setSpacing(4);
    // settingsRow fills in the two label pointers, which refresh(), retranslate() and applyTheme()
    // later use unchecked. The tap starts a coroutine from a plain callback, so its task goes to
    // reportingFailures instead of being awaited.
    contentLayout()->addWidget(settingsRow(QStringLiteral("rowNombreAdmin"), AppIcon::person, &adminNameTitle_,
                                           &adminNameValue_,
                                           [this] { async::reportingFailures(_editarNombreAdmin()); }));
    contentLayout()->addWidget(settingsRow(QStringLiteral("rowIdioma"), AppIcon::globe, &langTitle_, &langValue_,
                                           [this] { async::reportingFailures(_seleccionarIdiomaReportes()); }));
    auto* autoRow = new QHBoxLayout();
    autoRow->setContentsMargins(12, 8, 12, 0);
    autoRow->setSpacing(12);
    auto* mail = new AppIconView(AppIcon::envelope, 40, kBlue, this);
    mail->setFixedSize(40, 40);
    // The same blue at alpha 38 of 255, about 15 percent, as a tint behind the glyph.
    mail->setBackdrop(QColor(kBlue.red(), kBlue.green(), kBlue.blue(), 38));
    autoRow->addWidget(mail, 0, Qt::AlignTop);
    auto* autoTexts = new QVBoxLayout();
    autoTitle_ = editLabel(this);
    autoSummary_ = editLabel(this, QStringLiteral("autoSummary"));
    autoTexts->addWidget(autoTitle_);
    autoTexts->addWidget(autoSummary_);
    autoRow->addLayout(autoTexts, 1);
    autoSwitch_ = new ToggleSwitch(this);
    autoSwitch_->setObjectName(QStringLiteral("autoSwitch"));
    // Listens to clicked, not toggled: clicked comes from the user's action and not from
    // setChecked(), so refresh() can set the switch without storing the settings again.
    connect(autoSwitch_, &QCheckBox::clicked, this, [this](bool on) {
        settings_.envioAutomatico = on;
        emit cambiado();
        async::reportingFailures(guardar());
    });
    autoRow->addWidget(autoSwitch_, 0, Qt::AlignTop);
    contentLayout()->addLayout(autoRow);
    auto* cycle = new QHBoxLayout();
    // Indented under the row's texts, past the icon tile.
    cycle->setContentsMargins(64, 0, 12, 8);
    // The action is copied into the connection, because this helper and its arguments are gone
    // once the constructor ends. The button joins the row in call order: day, time, zone.
    const auto pill = [&](const QString& name, std::function<QCoro::Task<>()> action) {
        auto* b = new QPushButton(this);
        b->setObjectName(name);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [action] { async::reportingFailures(action()); });
        cycle->addWidget(b);
        return b;
    };
    dayButton_ = pill(QStringLiteral("dayButton"), [this] { return _seleccionarDiaEnvio(); });
    timeButton_ = pill(QStringLiteral("timeButton"), [this] { return _seleccionarHoraEnvio(); });
    zoneButton_ = pill(QStringLiteral("zoneButton"), [this] { return _seleccionarTimezone(); });
    cycle->addStretch(1);
    contentLayout()->addLayout(cycle);
    sendNow_ = new BrandButton(BrandButton::Style::gradient, this);
    sendNow_->setObjectName(QStringLiteral("sendNowButton"));
    sendNow_->setFixedButtonHeight(48);
    sendNow_->setIconGlyph(AppIcon::paperPlane);
    // The guard against a second send is here and not in _enviarReportesAhora(), which is public;
    // another caller has to check for a running send itself.
    connect(sendNow_, &QAbstractButton::clicked, this, [this] {
        if (enviando_)
            return;
        async::reportingFailures(_enviarReportesAhora());
    });
    contentLayout()->addWidget(sendNow_);
    // The cleanups and the company's deletion; each row shows only to whom
    // its service would allow it.
    cleanup_ = new RecordCleanupPanel(empresa_, empresaNombre, this);
    cleanup_->setObjectName(QStringLiteral("cleanupPanel"));
    contentLayout()->addSpacing(8);
    contentLayout()->addWidget(cleanup_);
}

// Returns a row whose parent is set when the caller adds it to a layout. title and subtitle are
// output parameters and must not be null, since the new labels are written through them.
QWidget* ReportCard::settingsRow(const QString& objectName, AppIcon icon, QLabel** title, QLabel** subtitle,
                                 std::function<void()> onTap)
{
    // An icon tile, the title over what is set, and a chevron, lined up with
    // the cleanup rows further down the card.
    auto* row = new empresa_form::RowButton(nullptr);
    row->setObjectName(objectName);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 10, 12, 10);
    h->setSpacing(12);
    auto* badge = new AppIconView(icon, 40, Qt::gray, row);
    badge->setObjectName(QStringLiteral("rowBadge"));
    badge->setFixedSize(40, 40);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowBadges_.append(badge);
    h->addWidget(badge, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    *title = editLabel(row);
    *subtitle = editLabel(row);
    (*title)->setAttribute(Qt::WA_TransparentForMouseEvents);
    (*subtitle)->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(*title);
    texts->addWidget(*subtitle);
    h->addLayout(texts, 1);
    auto* chevron = new AppIconView(AppIcon::chevronRight, 18, Qt::gray, row);
    // The icon, the labels and the chevron let the mouse through, so a press anywhere on the row
    // reaches the button beneath them.
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(chevron);
    row->setMinimumHeight(56);
    connect(row, &QPushButton::clicked, this, std::move(onTap));
    return row;
}

// Without a saver this finishes at once and the change stays in settings_ only. The callers change
// settings_ first, so the saver finds the new value there.
QCoro::Task<> ReportCard::guardar()
{
    if (saver_)
        co_await saver_();
}

QCoro::Task<> ReportCard::_editarNombreAdmin()
{
    // The card can be destroyed while the coroutine waits for the user. The guarded pointer turns
    // null then, and it has to be tested after the wait and before any member is touched. The
    // language is copied for the same reason.
    QPointer<ReportCard> self(this);
    const QString lang = lang_;
    auto* field = new AppTextField();
    field->setText(settings_.nombreAdmin);
    field->setPlaceholder(AppTexts::ejemploNombreAdmin(lang));
    auto* dialog = new AppDialog(AppTexts::nombreAdmin(lang), QString(), reportCancelSaveActions(lang));
    dialog->setBody(field);
    Navigator* nav = Navigator::of(context_);
    if (!nav)
        co_return;
    // The text is read as the dialog closes, before it goes.
    auto typed = std::make_shared<QString>(settings_.nombreAdmin);
    // The shared string is held by both the lambda and the coroutine, so it outlives the field. It
    // starts as the stored name because setText() ran before this connection; saving without
    // typing therefore keeps that name.
    connect(field, &AppTextField::textChanged, field, [typed](const QString& t) { *typed = t; });
    const QVariant result = co_await nav->showDialog(dialog);
    if (!self || !result.toBool())
        co_return;
    // Outer spaces are dropped, so a name made only of blanks is stored as an empty one.
    settings_.nombreAdmin = typed->trimmed();
    emit cambiado();
    co_await guardar();
}

QCoro::Task<> ReportCard::_seleccionarIdiomaReportes()
{
    QPointer<ReportCard> self(this);
    const QString lang = lang_;
    const QList<AppDialog::Action> actions = reportLanguageActions(settings_.idiomaReportes);
    const QVariant choice = co_await AppDialog::show(context_, AppTexts::idiomaReportes(lang),
                                                     AppTexts::idiomaReportesDescripcion(lang), actions);
    // A dismissed dialog and the language already set both end here, without a redraw or a save.
    if (!self || !choice.isValid() || choice.toString() == settings_.idiomaReportes)
        co_return;
    HapticService::selectionClick();
    settings_.idiomaReportes = choice.toString();
    emit cambiado();
    co_await guardar();
}

QCoro::Task<> ReportCard::_seleccionarDiaEnvio()
{
    QPointer<ReportCard> self(this);
    const QString lang = lang_;
    auto* days = new AppDropdown();
    for (int d = 1; d <= 31; ++d)
        days->addItem(AppTexts::diaNumero(lang, d), d);
    // The list holds 1 to 31, so a stored day outside it is shown as the nearest end: 0 selects 1
    // and 40 selects 31.
    days->setCurrentValue(std::clamp(settings_.diaEnvio, 1, 31));
    auto chosen = std::make_shared<int>(settings_.diaEnvio);
    // The day is taken from the item's value, not from the index in the signal, which counts rows
    // and not days. The shared int outlives the dropdown as the dialog closes.
    connect(days, &AppDropdown::activated, days, [chosen, days](int) { *chosen = days->currentValue().toInt(); });
    auto* dialog = new AppDialog(AppTexts::inicioCicloMensual(lang), QString(), reportCancelSaveActions(lang));
    dialog->setBody(days);
    Navigator* nav = Navigator::of(context_);
    if (!nav)
        co_return;
    const QVariant result = co_await nav->showDialog(dialog);
    // Saving with the same day changes nothing, so the store is left alone.
    if (!self || !result.toBool() || *chosen == settings_.diaEnvio)
        co_return;
    settings_.diaEnvio = *chosen;
    emit cambiado();
    co_await guardar();
}

QCoro::Task<> ReportCard::_seleccionarHoraEnvio()
{
    QPointer<ReportCard> self(this);
    const auto time = co_await AppTimePicker::pickTime(context_, QTime(settings_.horaEnvio, settings_.minutoEnvio));
    // An empty result means no time was picked. Unlike the day and the language, a time equal to
    // the stored one is saved again.
    if (!self || !time)
        co_return;
    settings_.horaEnvio = time->hour();
    settings_.minutoEnvio = time->minute();
    emit cambiado();
    co_await guardar();
}

QCoro::Task<> ReportCard::_seleccionarTimezone()
{
    QPointer<ReportCard> self(this);
    const QString lang = lang_;
    // Every zone the system knows, searchable, the chosen one marked: it
    // decides when the monthly close runs.
    ChoiceSheet::Options options;
    options.title = AppTexts::zonaHoraria(lang);
    options.current = settings_.timezone;
    options.searchable = true;
    options.searchPlaceholder = AppTexts::buscar(lang);
    // The zone's identifier is the choice itself and is stored as it is; the second field is left
    // empty.
    for (const QString& zone : settings_.zonasDisponibles())
        options.choices.append({zone, QString()});
    const std::optional<QString> choice = co_await ChoiceSheet::pick(context_, std::move(options));
    if (!self || !choice)
        co_return;
    settings_.timezone = *choice;
    emit cambiado();
    co_await guardar();
}

// For example, 5 reports sent and 2 workers failed gives the sent text with "(5 PDF)", then " · "
// and the text for 2 without a report. With no failures the second part is left out. Other
// outcomes use the reason in the outcome, or the general error text if it carries none.
QString ReportCard::mensajeEnvio(const ReportSendOutcome& outcome, const QString& lang)
{
    if (outcome.kind == ReportSendOutcome::Kind::Sent) {
        QString text = QStringLiteral("%1 (%2 PDF)").arg(AppTexts::reportesEnviados(lang)).arg(outcome.reportsSent);
        if (outcome.workersFailed > 0)
            text += QStringLiteral(" · ") + AppTexts::sinReporte(lang, outcome.workersFailed);
        return text;
    }
    return AppTexts::nadaEnviado(lang, outcome.detail ? outcome.detail(lang) : AppTexts::errorInesperado(lang));
}

QCoro::Task<> ReportCard::_enviarReportesAhora()
{
    QPointer<ReportCard> self(this);
    const QString lang = lang_;
    // Set before the first wait, so the click handler already turns away a second tap while the
    // send runs.
    enviando_ = true;
    emit cambiado();
    HapticService::lightImpact();
    // The whole calendar month of today (the program's clock, in the
    // device's zone), from what is stored for the company.
    const QDate today = platform::Clock::current().nowLocal().date();
    // The program's mailer, kept alive for the whole send.
    const std::shared_ptr<EmailService> mailer = EmailService::shared();
    try {
        // The documents are drawn off this thread; the button counts them
        // so a close of many workers is seen moving.
        sendDone_ = sendTotal_ = 0;
        // The callback may be called after the card has gone, hence the guarded pointer. It
        // updates the button directly instead of emitting cambiado(), so a step of progress
        // doesn't redraw the whole form. It reads lang_ anew, so the counter follows a language
        // change during the send.
        EmailService::Progress progress = [self](int done, int total) {
            if (!self)
                return;
            self->sendDone_ = done;
            self->sendTotal_ = total;
            self->sendNow_->setBusy(true, self->sendNowText(self->lang_));
        };
        const ReportSendOutcome outcome =
            co_await mailer->enviarReporteManual(today.month(), today.year(), empresa_.value(), std::move(progress));
        // The flag marks as an error whatever is not Sent, even though nothing was thrown.
        if (self)
            emit mensaje(mensajeEnvio(outcome, lang), outcome.kind != ReportSendOutcome::Kind::Sent);
    } catch (const std::exception& e) {
        // Logged before the card is checked, so a failure leaves a trace even when nobody is there
        // to see the message.
        qWarning().noquote() << QStringLiteral("Error enviando reportes: ") + QString::fromUtf8(e.what());
        if (self)
            emit mensaje(QStringLiteral("❌ %1: %2").arg(AppTexts::error(lang), userErrorText(e, lang)), true);
    }
    if (!self)
        co_return;
    // Reached after a success and after a caught failure alike, so the button becomes usable again
    // either way; the redraw that follows takes the ring away.
    enviando_ = false;
    emit cambiado();
}

// Until the first progress report the total is 0 and only the "sending" text shows; after 3 of 12
// documents " 3 / 12" is added.
QString ReportCard::sendNowText(const QString& lang) const
{
    if (!enviando_)
        return AppTexts::enviarReportesAhora(lang);
    QString text = withEllipsis(AppTexts::enviando(lang));
    if (sendTotal_ > 0)
        text += QStringLiteral(" %1 / %2").arg(sendDone_).arg(sendTotal_);
    return text;
}


// The minute is padded to two digits and the hour is not: 9 and 5 give "9:05".
QString ReportCard::timeText() const
{
    return QStringLiteral("%1:%2").arg(settings_.horaEnvio).arg(settings_.minutoEnvio, 2, 10, QLatin1Char('0'));
}

// Writes only what depends on settings_ and the send; the fixed titles belong to retranslate(). A
// language code other than "en" is shown as Spanish.
void ReportCard::refresh(const QString& lang)
{
    adminNameValue_->setText(settings_.nombreAdmin);
    langValue_->setText(settings_.idiomaReportes == QLatin1String("en") ? QStringLiteral("🇬🇧 English")
                                                                        : QStringLiteral("🇪🇸 Español"));
    autoSummary_->setText(AppTexts::cicloDesdeDia(lang, settings_.diaEnvio, timeText(), settings_.timezone));
    {
        // Keeps the switch from announcing a change that comes from the settings and not from the
        // user.
        const QSignalBlocker block(autoSwitch_);
        autoSwitch_->setChecked(settings_.envioAutomatico);
    }
    dayButton_->setText(AppTexts::inicioDia(lang, settings_.diaEnvio));
    timeButton_->setText(timeText());
    zoneButton_->setText(settings_.timezone);
    // While at work "send now" shows a ring (and what it is doing) instead
    // of its label, and takes no tap.
    sendNow_->setText(AppTexts::enviarReportesAhora(lang));
    sendNow_->setBusy(enviando_, enviando_ ? sendNowText(lang) : QString());
}

// The only place that sets lang_. It leaves the values, the pills and the send button alone, so a
// language change needs refresh() as well.
void ReportCard::retranslate(const QString& lang)
{
    lang_ = lang;
    adminNameTitle_->setText(AppTexts::nombreAdmin(lang));
    langTitle_->setText(AppTexts::idiomaReportes(lang));
    autoTitle_->setText(AppTexts::envioAutomatico(lang));
    autoSwitch_->setAccessibleName(AppTexts::envioAutomatico(lang));
}

// Can run again on a theme change, as it replaces whole style sheets and colours instead of adding
// to them.
void ReportCard::applyTheme(const AppSkinPalette& pal, const QColor& text, const QColor& muted)
{
    autoSwitch_->setAccent(pal.accentStrong);
    for (QLabel* l : {autoSummary_, adminNameValue_, langValue_})
        l->setStyleSheet(css(muted, 13, 400));
    for (QLabel* l : {adminNameTitle_, langTitle_, autoTitle_})
        l->setStyleSheet(css(text, 15, 700));
    for (AppIconView* badge : rowBadges_) {
        badge->setColor(AppTheme::readableText(pal.accentStrong, pal.surface));
        badge->setBackdrop(pal.accentContainer);
    }
    // HexArgb keeps the alpha of the border and fill; the plain name() used for the text colour
    // drops it.
    const QString pill =
        QStringLiteral("QPushButton{color:%1;font-weight:600;font-size:13px;padding:6px 12px;"
                       "border:1px solid %2;border-radius:10px;background:%3;}")
            .arg(text.name(), pal.border.name(QColor::HexArgb), pal.surfaceMuted.name(QColor::HexArgb));
    for (QPushButton* b : {dayButton_, timeButton_, zoneButton_})
        b->setStyleSheet(pill);
}
