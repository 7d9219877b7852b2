#include "widgets/virtual_card_list.h"

#include "platform/threads/background_release.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
// The height a row counts with before any card could be measured (the list
// has no width yet).
constexpr int kUnmeasured = 96;
// How long one turn of the event loop measures rows: rows of many keys
// (long notes each their own) are measured over several turns, the rows
// not measured yet counting as tall as the first row measured.
constexpr int kMeasureBudgetMs = 6;
// How long one turn of a long list builds cards for the rows just out of
// sight; the rows in sight always get theirs at once.
constexpr int kLookaheadBudgetMs = 4;
// A list of up to this many rows builds all of its lookahead at once.
constexpr int kShortList = 64;
// How long one turn of the event loop asks for rows' height keys: a long
// list's keys take longer than a frame, and the turn that shows its rows
// has no time for them (the rows in sight are keyed as their cards are
// built).
constexpr int kKeyBudgetMs = 2;

void forgetLayoutSizes(QLayout* layout)
{
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout())
            forgetLayoutSizes(inner);
    layout->invalidate();
}

// What a card's layouts and its widgets' places in them remember of the
// content it showed before, deepest first: a nested layout keeps its sizes
// until its widget is next laid out, which a posted request does only for a
// widget in sight, so a card measured at once would answer for the old
// content.
void forgetSizes(QWidget* widget)
{
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || w->isHidden())
            continue;
        forgetSizes(w);
        w->updateGeometry();
    }
    if (QLayout* layout = widget->layout())
        forgetLayoutSizes(layout);
}

// Lays every layout of the card out now, outermost first, rather than on
// the requests they posted.
void activateLayouts(QWidget* widget)
{
    if (QLayout* layout = widget->layout())
        layout->activate();
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && !w->isHidden())
            activateLayouts(w);
    }
}
}  // namespace

VirtualCardList::VirtualCardList(Delegate delegate, QWidget* parent)
    : QWidget(parent),
      delegate_(std::move(delegate)),
      keyTimer_(new QTimer(this)),
      measureTimer_(new QTimer(this)),
      placeTimer_(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The list paints nothing of its own and its cards keep their places as
    // it grows or shrinks below them: a new height repaints what it uncovers,
    // not every card in sight.
    setAttribute(Qt::WA_StaticContents);
    tops_.push_back(0);
    for (QTimer* t : {keyTimer_, measureTimer_, placeTimer_}) {
        t->setSingleShot(true);
        t->setInterval(0);
    }
    connect(keyTimer_, &QTimer::timeout, this, [this] {
        keySome(kKeyBudgetMs);
        // What the new keys change above the sight is scrolled away; their
        // heights are measured on later turns.
        recomputeTops();
        measureSoon();
        place();
    });
    connect(measureTimer_, &QTimer::timeout, this, [this] {
        measureSome();
        place();
    });
    connect(placeTimer_, &QTimer::timeout, this, &VirtualCardList::place);
}

VirtualCardList::~VirtualCardList()
{
    // Ten thousand rows' identities and places are freed off the UI thread.
    if (ids_.size() >= 1000)
        platform::releaseInBackground([ids = std::exchange(ids_, {}), rowOf = std::exchange(rowOf_, {}),
                                       keys = std::exchange(keyOfRow_, {}), keyed = std::exchange(keyed_, {}),
                                       tops = std::exchange(tops_, {}), exact = std::exchange(exact_, {})]() mutable {
            ids = {};
            rowOf = {};
            keys = {};
            keyed = {};
            tops = {};
            exact = {};
        });
}

void VirtualCardList::setRows(const QStringList& ids, bool remeasure)
{
    if (remeasure) {
        keyIndex_.clear();
        keyHeight_.clear();
    }
    // Keys of rows long gone are dropped now and then; the common ones are
    // measured again at once.
    if (keyIndex_.size() > 2 * ids.size() + 64) {
        keyIndex_.clear();
        keyHeight_.clear();
    }
    // Until its key is asked for again, a row that was listed before counts
    // with the key it had: a change to a few rows of a long list moves
    // nothing while the rest are keyed. A new row counts with the estimate.
    const bool oldKeysHold = !keyHeight_.empty();
    QHash<QString, int> rowOf;
    rowOf.reserve(ids.size());
    std::vector<int> keyOfRow(size_t(ids.size()), -1);
    for (int i = 0; i < ids.size(); ++i) {
        rowOf.insert(ids[i], i);
        if (!oldKeysHold)
            continue;
        const auto old = rowOf_.constFind(ids[i]);
        if (old != rowOf_.cend())
            keyOfRow[size_t(i)] = keyOfRow_[size_t(old.value())];
    }
    ids_ = ids;
    rowOf_ = std::move(rowOf);
    keyOfRow_ = std::move(keyOfRow);
    keyed_.assign(size_t(ids_.size()), false);
    keyFrom_ = 0;
    exact_.clear();
    for (Shown& s : shown_)
        s.bound = false;
    measureFrom_ = 0;
    if (rowCount() <= kShortList)
        keySome(kKeyBudgetMs);
    else
        keySoon();
    measureSome();
    place();
}

void VirtualCardList::keyRow(int row)
{
    if (keyed_[size_t(row)])
        return;
    const QString key = delegate_.heightKey(row);
    auto it = keyIndex_.constFind(key);
    if (it == keyIndex_.cend()) {
        it = keyIndex_.insert(key, int(keyHeight_.size()));
        keyHeight_.push_back(-1);
    }
    keyOfRow_[size_t(row)] = it.value();
    keyed_[size_t(row)] = true;
    // A key not measured yet is measured from its first row on.
    if (keyHeight_[size_t(it.value())] < 0)
        measureFrom_ = std::min(measureFrom_, row);
}

void VirtualCardList::keySome(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 budget = qint64(budgetMs) * 1000000;
    const int n = rowCount();
    while (keyFrom_ < n) {
        keyRow(keyFrom_++);
        if (keyFrom_ % 32 == 0 && clock.nsecsElapsed() >= budget)
            break;
    }
    keySoon();
}

void VirtualCardList::keySoon()
{
    // As the measuring, the keys of a long list's rows out of sight wait for
    // its first frame: the rows in sight are keyed as their cards are made.
    if (keyFrom_ < rowCount() && painted_ && !keyTimer_->isActive())
        keyTimer_->start();
}

void VirtualCardList::setSpacing(int spacing)
{
    spacing_ = spacing;
    recomputeTops();
    place();
}

void VirtualCardList::setObjectNamePrefix(const QString& prefix)
{
    namePrefix_ = prefix;
    for (auto it = shown_.cbegin(); it != shown_.cend(); ++it)
        it->card->setObjectName(namePrefix_ + it.key());
}

QWidget* VirtualCardList::cardFor(const QString& id) const
{
    const auto it = shown_.constFind(id);
    return it == shown_.cend() ? nullptr : it->card;
}

int VirtualCardList::rowTop(int row) const
{
    return row >= 0 && row < rowCount() ? tops_[size_t(row)] : -1;
}

int VirtualCardList::rowHeight(int row) const
{
    return row >= 0 && row < rowCount() ? heightOf(row) : 0;
}

QList<QWidget*> VirtualCardList::cardsInSight() const
{
    QList<std::pair<int, QWidget*>> byRow;
    for (auto it = shown_.cbegin(); it != shown_.cend(); ++it)
        byRow.append({rowOf_.value(it.key()), it->card});
    std::sort(byRow.begin(), byRow.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QWidget*> out;
    for (const auto& [row, card] : byRow)
        out.append(card);
    return out;
}

QSize VirtualCardList::sizeHint() const
{
    return QSize(minimumWidth_, tops_.back());
}

QSize VirtualCardList::minimumSizeHint() const
{
    return sizeHint();
}

void VirtualCardList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    findScrollArea();
    place();
}

void VirtualCardList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyShift();
    place();
}

void VirtualCardList::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    place();
}

void VirtualCardList::paintEvent(QPaintEvent*)
{
    // What waits for a frame starts on the turn after the one that paints
    // it, so that turn ends with the frame.
    if ((!painted_ || sightUnpainted_) && !afterFrameQueued_) {
        afterFrameQueued_ = true;
        QMetaObject::invokeMethod(this, &VirtualCardList::afterFrame, Qt::QueuedConnection);
    }
    // A way into sight that no signal announced (a parent moved by a
    // layout): the cards follow on the next turn.
    int first = 0;
    int last = -1;
    rowsInSight(first, last);
    if (last >= first && (!shown_.contains(ids_[first]) || !shown_.contains(ids_[last])))
        placeSoon();
}

void VirtualCardList::afterFrame()
{
    afterFrameQueued_ = false;
    // The keys and heights of the rows further down waited for the first
    // frame, the lookahead for the cards in sight to paint. One of them
    // starts now and each asks for the next from its own turn (keys, then
    // heights, each placing the lookahead), so they do not all fall into one
    // turn.
    painted_ = true;
    sightUnpainted_ = false;
    if (keyFrom_ < rowCount())
        keySoon();
    else if (measureFrom_ < rowCount())
        measureSoon();
    else
        placeSoon();
}

bool VirtualCardList::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
        if (watched->isWidgetType())
            place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void VirtualCardList::findScrollArea()
{
    if (area_)
        return;
    // Every widget between the list and the scroll area's viewport moves
    // the list in sight without moving it in its parent.
    QList<QWidget*> between;
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
            area_ = area;
            break;
        }
        between.append(p);
    }
    if (!area_)
        return;
    for (QWidget* w : std::as_const(between))
        w->installEventFilter(this);
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, &VirtualCardList::place);
    connect(area_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &VirtualCardList::applyShift);
    connect(area_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &VirtualCardList::place);
}

QRect VirtualCardList::sightRect(int margin) const
{
    if (!area_)
        return QRect(0, 0, width(), tops_.back());
    // Where the sight is about to be, when the page still has to scroll.
    const QWidget* viewport = area_->viewport();
    return QRect(mapFrom(viewport, QPoint(0, shift_)), viewport->size())
        .adjusted(0, -margin, 0, margin)
        .intersected(QRect(0, 0, width(), tops_.back()));
}

void VirtualCardList::rowsInSight(int& first, int& last, int margin) const
{
    const QRect sight = sightRect(margin);
    const int n = rowCount();
    first = 0;
    last = -1;
    if (n == 0 || sight.isEmpty())
        return;
    const auto end = tops_.begin() + n;
    first = std::max(0, int(std::upper_bound(tops_.begin(), end, sight.top()) - tops_.begin()) - 1);
    last = std::max(0, int(std::upper_bound(tops_.begin(), end, sight.bottom()) - tops_.begin()) - 1);
    // A row whose card ends above the sight, with only the gap after it in
    // sight, is out of sight: where a scroll stops must not decide whether
    // it keeps a card.
    const int firstBottom = first + 1 < n ? tops_[size_t(first) + 1] - spacing_ : tops_[size_t(n)];
    if (firstBottom <= sight.top())
        ++first;
    if (first > last) {
        first = 0;
        last = -1;
    }
}

int VirtualCardList::lookahead() const
{
    return area_ && lookahead_ ? area_->viewport()->height() : 0;
}

void VirtualCardList::setLookahead(bool on)
{
    lookahead_ = on;
    place();
}

int VirtualCardList::measure(QWidget* card) const
{
    // A card not shown yet has not had its style's fonts and margins applied;
    // measured without them it would keep a height its content does not need.
    card->ensurePolished();
    // Laid out at the list's width first: a layout that wraps its items sets
    // its widget's minimum height for the width it last had, which would
    // bound the answer below.
    if (card->width() != width())
        card->resize(width(), std::max(1, card->height()));
    forgetSizes(card);
    activateLayouts(card);
    return std::max(1, card->hasHeightForWidth() ? card->heightForWidth(width()) : card->sizeHint().height());
}

int VirtualCardList::heightOf(int row) const
{
    const auto it = exact_.constFind(row);
    if (it != exact_.cend())
        return it.value();
    const int key = keyOfRow_[size_t(row)];
    const int h = key >= 0 ? keyHeight_[size_t(key)] : -1;
    return h > 0 ? h : (estimate_ > 0 ? estimate_ : kUnmeasured);
}

void VirtualCardList::measureSome()
{
    if (width() <= 0) {
        recomputeTops();
        return;
    }
    if (measuredWidth_ != width()) {
        std::fill(keyHeight_.begin(), keyHeight_.end(), -1);
        exact_.clear();
        for (Shown& s : shown_)
            s.bound = false;
        measuredWidth_ = width();
        measureFrom_ = 0;
        estimate_ = -1;
    }
    // The first row of every key not measured yet, on a card never shown.
    QElapsedTimer clock;
    clock.start();
    int row = measureFrom_;
    for (; row < rowCount(); ++row) {
        // A row not keyed yet is measured once it is.
        if (!keyed_[size_t(row)])
            continue;
        int& h = keyHeight_[size_t(keyOfRow_[size_t(row)])];
        if (h >= 0)
            continue;
        // Before the first frame only the rows in sight are measured, on
        // their own cards: the first of them gives the height the others
        // count with, and no card is made for measuring alone yet.
        if (!painted_)
            break;
        if (!measurer_) {
            measurer_ = delegate_.create();
            measurer_->setParent(this);
            measurer_->hide();
        }
        delegate_.bind(measurer_, row);
        measurer_->setObjectName(QString());
        h = measure(measurer_);
        if (estimate_ < 0)
            estimate_ = h;
        minimumWidth_ = std::max(minimumWidth_, measurer_->minimumSizeHint().width());
        if (clock.elapsed() >= kMeasureBudgetMs) {
            ++row;
            break;
        }
    }
    measureFrom_ = row;
    measureSoon();
    recomputeTops();
}

void VirtualCardList::measureSoon()
{
    if (measureFrom_ < rowCount() && painted_ && !measureTimer_->isActive())
        measureTimer_->start();
}

void VirtualCardList::recomputeTops()
{
    const int n = rowCount();
    const int before = tops_.back();
    // The first row in sight stays where it is on screen: whatever changed
    // above it is made up by scrolling.
    int anchor = -1;
    int anchorTop = 0;
    if (area_ && int(tops_.size()) == n + 1 && n > 0) {
        int first = 0;
        int last = -1;
        rowsInSight(first, last);
        if (last >= first && first > 0) {
            anchor = first;
            anchorTop = tops_[size_t(first)];
        }
    }
    tops_.assign(size_t(n) + 1, 0);
    for (int row = 0; row < n; ++row)
        tops_[size_t(row) + 1] = tops_[size_t(row)] + heightOf(row) + (row + 1 < n ? spacing_ : 0);
    if (anchor >= 0)
        shift_ += tops_[size_t(anchor)] - anchorTop;
    const bool resized = tops_.back() != before || height() != tops_.back();
    if (resized)
        updateGeometry();
    applyShift();
    // A scroll that the page's range does not allow yet: the page takes the
    // list's new height now rather than on a later turn, so the sight stays
    // still in this frame too. Before the list's first frame it takes it at
    // once as well: the page's scroll bar, and the width it leaves the list,
    // are settled before any card is made or painted, not a frame later.
    if (area_ && !placing_ && (shift_ != 0 || (resized && !painted_)))
        takeNewHeight();
}

void VirtualCardList::takeNewHeight()
{
    // Sent rather than taken from the queue: what else is queued waits for
    // its own turn. The cards follow once the page is laid out (every caller
    // places them next): the list may change width on the way, as the page's
    // scroll bar comes or goes, and cards placed in between would be made
    // and measured for a width they never show at.
    const bool placing = std::exchange(placing_, true);
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(p, &request);
        if (p == area_)
            break;
    }
    placing_ = placing;
}

// Rows measured above the sight moved it: the page scrolls by as much, as
// soon as its range allows (the list may not have its new height yet).
void VirtualCardList::applyShift()
{
    if (shift_ == 0 || !area_)
        return;
    QScrollBar* bar = area_->verticalScrollBar();
    const int target = bar->value() + shift_;
    if (target < bar->minimum() || target > bar->maximum())
        return;
    shift_ = 0;
    bar->setValue(target);
}

QWidget* VirtualCardList::takeCard()
{
    if (!spare_.isEmpty())
        return spare_.takeLast();
    QWidget* card = delegate_.create();
    card->setParent(this);
    card->hide();
    return card;
}

void VirtualCardList::release(QWidget* card)
{
    card->hide();
    card->setObjectName(QString());
    spare_.append(card);
}

void VirtualCardList::placeSoon()
{
    if (!placeTimer_->isActive())
        placeTimer_->start();
}

void VirtualCardList::place()
{
    if (placing_ || !isVisible())
        return;
    placing_ = true;
    if (measuredWidth_ != width())
        measureSome();
    // With the lookahead, the rows within a screen above and below the
    // sight have their cards too.
    const int margin = lookahead();
    QElapsedTimer clock;
    clock.start();
    std::vector<int> order;
    std::vector<QWidget*> rebound;
    bool rest = false;
    const bool budgeted = rowCount() > kShortList;
    // A card made for a row in sight: the lookahead of a long list waits
    // until the cards in sight have painted, so the first frame of a load or
    // a long jump costs the cards in sight alone, however many turns come
    // before that frame.
    bool madeInSight = false;
    // A card that measures otherwise than its key said moves the rows after
    // it; the rows in sight are found again then.
    for (int pass = 0;; ++pass) {
        int first = 0;
        int last = -1;
        rowsInSight(first, last, margin);
        for (auto it = shown_.begin(); it != shown_.end();) {
            const int row = rowOf_.value(it.key(), -1);
            if (row < first || row > last) {
                release(it->card);
                it = shown_.erase(it);
            } else {
                ++it;
            }
        }
        // The rows in sight first, then the lookahead below and above them;
        // a lookahead row without a card waits for a later turn once this one
        // has built cards for a while, so a busy load never holds a frame.
        int sightFirst = 0;
        int sightLast = -1;
        rowsInSight(sightFirst, sightLast);
        order.clear();
        for (int row = std::max(first, sightFirst); row <= std::min(last, sightLast); ++row)
            order.push_back(row);
        for (int row = std::max(first, sightLast + 1); row <= last; ++row)
            order.push_back(row);
        for (int row = std::min(last, sightFirst - 1); row >= first; --row)
            order.push_back(row);
        bool moved = false;
        for (const int row : order) {
            const QString& id = ids_[row];
            const bool inSight = row >= sightFirst && row <= sightLast;
            if (!inSight && budgeted && !shown_.contains(id)) {
                // The frame that shows the new cards asks for the rest.
                if (madeInSight || sightUnpainted_)
                    continue;
                if (clock.elapsed() >= kLookaheadBudgetMs) {
                    rest = true;
                    continue;
                }
            }
            Shown& s = shown_[id];
            if (!s.card) {
                madeInSight = madeInSight || (inSight && spare_.isEmpty());
                s.card = takeCard();
                s.bound = false;
            }
            if (!s.bound) {
                // As tall as the places of the rows count it, which may be by
                // a key it had before.
                const int counted = heightOf(row);
                keyRow(row);
                delegate_.bind(s.card, row);
                s.card->setObjectName(namePrefix_ + id);
                s.bound = true;
                rebound.push_back(s.card);
                const int h = measure(s.card);
                const bool guessed = estimate_ < 0;
                if (guessed) {
                    estimate_ = h;
                    minimumWidth_ = std::max(minimumWidth_, s.card->minimumSizeHint().width());
                }
                int& keyed = keyHeight_[size_t(keyOfRow_[size_t(row)])];
                if (keyed < 0) {
                    // Measured here first: every row of its key moves.
                    keyed = h;
                    moved = true;
                } else if (h != keyed) {
                    exact_.insert(row, h);
                } else {
                    exact_.remove(row);
                }
                moved = moved || h != counted;
                // The rows were counted in sight by a guessed height: with
                // the first card's own, fewer of them may be, and a card
                // built for a row that is not is work thrown away.
                if (guessed && moved)
                    break;
            }
        }
        if (moved)
            recomputeTops();
        // The first card's height ends a pass of its own: one pass more for
        // the keys measured after it.
        if (moved && pass < 3)
            continue;
        // Rows still moving after the last pass: which rows are in sight is
        // found again on the next turn.
        rest = rest || moved;
        for (auto it = shown_.cbegin(); it != shown_.cend(); ++it) {
            const int row = rowOf_.value(it.key(), -1);
            if (row < 0)
                continue;
            QWidget* card = it->card;
            card->setGeometry(0, tops_[size_t(row)], width(), heightOf(row));
            if (card->isHidden())
                card->show();
            // Its content sits where its height puts it before anything
            // paints or grabs it, not a turn later.
            if (std::find(rebound.begin(), rebound.end(), card) != rebound.end())
                activateLayouts(card);
        }
        break;
    }
    if (madeInSight && budgeted)
        sightUnpainted_ = true;
    placing_ = false;
    if (rest)
        placeSoon();
}
