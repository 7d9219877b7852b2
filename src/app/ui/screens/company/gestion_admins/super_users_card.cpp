/*
 * Lays out a card whose texts, colours and rows are filled in later: the constructor makes the
 * widgets, retranslate gives them words and applyTheme colours. The owner adds the rows to the
 * layout it gets from rows().
 */
#include "screens/company/gestion_admins/super_users_card.h"

#include "screens/company/gestion_admins/admin_add_form.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SuperUsersCard::SuperUsersCard(const std::function<void()>& add, QWidget* parent) : AppCard(parent)
{
    setObjectName(QStringLiteral("superUsersCard"));
    contentLayout()->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    icon_ = new AppIconView(AppIcon::personCheck, 22, Qt::gray);
    head->addWidget(icon_, 0, Qt::AlignVCenter);
    title_ = new QLabel;
    head->addWidget(title_, 1);
    contentLayout()->addLayout(head);
    hint_ = new QLabel;
    hint_->setWordWrap(true);
    contentLayout()->addWidget(hint_);
    // Creates the field and the button and sets email_ and add_ through references; retranslate
    // uses both without a null check, so this must run first.
    adminFieldRow(contentLayout(), email_, add_, this, add);
    rows_ = new QVBoxLayout;
    contentLayout()->addLayout(rows_);
}

void SuperUsersCard::retranslate(const QString& lang)
{
    title_->setText(AppTexts::superusuarios(lang));
    hint_->setText(AppTexts::superusuariosDescripcion(lang));
    email_->setLabel(AppTexts::emailOUidUsuarioExistente(lang));
    email_->setPlaceholder(AppTexts::placeholderEmail(lang));
    add_->setText(AppTexts::anadir(lang));
}

void SuperUsersCard::applyTheme(const QColor& primary, const QColor& glyph, const QColor& rowBorder)
{
    hint_->setStyleSheet(QStringLiteral("color:#8E8E93;font-size:13px;"));
    title_->setStyleSheet(QStringLiteral("font-size:17px;font-weight:800;color:%1;").arg(primary.name()));
    icon_->setColor(glyph);
    // Finds the rows by the object name the screen gives them; a row without it would keep its old
    // outline when the theme changes.
    for (AppCard* c : findChildren<AppCard*>(QStringLiteral("superRow")))
        c->setBorder(rowBorder);
}
