#pragma once

#include "widgets/app_icons.h"

#include <QWidget>

#include <optional>

class AppIconView;
class QHBoxLayout;
class QLabel;

// The title of a group of content: an optional glyph, a bold title, an
// optional muted subtitle below, and an optional widget at the end.
class SectionHeader : public QWidget {
    Q_OBJECT

public:
    explicit SectionHeader(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setIcon(std::optional<AppIcon> icon, const QColor& color = {});
    // Puts `widget` at the end of the row (a button, a chip).
    void setTrailing(QWidget* widget);
    void setTitlePixelSize(int px);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // The glyph, to size it or put it on a tile (AppIconView::setBackdrop).
    AppIconView* iconView() const { return icon_; }

private:
    void restyle();

    QHBoxLayout* row_;
    AppIconView* icon_;
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* trailing_ = nullptr;
    QColor iconColor_;
    int titlePx_ = 18;
};
