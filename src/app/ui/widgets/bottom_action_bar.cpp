/*
 * Lays out a row of push buttons and paints the bar behind them. Each added button goes into two
 * parallel lists, one of widgets and one of kinds, which restyle() walks by index to set colours,
 * both after an addition and when the followed theme calls back. Width decides the layout: below
 * 600 the buttons get a stretch factor, otherwise they keep to the end behind the leading stretch.
 */
#include "widgets/bottom_action_bar.h"

#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace {
constexpr int kNarrow = 600;
}

BottomActionBar::BottomActionBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BottomActionBar"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 12, 16, 12);
    row_->setSpacing(12);
    row_->addStretch(1);
    AppTheme::follow(this, [this] { restyle(); });
}

QPushButton* BottomActionBar::addAction(const QString& text, Kind kind)
{
    auto* button = new QPushButton(text, this);
    button->setCursor(Qt::PointingHandCursor);
    // A secondary action reads as text, the way the theme draws flat buttons.
    button->setFlat(kind == Kind::secondary);
    // Both lists must grow before restyle() runs, since it reads kinds_ at every index of
    // actions_.
    actions_ << button;
    kinds_ << kind;
    row_->addWidget(button, width() < kNarrow ? 1 : 0);
    restyle();
    return button;
}

void BottomActionBar::restyle()
{
    const AppThemeData theme = AppTheme::current();
    // A primary button matches neither branch, so it gets no style sheet here.
    for (int i = 0; i < actions_.size(); ++i) {
        if (kinds_[i] == Kind::destructive) {
            // The error colour, deepened until its label reads on it.
            const AppTheme::ReadableFill red = AppTheme::readableFill(theme.error);
            actions_[i]->setStyleSheet(QStringLiteral("QPushButton[flat=\"false\"] { background: %1; color: %2; }")
                                           .arg(AppTheme::css(red.fill), AppTheme::css(red.text)));
        } else if (kinds_[i] == Kind::secondary) {
            actions_[i]->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 15px; font-weight: 600;"
                                                      " padding: 12px 16px; border: none; }")
                                           .arg(AppTheme::css(AppTheme::readableText(theme.primary, theme.surface))));
        }
    }
    update();
}

void BottomActionBar::resizeEvent(QResizeEvent*)
{
    // Worked out again at each resize, because the width can cross the limit either way: 599 gives
    // 1, 600 gives 0.
    const int stretch = width() < kNarrow ? 1 : 0;
    for (auto* button : actions_)
        row_->setStretchFactor(button, stretch);
}

void BottomActionBar::paintEvent(QPaintEvent*)
{
    const AppThemeData theme = AppTheme::current();
    QPainter p(this);
    p.fillRect(rect(), theme.surface);
    p.fillRect(QRect(0, 0, width(), 1), theme.divider);
}
