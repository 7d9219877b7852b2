#pragma once

#include "widgets/app_icons.h"

#include <QAbstractButton>
#include <QColor>

class ElidingLabel;
class QLabel;

// A full-width card that opens and closes something under it (a calendar):
// a glyph on a tinted tile, a one-line title, a muted subtitle under it and
// a chevron at the end pointing up while open, down while closed. The whole
// card is the button: a click anywhere, Space or Enter flips it, and it
// reads to assistive tools as a checkable button named by its title.
class ToggleCard : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleCard(AppIcon icon, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    // Tints the tile, the card and the focus ring (the skin's accent unless
    // told).
    void setAccent(const QColor& accent);
    bool isOpen() const
    {
        return isChecked();
    }
    // Which way the chevron points now.
    AppIcon chevron() const;
    QString subtitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restyle();

    AppIconView* glyph_;
    ElidingLabel* title_;
    QLabel* subtitle_;
    AppIconView* chevron_;
    QColor accent_;
    QColor fill_;
    QColor border_;
    bool hovered_ = false;
};
