#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class AppTextField;
class QListWidget;

// A bottom sheet of choices, one a row, the current one marked with a check
// and shown first in view; a search field above a long list keeps the rows
// whose text holds every typed word (letter case and "_" ignored). A tap
// or Return on a row answers its value.
class ChoiceSheet : public QWidget {
    Q_OBJECT

public:
    struct Choice {
        QString value;
        QString label;  // empty: the value itself
    };
    struct Options {
        QString title;
        QString subtitle;
        QList<Choice> choices;
        QString current;
        bool searchable = false;
        QString searchPlaceholder;
    };

    explicit ChoiceSheet(const Options& options, QWidget* parent = nullptr);

    // Shows the sheet and waits: the chosen value, or none when dismissed.
    static QCoro::Task<std::optional<QString>> pick(QWidget* context, Options options);

    AppTextField* searchField() const
    {
        return search_;
    }
    QListWidget* list() const
    {
        return list_;
    }
    // The values of the rows the search leaves, in order.
    QStringList shownValues() const;
    // Whether `value`'s row carries the check.
    bool isMarked(const QString& value) const;
    void filter(const QString& query);
    void choose(const QString& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Options options_;
    AppTextField* search_ = nullptr;
    QListWidget* list_ = nullptr;
};
