/*
 * Builds the form with the name, the phone and a locked e-mail, followed by a note about the
 * e-mail. The card neither loads, checks nor stores anything: the screen fills the fields and
 * reads them back through the accessors. Labels arrive with retranslate, and applyTheme colours
 * only the heading.
 */
#include "screens/profile/super_admin_profile/super_admin_personal_card.h"

#include "screens/profile/super_admin_profile/super_admin_profile_parts.h"
#include "texts/app_texts.h"
#include "widgets/app_text_field.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

SuperAdminPersonalCard::SuperAdminPersonalCard(QWidget* parent) : AppCard(parent)
{
    super_admin_profile::shapeCard(this);
    setObjectName(QStringLiteral("personalCard"));
    auto* pl = contentLayout();
    pl->setSpacing(12);
    title_ = super_admin_profile::text(this, 11, QFont::Bold);
    // One line, tall enough for the fallback fonts' taller glyphs (Arabic).
    title_->setWordWrap(false);
    // The height is taken from the font text() has just set: a font 13 px high gives a label of at
    // least 21 px.
    title_->setMinimumHeight(QFontMetrics(title_->font()).height() + 8);
    pl->addWidget(title_);
    nombre_ = new AppTextField(QString(), this);
    nombre_->setObjectName(QStringLiteral("nombreField"));
    telefono_ = new AppTextField(QString(), this);
    telefono_->setObjectName(QStringLiteral("telefonoField"));
    // A hint for on-screen keyboards. It does not filter what a hardware keyboard types or what is
    // pasted.
    telefono_->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    email_ = new AppTextField(QString(), this);
    email_->setObjectName(QStringLiteral("emailField"));
    email_->lineEdit()->setReadOnly(true);
    email_->setEnabled(false);
    // Submitting the name moves on to the phone instead of saving.
    connect(nombre_, &AppTextField::submitted, this, [this] { telefono_->lineEdit()->setFocus(); });
    for (AppTextField* f : {nombre_, telefono_, email_})
        pl->addWidget(f);
    note_ = super_admin_profile::text(this, 11, QFont::Normal);
    note_->setObjectName(QStringLiteral("emailNote"));
    // Fixed amber that applyTheme leaves alone. The alpha of 26 out of 255 makes the fill about 10
    // % opaque, so the card's surface shows through.
    note_->setStyleSheet(QStringLiteral("QLabel{color:#F59E0B;background:rgba(245,158,11,26);border-radius:8px;"
                                        "padding:8px;}"));
    pl->addWidget(note_);
}

void SuperAdminPersonalCard::retranslate(const QString& lang)
{
    title_->setText(AppTexts::datosPersonales(lang).toUpper());
    // Spaced capitals; a joined script (Arabic) keeps its letters together.
    QFont heading = title_->font();
    // The spacing is set anew on each language change, so going from Arabic back to a
    // left-to-right language restores the 0.8 px.
    heading.setLetterSpacing(QFont::AbsoluteSpacing, QLocale(lang).textDirection() == Qt::RightToLeft ? 0.0 : 0.8);
    title_->setFont(heading);
    nombre_->setLabel(AppTexts::nombreCompleto(lang));
    telefono_->setLabel(AppTexts::telefono(lang));
    email_->setLabel(AppTexts::email(lang));
    note_->setText(QStringLiteral("ⓘ  ") + AppTexts::emailNoModificableAviso(lang));
}

void SuperAdminPersonalCard::applyTheme(const AppSkinPalette& p)
{
    title_->setStyleSheet(QStringLiteral("color:%1;").arg(p.accentStrong.name()));
}
