/*
 * Builds the whole settings form once in the constructor, then words, paints and fills it through
 * separate calls that can be repeated. Stored values enter by fillFrom(), which puts them into the
 * fields and cards, and refresh() then makes the cards show them. On the way out validate() marks
 * bad fields, update() collects what is to be saved, and the two snapshots turn the same state
 * into text that can be compared. The company colour and the zone are not kept here: the caller
 * passes them in each time they are needed.
 */
#include "screens/company/editar_empresa/empresa_settings_form.h"

#include "appearance/app_skin.h"
#include "appearance/app_skin_palette.h"
#include "models/empresa_model.h"
#include "responsive/responsive_size.h"
#include "screens/company/device_position_card.h"
#include "screens/company/editar_empresa/codigo_card.h"
#include "screens/company/editar_empresa/color_card.h"
#include "screens/company/editar_empresa/empresa_form_kit.h"
#include "screens/company/editar_empresa/logo_card.h"
#include "screens/company/editar_empresa/report_card.h"
#include "screens/company/editar_empresa/zona_card.h"
#include "services/company/empresa_settings_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_card.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/layout/responsive_form_grid.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

using empresa_form::css;
using empresa_form::editLabel;

EmpresaSettingsForm::EmpresaSettingsForm(const CompanyId& empresa, const QString& empresaNombre, QWidget* screen)
    : QObject(screen)
{
    // Created without a parent, so this object does not own it; it gets an owner when the caller
    // puts view() into a widget or layout.
    scroll_ = new QScrollArea();
    scroll_->setObjectName(QStringLiteral("formScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget();
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 8, 0, 48);
    col->setSpacing(12);
    // Each call appends a blank title to sectionTitles_, and retranslate() words them by position.
    // Adding or moving a section therefore means changing the title list there in the same order.
    const auto section = [&](AppIcon icon) {
        auto* row = new QHBoxLayout();
        row->addWidget(new AppIconView(icon, 18, QColor::fromRgba(0xFF6D39D9), body));
        auto* t = editLabel(body);
        sectionTitles_ << t;
        row->addWidget(t, 1);
        col->addSpacing(6);
        col->addLayout(row);
    };

    section(AppIcon::image);
    logos_ = new LogoCard(body);
    // Being in cards_ gives a card the common fill and border in applyTheme(). The device position
    // card stays out of the list and is themed by its own call.
    cards_ << logos_;
    col->addWidget(logos_);

    section(AppIcon::paintbrush);
    colorCard_ = new ColorCard(body);
    cards_ << colorCard_;
    col->addWidget(colorCard_);
    preview_ = new GradientStrip(body);
    col->addWidget(preview_);

    // Company details.
    section(AppIcon::building);
    auto* datos = card(body);
    nombre_ = new AppTextField();
    nombre_->setObjectName(QStringLiteral("nombreField"));
    email_ = new AppTextField();
    email_->setObjectName(QStringLiteral("emailField"));
    // The hint steers on-screen keyboards and does not filter what is typed, so validate() still
    // has to check the address.
    email_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    connect(nombre_, &AppTextField::submitted, this, [this] { email_->lineEdit()->setFocus(); });
    datos->contentLayout()->addWidget(new ResponsiveFormGrid({nombre_, email_}, 280, datos));
    col->addWidget(datos);

    codigo_ = new CodigoCard(body);
    cards_ << codigo_;
    zona_ = new ZonaCard(body);
    cards_ << zona_;
    // Side by side on desktop widths (code to zone as 7 to 13), stacked
    // on narrower ones; see layoutForWidth().
    auto* codeZone = new QWidget(body);
    codeZone->setObjectName(QStringLiteral("codeZoneRow"));
    codeZoneLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, codeZone);
    codeZoneLayout_->setContentsMargins(0, 0, 0, 0);
    codeZoneLayout_->setSpacing(16);
    // The stretch factors share out the width once the row lies side by side: 1016 px less a gap
    // of 16 leaves 1000, so 350 for the code and 650 for the zone, as long as neither card's
    // minimum is larger.
    codeZoneLayout_->addWidget(codigo_, 7);
    codeZoneLayout_->addWidget(zona_, 13);
    col->addSpacing(6);
    col->addWidget(codeZone);
    devicePosition_ = new DevicePositionCard(empresa, body);
    col->addWidget(devicePosition_);

    // Administrator settings: the title carries its own gear ("⚙️ "), so
    // the glyph before it is the sliders, not a second gear.
    section(AppIcon::sliders);
    report_ = new ReportCard(empresa, empresaNombre, screen, body);
    cards_ << report_;
    col->addWidget(report_);

    save_ = new BrandButton(BrandButton::Style::gradient, body);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setFixedButtonHeight(56);
    col->addSpacing(8);
    col->addWidget(save_);
    col->addStretch(1);

    // Centred with a capped width; the rows keep their height for the width
    // they get (the scroll area asks the layouts).
    body->setObjectName(QStringLiteral("formBody"));
    // A starting value; layoutForWidth() replaces it as soon as the width class is known.
    body->setMaximumWidth(1160);
    auto* centre = new QWidget();
    centre->setObjectName(QStringLiteral("formCentre"));
    auto* h = new QHBoxLayout(centre);
    h->setContentsMargins(20, 0, 20, 0);
    h->addStretch(1);
    // The factor of 1000 against 1 on either side lets the body take nearly all the width until it
    // meets its cap; what is left is then split evenly. At 1400 px, less 40 of margins and a body
    // of 1160, that is 100 px on each side.
    h->addWidget(body, 1000);
    h->addStretch(1);
    scroll_->setWidget(centre);
}

AppCard* EmpresaSettingsForm::card(QWidget* body)
{
    // The card enters cards_ here, so callers must not add it again.
    auto* c = new AppCard(body);
    c->setRadius(16);
    c->setPadding(18);
    c->contentLayout()->setSpacing(12);
    cards_ << c;
    return c;
}

void EmpresaSettingsForm::layoutForWidth(const ResponsiveInfo& info)
{
    const bool wide = info.isDesktopClass();
    // Turning the existing layout keeps both cards and their stretch factors in place; nothing is
    // rebuilt when the window crosses the width limit.
    codeZoneLayout_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    codeZoneLayout_->setSpacing(wide ? int(AdaptiveSpacing::itemGap(info)) : 16);
    // The body's cap and side padding of the width class.
    if (auto* body = scroll_->findChild<QWidget*>(QStringLiteral("formBody")))
        body->setMaximumWidth(info.size == ResponsiveSize::desktopWide ? 1320 : wide ? 1160 : QWIDGETSIZE_MAX);
    // Body and centre are both looked up by the object names given in the constructor. Renaming
    // one there would skip its adjustment without any error.
    if (auto* centre = scroll_->findChild<QWidget*>(QStringLiteral("formCentre"))) {
        const int side = wide ? int(AdaptiveSpacing::screenHorizontal(info)) : 20;
        centre->layout()->setContentsMargins(side, 0, side, 0);
    }
}

void EmpresaSettingsForm::retranslate(const QString& lang)
{
    const QStringList titles{AppTexts::logos(lang), AppTexts::colorEmpresa(lang), AppTexts::datosEmpresa(lang),
                             QStringLiteral("⚙️ ") + AppTexts::ajustesAdmin(lang)};
    // Stops at the shorter of the two lists, so a section without a wording stays blank instead of
    // reading past the end.
    for (int i = 0; i < sectionTitles_.size() && i < titles.size(); ++i)
        sectionTitles_[i]->setText(titles[i]);
    logos_->retranslate(lang);
    colorCard_->retranslate(lang);
    preview_->setText(AppTexts::previewDegradadoPDF(lang));
    nombre_->setLabel(AppTexts::nombreEmpresa(lang));
    email_->setLabel(AppTexts::emailAdmin(lang));
    codigo_->retranslate(lang);
    zona_->retranslate(lang);
    report_->retranslate(lang);
    devicePosition_->retranslate(lang);
}

void EmpresaSettingsForm::applyTheme(const AppSkinPalette& pal, AppSkin skin, bool dark, const QColor& companyColor)
{
    const QColor text = pal.textPrimary;
    QColor muted = text;
    muted.setAlphaF(0.62);
    // The selectors name the scroll area, its direct child and the centring widget, so the
    // background does not spill onto the cards further down.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QWidget#formCentre{background:%1;}")
                               .arg(pal.background.name()));
    for (QLabel* t : sectionTitles_)
        t->setStyleSheet(css(text, 16, 700));
    logos_->applyTheme(pal, dark);
    colorCard_->applyTheme(text, muted);
    codigo_->applyTheme(text, muted, pal.accentContainer, pal.border, dark);
    zona_->applyTheme(text, muted);
    report_->applyTheme(pal, text, muted);
    for (AppCard* c : cards_) {
        c->setFill(pal.surface);
        c->setBorder(pal.border);
    }
    devicePosition_->applyTheme(pal);
    preview_->setLook(companyColor, pal, skin);
    // The search goes through the whole tree, labels inside the cards included, so an alignment
    // set elsewhere on a label is overwritten at each theme change. A label that must keep its own
    // has to be excepted like the preview strip. AlignLeading follows the reading direction.
    for (QLabel* l : scroll_->findChildren<QLabel*>())
        if (l != preview_)
            l->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    preview_->update();
    for (AppIconView* badge : {codigo_->badge(), zona_->badge()}) {
        badge->setColor(AppTheme::readableText(pal.accentStrong, pal.surface));
        badge->setBackdrop(pal.accentContainer);
    }
    const QList<QColor> gradient = AppSkinTheme::premiumBrandGradient(companyColor, dark, pal, skin);
    // Buttons take just the two ends of the brand gradient: of three colours, the first and third.
    // With one colour both ends are the same, and an empty list falls back to the strong accent,
    // since value() returns its default for index 0 and for -1.
    const QColor g0 = gradient.value(0, pal.accentStrong);
    const QColor g1 = gradient.value(gradient.size() - 1, pal.accentStrong);
    // The light monochrome skin gets near-white buttons, so their text has to turn dark; the white
    // used otherwise would not be legible on them.
    const bool monoLight = skin == AppSkin::monochrome && !dark;
    for (BrandButton* b : {save_, zona_->button(), report_->sendNowButton()}) {
        b->setGradient(monoLight ? QList<QColor>{Qt::white, QColor::fromRgba(0xFFF5F5F5)} : QList<QColor>{g0, g1});
        b->setForeground(monoLight ? QColor::fromRgba(0xFF111111) : QColor(Qt::white));
        b->setCornerRadius(14);
    }
}

bool EmpresaSettingsForm::validate()
{
    // No check returns early, so one attempt marks every faulty field instead of showing the
    // errors one after another.
    bool ok = true;
    // The fields keep the kind of error, so a language change rewords it.
    const auto fail = [&](AppTextField* f, LocalizedText message) {
        f->setError(std::move(message));
        ok = false;
    };
    const LocalizedText obligatorio = [](const QString& lang) { return AppTexts::campoObligatorio(lang); };
    // Old errors go first; a field corrected since the last attempt would otherwise keep its mark.
    nombre_->clearError();
    email_->clearError();
    codigo_->field()->clearError();
    if (nombre_->text().trimmed().isEmpty())
        fail(nombre_, obligatorio);
    const QString email = email_->text().trimmed();
    if (email.isEmpty())
        fail(email_, obligatorio);
    else if (!EmpresaSettingsService::emailAdminValido(email))
        fail(email_, [](const QString& lang) { return AppTexts::emailNoValido(lang); });
    // The code's field counts what was typed, blanks included; the save
    // then counts the trimmed code (and says so in its snack bar).
    const QString typedCode = codigo_->field()->text();
    // The empty case is tested first and gets the plain required message; "abc", with 3
    // characters, gets the one that adds the minimum.
    if (typedCode.isEmpty())
        fail(codigo_->field(), obligatorio);
    else if (typedCode.size() < 4)
        fail(codigo_->field(),
             [](const QString& lang) { return AppTexts::campoObligatorio(lang) + QStringLiteral(" (min 4)"); });
    return ok;
}

void EmpresaSettingsForm::fillFrom(const EmpresaSettings& s)
{
    // The blockers hold until the function returns, so all three setText() calls are covered and
    // listeners do not take loaded values for typing.
    const QSignalBlocker a(nombre_), b(email_), c(codigo_->field());
    nombre_->setText(s.nombre);
    email_->setText(s.emailAdmin);
    codigo_->field()->setText(s.codigo);
    // Replaces the address alone. A file chosen earlier stays in the logo card and still takes
    // precedence on the tile until that card is cleared.
    logos_->setStoredUrl(false, s.logoLightUrl);
    logos_->setStoredUrl(true, s.logoDarkUrl);
    report_->settings() = s.report;
}

QString EmpresaSettingsForm::saveSnapshot(const QColor& color, const std::optional<double>& lat,
                                          const std::optional<double>& lng, const std::optional<double>& radio) const
{
    // A fixed number of decimals keeps tiny differences in a double from counting as a change:
    // 40.41677512 and 40.41677514 both give "40.416775". An unset value gives empty text, which
    // differs from a real zero, "0.000000".
    const auto fixed = [](const std::optional<double>& v, int decimals) {
        return v ? QString::number(*v, 'f', decimals) : QString();
    };
    const auto boolText = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const ReportSettings& report = report_->settings();
    // Contains formSnapshot() whole, so whatever changes that text changes this one as well. Both
    // snapshots being compared must come from the same function with the same colour and zone
    // sources.
    return QStringList{formSnapshot(color),
                       report.nombreAdmin,
                       boolText(report.envioAutomatico),
                       QString::number(report.diaEnvio),
                       QString::number(report.horaEnvio),
                       QString::number(report.minutoEnvio),
                       report.timezone,
                       report.idiomaReportes,
                       fixed(lat, 6),
                       fixed(lng, 6),
                       fixed(radio, 3)}
        .join(QLatin1Char('|'));
}

QString EmpresaSettingsForm::formSnapshot(const QColor& color) const
{
    const auto boolText = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const LogoCard::Logo& light = logos_->logo(false);
    const LogoCard::Logo& dark = logos_->logo(true);
    // Text is normalised before it is compared: " ab12 " and "AB12" give the same code, so blanks
    // and case alone do not make the form dirty. The logos count by path, address and removal
    // flag, which tells a removed logo from one that was not there.
    return QStringList{nombre_->text().trimmed(),
                       email_->text().trimmed(),
                       codigo_->field()->text().trimmed().toUpper(),
                       EmpresaModel::colorToHex(color.rgba()),
                       light.localPath.value_or(QString()),
                       dark.localPath.value_or(QString()),
                       light.url.value_or(QString()),
                       dark.url.value_or(QString()),
                       boolText(light.eliminado),
                       boolText(dark.eliminado)}
        .join(QLatin1Char('|'));
}

EmpresaSettingsUpdate EmpresaSettingsForm::update(const QColor& companyColor) const
{
    EmpresaSettingsUpdate u;
    // The texts go out as typed, without the trimming used in validate() and the snapshots.
    u.nombre = nombre_->text();
    u.emailAdmin = email_->text();
    u.codigo = codigo_->field()->text();
    u.color = companyColor.rgba();
    // An untouched logo yields no path and a false flag. A chosen file sets the path and a removal
    // sets the flag; LogoCard clears the one when it sets the other, so the two do not meet.
    u.light = LogoChange{logos_->logo(false).localPath, logos_->logo(false).eliminado};
    u.dark = LogoChange{logos_->logo(true).localPath, logos_->logo(true).eliminado};
    u.report = report_->settings();
    return u;
}

// Leaves the name, e-mail and code texts alone, so it can run while the user is typing. It has to
// follow a change to the logos or the report settings made in code, as those setters do not
// repaint by themselves.
void EmpresaSettingsForm::refresh(const QColor& companyColor, const std::optional<double>& lat,
                                  const std::optional<double>& lng, const std::optional<double>& radio, bool saving,
                                  const QString& lang)
{
    // Logos: a chosen file shows from the working copy, a stored one by URL.
    logos_->refresh();
    colorCard_->setColor(companyColor);
    codigo_->refresh(lang);
    zona_->setZona(lat, lng, radio, lang);
    report_->refresh(lang);
    // While at work the save shows a ring instead of its label, and takes
    // no tap.
    save_->setText(AppTexts::actualizarEmpresa(lang));
    save_->setBusy(saving);
}
