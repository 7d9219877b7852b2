#pragma once

#include "widgets/app_card.h"

#include <functional>

class AppIconView;
class AppTextField;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The company's super users on a card of their own: the heading with its
// glyph, what a super user may do, the field that adds one by e-mail or
// uid, and their rows.
class SuperUsersCard : public AppCard {
    Q_OBJECT

public:
    explicit SuperUsersCard(const std::function<void()>& add, QWidget* parent = nullptr);

    AppTextField* field() const
    {
        return email_;
    }
    QVBoxLayout* rows() const
    {
        return rows_;
    }
    void retranslate(const QString& lang);
    void applyTheme(const QColor& primary, const QColor& glyph, const QColor& rowBorder);

private:
    AppIconView* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    AppTextField* email_ = nullptr;
    QPushButton* add_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};
