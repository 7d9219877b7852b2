/*
 * Builds the card for adding an administrator, either by e-mail or from the company's workers, and
 * displays what it is told. Both ways sit in the card as boxes, of which showMode() reveals one.
 * Presses are passed on as signals, and the owner answers with showMode() and showWorker(). The
 * texts start empty, so retranslate() has to run before the card is shown.
 */
#include "screens/company/gestion_admins/admin_add_form.h"

#include "providers/language_provider.h"
#include "texts/app_texts.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_text_field.h"
#include "widgets/segmented_control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Creates a field with a button beside it and hands both back through the reference parameters. A
// click and the Return key run the same action, and both connections end when the context object
// is destroyed. The widgets get their parent from the layout, so "into" must belong to a widget.
void adminFieldRow(QBoxLayout* into, AppTextField*& field, QPushButton*& button, QObject* context,
                   const std::function<void()>& action)
{
    auto* line = new QHBoxLayout;
    field = new AppTextField;
    button = new QPushButton;
    QObject::connect(button, &QPushButton::clicked, context, action);
    QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, context, action);
    line->addWidget(field, 1);
    line->addWidget(button, 0, Qt::AlignBottom);
    into->addLayout(line);
}

AdminAddForm::AdminAddForm(const QString& lang, QWidget* parent) : AppCard(parent)
{
    // The two empty entries only fix the number of segments; retranslate() supplies their words.
    modes_ = new SegmentedControl({QString(), QString()});
    modes_->setObjectName(QStringLiteral("addMode"));
    connect(modes_, &SegmentedControl::currentChanged, this, &AdminAddForm::modeChanged);
    setObjectName(QStringLiteral("adminsFormCard"));
    contentLayout()->setSpacing(10);
    contentLayout()->addWidget(modes_);
    emailBox_ = new QWidget;
    auto* emailLayout = new QVBoxLayout(emailBox_);
    emailLayout->setContentsMargins(0, 0, 0, 0);
    adminFieldRow(emailLayout, email_, add_, this, [this] { emit addByEmail(); });
    // The invitation mail goes out in the person's language, which only the
    // one inviting knows; the interface's own language is the first guess.
    inviteLang_ = new AppDropdown;
    inviteLang_->setObjectName(QStringLiteral("inviteLanguage"));
    for (const QString& code : LanguageProvider::supportedCodes())
        inviteLang_->addItem(LanguageProvider::getBanderaIdioma(code) + QStringLiteral("  ")
                                 + LanguageProvider::getNombreIdioma(code),
                             code);
    // Entries are selected by the language code stored with them, not by the flag and name on
    // display.
    inviteLang_->setCurrentValue(lang);
    connect(inviteLang_, &AppDropdown::activated, this, [this] { inviteLangChosen_ = true; });
    emailLayout->addWidget(inviteLang_);
    contentLayout()->addWidget(emailBox_);
    workerBox_ = new QWidget;
    auto* wl = new QVBoxLayout(workerBox_);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(8);
    workerTile_ = new QPushButton;
    workerTile_->setObjectName(QStringLiteral("workerTile"));
    workerTile_->setCursor(Qt::PointingHandCursor);
    workerTile_->setMinimumHeight(64);
    workerTile_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(workerTile_, &QPushButton::clicked, this, &AdminAddForm::pickWorker);
    wl->addWidget(workerTile_);
    note_ = new QLabel;
    note_->setTextFormat(Qt::PlainText);
    note_->setObjectName(QStringLiteral("candidatesNote"));
    note_->setWordWrap(true);
    wl->addWidget(note_);
    promote_ = new QPushButton;
    promote_->setObjectName(QStringLiteral("promoteWorker"));
    promote_->setCursor(Qt::PointingHandCursor);
    promote_->setMinimumHeight(44);
    connect(promote_, &QPushButton::clicked, this, &AdminAddForm::promoteWorker);
    wl->addWidget(promote_);
    // Hidden at first to match mode 0, the e-mail way.
    workerBox_->setVisible(false);
    contentLayout()->addWidget(workerBox_);
}

void AdminAddForm::retranslate(const QString& lang, int mode)
{
    email_->setLabel(AppTexts::emailAdministrador(lang));
    email_->setPlaceholder(AppTexts::placeholderEmail(lang));
    inviteLang_->setLabel(AppTexts::idiomaInvitacion(lang));
    // The dropdown follows the interface language until someone picks an entry. If the interface
    // changes from one language to another, an untouched dropdown changes too, while a picked
    // language stays.
    if (!inviteLangChosen_)
        inviteLang_->setCurrentValue(lang);
    add_->setText(AppTexts::anadir(lang));
    modes_->setSegments({AppTexts::porEmail(lang), AppTexts::desdeTrabajador(lang)});
    // The mode is set again after the segments are replaced, so the selection does not depend on
    // what the replacement does to it.
    modes_->setCurrentIndex(mode);
    promote_->setText(AppTexts::anadirComoAdministrador(lang));
    note_->setText(AppTexts::soloTrabajadoresCuentaVinculada(lang));
}

void AdminAddForm::showMode(int mode)
{
    // Every call empties the address and its error, even when the mode stays the same, so calling
    // this also resets the form after an address was added.
    email_->setText({});
    email_->clearError();
    // Setting the index only when it differs avoids a needless change signal, which would go out
    // again as modeChanged and could lead straight back here.
    if (modes_->currentIndex() != mode)
        modes_->setCurrentIndex(mode);
    emailBox_->setVisible(mode == 0);
    workerBox_->setVisible(mode == 1);
}

void AdminAddForm::showWorker(const QString& first, const QString& second, bool picked, bool failed,
                              bool noteVisible, bool enabled, const AppSkinPalette& p, bool dark)
{
    workerTile_->setText(first + QStringLiteral("\n") + second);
    // The same two parts are joined by a full stop for screen readers, which then get two
    // sentences in place of a line break.
    workerTile_->setAccessibleName(first + QStringLiteral(". ") + second);
    const QColor primary = dark ? QColor(Qt::white) : QColor(0xFF111827);
    // The two flags act separately: "failed" decides only the colour and "picked" only the weight.
    // A failed list with nobody picked is red at weight 400; a picked worker without a failure has
    // the primary colour at 700.
    workerTile_->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:10px 14px;border:1px solid %1;"
                                              "border-radius:14px;background:%2;color:%3;font-weight:%4;}")
                                   .arg(p.border.name(), p.surface.name(),
                                        failed ? QStringLiteral("#EF4444") : primary.name(),
                                        picked ? QStringLiteral("700") : QStringLiteral("400")));
    // Some active workers are left out: say why.
    note_->setVisible(noteVisible);
    // One flag locks both buttons, so the worker cannot be changed while promoting is blocked.
    workerTile_->setEnabled(enabled);
    promote_->setEnabled(enabled);
}
