#pragma once

#include <QWidget>

// Wraps a logo or footer. It shows its child as it is and reacts to no
// gesture; the wrapper marks where a debug gesture may be attached.
class DebugTapActivator : public QWidget {
    Q_OBJECT

public:
    explicit DebugTapActivator(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }

private:
    QWidget* child_;
};
