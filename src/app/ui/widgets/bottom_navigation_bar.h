#pragma once

#include "widgets/app_icons.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;

// The bar at the foot of a paged screen: one item (glyph over label) per
// page, the current one in the theme's selected colour. Items are buttons:
// they take focus, carry their label as accessible name, and arrow keys
// move between them.
class BottomNavigationBar : public QWidget {
    Q_OBJECT

public:
    explicit BottomNavigationBar(QWidget* parent = nullptr);

    int addItem(AppIcon icon, const QString& label);
    void setItemLabel(int index, const QString& label);
    int count() const { return static_cast<int>(items_.size()); }
    QAbstractButton* item(int index) const;

    int currentIndex() const { return current_; }
    // Selects without emitting currentChanged.
    void setCurrentIndex(int index);
    // The current item's colour and the others'; invalid ones follow the
    // theme. Each is made to read on the bar.
    void setColors(const QColor& selected, const QColor& unselected);
    QColor selectedColor() const { return selected_; }
    QColor unselectedColor() const { return unselected_; }

signals:
    // An item was chosen by the person.
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_;
    QList<QAbstractButton*> items_;
    int current_ = 0;
    QColor selected_;
    QColor unselected_;
};
