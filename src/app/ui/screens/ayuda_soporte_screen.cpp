#include "screens/ayuda_soporte_screen.h"

#include "errors/app_exception.h"
#include "help/support_contact.h"
#include "logging/log_channels.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "pdf/help_support_guide_pdf.h"
#include "platform/registry/service_locator.h"
#include "platform/url_opening/url_opener.h"
#include "providers/appearance_scope.h"
#include "services/export_service.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/focus_ring.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"
#include "widgets/progress_spinner.h"
#include "widgets/toast_service.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

const QColor kWarningRed = QColor::fromRgba(0xFFEF4444);
constexpr int kColumnMaxWidth = 760;

AyudaSoporteScreen::ManualGenerator& generatorSlot()
{
    static AyudaSoporteScreen::ManualGenerator generator;
    return generator;
}

// ---------------------------------------------------------------- glyphs

enum class Glyph {
    question,
    person,
    shield,
    grid,
    chat,
    paintbrush,
    globe,
    check,
    documentArrow,
    envelope,
    chevronUp,
    chevronDown,
    back,
    download,
    play,
    pin,
    chart,
    badge,
    building,
    people,
    locationArrow,
    reportChart,
};

Glyph glyphFor(HelpIcon icon)
{
    switch (icon) {
    case HelpIcon::person: return Glyph::person;
    case HelpIcon::adminShield: return Glyph::shield;
    case HelpIcon::playCircle: return Glyph::play;
    case HelpIcon::locationPin: return Glyph::pin;
    case HelpIcon::hoursChart: return Glyph::chart;
    case HelpIcon::accessBadge: return Glyph::badge;
    case HelpIcon::building: return Glyph::building;
    case HelpIcon::people: return Glyph::people;
    case HelpIcon::locationArrow: return Glyph::locationArrow;
    case HelpIcon::reportChart: return Glyph::reportChart;
    case HelpIcon::paintbrush: return Glyph::paintbrush;
    }
    return Glyph::question;
}

// The help glyphs are the kit's icons; direction glyphs mirror in right to
// left.
AppIcon iconFor(Glyph glyph)
{
    switch (glyph) {
    case Glyph::question: return AppIcon::question;
    case Glyph::person: return AppIcon::person;
    case Glyph::shield: return AppIcon::shield;
    case Glyph::grid: return AppIcon::grid;
    case Glyph::chat: return AppIcon::chat;
    case Glyph::paintbrush: return AppIcon::paintbrush;
    case Glyph::globe: return AppIcon::globe;
    case Glyph::check: return AppIcon::checkCircle;
    case Glyph::documentArrow: return AppIcon::documentArrow;
    case Glyph::envelope: return AppIcon::envelope;
    case Glyph::chevronUp: return AppIcon::chevronUp;
    case Glyph::chevronDown: return AppIcon::chevronDown;
    case Glyph::back: return AppIcon::arrowBack;
    case Glyph::download: return AppIcon::download;
    case Glyph::play: return AppIcon::play;
    case Glyph::pin: return AppIcon::pin;
    case Glyph::chart: return AppIcon::chart;
    case Glyph::badge: return AppIcon::badge;
    case Glyph::building: return AppIcon::building;
    case Glyph::people: return AppIcon::people;
    case Glyph::locationArrow: return AppIcon::locationArrow;
    case Glyph::reportChart: return AppIcon::reportChart;
    }
    return AppIcon::question;
}

void paintGlyph(QPainter& p, Glyph glyph, const QRectF& r, const QColor& color,
                Qt::LayoutDirection direction = QGuiApplication::layoutDirection())
{
    const qreal s = std::min(r.width(), r.height());
    AppIcons::paint(p, iconFor(glyph), QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), color, direction);
}

// ---------------------------------------------------------------- building blocks

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

QLabel* makeLabel(const QString& text, const QColor& color, int px, int weight = 400, bool wrap = true)
{
    auto* label = new QLabel(text);
    label->setWordWrap(wrap);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: "
                                        "transparent;")
                             .arg(color.name(QColor::HexArgb))
                             .arg(px)
                             .arg(weight));
    return label;
}

// A pictogram on a tinted rounded square.
class GlyphBox : public QWidget {
public:
    GlyphBox(Glyph glyph, QColor color, int size, qreal tint = 0.14, QWidget* parent = nullptr)
        : QWidget(parent)
        , glyph_(glyph)
        , color_(color)
        , tint_(tint)
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (tint_ > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(color_, tint_));
            p.drawRoundedRect(rect(), width() * 0.28, width() * 0.28);
        }
        const qreal inset = tint_ > 0 ? width() * 0.24 : 0;
        paintGlyph(p, glyph_, QRectF(rect()).adjusted(inset, inset, -inset, -inset), color_);
    }

private:
    Glyph glyph_;
    QColor color_;
    qreal tint_;
};

// A rounded card: a solid fill or a gradient, and a thin border.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }

    void setFill(const QColor& c)
    {
        fillStart_ = fillEnd_ = c;
        update();
    }
    void setGradient(const QColor& a, const QColor& b)
    {
        fillStart_ = a;
        fillEnd_ = b;
        update();
    }
    void setBorder(const QColor& c, qreal width = 1)
    {
        border_ = c;
        borderWidth_ = width;
        update();
    }
    void setRadius(qreal r)
    {
        radius_ = r;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, fillStart_);
        g.setColorAt(1, fillEnd_);
        p.setBrush(g);
        p.setPen(borderWidth_ > 0 && border_.alpha() > 0 ? QPen(border_, borderWidth_) : QPen(Qt::NoPen));
        p.drawRoundedRect(r, radius_, radius_);
    }

    QColor fillStart_ = Qt::white;
    QColor fillEnd_ = Qt::white;
    QColor border_ = Qt::transparent;
    qreal borderWidth_ = 1;
    qreal radius_ = 20;
};

CardFrame* makeCard(const HelpCardColors& c)
{
    auto* card = new CardFrame;
    card->setFill(c.palette.surface);
    card->setBorder(c.palette.border);
    return card;
}

// The pill-shaped action buttons of the support panel.
class ActionButton : public QAbstractButton {
public:
    ActionButton(Glyph glyph, QString label, QColor fg, QColor bgStart, QColor bgEnd, QColor border,
                 QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , glyph_(glyph)
        , fg_(fg)
        , bgStart_(bgStart)
        , bgEnd_(bgEnd)
        , border_(border)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        spinner_ = new ProgressSpinner(this, fg, 18, 2);
        spinner_->hide();
    }

    void setBusy(bool busy)
    {
        busy_ = busy;
        spinner_->setVisible(busy);
        setEnabled(!busy);
        setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 18 + 8 + 36, 44}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, bgStart_);
        g.setColorAt(1, bgEnd_);
        p.setBrush(g);
        p.setPen(border_.alpha() > 0 ? QPen(border_, 1) : QPen(Qt::NoPen));
        p.drawRoundedRect(r, 14, 14);
        if (underMouse() && isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::white, 0.08));
            p.drawRoundedRect(r, 14, 14);
        }
        if (busy_)
            return;
        const QFontMetrics fm(font());
        const int textW = fm.horizontalAdvance(text());
        const int total = 18 + 8 + textW;
        const int x = (width() - total) / 2;
        paintGlyph(p, glyph_, QRectF(x, (height() - 18) / 2.0, 18, 18), fg_);
        p.setPen(fg_);
        p.setFont(font());
        p.drawText(QRect(x + 26, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    Glyph glyph_;
    QColor fg_, bgStart_, bgEnd_, border_;
    bool busy_ = false;
    ProgressSpinner* spinner_;
};

// The two-segment role switch. It repaints with every step of the tab
// animation, so the thumb follows a swipe of the pages.
class RoleSegmentControl : public QWidget {
public:
    RoleSegmentControl(HelpTabController* tabs, QStringList labels, QColor track, QColor thumb, QColor onThumb,
                       QColor muted, QWidget* parent = nullptr)
        : QWidget(parent)
        , tabs_(tabs)
        , labels_(std::move(labels))
        , track_(track)
        , thumb_(thumb)
        , onThumb_(onThumb)
        , muted_(muted)
    {
        setObjectName(QStringLiteral("roleSegmentControl"));
        setFixedHeight(48);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(labels_.join(QStringLiteral(" / ")));
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        labelFade_ = new QVariantAnimation(this);
        labelFade_->setDuration(180);
        labelFade_->setEasingCurve(QEasingCurve::OutCubic);
        labelFade_->setStartValue(0.0);
        labelFade_->setEndValue(1.0);
        connect(labelFade_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        shownSegment_ = selectedSegment();
        connect(tabs_, &HelpTabController::valueChanged, this, [this] {
            if (selectedSegment() != shownSegment_) {
                shownSegment_ = selectedSegment();
                labelFade_->stop();
                labelFade_->start();
            }
            update();
        });
    }

    // Which segment reads as selected: the administrator's from half-way.
    int selectedSegment() const { return clampedValue() >= 0.5 ? 1 : 0; }
    QRectF thumbRect() const
    {
        const qreal inner = width() - 8;
        const qreal thumbW = (inner - 8) / 2;
        // The worker's segment is at the start edge: the right in Arabic.
        const qreal along = layoutDirection() == Qt::RightToLeft ? 1 - clampedValue() : clampedValue();
        return QRectF(4 + 4 + along * thumbW, 4 + 4, thumbW, height() - 16);
    }
    // The segment drawn at position `slot` (0 = left).
    int segmentAt(int slot) const { return layoutDirection() == Qt::RightToLeft ? 1 - slot : slot; }

protected:
    qreal clampedValue() const { return std::clamp<qreal>(tabs_->value(), 0, 1); }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            tabs_->animateTo(segmentAt(e->position().x() < width() / 2.0 ? 0 : 1));
    }
    void mouseMoveEvent(QMouseEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void keyPressEvent(QKeyEvent* e) override
    {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
            const bool forward = (e->key() == Qt::Key_Right) != rtl;
            tabs_->animateTo(forward ? 1 : 0);
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QWidget::focusInEvent(e);
        update();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QWidget::focusOutEvent(e);
        update();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF trackRect = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(track_);
        p.drawRoundedRect(trackRect, 18, 18);

        const QRectF thumb = thumbRect();
        const QPoint mouse = mapFromGlobal(QCursor::pos());
        for (int i = 0; i < 2; ++i) {
            const QRectF seg(8 + i * thumb.width(), thumb.top(), thumb.width(), thumb.height());
            if (underMouse() && seg.contains(mouse)) {
                p.setBrush(withAlpha(muted_, 0.1));
                p.drawRoundedRect(seg, 14, 14);
            }
        }
        p.setBrush(thumb_);
        p.drawRoundedRect(thumb, 14, 14);

        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        for (int i = 0; i < 2; ++i) {
            const QRectF seg(8 + i * thumb.width(), thumb.top(), thumb.width(), thumb.height());
            // The labels trade colours over a short fade when the selection changes.
            const qreal t =
                labelFade_->state() == QAbstractAnimation::Running ? labelFade_->currentValue().toReal() : 1.0;
            const int segment = segmentAt(i);
            const QColor target = segment == shownSegment_ ? onThumb_ : muted_;
            const QColor from = segment == shownSegment_ ? muted_ : onThumb_;
            p.setPen(AppSkinTheme::lerp(from, target, t));
            p.drawText(seg, Qt::AlignCenter, labels_.value(segment));
        }
        if (FocusRing::hasKeyboardFocus(this))
            FocusRing::paint(p, trackRect, 18, thumb_);
    }

private:
    HelpTabController* tabs_;
    QStringList labels_;
    QColor track_, thumb_, onThumb_, muted_;
    QVariantAnimation* labelFade_ = nullptr;
    int shownSegment_ = 0;
};

// The two role pages side by side; a horizontal drag moves them with the
// pointer and a release settles on the nearer page.
class RolePager : public QWidget {
public:
    RolePager(HelpTabController* tabs, QList<QWidget*> pages, QWidget* parent = nullptr)
        : QWidget(parent)
        , tabs_(tabs)
        , pages_(std::move(pages))
    {
        setObjectName(QStringLiteral("rolePager"));
        for (auto* page : pages_)
            page->setParent(this);
        connect(tabs_, &HelpTabController::valueChanged, this, [this] { place(); });
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void mousePressEvent(QMouseEvent* e) override
    {
        pressX_ = e->position().x();
        startValue_ = tabs_->value();
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!(e->buttons() & Qt::LeftButton) || width() <= 0)
            return;
        const qreal dx = e->position().x() - pressX_;
        if (!dragging_ && std::abs(dx) < 12)
            return;
        dragging_ = true;
        const qreal along = layoutDirection() == Qt::RightToLeft ? -dx : dx;
        tabs_->drag(std::clamp<qreal>(startValue_ - along / width(), 0, 1));
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (dragging_)
            tabs_->settle();
        dragging_ = false;
    }

private:
    void place()
    {
        // A page wholly out of view is hidden, so Tab never walks into it.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < pages_.size(); ++i) {
            const int offset = qRound((i - tabs_->value()) * width());
            pages_[i]->setGeometry(rtl ? -offset : offset, 0, width(), height());
            pages_[i]->setVisible(std::abs(i - tabs_->value()) < 1.0);
        }
    }

    HelpTabController* tabs_;
    QList<QWidget*> pages_;
    qreal pressX_ = 0;
    qreal startValue_ = 0;
    bool dragging_ = false;
};

// A page of cards that scrolls vertically; its column stays at a readable
// width on wide windows.
QScrollArea* scrollingColumn(QWidget* column)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > "
                                         "QWidget { background: transparent; }"));
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 12, 16, 24);
    row->addStretch();
    column->setMaximumWidth(kColumnMaxWidth);
    row->addWidget(column, 100);
    row->addStretch();
    scroll->setWidget(holder);
    return scroll;
}

QWidget* sectionHeader(const HelpCardColors& c, const QString& title, const QString& subtitle, Glyph glyph)
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(2, 14, 2, 2);
    row->setSpacing(12);
    row->addWidget(new GlyphBox(glyph, c.accent, 36), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(makeLabel(title, c.title, 17, 700));
    col->addWidget(makeLabel(subtitle, c.muted, 13));
    row->addLayout(col, 1);
    return w;
}

QWidget* infoPanelCard(const HelpCardColors& c, Glyph glyph, const QString& title, const QString& body,
                       const QStringList& lines)
{
    auto* card = makeCard(c);
    card->setObjectName(QStringLiteral("infoPanelCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new GlyphBox(glyph, c.accent, 36));
    head->addWidget(makeLabel(title, c.title, 16, 700), 1);
    col->addLayout(head);
    col->addWidget(makeLabel(body, c.muted, 13));
    for (const QString& line : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* dot = new CardFrame;
        dot->setFill(c.accent);
        dot->setRadius(3);
        dot->setFixedSize(6, 6);
        // The dot sits on the middle of the first line of text.
        auto* dotHolder = new QWidget;
        auto* dotLayout = new QVBoxLayout(dotHolder);
        dotLayout->setContentsMargins(0, 6, 0, 0);
        dotLayout->addWidget(dot);
        row->addWidget(dotHolder, 0, Qt::AlignTop);
        row->addWidget(makeLabel(line, c.title, 13), 1);
        col->addLayout(row);
    }
    return card;
}

QWidget* actionInfoCard(const HelpCardColors& c, Glyph glyph, const QString& title, const QString& body,
                        QWidget* control)
{
    auto* card = new CardFrame;
    card->setFill(c.palette.surfaceMuted);
    card->setBorder(c.palette.border);
    card->setRadius(16);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new GlyphBox(glyph, c.accent, 38), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    col->addWidget(makeLabel(title, c.title, 14, 700));
    col->addWidget(makeLabel(body, c.muted, 12));
    row->addLayout(col, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    return card;
}

// A screen is open while it exists and, when shown by a navigator, is still
// on its stack; a popped screen lingers until its deferred deletion.
bool stillOpen(const QPointer<AyudaSoporteScreen>& screen)
{
    if (!screen)
        return false;
    Navigator* nav = screen->navigator();
    return !nav || nav->contains(screen);
}

}  // namespace

// ---------------------------------------------------------------- tabs

HelpTabController::HelpTabController(QObject* parent)
    : QObject(parent)
    , animation_(new QVariantAnimation(this))
{
    animation_->setDuration(220);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setValue(v.toReal()); });
}

void HelpTabController::animateTo(int index)
{
    index = std::clamp(index, 0, 1);
    animation_->stop();
    if (index_ != index) {
        index_ = index;
        emit indexChanged(index_);
    }
    if (value_ == index)
        return;
    animation_->setStartValue(value_);
    animation_->setEndValue(qreal(index));
    animation_->start();
}

void HelpTabController::drag(qreal value)
{
    animation_->stop();
    setValue(std::clamp<qreal>(value, 0, 1));
}

void HelpTabController::settle()
{
    animateTo(value_ >= 0.5 ? 1 : 0);
}

void HelpTabController::setValue(qreal value)
{
    if (qFuzzyCompare(value_ + 1, value + 1))
        return;
    value_ = value;
    emit valueChanged(value_);
}

// ---------------------------------------------------------------- cards

ExpandableHelpCard::ExpandableHelpCard(const HelpCardColors& colors, QString title, QString body, QStringList steps,
                                       HelpIcon icon, bool isQuestion, bool isWarning, QWidget* parent)
    : QWidget(parent)
    , colors_(colors)
    , accent_(isWarning ? kWarningRed : colors.accent)
    , title_(title)
    , isWarning_(isWarning)
    , steps_(static_cast<int>(steps.size()))
{
    setObjectName(QStringLiteral("expandableHelpCard"));
    decoration_ = new QVariantAnimation(this);
    decoration_->setDuration(180);
    connect(decoration_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(10);

    header_ = new QWidget;
    header_->setCursor(Qt::PointingHandCursor);
    // The header opens and closes the card from the keyboard too.
    header_->setFocusPolicy(Qt::StrongFocus);
    header_->setAccessibleName(title);
    header_->installEventFilter(this);
    auto* head = new QHBoxLayout(header_);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(12);
    head->addWidget(new GlyphBox(isQuestion ? Glyph::question : glyphFor(icon), accent_, 36), 0, Qt::AlignTop);
    auto* titleLabel = makeLabel(title, colors.title, 14, 600);
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    head->addWidget(titleLabel, 1);
    auto* chevronStack = new QStackedWidget;
    chevronStack->setFixedSize(22, 22);
    chevronStack->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevronStack->addWidget(new GlyphBox(Glyph::chevronDown, colors.muted, 22, 0));
    chevronStack->addWidget(new GlyphBox(Glyph::chevronUp, accent_, 22, 0));
    chevron_ = chevronStack;
    head->addWidget(chevronStack, 0, Qt::AlignVCenter);
    col->addWidget(header_);

    details_ = new QWidget;
    auto* detailCol = new QVBoxLayout(details_);
    detailCol->setContentsMargins(0, 0, 0, 0);
    detailCol->setSpacing(10);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(colors.palette.divider.name(QColor::HexArgb)));
    detailCol->addWidget(divider);
    detailCol->addWidget(makeLabel(body, colors.muted, 13));
    for (int i = 0; i < steps.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* circle = new CardFrame;
        circle->setFill(withAlpha(accent_, 0.14));
        circle->setRadius(11);
        circle->setFixedSize(22, 22);
        auto* number = makeLabel(QString::number(i + 1), accent_, 11, 700, false);
        number->setAlignment(Qt::AlignCenter);
        auto* numberLayout = new QVBoxLayout(circle);
        numberLayout->setContentsMargins(0, 0, 0, 0);
        numberLayout->addWidget(number);
        number->setObjectName(QStringLiteral("stepNumber"));
        row->addWidget(circle, 0, Qt::AlignTop);
        row->addWidget(makeLabel(steps.at(i), colors.title, 13), 1);
        detailCol->addLayout(row);
    }
    details_->setVisible(false);
    col->addWidget(details_);
}

void ExpandableHelpCard::toggle()
{
    HapticService::lightImpact();
    _expanded = !_expanded;
    details_->setVisible(_expanded);
    decoration_->stop();
    decoration_->setStartValue(_expanded ? 0.0 : 1.0);
    decoration_->setEndValue(_expanded ? 1.0 : 0.0);
    decoration_->start();
    static_cast<QStackedWidget*>(chevron_)->setCurrentIndex(_expanded ? 1 : 0);
    update();
}

void ExpandableHelpCard::setExpanded(bool expanded)
{
    if (_expanded == expanded)
        return;
    _expanded = expanded;
    details_->setVisible(expanded);
    decoration_->stop();
    static_cast<QStackedWidget*>(chevron_)->setCurrentIndex(expanded ? 1 : 0);
    update();
}

bool ExpandableHelpCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            toggle();
            return true;
        }
    }
    if (watched == header_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && header_->rect().contains(me->position().toPoint()))
            toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ExpandableHelpCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -2);
    const qreal t = decoration_->state() == QAbstractAnimation::Running ? decoration_->currentValue().toReal()
                                                                        : (_expanded ? 1.0 : 0.0);
    if (t > 0) {
        // A deeper shadow while open.
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colors_.palette.shadow, (colors_.isDark ? 0.35 : 0.10) * t));
        p.drawRoundedRect(r.translated(0, 2), 18, 18);
    }
    p.setBrush(colors_.palette.surface);
    p.setPen(QPen(AppSkinTheme::lerp(colors_.palette.border, withAlpha(accent_, 0.42), t), 1 + 0.4 * t));
    p.drawRoundedRect(r, 18, 18);
    if (FocusRing::hasKeyboardFocus(header_))
        FocusRing::paint(p, r, 18, accent_);
}

// ---------------------------------------------------------------- screen

AyudaSoporteScreen::AyudaSoporteScreen(QWidget* parent)
    : AppScreen(parent)
{
    setObjectName(QStringLiteral("AyudaSoporteScreen"));
    setAttribute(Qt::WA_StyledBackground);
    _tabController = new HelpTabController(this);
    rootLayout_ = new QVBoxLayout(this);
    rootLayout_->setContentsMargins(0, 0, 0, 0);
    rootLayout_->setSpacing(0);
    rebuild();
}

KALVENTO_ROUTE(Routes::ayudaSoporte, [](const QVariantMap&) { return new AyudaSoporteScreen(); });

bool AyudaSoporteScreen::goBack()
{
    return closeScreen();
}

AyudaSoporteScreen::~AyudaSoporteScreen()
{
    // The controller goes before anything else the screen owns.
    delete _tabController;
    _tabController = nullptr;
}

void AyudaSoporteScreen::setManualGenerator(ManualGenerator generator)
{
    generatorSlot() = std::move(generator);
}

void AyudaSoporteScreen::retranslate()
{
    rebuildWhenShown();
}

void AyudaSoporteScreen::applyTheme()
{
    rebuildWhenShown();
}

void AyudaSoporteScreen::rebuildWhenShown()
{
    // A screen under another one, or already closed, catches up when shown.
    if (isVisible())
        rebuild();
    else
        stale_ = true;
}

void AyudaSoporteScreen::showEvent(QShowEvent* event)
{
    if (stale_)
        rebuild();
    AppScreen::showEvent(event);
}

void AyudaSoporteScreen::setIntroOculta(bool hidden)
{
    if (_introOculta == hidden)
        return;
    _introOculta = hidden;
    QWidget* hero = body_ ? body_->findChild<QWidget*>(QStringLiteral("heroCard")) : nullptr;
    QWidget* collapsed = body_ ? body_->findChild<QWidget*>(QStringLiteral("collapsedHeroBar")) : nullptr;
    if (!hero || !collapsed)
        return;
    hero->setVisible(!hidden);
    collapsed->setVisible(hidden);
    QWidget* shown = hidden ? collapsed : hero;
    // A short fade of the new content stands in for the cross-fade.
    auto* effect = new QGraphicsOpacityEffect(shown);
    shown->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(220);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QWidget> target = shown;
    connect(fade, &QPropertyAnimation::finished, target, [target] {
        if (target)
            target->setGraphicsEffect(nullptr);
    });
    fade->start();
}

HelpCardColors AyudaSoporteScreen::cardColors() const
{
    HelpCardColors c;
    c.isDark = isDark();
    c.skin = appearance().appSkin();
    c.palette = palette();
    c.title = c.isDark ? QColor(Qt::white) : QColor::fromRgba(0xFF111827);
    c.muted = c.isDark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
    c.accent = c.skin == AppSkin::monochrome ? c.palette.textPrimary : c.palette.accentStrong;
    return c;
}

void AyudaSoporteScreen::rebuild()
{
    stale_ = false;
    // A change of language or colours redraws the pages; what the person
    // had open and how far each page was scrolled come back afterwards.
    QList<int> scrolled;
    QList<QList<bool>> opened;
    if (body_) {
        if (auto* pager = body_->findChild<QWidget*>(QStringLiteral("rolePager"))) {
            for (QWidget* page : pager->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                auto* area = qobject_cast<QScrollArea*>(page);
                scrolled << (area ? area->verticalScrollBar()->value() : 0);
                QList<bool> open;
                for (auto* card : page->findChildren<ExpandableHelpCard*>())
                    open << card->isExpanded();
                opened << open;
            }
        }
    }
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    downloadButtons_.clear();
    const HelpCardColors c = cardColors();
    setStyleSheet(QStringLiteral("#AyudaSoporteScreen { background: %1; }").arg(c.palette.background.name()));

    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(_buildAppBar());

    auto* top = new QWidget;
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(16, 4, 16, 8);
    auto* topCol = new QWidget;
    topCol->setMaximumWidth(kColumnMaxWidth);
    auto* topLayout = new QVBoxLayout(topCol);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(12);
    // Only the shown card takes space, so the collapsed bar stays one line.
    auto* intro = new QWidget;
    intro->setObjectName(QStringLiteral("introArea"));
    auto* introLayout = new QVBoxLayout(intro);
    introLayout->setContentsMargins(0, 0, 0, 0);
    introLayout->setSpacing(0);
    QWidget* hero = _buildHeroCard();
    QWidget* collapsed = _buildCollapsedHeroBar();
    introLayout->addWidget(hero);
    introLayout->addWidget(collapsed);
    hero->setVisible(!_introOculta);
    collapsed->setVisible(_introOculta);
    topLayout->addWidget(intro);
    topLayout->addWidget(_buildRoleSegmentControl());
    topRow->addStretch();
    topRow->addWidget(topCol, 100);
    topRow->addStretch();
    col->addWidget(top);

    auto* pager =
        new RolePager(_tabController, {_buildRoleTab(workerHelpContent()), _buildRoleTab(adminHelpContent())});
    col->addWidget(pager, 1);
    rootLayout_->addWidget(body_);
    body_->show();

    const auto pagesNow = pager->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; i < pagesNow.size() && i < opened.size(); ++i) {
        const auto cards = pagesNow[i]->findChildren<ExpandableHelpCard*>();
        for (int j = 0; j < cards.size() && j < opened[i].size(); ++j)
            cards[j]->setExpanded(opened[i][j]);
    }
    if (!scrolled.isEmpty()) {
        QList<QPointer<QScrollArea>> areas;
        for (QWidget* page : pagesNow)
            areas << qobject_cast<QScrollArea*>(page);
        auto restore = [areas, scrolled] {
            for (int i = 0; i < areas.size() && i < scrolled.size(); ++i)
                if (areas[i])
                    areas[i]->verticalScrollBar()->setValue(scrolled[i]);
        };
        // The new pages know their height only once laid out.
        body_->layout()->activate();
        restore();
        QTimer::singleShot(0, body_, restore);
    }
}

QWidget* AyudaSoporteScreen::_buildAppBar()
{
    const HelpCardColors c = cardColors();
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 12, 4);
    row->setSpacing(8);
    auto* back = new AppIconButton(AppIcon::arrowBack, AppTexts::volver(languageCode()));
    back->setColor(c.title);
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QAbstractButton::clicked, this, [this] { closeScreen(); });
    row->addWidget(back);
    auto* title = makeLabel(AppTexts::ayudaSoporte(languageCode()), c.title, 19, 700, false);
    title->setObjectName(QStringLiteral("screenTitle"));
    row->addWidget(title, 1);
    // The same control moves into each rebuilt bar, so a language change
    // made with it (which rebuilds this screen) still finds it shown.
    if (languageSelector_) {
        if (QWidget* oldBar = languageSelector_->parentWidget(); oldBar && oldBar->layout())
            oldBar->layout()->removeWidget(languageSelector_);
    } else {
        languageSelector_ = new LanguageSelectorWidget;
    }
    row->addWidget(languageSelector_);
    languageSelector_->show();
    return bar;
}

QWidget* AyudaSoporteScreen::_buildHeroPill(HelpIcon icon, const QString& label, const QColor& fg)
{
    auto* pill = new CardFrame;
    pill->setFill(withAlpha(fg, 0.14));
    pill->setBorder(withAlpha(fg, 0.22));
    pill->setRadius(14);
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(10, 6, 12, 6);
    row->setSpacing(6);
    row->addWidget(new GlyphBox(glyphFor(icon), fg, 16, 0));
    row->addWidget(makeLabel(label, fg, 12, 600, false));
    return pill;
}

QWidget* AyudaSoporteScreen::_buildHeroCard()
{
    const HelpCardColors c = cardColors();
    const QString lang = languageCode();
    const auto& t = helpScreenTexts();
    QColor start = c.palette.gradientStart, end = c.palette.gradientEnd;
    QColor fg = Qt::white;
    if (c.skin == AppSkin::monochrome) {
        start = c.isDark ? QColor::fromRgba(0xFF111111) : QColor::fromRgba(0xFFF7F7F7);
        end = c.isDark ? QColor::fromRgba(0xFF1B1B1B) : QColor(Qt::white);
        fg = c.isDark ? QColor(Qt::white) : QColor::fromRgba(0xFF111111);
    } else if (c.skin == AppSkin::titanium) {
        fg = c.isDark ? QColor(Qt::white) : QColor::fromRgba(0xFF1F2A33);
    }
    auto* card = new CardFrame;
    card->setObjectName(QStringLiteral("heroCard"));
    card->setGradient(start, end);
    card->setBorder(c.skin == AppSkin::monochrome ? c.palette.border : QColor(Qt::transparent));
    card->setRadius(24);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(10);

    auto* badge = new CardFrame;
    badge->setFill(withAlpha(fg, 0.16));
    badge->setRadius(13);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 5, 12, 5);
    badgeRow->setSpacing(6);
    badgeRow->addWidget(new GlyphBox(Glyph::question, fg, 16, 0));
    badgeRow->addWidget(makeLabel(t.introBadge.resolve(lang), fg, 12, 600, false));
    auto* badgeLine = new QHBoxLayout;
    badgeLine->addWidget(badge);
    badgeLine->addStretch();
    col->addLayout(badgeLine);

    col->addWidget(makeLabel(t.introHeadline.resolve(lang), fg, 22, 700));
    col->addWidget(makeLabel(t.introParagraph.resolve(lang), withAlpha(fg, 0.88), 14));

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    pills->addWidget(_buildHeroPill(HelpIcon::person, workerHelpContent().label.resolve(lang), fg));
    pills->addWidget(_buildHeroPill(HelpIcon::adminShield, adminHelpContent().label.resolve(lang), fg));
    pills->addStretch();
    col->addLayout(pills);

    const bool es = lang == QLatin1String("es");
    auto* hide = new QPushButton(es ? QString::fromUtf8("Ocultar introducción") : QStringLiteral("Hide introduction"));
    hide->setObjectName(QStringLiteral("hideIntroButton"));
    hide->setIcon(QIcon(AppIcons::pixmap(AppIcon::chevronRight, 16, fg).transformed(QTransform().rotate(-90))));
    hide->setCursor(Qt::PointingHandCursor);
    hide->setFlat(true);
    hide->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 13px; font-weight: 600; border: "
                                       "none; "
                                       "background: transparent; padding: 4px 2px; text-align: left; }"
                                       "QPushButton:hover { text-decoration: underline; }")
                            .arg(fg.name(QColor::HexArgb)));
    connect(hide, &QPushButton::clicked, this, [this] { setIntroOculta(true); });
    auto* hideRow = new QHBoxLayout;
    hideRow->addStretch();
    hideRow->addWidget(hide);
    col->addLayout(hideRow);
    return card;
}

QWidget* AyudaSoporteScreen::_buildCollapsedHeroBar()
{
    const HelpCardColors c = cardColors();
    const bool es = languageCode() == QLatin1String("es");
    auto* bar = makeCard(c);
    bar->setObjectName(QStringLiteral("collapsedHeroBar"));
    bar->setRadius(18);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(12);
    row->addWidget(new GlyphBox(Glyph::question, c.accent, 34));
    auto* col = new QVBoxLayout;
    col->setSpacing(1);
    col->addWidget(makeLabel(es ? QStringLiteral("Centro de ayuda") : QStringLiteral("Help center"), c.title, 14, 700));
    col->addWidget(
        makeLabel(es ? QString::fromUtf8("Mostrar introducción") : QStringLiteral("Show introduction"), c.muted, 12));
    row->addLayout(col, 1);
    auto* show = new AppIconButton(AppIcon::chevronDown, es ? QStringLiteral("Mostrar") : QStringLiteral("Show"));
    show->setColor(c.title);
    show->setSizes(36, 20);
    show->setObjectName(QStringLiteral("showIntroButton"));
    connect(show, &QAbstractButton::clicked, this, [this] { setIntroOculta(false); });
    row->addWidget(show);
    return bar;
}

QWidget* AyudaSoporteScreen::_buildRoleSegmentControl()
{
    const HelpCardColors c = cardColors();
    QColor track = c.palette.surface, thumb = c.palette.accentStrong, onThumb = Qt::white;
    if (c.skin == AppSkin::titanium) {
        track = c.isDark ? QColor::fromRgba(0xFF1E252B) : QColor::fromRgba(0xFFF3F4F6);
        thumb = c.isDark ? QColor(Qt::white) : QColor::fromRgba(0xFF5B6670);
        onThumb = c.isDark ? QColor(Qt::black) : QColor(Qt::white);
    } else if (c.skin == AppSkin::monochrome) {
        track = c.isDark ? QColor::fromRgba(0xFF111111) : QColor::fromRgba(0xFFF4F4F5);
        thumb = c.isDark ? QColor::fromRgba(0xFFD4D4D8) : QColor::fromRgba(0xFF111111);
        onThumb = c.isDark ? QColor(Qt::black) : QColor(Qt::white);
    }
    const QString lang = languageCode();
    return new RoleSegmentControl(_tabController, {AppTexts::trabajador(lang), AppTexts::administradorTab(lang)}, track,
                                  thumb, onThumb, c.muted);
}

QWidget* AyudaSoporteScreen::_buildRoleTab(const HelpRoleContent& content)
{
    const HelpCardColors c = cardColors();
    const QString lang = languageCode();
    const auto& t = helpScreenTexts();
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    // Overview of the role.
    auto* overview = makeCard(c);
    overview->setObjectName(QStringLiteral("roleOverviewCard"));
    auto* ov = new QVBoxLayout(overview);
    ov->setContentsMargins(18, 18, 18, 18);
    ov->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new GlyphBox(glyphFor(content.icon), c.accent, 44), 0, Qt::AlignTop);
    auto* headCol = new QVBoxLayout;
    headCol->setSpacing(2);
    headCol->addWidget(makeLabel(content.label.resolve(lang), c.accent, 12, 700));
    headCol->addWidget(makeLabel(content.title.resolve(lang), c.title, 17, 700));
    head->addLayout(headCol, 1);
    ov->addLayout(head);
    ov->addWidget(makeLabel(content.intro.resolve(lang), c.muted, 13));
    for (const auto& h : content.highlights) {
        auto* chip = new CardFrame;
        chip->setFill(withAlpha(c.accent, 0.10));
        chip->setRadius(12);
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(10, 6, 10, 6);
        chipRow->setSpacing(8);
        chipRow->addWidget(new GlyphBox(Glyph::check, c.accent, 14, 0));
        chipRow->addWidget(makeLabel(h.resolve(lang), c.title, 12, 500), 1);
        ov->addWidget(chip);
    }
    col->addWidget(overview);

    col->addWidget(sectionHeader(c, t.guidesTitle.resolve(lang), t.guidesSubtitle.resolve(lang), Glyph::grid));
    for (const auto& g : content.guides) {
        QStringList steps;
        for (const auto& s : g.steps)
            steps << s.resolve(lang);
        col->addWidget(
            new ExpandableHelpCard(c, g.title.resolve(lang), g.body.resolve(lang), steps, g.icon, false, g.isWarning));
    }
    col->addWidget(sectionHeader(c, t.faqTitle.resolve(lang), t.faqSubtitle.resolve(lang), Glyph::chat));
    for (const auto& f : content.faqs)
        col->addWidget(new ExpandableHelpCard(c, f.question.resolve(lang), f.answer.resolve(lang), {}, HelpIcon::person,
                                              true, false));

    QStringList themeLines, languageLines;
    for (const auto& l : t.themesLines)
        themeLines << l.resolve(lang);
    for (const auto& l : t.languageLines)
        languageLines << l.resolve(lang);
    col->addSpacing(6);
    col->addWidget(
        infoPanelCard(c, Glyph::paintbrush, t.themesTitle.resolve(lang), t.themesBody.resolve(lang), themeLines));
    col->addWidget(
        infoPanelCard(c, Glyph::globe, t.languageTitle.resolve(lang), t.languageBody.resolve(lang), languageLines));
    col->addWidget(buildSupportPanel(c));
    col->addStretch();
    return scrollingColumn(column);
}

QWidget* AyudaSoporteScreen::buildSupportPanel(const HelpCardColors& c)
{
    const QString lang = languageCode();
    const auto& t = helpScreenTexts();
    auto* card = makeCard(c);
    card->setObjectName(QStringLiteral("supportPanelCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new GlyphBox(Glyph::question, c.accent, 36));
    head->addWidget(makeLabel(t.supportTitle.resolve(lang), c.title, 16, 700), 1);
    col->addLayout(head);
    col->addWidget(makeLabel(t.supportBody.resolve(lang), c.muted, 13));
    for (const auto& line : t.supportChecklist) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new GlyphBox(Glyph::check, BrandColors::success, 16, 0), 0, Qt::AlignTop);
        row->addWidget(makeLabel(line.resolve(lang), c.title, 13), 1);
        col->addLayout(row);
    }

    QColor start = c.palette.gradientStart, end = c.palette.gradientEnd;
    if (c.skin == AppSkin::monochrome) {
        start = c.isDark ? QColor::fromRgba(0xFF111111) : QColor::fromRgba(0xFF101010);
        end = c.isDark ? QColor::fromRgba(0xFF1E1E1E) : QColor::fromRgba(0xFF1B1B1B);
    }
    auto* download =
        new ActionButton(Glyph::download, AppTexts::descargarManualPDF(lang), Qt::white, start, end,
                         c.skin == AppSkin::monochrome && c.isDark ? c.palette.border : QColor(Qt::transparent));
    download->setObjectName(QStringLiteral("downloadManualButton"));
    download->setBusy(_descargandoManual);
    connect(download, &QAbstractButton::clicked, this, [this] {
        if (_descargandoManual)
            return;
        auto task = _descargarManual();
        Q_UNUSED(task);
    });
    downloadButtons_ << download;
    col->addSpacing(4);
    col->addWidget(
        actionInfoCard(c, Glyph::documentArrow, t.downloadTitle.resolve(lang), t.downloadBody.resolve(lang), download));

    auto* contact = new ActionButton(Glyph::envelope, AppTexts::contactarSoporte(lang), c.accent, c.palette.surface,
                                     c.palette.surface, withAlpha(c.accent, 0.45));
    contact->setObjectName(QStringLiteral("contactSupportButton"));
    connect(contact, &QAbstractButton::clicked, this, [this] {
        auto task = _contactarSoporte();
        Q_UNUSED(task);
    });
    col->addWidget(
        actionInfoCard(c, Glyph::envelope, t.contactTitle.resolve(lang), t.contactBody.resolve(lang), contact));
    return card;
}

void AyudaSoporteScreen::refreshDownloadButton()
{
    for (const auto& b : downloadButtons_) {
        if (b)
            static_cast<ActionButton*>(b.data())->setBusy(_descargandoManual);
    }
}

QCoro::Task<> AyudaSoporteScreen::_contactarSoporte()
{
    QPointer<AyudaSoporteScreen> self(this);
    const QString address = SupportContact::supportEmail();
    const QUrl url = SupportContact::supportMailUrl(address);
    try {
        auto* opener = platform::ServiceLocator::find<platform::UrlOpener>();
        // Without an opening service no mail program can take the link.
        const bool opened = opener && opener->openUrl(url);
        if (opened)
            co_return;
    } catch (const AppException& e) {
        if (stillOpen(self))
            ToastService::show(self, AppTexts::error(languageCode()), e.displayText(), kWarningRed,
                               ToastService::defaultDuration, AppIcon::warning);
        co_return;
    } catch (const std::exception& e) {
        if (stillOpen(self))
            ToastService::show(self, AppTexts::error(languageCode()), QString::fromUtf8(e.what()), kWarningRed,
                               ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    if (!stillOpen(self))
        co_return;
    co_await showSupportFallbackDialog(address);
}

QCoro::Task<> AyudaSoporteScreen::showSupportFallbackDialog(QString address)
{
    const HelpCardColors c = cardColors();
    const QString lang = languageCode();
    auto* dialog = new AppDialog(AppTexts::contactarSoporte(lang), AppTexts::escribenosA(lang),
                                 {{AppTexts::cerrar(lang), QVariant(), QColor()}});
    dialog->setObjectName(QStringLiteral("supportFallbackDialog"));
    auto* mail = makeLabel(address, c.accent, 15, 600);
    mail->setObjectName(QStringLiteral("supportAddress"));
    mail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    dialog->setBody(mail);
    dialog->actionButtons().first()->setObjectName(QStringLiteral("closeDialogButton"));

    Navigator* nav = navigator();
    if (!nav) {
        delete dialog;
        co_return;
    }
    DialogOptions options;
    options.maxWidth = 420;
    co_await nav->showDialog(dialog, options);
}

QCoro::Task<QByteArray> AyudaSoporteScreen::_generarPDFManual()
{
    // Run through a copy: replacing the generator meanwhile must not free
    // the one still running.
    if (const ManualGenerator generator = generatorSlot())
        co_return co_await generator();
    const auto document = co_await HelpSupportGuidePdf::generate();
    co_return document.bytes;
}

QCoro::Task<> AyudaSoporteScreen::_descargarManual()
{
    if (_descargandoManual)
        co_return;
    QPointer<AyudaSoporteScreen> self(this);
    _descargandoManual = true;
    refreshDownloadButton();
    HapticService::lightImpact();
    QString failure;
    try {
        const QByteArray bytes = co_await _generarPDFManual();
        if (!stillOpen(self))
            co_return;
        co_await ExportService::guardarPDFEnDispositivo(bytes, manualFileName(), self);
        HapticService::mediumImpact();
    } catch (const AppException& e) {
        failure = e.displayText();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!stillOpen(self))
        co_return;
    if (!failure.isEmpty()) {
        qCWarning(logChannel("AyudaSoporte")) << "Descarga de la guia fallida:" << failure;
        ToastService::show(self, AppTexts::error(languageCode()), failure, kWarningRed, ToastService::defaultDuration,
                           AppIcon::warning);
    }
    _descargandoManual = false;
    refreshDownloadButton();
}
