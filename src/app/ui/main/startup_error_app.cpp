/*
 * Builds the fixed page that tells the person why start-up failed. The constructor hands the
 * failure's text to explain(), which cuts it into a code, a sentence and a technical detail;
 * plainFor() then swaps the sentence for one in the person's language when the code is a store
 * error. The results go straight into labels, and the text getters read them back from there. The
 * start-up state is read only during construction, so the page does not follow later changes to
 * it.
 */
#include "main/startup_error_app.h"

#include "platform/app_info/data_location.h"
#include "platform/notices/repair_notices.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/remote_settings.h"
#include "providers/language_provider.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <optional>

namespace {

// Paints in logical units on a pixmap with twice the pixels: a size of 56 gives 112 x 112 pixels
// that still take up 56 x 56 in the layout. The ratio must be set before the painter opens, or the
// drawing would fill only a quarter of the pixmap.
QPixmap warningIcon(int size, const QColor& colour)
{
    const qreal dpr = 2.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(size / 2.0, size * 0.08);
    triangle.lineTo(size * 0.96, size * 0.9);
    triangle.lineTo(size * 0.04, size * 0.9);
    triangle.closeSubpath();
    p.fillPath(triangle, colour);
    // The round cap also shapes the dot below: a point drawn with this pen comes out as a disc as
    // wide as the stroke.
    p.setPen(QPen(Qt::white, size * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(size / 2.0, size * 0.38), QPointF(size / 2.0, size * 0.62));
    p.drawPoint(QPointF(size / 2.0, size * 0.76));
    return pm;
}

// The size is applied in pixels. Plain text is forced because failure messages may contain angle
// brackets, which a label would otherwise be free to read as markup. `colour` is pasted into a
// style sheet, so it must be written as one expects it.
QLabel* centredLabel(const QString& text, int pointSize, bool bold, const char* colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(pointSize);
    f.setBold(bold);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(colour)));
    return label;
}

// The language the person chose: start-up may have stopped before it was
// applied, so it is read from the preferences.
QString preferredLanguage()
{
    // Start-up may have ended before the store was registered; without it the language falls to
    // the default.
    auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
    return LanguageProvider::codeOrDefault(
        prefs ? prefs->getString(QString::fromLatin1(LanguageProvider::kPreferenceKey)) : std::nullopt);
}

// A store failure in the person's language; the store's own words stay in
// the detail below it. The database the start opens is the data folder's.
// A leftover log the store held back is said as such, with where it lies;
// other notices waiting stay for whoever shows them.
QString plainFor(const StartupErrorApp::Explained& explained)
{
    // explain() takes any lower-case prefix for a code, so this test decides whether it is really
    // one of the store's. Other failures keep their own sentence.
    if (!isStoreErrorCode(explained.code))
        return explained.plain;
    const QString lang = preferredLanguage();
    // The notices are taken out together, so the ones not used here are posted again. Should
    // several logs be held, the last one's text is shown.
    std::optional<QString> heldLog;
    if (platform::RepairNotices::pending()) {
        for (const platform::RepairNotice& notice : platform::RepairNotices::take()) {
            if (notice.kind == platform::RepairNotice::Kind::LeftoverLogHeld)
                heldLog = repairNoticeText(notice, lang);
            else
                platform::RepairNotices::post(notice);
        }
    }
    // From here the most specific explanation wins: the held log, then a remote set-up problem
    // recognised by the sentence itself, then the damaged data file with its path, and last the
    // general text for the code.
    if (heldLog)
        return *heldLog;
    if (const auto setup = cloud::remoteSetupFailure(explained.plain))
        return remoteSetupText(setup->problem, setup->subject, lang);
    if (explained.code == QLatin1String("data-loss"))
        return AppTexts::archivoDatosDanado(
            lang,
            embeddedForText(lang, QDir::toNativeSeparators(platform::dataFilePath(QStringLiteral("kalvento.db")))));
    return storeErrorText(explained.code, lang);
}

}  // namespace

StartupErrorApp::StartupErrorApp(const StartupState& state, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StartupErrorApp"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setLayoutDirection(Qt::LeftToRight);
    // As a child of another widget the page would not paint its Window colour without this.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF7));
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // This stretch and the equal one at the end keep the content centred vertically.
    layout->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setPixmap(warningIcon(56, QColor(0xEF, 0x44, 0x44)));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addSpacing(16);

    title_ = centredLabel(QStringLiteral("Error al iniciar Kalvento"), 22, true, "#1C1C1E", this);
    layout->addWidget(title_);
    layout->addSpacing(12);

    // The fallback text has no code and no detail, so it passes through explain() whole.
    const Explained explained = explain(state.error ? *state.error : QStringLiteral("Error de arranque desconocido"));
    error_ = centredLabel(plainFor(explained), 14, false, "#3A3A3C", this);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(error_);
    // The technical detail follows the plain words, smaller, for a report.
    detail_ = centredLabel(explained.detail, 12, false, "#6B7280", this);
    detail_->setObjectName(QStringLiteral("startupErrorDetail"));
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label already has its parent, so making it visible here cannot open it as a window of
    // its own.
    detail_->setVisible(!explained.detail.isEmpty());
    layout->addSpacing(6);
    layout->addWidget(detail_);
    layout->addSpacing(12);

    layout->addWidget(centredLabel(
        QStringLiteral("Revisa el registro del canal \"startup\"; si falló la inicialización de la base de datos, "
                       "comprueba la configuración y el archivo de datos."),
        12, false, "#6B7280", this));
    layout->addStretch(1);
}

QString StartupErrorApp::titleText() const
{
    return title_->text();
}

QString StartupErrorApp::errorText() const
{
    return error_->text();
}

QString StartupErrorApp::detailText() const
{
    return detail_->text();
}

// For example, "data-loss: Archivo ilegible. Detalle: file is not a database" gives the code
// "data-loss", the plain text "Archivo ilegible." and the detail "data-loss · file is not a
// database". Text without a code or a marker comes back unchanged as the plain text, with an empty
// detail.
StartupErrorApp::Explained StartupErrorApp::explain(const QString& error)
{
    // The store's failures read "<code>: <message>", the code in lower case
    // words joined by hyphens.
    static const QRegularExpression coded(QStringLiteral("^([a-z]+(?:-[a-z]+)*): (.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    Explained out;
    QString message = error;
    QString code;
    if (const auto m = coded.match(error); m.hasMatch()) {
        code = m.captured(1);
        message = m.captured(2);
    }
    // The first marker splits the message. Its leading space is part of the match, so a message
    // that opens with "Detalle: " is not split.
    const QString marker = QStringLiteral(" Detalle: ");
    const qsizetype at = message.indexOf(marker);
    QString detail;
    if (at >= 0) {
        detail = message.mid(at + marker.size()).trimmed();
        message = message.left(at).trimmed();
    }
    out.plain = message;
    out.code = code;
    // Joining only the parts that exist avoids a stray separator; with neither, the detail stays
    // empty and the page hides its label.
    QStringList technical;
    if (!code.isEmpty())
        technical << code;
    if (!detail.isEmpty())
        technical << detail;
    out.detail = technical.join(QStringLiteral(" · "));
    return out;
}
