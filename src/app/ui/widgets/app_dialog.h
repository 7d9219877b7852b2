#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

class AppIconView;
enum class AppIcon;
class QLabel;
class QPainter;
class QPushButton;
class QVBoxLayout;

// A dialog card in the current palette: a title, a message or any body
// widget, and a row of actions; each action closes the dialog with its
// value.
class AppDialog : public QWidget {
    Q_OBJECT

public:
    struct Action {
        QString text;
        QVariant value;
        // Filled in the given colour (e.g. red for a destructive action);
        // an invalid colour gives a plain text button.
        QColor fill;
    };

    AppDialog(const QString& title, const QString& message, const QList<Action>& actions, QWidget* parent = nullptr);

    // Puts `body` below the message (a form, a list).
    void setBody(QWidget* body);

    // Asked before an action with a value closes the dialog; false keeps it
    // open (the check shows why, on the body), so typed input is not lost.
    void setCheck(std::function<bool()> check)
    {
        check_ = std::move(check);
    }
    // Runs the main action (the last filled one, else the last): what
    // Return in a field of the body does.
    void submit();

    // A glyph in `color` before the title (a shield for an identity check).
    void setTitleIcon(AppIcon icon, const QColor& color);
    AppIconView* titleIcon() const
    {
        return titleIcon_;
    }

    QLabel* titleLabel() const
    {
        return title_;
    }
    QLabel* messageLabel() const
    {
        return message_;
    }
    QList<QPushButton*> actionButtons() const
    {
        return buttons_;
    }

    // The card every dialog is drawn on: the surface colour, a hairline
    // border, radius 20. Other dialog contents paint it too.
    static void paintCard(QPainter& painter, const QRectF& rect);

    // Shows the dialog over the pages of `context`'s navigator and waits for
    // the chosen action's value (invalid when dismissed).
    static QCoro::Task<QVariant> show(QWidget* context, const QString& title, const QString& message,
                                      const QList<Action>& actions, bool dismissible = true);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Colours of the current brightness and skin.
    void restyle();

    QLabel* title_;
    AppIconView* titleIcon_ = nullptr;
    QLabel* message_;
    QVBoxLayout* layout_;
    QList<QPushButton*> buttons_;
    // Each action's fill (invalid: a text action), in button order.
    QList<QColor> fills_;
    QPushButton* main_ = nullptr;
    std::function<bool()> check_;
};
