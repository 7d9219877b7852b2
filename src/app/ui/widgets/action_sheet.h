#pragma once

#include "widgets/app_icons.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

// A bottom sheet of actions: a title, one full-width row per action (a glyph
// and its words, a destructive one in red) and, apart under them, the
// cancel button. A tap on a row answers its value; cancel, a tap outside or
// Escape answer nothing.
class ActionSheet : public QWidget {
    Q_OBJECT

public:
    struct Action {
        QString text;
        QVariant value;
        std::optional<AppIcon> icon;
        bool destructive = false;
    };
    struct Options {
        QString title;
        QList<Action> actions;
        QString cancel;
        // The glyphs' colour (the skin's accent when invalid).
        QColor accent;
    };

    explicit ActionSheet(const Options& options, QWidget* parent = nullptr);

    // Shows the sheet and waits: the chosen action's value, or an invalid
    // value when cancelled or dismissed.
    static QCoro::Task<QVariant> show(QWidget* context, Options options);

    QLabel* titleLabel() const
    {
        return title_;
    }
    // The actions' rows in order, then the cancel button.
    QList<QPushButton*> actionButtons() const
    {
        return buttons_;
    }

private:
    QLabel* title_ = nullptr;
    QList<QPushButton*> buttons_;
};
