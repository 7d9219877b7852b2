/*
 * Shows a themed dialog card with a title, an optional icon, a message, an optional body and a set
 * of action buttons, and returns the chosen action's value. show() puts the dialog on the
 * navigator and awaits the route's result; a click on a button closes that route with the button's
 * value, unless a check refuses it. The buttons sit in a layout of their own that turns from a row
 * into a stack when the width is short. Colours are applied in restyle(), which runs once at
 * construction and again on theme changes, while the card itself is drawn from the current palette
 * at each paint.
 */
#include "widgets/app_dialog.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The dialog's actions: one row at the trailing edge when they fit their
// width, else one under the other across the whole width, so no label is
// ever squeezed.
class ActionsLayout final : public QLayout {
public:
    explicit ActionsLayout(int spacing)
    {
        setSpacing(spacing);
    }
    // The items belong to the layout and are drained here, since the base destructor can no longer
    // reach this class's takeAt(). The buttons are not deleted with them: they are children of the
    // dialog.
    ~ActionsLayout() override
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    // QLayout::addWidget() wraps a button in an item and hands it over here, so the order of
    // adding is the order on screen.
    void addItem(QLayoutItem* item) override
    {
        items_.append(item);
    }
    int count() const override
    {
        return int(items_.size());
    }
    QLayoutItem* itemAt(int index) const override
    {
        // value() gives null past the end, which is how Qt's walks over a layout's items know
        // where to stop.
        return items_.value(index);
    }
    QLayoutItem* takeAt(int index) override
    {
        // Null for a bad index is part of the contract: the destructor's loop ends on it. The
        // caller owns the item it gets.
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override
    {
        // Asks for the whole width, which the trailing alignment and the full-width stack both
        // need.
        return Qt::Horizontal;
    }
    bool hasHeightForWidth() const override
    {
        return true;
    }
    // Must agree with setGeometry() on when to stack and how tall the stack is. Two buttons 100
    // and 120 wide and 40 high with spacing 8 need 228 for a row: a width of 230 gives height 40,
    // a width of 200 gives 40 + 8 + 40 = 88.
    int heightForWidth(int width) const override
    {
        if (fitsInRow(width))
            return rowHeight();
        int h = 0;
        for (QLayoutItem* item : items_)
            h += item->sizeHint().height();
        return h + spacing() * std::max(0, count() - 1);
    }
    QSize sizeHint() const override
    {
        return {rowWidth(), rowHeight()};
    }
    // The widest single button sets the least width, since a stack needs no more. The height is
    // that of one row; the extra height of a stack is reported through heightForWidth().
    QSize minimumSize() const override
    {
        int w = 0;
        for (QLayoutItem* item : items_)
            w = std::max(w, item->sizeHint().width());
        return {w, rowHeight()};
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
        // QRect::right() is left + width - 1, hence the + 1 below. Left to right, in a width of
        // 300, buttons of 100 and 120 start at 72 and 180, and the last ends at the right edge.
        // Right to left, x starts at 228 and each width is taken off before placing: the first
        // lands at 128, the last at 0.
        if (fitsInRow(rect.width())) {
            // Reading order from the trailing edge's side: the last action
            // sits at the trailing edge.
            int x = rtl ? rect.left() + rowWidth() : rect.right() + 1 - rowWidth();
            if (rtl) {
                for (QLayoutItem* item : items_) {
                    const QSize hint = item->sizeHint();
                    x -= hint.width();
                    item->setGeometry(QRect(QPoint(x, rect.top()), QSize(hint.width(), rowHeight())));
                    x -= spacing();
                }
            } else {
                for (QLayoutItem* item : items_) {
                    const QSize hint = item->sizeHint();
                    item->setGeometry(QRect(QPoint(x, rect.top()), QSize(hint.width(), rowHeight())));
                    x += hint.width() + spacing();
                }
            }
            return;
        }
        // Too narrow for a row: each button takes the full width and its own height, first action
        // on top.
        int y = rect.top();
        for (QLayoutItem* item : items_) {
            const int h = item->sizeHint().height();
            item->setGeometry(QRect(rect.left(), y, rect.width(), h));
            y += h + spacing();
        }
    }

private:
    int rowWidth() const
    {
        int w = 0;
        for (QLayoutItem* item : items_)
            w += item->sizeHint().width();
        // The max() keeps an empty layout at 0 instead of minus one spacing.
        return w + spacing() * std::max(0, count() - 1);
    }
    int rowHeight() const
    {
        int h = 0;
        for (QLayoutItem* item : items_)
            h = std::max(h, item->sizeHint().height());
        return h;
    }
    bool fitsInRow(int width) const
    {
        return rowWidth() <= width;
    }

    QList<QLayoutItem*> items_;
};

}  // namespace

AppDialog::AppDialog(const QString& title, const QString& message, const QList<Action>& actions, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AppDialog"));
    const auto palette = AppearanceScope::current().palette();
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(24, 22, 24, 18);
    layout_->setSpacing(12);

    // Titles and messages often carry stored names: never read as markup.
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    // An optional glyph leads the title (hidden until one is set).
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    titleIcon_ = new AppIconView(AppIcon::info, 24, palette.accent, this);
    titleIcon_->setObjectName(QStringLiteral("dialogTitleIcon"));
    titleIcon_->hide();
    titleRow->addWidget(titleIcon_, 0, Qt::AlignVCenter);
    titleRow->addWidget(title_, 1);
    layout_->addLayout(titleRow);

    message_ = new QLabel(message, this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    // A hidden label takes no room in the layout, so a dialog without a message shows no gap.
    message_->setVisible(!message.isEmpty());
    QFont messageFont = message_->font();
    messageFont.setPixelSize(14);
    message_->setFont(messageFont);
    layout_->addWidget(message_);

    auto* row = new ActionsLayout(8);
    QPointer<AppDialog> self(this);
    for (const Action& action : actions) {
        auto* button = new QPushButton(action.text, this);
        button->setCursor(Qt::PointingHandCursor);
        const QColor fill = action.fill;
        // fills_ and buttons_ grow together, invalid colours included, because restyle() pairs
        // them by index.
        fills_ << fill;
        const QVariant value = action.value;
        connect(button, &QPushButton::clicked, this, [self, value] {
            if (!self)
                return;
            // An action with an invalid value, such as a cancel, skips the check and can always
            // close. For the others check_ is read at the click, so one set after construction
            // counts; when it returns false the dialog stays open.
            if (value.isValid() && self->check_ && !self->check_())
                return;
            closeRoute(self, value);
        });
        buttons_ << button;
        // The last action with a fill wins as the main one, which submit() presses.
        if (fill.isValid())
            main_ = button;
        row->addWidget(button);
    }
    layout_->addSpacing(4);
    layout_->addLayout(row);
    restyle();
    // A change of brightness or skin while the dialog is open recolours it.
    AppTheme::follow(this, [this] { restyle(); });
}

// Reads the palette afresh at each call and replaces whole style sheets, so it can run any number
// of times. Filled buttons get a background and text colour as a pair from readableFill(); the
// others are plain text with a soft hover.
void AppDialog::restyle()
{
    const auto palette = AppearanceScope::current().palette();
    title_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(palette.textPrimary)));
    QColor muted = palette.textPrimary;
    muted.setAlphaF(0.72f);
    message_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(muted)));
    // A disabled action (a typed confirmation not typed yet) must not look
    // like one that works: it loses its fill and its text fades.
    QColor disabledText = palette.textPrimary;
    disabledText.setAlphaF(0.38f);
    for (int i = 0; i < buttons_.size(); ++i) {
        QPushButton* button = buttons_[i];
        const QColor fill = fills_.value(i);
        if (fill.isValid()) {
            const AppTheme::ReadableFill colours = AppTheme::readableFill(fill);
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 12px;"
                                                 " padding: 10px 18px; font-size: 14px; font-weight: 600; }"
                                                 "QPushButton:disabled { background: %3; color: %4; }")
                                      .arg(AppTheme::css(colours.fill), AppTheme::css(colours.text),
                                           AppTheme::css(palette.surfaceMuted), AppTheme::css(disabledText)));
        } else {
            button->setStyleSheet(
                QStringLiteral("QPushButton { background: transparent; color: %1; border-radius: 12px;"
                               " padding: 10px 14px; font-size: 14px; font-weight: 600; }"
                               "QPushButton:hover { background: %2; }"
                               "QPushButton:disabled { color: %3; background: transparent; }")
                    .arg(AppTheme::css(AppTheme::readableText(palette.accentStrong, palette.surface)),
                         AppTheme::css(palette.accentSoft), AppTheme::css(disabledText)));
        }
    }
    // The card's surface and border are not in a style sheet but drawn in paintEvent, so they need
    // a repaint to take the new palette.
    update();
}

// Without a filled action the last one stands in, and with no actions nothing happens. It goes
// through click(), so the check and the closing work as for a real press.
void AppDialog::submit()
{
    QPushButton* main = main_ ? main_ : (buttons_.isEmpty() ? nullptr : buttons_.constLast());
    if (main && main->isEnabled())
        main->click();
}

void AppDialog::setBody(QWidget* body)
{
    // Index 2 comes after the title row (0) and the message (1), and before the spacing and the
    // actions. Items added to the layout ahead of these would shift it. A second body would land
    // above the first.
    layout_->insertWidget(2, body);
}

// Static and free of dialog state, so other widgets, such as the date and time pickers, can draw
// the same card. save() and restore() give the caller its painter back unchanged.
void AppDialog::paintCard(QPainter& p, const QRectF& rect)
{
    const auto palette = AppearanceScope::current().palette();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette.border, 1));
    p.setBrush(palette.surface);
    // Half a pixel in on each side centres the 1-wide pen on the outermost pixels: in a 300-wide
    // rect the line runs at 0.5 and 299.5, so the border is neither cut off nor blurred over two
    // pixels.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    p.restore();
}

void AppDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintCard(p, QRectF(rect()));
}

// The icon view exists from construction but hidden; showing it here is what moves the title over.
void AppDialog::setTitleIcon(AppIcon icon, const QColor& color)
{
    titleIcon_->setIcon(icon);
    titleIcon_->setColor(color);
    titleIcon_->show();
}

QCoro::Task<QVariant> AppDialog::show(QWidget* context, const QString& title, const QString& message,
                                      const QList<Action>& actions, bool dismissible)
{
    auto* navigator = Navigator::of(context);
    // No navigator gives the same invalid QVariant as an action without a value, so callers can
    // treat both as nothing chosen.
    if (!navigator)
        co_return QVariant();
    DialogOptions options;
    options.dismissible = dismissible;
    options.maxWidth = 460;
    // The text and action references are used up in building the dialog, before the wait begins;
    // nothing after the await may rely on them.
    co_return co_await navigator->showDialog(new AppDialog(title, message, actions), options);
}
