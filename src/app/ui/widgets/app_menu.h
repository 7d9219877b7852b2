#pragma once

#include <QMenu>

// A pop-up menu of actions on one item (a card's "more" button): rows 48
// high with 18 px glyphs, on the theme's menu colours. Qt's menus under a
// style sheet draw 16 px glyphs whatever the icon holds; the menu keeps its
// own style for the glyph size.
class AppMenu : public QMenu {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 48;
    static constexpr int kGlyphSize = 18;

    explicit AppMenu(QWidget* parent = nullptr);
};
