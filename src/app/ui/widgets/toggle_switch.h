#pragma once

#include <QCheckBox>
#include <QColor>

// An on/off switch: a rounded track with a round thumb that sits at the end
// side when on (the start side in right to left). It is a check box to
// everything that reads or drives it; only its look differs. The track takes
// the accent colour when on.
class ToggleSwitch : public QCheckBox {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    void setAccent(const QColor& accent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QColor accent_ = QColor::fromRgba(0xFF6D39D9);
};
