#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QFrame>

class AppIconView;
class QLabel;

// A rounded note: an icon at the start, an optional bold title and a
// wrapped text, on a fill with a hairline border. The box grows with its
// text, so nothing in it is cut.
class NoticeBox : public QFrame {
    Q_OBJECT

public:
    explicit NoticeBox(AppIcon icon = AppIcon::info, QWidget* parent = nullptr);

    void setIcon(AppIcon icon);
    AppIcon icon() const { return icon_; }
    void setTitle(const QString& title);
    void setText(const QString& text);
    // Fill, border, icon and text colours; the title takes the text colour.
    void setColors(const QColor& fill, const QColor& border, const QColor& icon, const QColor& text);
    void setTextWeight(QFont::Weight weight);
    void setIconSize(int size);

    QLabel* titleLabel() const { return title_; }
    QLabel* textLabel() const { return text_; }
    QColor fill() const { return fill_; }
    QColor border() const { return border_; }
    QColor iconColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon icon_;
    AppIconView* iconView_;
    QLabel* title_;
    QLabel* text_;
    QColor fill_;
    QColor border_;
};
