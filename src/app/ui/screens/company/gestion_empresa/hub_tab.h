#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QPushButton>

class QLabel;

// A tab of the company hub: icon, label and an optional red badge; the
// selected one underlined (or on a pill inside the header).
class HubTab : public QPushButton {
public:
    HubTab(AppIcon icon, QWidget* parent);

    void setText(const QString& text);
    QString text() const;
    void setBadge(const QString& text, const QColor& fill);
    QString badge() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void setColors(const QColor& text, const QColor& selectedFill, bool pill);
    // The label's weight after a change of the checked state.
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppIconView* icon_;
    QLabel* label_;
    QLabel* badge_;
    QColor text_ = Qt::white;
    QColor selectedFill_ = Qt::white;
    bool pill_ = false;
};
