#include "widgets/toggle_card.h"

#include "appearance/app_skin_palette.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"
#include "widgets/eliding_label.h"
#include "widgets/focus_ring.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include <utility>
#include <vector>

namespace {
constexpr qreal kRadius = 16;

// The subtitle's heights by width, kept until its text or its look changes:
// while a page settles, its layouts ask the card for the same few widths
// dozens of times, and a wrapping label lays its text out anew for each.
class ToggleSubtitle : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        if (text() != measuredText_) {
            heights_.clear();
            measuredText_ = text();
        }
        for (const auto& [w, h] : heights_)
            if (w == width)
                return h;
        const int h = QLabel::heightForWidth(width);
        if (heights_.size() >= kKept)
            heights_.erase(heights_.begin());
        heights_.push_back({width, h});
        return h;
    }

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::Polish:
            heights_.clear();
            break;
        default:
            break;
        }
        return QLabel::event(event);
    }

private:
    static constexpr size_t kKept = 4;
    mutable QString measuredText_;
    mutable std::vector<std::pair<int, int>> heights_;
};
}  // namespace

ToggleCard::ToggleCard(AppIcon icon, QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 14, 10);
    row->setSpacing(12);
    glyph_ = new AppIconView(icon, 36, QColor(), this);
    row->addWidget(glyph_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ElidingLabel(1, this);
    subtitle_ = new ToggleSubtitle(this);
    subtitle_->setTextFormat(Qt::PlainText);
    // A narrow window takes the subtitle on two lines rather than cut it.
    subtitle_->setWordWrap(true);
    // Fonts and colours without style sheets: a screen builds the card with
    // its first frame, and a style sheet costs a parse for each label.
    QFont titleFont = title_->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    QFont subtitleFont = subtitle_->font();
    subtitleFont.setPixelSize(12);
    subtitle_->setFont(subtitleFont);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    chevron_ = new AppIconView(AppIcon::chevronDown, 20, QColor(), this);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    // The card takes every press, wherever on it.
    for (QWidget* child : {static_cast<QWidget*>(title_), static_cast<QWidget*>(subtitle_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::toggled, this,
            [this](bool open) { chevron_->setIcon(open ? AppIcon::chevronUp : AppIcon::chevronDown); });
    AppTheme::follow(this, [this] { restyle(); });
}

void ToggleCard::setTitle(const QString& title)
{
    title_->setFullText(title);
    setText(title);
    // The whole title where the card cuts it short.
    setToolTip(title);
    setAccessibleName(title);
}

void ToggleCard::setSubtitle(const QString& subtitle)
{
    subtitle_->setText(subtitle);
    setAccessibleDescription(subtitle);
}

QString ToggleCard::subtitle() const
{
    return subtitle_->text();
}

void ToggleCard::setAccent(const QColor& accent)
{
    if (accent == accent_)
        return;
    accent_ = accent;
    restyle();
}

AppIcon ToggleCard::chevron() const
{
    return chevron_->icon();
}

void ToggleCard::restyle()
{
    const AppSkinPalette pal = AppearanceScope::current().palette();
    const QColor accent = accent_.isValid() ? accent_ : pal.accent;
    const QColor card = AppTheme::current().card;
    fill_ = AppSkinTheme::lerp(card, accent, 0.06);
    fill_.setAlpha(255);
    border_ = accent;
    border_.setAlphaF(0.22f);
    QColor tile = accent;
    tile.setAlphaF(0.14f);
    glyph_->setBackdrop(tile);
    glyph_->setColor(AppTheme::readableText(accent, AppSkinTheme::lerp(fill_, accent, 0.14), 3.0));
    const QColor muted = AppTheme::readableText(AppTheme::current().inputLabel, fill_);
    chevron_->setColor(muted);
    // The labels' own role: inside a button they would take its text colour.
    const auto ink = [](QLabel* label, const QColor& color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
        label->setForegroundRole(QPalette::WindowText);
    };
    ink(title_, AppTheme::readableText(pal.textPrimary, fill_));
    ink(subtitle_, muted);
    update();
}

QSize ToggleCard::sizeHint() const
{
    return layout()->totalSizeHint();
}

QSize ToggleCard::minimumSizeHint() const
{
    return layout()->totalMinimumSize();
}

void ToggleCard::keyPressEvent(QKeyEvent* event)
{
    // Space is the button's own; Enter flips the card too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ToggleCard::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToggleCard::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToggleCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(border_, 1));
    p.setBrush(fill_);
    p.drawRoundedRect(body, kRadius, kRadius);
    if (hovered_ || isDown()) {
        QColor veil = accent_.isValid() ? accent_ : AppearanceScope::current().palette().accent;
        veil.setAlphaF(isDown() ? 0.12f : 0.05f);
        p.setPen(Qt::NoPen);
        p.setBrush(veil);
        p.drawRoundedRect(body, kRadius, kRadius);
    }
    if (FocusRing::hasKeyboardFocus(this))
        FocusRing::paint(p, QRectF(rect()), kRadius,
                         accent_.isValid() ? accent_ : AppearanceScope::current().palette().accent);
}
