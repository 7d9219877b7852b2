#pragma once

#include "widgets/app_icons.h"

#include <QAbstractButton>
#include <QColor>

// A round button holding one glyph (back, close, an app-bar action). The
// label is required: it is the tooltip and the accessible name, since the
// button shows no text. Direction glyphs mirror in right to left.
class AppIconButton : public QAbstractButton {
    Q_OBJECT

public:
    AppIconButton(AppIcon icon, const QString& label, QWidget* parent = nullptr);

    void setIcon(AppIcon icon);
    AppIcon glyph() const { return icon_; }
    void setLabel(const QString& label);
    // Glyph colour; invalid (the default) follows the theme's app-bar icon
    // colour.
    void setColor(const QColor& color);
    QColor color() const;
    // Optional filled circle behind the glyph.
    void setBackground(const QColor& color);
    // Overall square side (default 40) and glyph side (default 24).
    void setSizes(int box, int glyph);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AppIcon icon_;
    QColor color_;
    QColor background_;
    int box_ = 40;
    int glyphSize_ = 24;
    bool hovered_ = false;
};
