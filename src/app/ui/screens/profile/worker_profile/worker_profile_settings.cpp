/*
 * Builds the settings card once and leaves its texts blank; retranslate then words the rows,
 * setValores selects the stored goal and reminder, and setBiometria fills in the biometric row.
 * The widget stores no setting itself: what the worker picks goes out as a signal, and the owner
 * feeds the resulting state back through the setters. Drop-down entries carry their number as
 * data, while their text is written later by position.
 */
#include "screens/profile/worker_profile/worker_profile_settings.h"

#include "providers/language_provider.h"
#include "texts/app_texts.h"
#include "widgets/app_card.h"
#include "widgets/app_dropdown.h"
#include "widgets/screen_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

WorkerProfileSettings::WorkerProfileSettings(QList<int> opcionesIntervalo, bool conAyuda, QWidget* parent)
    : ProfileSection(AppIcon::sliders, parent), opcionesIntervalo_(std::move(opcionesIntervalo))
{
    // Rows apart by hairlines.
    QVBoxLayout* al = cardLayout();
    al->setSpacing(6);
    // The call fills objetivoTitle_ and objetivo_ through its reference parameters, so it must
    // come before the entries are added.
    pickerRow(AppIcon::flag, objetivoTitle_, objetivo_, "objetivo");
    for (int h : opcionesObjetivo())
        objetivo_->addItem(QString(), h);
    connect(objetivo_, &AppDropdown::activated, this,
            [this](int) { emit objetivoElegido(objetivo_->currentValue().toInt()); });
    al->addWidget(divider());
    pickerRow(AppIcon::bell, intervaloTitle_, intervalo_, "intervalo");
    // Reads the member, not the parameter, which has been moved from by now.
    for (int m : opcionesIntervalo_)
        intervalo_->addItem(QString(), m);
    connect(intervalo_, &AppDropdown::activated, this,
            [this](int) { emit intervaloElegido(intervalo_->currentValue().toInt()); });
    // Kept in a member, unlike the other dividers, because it has to hide together with the
    // biometric row; otherwise two lines would meet. Both stay hidden until setBiometria says
    // biometrics are available.
    bioDivider_ = divider();
    al->addWidget(bioDivider_);
    bioRow_ = new QWidget(card());
    auto* br = new QHBoxLayout(bioRow_);
    br->setContentsMargins(0, 4, 0, 4);
    br->setSpacing(12);
    br->addWidget(iconTile(AppIcon::person, bioRow_));
    auto* bcol = new QVBoxLayout();
    bioTitle_ = ScreenStyle::label(bioRow_, 11, false);
    bioState_ = ScreenStyle::label(bioRow_, 9, false);
    bcol->addWidget(bioTitle_);
    bcol->addWidget(bioState_);
    br->addLayout(bcol, 1);
    bioSwitch_ = new QCheckBox(bioRow_);
    bioSwitch_->setObjectName(QStringLiteral("biometria"));
    connect(bioSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        // The click has already flipped the box, so it is put back until setBiometria brings the
        // new state. Calling setChecked does not emit clicked, so this cannot loop.
        bioSwitch_->setChecked(biometriaActiva_);  // follows the stored state only
        emit biometriaPedida(on);
    });
    br->addWidget(bioSwitch_);
    bioRow_->hide();
    bioDivider_->hide();
    al->addWidget(bioRow_);
    al->addWidget(divider());
    QPushButton* languageRow = addRow(AppIcon::globe, languageTitle_, languageSub_);
    connect(languageRow, &QPushButton::clicked, this, &WorkerProfileSettings::idiomaPedido);
    languageRow->setObjectName(QStringLiteral("idioma"));
    al->addWidget(languageRow);
    al->addWidget(divider());
    QPushButton* editarRow = addRow(AppIcon::person, editarTitle_, editarSub_);
    connect(editarRow, &QPushButton::clicked, this, &WorkerProfileSettings::editarPedido);
    editarRow->setObjectName(QStringLiteral("editarPerfil"));
    al->addWidget(editarRow);
    // Without help neither the row nor its divider is created, and helpRow_ is what retranslate
    // tests before wording it.
    if (conAyuda) {
        al->addWidget(divider());
        auto* help = addRow(AppIcon::question, helpTitle_, helpSub_);
        connect(help, &QPushButton::clicked, this, &WorkerProfileSettings::ayudaPedida);
        helpRow_ = help;
        helpRow_->setObjectName(QStringLiteral("ayuda"));
        al->addWidget(helpRow_);
    }
}

// Makes one row with an icon, a title and a drop-down, and appends it to the card at once, so the
// order of the calls is the order on screen.
void WorkerProfileSettings::pickerRow(AppIcon icon, QLabel*& title, AppDropdown*& drop, const char* name)
{
    auto* r = new QWidget(card());
    auto* h = new QHBoxLayout(r);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(12);
    h->addWidget(iconTile(icon, r), 0, Qt::AlignTop);
    auto* c = new QVBoxLayout();
    c->setSpacing(2);
    title = ScreenStyle::label(r, 11, false);
    c->addWidget(title);
    drop = new AppDropdown(QString(), r);
    drop->setObjectName(QString::fromLatin1(name));
    c->addWidget(drop);
    h->addLayout(c, 1);
    cardLayout()->addWidget(r);
}

// Eighteen goals, from 20 to 360 hours in steps of 20. The constructor and retranslate both call
// this and must get the same order, since the texts are matched by position: 160 hours sits at
// index 7.
QList<int> WorkerProfileSettings::opcionesObjetivo()
{
    QList<int> out;
    for (int h = 20; h <= 360; h += 20)
        out.append(h);
    return out;
}

// Rewords the entries in place, so the selection and the numbers behind them survive a language
// change. The on/off text of the biometric row is not touched here; setBiometria words it and has
// to be called again for a new language.
void WorkerProfileSettings::retranslate(const QString& lang, const std::function<QString(int)>& formatear)
{
    title()->setText(AppTexts::ajustesMayus(lang));
    objetivoTitle_->setText(AppTexts::objetivoMensual(lang));
    const QList<int> objetivos = opcionesObjetivo();
    for (int i = 0; i < objetivos.size(); ++i)
        objetivo_->comboBox()->setItemText(i, QStringLiteral("%1 %2").arg(objetivos[i]).arg(AppTexts::horasMes(lang)));
    intervaloTitle_->setText(AppTexts::recordatorio(lang));
    for (int i = 0; i < opcionesIntervalo_.size(); ++i) {
        const int m = opcionesIntervalo_[i];
        // Zero means never. Otherwise the interval goes through formatear, or is shown as the bare
        // number when no formatter is given: 30 then reads as the word for "every" followed by 30.
        const QString f = formatear ? formatear(m) : QString::number(m);
        intervalo_->comboBox()->setItemText(i, m == 0 ? AppTexts::nunca(lang)
                                                      : AppTexts::cada(lang) + QLatin1Char(' ') + f);
    }
    bioTitle_->setText(AppTexts::huellaDactilar(lang));
    languageTitle_->setText(AppTexts::idioma(lang));
    setIdioma(lang);
    editarTitle_->setText(AppTexts::editarPerfil(lang));
    editarSub_->setText(AppTexts::nombreCategoriaPIN(lang));
    if (helpRow_) {
        helpTitle_->setText(AppTexts::ayudaSoporte(lang));
        helpSub_->setText(AppTexts::guiaUso(lang));
    }
}

void WorkerProfileSettings::setValores(int objetivoMensual, int notificacionIntervalo)
{
    // A stored value that is not among the options leaves the drop-down with nothing selected
    // instead of showing a wrong one; a goal of 50 hours, for example, falls between 40 and 60.
    if (!objetivo_->setCurrentValue(objetivoMensual))
        objetivo_->setCurrentIndex(-1);
    if (!intervalo_->setCurrentValue(notificacionIntervalo))
        intervalo_->setCurrentIndex(-1);
}

void WorkerProfileSettings::setBiometria(bool disponible, bool activa, const QString& lang, bool dark)
{
    // Remembered as well as shown, because the click handler resets the switch to this value.
    biometriaActiva_ = activa;
    bioRow_->setVisible(disponible);
    bioDivider_->setVisible(disponible);
    bioSwitch_->setChecked(activa);
    bioState_->setText(activa ? AppTexts::activado(lang) : AppTexts::desactivado(lang));
    bioState_->setStyleSheet(
        QStringLiteral("color:%1;")
            .arg(activa ? QStringLiteral("#22C55E") : (dark ? QStringLiteral("#8E8E93") : QStringLiteral("#6B7280"))));
}

void WorkerProfileSettings::setIdioma(const QString& lang)
{
    languageSub_->setText(LanguageProvider::getBanderaIdioma(lang) + QLatin1Char(' ')
                          + LanguageProvider::getNombreIdioma(lang));
}
