/*
 * Builds a card whose header folds a details block in and out, and moves its border and shadow
 * between the closed and open looks. The constructor leaves title, body and steps without text and
 * the card without colours, so setTexts and setColors must both run before it is shown; either may
 * run again later without changing whether the card is open. A click or key reaches toggle through
 * eventFilter, while setExpanded is the silent way in. Both set _expanded before applyDecoration
 * runs, because applyDecoration and paintEvent work out the look from that flag and from the
 * animation's state.
 */
#include "screens/ayuda_soporte/expandable_help_card.h"

#include "screens/ayuda_soporte/help_card_style.h"
#include "widgets/app_icons.h"
#include "widgets/focus_ring.h"
#include "widgets/haptic_service.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>


// The number of step rows is fixed here for the life of the card; setTexts fills these rows and
// never adds or removes one.
ExpandableHelpCard::ExpandableHelpCard(HelpIcon icon, bool isQuestion, bool isWarning, int stepCount, QWidget* parent)
    : AppCard(parent)
    , isWarning_(isWarning)
{
    setObjectName(QStringLiteral("expandableHelpCard"));
    setRadius(18);
    decoration_ = new QVariantAnimation(this);
    decoration_->setDuration(180);
    decoration_->setEasingCurve(QEasingCurve::OutCubic);
    // Each animated value re-derives the border and asks for a repaint, which also redraws the
    // shadow in paintEvent.
    connect(decoration_, &QVariantAnimation::valueChanged, this, [this] { applyDecoration(); });
    auto* col = contentLayout();
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(10);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("helpCardHeader"));
    header_->setCursor(Qt::PointingHandCursor);
    // The header opens and closes the card from the keyboard too.
    header_->setFocusPolicy(Qt::StrongFocus);
    // The header is a plain QWidget, so its clicks, keys and focus changes are handled in this
    // card's eventFilter instead of in a subclass.
    header_->installEventFilter(this);
    auto* head = new QHBoxLayout(header_);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(12);
    icon_ = new AppIconView(isQuestion ? AppIcon::question : helpcard::iconFor(icon), 36, QColor(), header_);
    head->addWidget(icon_, 0, Qt::AlignTop);
    title_ = helpcard::plainLabel(14, 600);
    // Mouse events pass through the title to the header below it, so a click on the text counts as
    // a click on the header.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    head->addWidget(title_, 1);
    chevron_ = new AppIconView(AppIcon::chevronDown, 22, QColor(), header_);
    head->addWidget(chevron_, 0, Qt::AlignVCenter);
    col->addWidget(header_);

    details_ = new QWidget(this);
    auto* detailCol = new QVBoxLayout(details_);
    detailCol->setContentsMargins(0, 0, 0, 0);
    detailCol->setSpacing(10);
    divider_ = new QWidget;
    divider_->setFixedHeight(1);
    // A bare QWidget paints its palette's Window colour only with this set; setColors supplies
    // that colour.
    divider_->setAutoFillBackground(true);
    detailCol->addWidget(divider_);
    body_ = helpcard::plainLabel(13, 400);
    detailCol->addWidget(body_);
    for (int i = 0; i < stepCount; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* circle = new AppCard;
        // A radius of 11 is half the fixed 22 px side, which makes the square card a circle.
        circle->setRadius(11);
        circle->setFixedSize(22, 22);
        circle->contentLayout()->setContentsMargins(0, 0, 0, 0);
        auto* number = helpcard::plainLabel(11, 700, false);
        number->setText(QString::number(i + 1));
        number->setAlignment(Qt::AlignCenter);
        number->setObjectName(QStringLiteral("stepNumber"));
        circle->contentLayout()->addWidget(number);
        row->addWidget(circle, 0, Qt::AlignTop);
        auto* step = helpcard::plainLabel(13, 400);
        row->addWidget(step, 1);
        detailCol->addLayout(row);
        // The three lists grow together, so index i means the same row in each; setColors relies
        // on this when it loops by the size of stepLabels_.
        stepCircles_ << circle;
        stepNumbers_ << number;
        stepLabels_ << step;
    }
    details_->setVisible(false);
    col->addWidget(details_);
}

QString ExpandableHelpCard::title() const
{
    return title_->text();
}

void ExpandableHelpCard::setTexts(const QString& title, const QString& body, const QStringList& steps)
{
    title_->setText(title);
    header_->setAccessibleName(title);
    body_->setText(body);
    // QStringList::value gives an empty string past the end: with 3 rows and 2 steps the third row
    // keeps its number and loses its text. Steps beyond the row count are ignored.
    for (int i = 0; i < stepLabels_.size(); ++i)
        stepLabels_[i]->setText(steps.value(i));
}

void ExpandableHelpCard::setColors(const HelpCardColors& colors)
{
    colors_ = colors;
    // A warning card stays red under any skin; the others follow the accent they are given.
    accent_ = isWarning_ ? helpcard::kWarningRed : colors.accent;
    setFill(colors.palette.surface);
    icon_->setColor(accent_);
    icon_->setBackdrop(helpcard::withAlpha(accent_, 0.14));
    helpcard::styleLabel(title_, colors.title, 14, 600);
    // styleLabel sets the font again, so the sizes and weights here have to match those the
    // constructor passes to plainLabel.
    helpcard::styleLabel(body_, colors.muted, 13, 400);
    QPalette dividerPalette = divider_->palette();
    dividerPalette.setColor(QPalette::Window, colors.palette.divider);
    divider_->setPalette(dividerPalette);
    for (int i = 0; i < stepLabels_.size(); ++i) {
        stepCircles_[i]->setFill(helpcard::withAlpha(accent_, 0.14));
        helpcard::styleLabel(stepNumbers_[i], accent_, 11, 700);
        helpcard::styleLabel(stepLabels_[i], colors.title, 13, 400);
    }
    applyDecoration();
}

void ExpandableHelpCard::applyDecoration()
{
    // While the animation runs, t is its eased value; at rest it is exactly 0 or 1 according to
    // _expanded. paintEvent uses the same rule, which keeps border and shadow in step.
    const qreal t = decoration_->state() == QAbstractAnimation::Running ? decoration_->currentValue().toReal()
                                                                        : (_expanded ? 1.0 : 0.0);
    // The width grows from 1 to 1.4: at t = 0.5 it is 1 + 0.4 * 0.5 = 1.2, with a colour halfway
    // between the two.
    setBorder(AppSkinTheme::lerp(colors_.palette.border, helpcard::withAlpha(accent_, 0.42), t), 1 + 0.4 * t);
    chevron_->setIcon(_expanded ? AppIcon::chevronUp : AppIcon::chevronDown);
    chevron_->setColor(_expanded ? accent_ : colors_.muted);
    update();
}

void ExpandableHelpCard::toggle()
{
    HapticService::lightImpact();
    _expanded = !_expanded;
    details_->setVisible(_expanded);
    decoration_->stop();
    // The run covers the whole range, 0 to 1 on opening and 1 to 0 on closing. Only the decoration
    // is animated; the details appear or vanish at once.
    decoration_->setStartValue(_expanded ? 0.0 : 1.0);
    decoration_->setEndValue(_expanded ? 1.0 : 0.0);
    decoration_->start();
    applyDecoration();
}

void ExpandableHelpCard::setExpanded(bool expanded)
{
    if (_expanded == expanded)
        return;
    _expanded = expanded;
    details_->setVisible(expanded);
    // Stopping first matters: a run still in progress would make applyDecoration take the animated
    // value instead of the settled one.
    decoration_->stop();
    applyDecoration();
}

bool ExpandableHelpCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            toggle();
            // Returning true consumes the key, so it does not also reach the header or a parent
            // that might act on it.
            return true;
        }
    }
    // The focus ring is painted by the card, not by the header, so the card has to repaint when
    // the header gains or loses focus. The event itself still goes on.
    if (watched == header_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Only a left release inside the header toggles; dragging off before letting go cancels.
        // Other releases on the header are consumed without effect.
        if (me->button() == Qt::LeftButton && header_->rect().contains(me->position().toPoint()))
            toggle();
        return true;
    }
    return AppCard::eventFilter(watched, event);
}

void ExpandableHelpCard::paintEvent(QPaintEvent* event)
{
    const qreal t = decoration_->state() == QAbstractAnimation::Running ? decoration_->currentValue().toReal()
                                                                        : (_expanded ? 1.0 : 0.0);
    // The shadow goes down before the base class paints, so the card lies over it. Its strength
    // follows t: at 0.5 the alpha is 0.175 in dark mode and 0.05 in light. The block's scope ends
    // this painter before AppCard::paintEvent runs.
    if (t > 0) {
        // A deeper shadow while open.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(helpcard::withAlpha(colors_.palette.shadow, (colors_.isDark ? 0.35 : 0.10) * t));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 3, -1, 0), radius(), radius());
    }
    AppCard::paintEvent(event);
    // Drawn last so that the card's own painting cannot cover the ring.
    if (FocusRing::hasKeyboardFocus(header_)) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        FocusRing::paint(p, QRectF(rect()).adjusted(1, 1, -1, -1), radius(), accent_);
    }
}
