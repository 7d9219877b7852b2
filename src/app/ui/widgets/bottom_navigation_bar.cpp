/*
 * Builds a row of equally wide, checkable buttons and keeps one index as the current page. A click
 * passes through setCurrentIndex(), which stores the index and checks the button, and then goes
 * out as currentChanged. The items hold no colours: while painting, each reads the bar's two
 * colours and the current theme, so a change of either needs a repaint and nothing else.
 */
#include "widgets/bottom_navigation_bar.h"

#include "theme/app_theme.h"
#include "widgets/focus_ring.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

namespace {

class NavItem : public QAbstractButton {
public:
    NavItem(AppIcon icon, const QString& label, QWidget* parent) : QAbstractButton(parent), icon_(icon)
    {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        // Checking one item unchecks its siblings under the same parent, so the bar never has to
        // uncheck the old one.
        setAutoExclusive(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(60);
    }
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 24, 60}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppThemeData theme = AppTheme::current();
        // The cast is unchecked: an item must stay a direct child of a BottomNavigationBar, as
        // addItem() creates it.
        const auto* bar = static_cast<const BottomNavigationBar*>(parentWidget());
        const QColor chosen = isChecked() ? bar->selectedColor() : bar->unselectedColor();
        const QColor color = chosen.isValid() ? AppTheme::readableText(chosen, theme.navBar)
                                              : (isChecked() ? theme.navSelected : theme.navUnselected);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AppIcons::paint(p, icon_, QRectF(width() / 2.0 - 12, 8, 24, 24), color, layoutDirection());
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(color);
        p.drawText(QRect(0, 36, width(), 20), Qt::AlignHCenter | Qt::AlignTop, text());
        if (FocusRing::hasKeyboardFocus(this))
            FocusRing::paint(p, QRectF(rect()).adjusted(4, 2, -4, -2), 12, theme.primary);
    }

private:
    AppIcon icon_;
};

}  // namespace

BottomNavigationBar::BottomNavigationBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BottomNavigationBar"));
    row_ = new QHBoxLayout(this);
    // The top margin of 1 keeps the items off the divider line painted there.
    row_->setContentsMargins(8, 1, 8, 4);
    row_->setSpacing(0);
    AppTheme::follow(this, [this] { update(); });
}

int BottomNavigationBar::addItem(AppIcon icon, const QString& label)
{
    auto* item = new NavItem(icon, label, this);
    const int index = count();
    items_ << item;
    row_->addWidget(item, 1);
    // current_ starts at 0, so the first item added comes up checked without a call to
    // setCurrentIndex().
    item->setChecked(index == current_);
    connect(item, &QAbstractButton::clicked, this, [this, index] {
        // The index is stored before the signal, so a slot that asks currentIndex() gets the new
        // page.
        setCurrentIndex(index);
        emit currentChanged(index);
    });
    return index;
}

void BottomNavigationBar::setColors(const QColor& selected, const QColor& unselected)
{
    selected_ = selected;
    unselected_ = unselected;
    for (QAbstractButton* it : items_)
        it->update();
}

void BottomNavigationBar::setItemLabel(int index, const QString& label)
{
    if (auto* it = item(index)) {
        it->setText(label);
        it->setAccessibleName(label);
        it->update();
    }
}

QAbstractButton* BottomNavigationBar::item(int index) const
{
    // value() gives null for an index out of range, which setItemLabel() relies on.
    return items_.value(index);
}

void BottomNavigationBar::setCurrentIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    current_ = index;
    items_[index]->setChecked(true);
    for (auto* it : items_)
        it->update();
}

void BottomNavigationBar::paintEvent(QPaintEvent*)
{
    const AppThemeData theme = AppTheme::current();
    QPainter p(this);
    p.fillRect(rect(), theme.navBar);
    p.fillRect(QRect(0, 0, width(), 1), theme.divider);
}
