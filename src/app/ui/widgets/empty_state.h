#pragma once

#include "widgets/app_icons.h"
#include "widgets/brand_button.h"

#include <QWidget>

class AppIconView;
class QLabel;

// What a list shows when it has nothing (or failed to load): a large muted
// glyph, a title, an explanation and an optional action ("Reintentar").
class EmptyState : public QWidget {
    Q_OBJECT

public:
    EmptyState(AppIcon icon, const QString& title, const QString& message = {}, QWidget* parent = nullptr);

    void setIcon(AppIcon icon);
    void setTitle(const QString& title);
    void setMessage(const QString& message);
    // Shows a button; empty text hides it.
    void setAction(const QString& text);

    QLabel* titleLabel() const
    {
        return title_;
    }
    QLabel* messageLabel() const
    {
        return message_;
    }
    QAbstractButton* actionButton() const
    {
        return action_;
    }

signals:
    void actionTriggered();

private:
    void restyle();

    AppIconView* icon_;
    QLabel* title_;
    QLabel* message_;
    BrandButton* action_;
};
