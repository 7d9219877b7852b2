#pragma once

#include "widgets/app_icons.h"

#include <QWidget>

#include <functional>

class AppIconButton;
class QHBoxLayout;
class QLabel;

// The top bar of a screen: an optional back button at the start, the title
// (28 px, bold, not centred) and action buttons at the end, on a transparent
// background. Back closes the screen's route unless a handler is set; the
// screen also goes back with Escape and Alt+Left while the button shows.
class AppBar : public QWidget {
    Q_OBJECT

public:
    explicit AppBar(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    QLabel* titleLabel() const
    {
        return title_;
    }
    // A smaller line under the title (a company's name); hidden while empty.
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;

    void setBackVisible(bool visible);
    bool isBackVisible() const;
    // Label of the back button (tooltip and accessible name); "Volver" in
    // the current language by default.
    void setBackLabel(const QString& label);
    AppIconButton* backButton() const
    {
        return back_;
    }
    // Replaces the default back action (closing the route).
    void setBackHandler(std::function<void()> handler);
    // Runs the back action, as the button would.
    void goBack();

    // Adds an action at the end (after earlier ones). The bar takes
    // ownership.
    AppIconButton* addAction(AppIcon icon, const QString& label);
    void addActionWidget(QWidget* widget);

signals:
    void backRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QHBoxLayout* row_;
    AppIconButton* back_;
    QLabel* title_;
    QLabel* subtitle_;
    std::function<void()> backHandler_;
    bool customBackLabel_ = false;
};
