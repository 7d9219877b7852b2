/*
 * A fixed-size, mouse-transparent widget whose timer advances an angle that painting reads, with
 * the show and hide events starting and stopping that timer.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// A small indeterminate ring for buttons that are busy.
class ProgressSpinner : public QWidget {
    Q_OBJECT

public:
    explicit ProgressSpinner(QWidget* parent = nullptr, QColor color = Qt::white, int size = 20, qreal stroke = 2);

    QSize sizeHint() const override
    {
        return {size_, size_};
    }
    QColor color() const
    {
        return color_;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    int size_;
    qreal stroke_;
    // Degrees, 0 to 359; wraps at a full turn.
    int angle_ = 0;
    QTimer* timer_;
};
