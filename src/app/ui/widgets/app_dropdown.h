#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <utility>

class QComboBox;
class QLabel;

// A labelled choice from a list (the theme's filled field with a pop-up
// list), with the same error line as AppTextField.
class AppDropdown : public QWidget {
    Q_OBJECT

public:
    explicit AppDropdown(const QString& label = {}, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void addItem(const QString& text, const QVariant& value = {});
    // Appends (text, value) items in one insertion: a list of hundreds,
    // added one by one, costs the list a round of its own bookkeeping each.
    void addItems(const QList<std::pair<QString, QVariant>>& items);
    void clear();
    int count() const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    QVariant currentValue() const;
    // Selects the item holding `value`; false when none does.
    bool setCurrentValue(const QVariant& value);
    void setError(const QString& message);
    QString error() const;

    QComboBox* comboBox() const { return combo_; }

signals:
    // The person chose an item.
    void activated(int index);

private:
    void restyle();

    QLabel* label_;
    QComboBox* combo_;
    QLabel* error_;
};
