// The long card list of the kit: cards only for the rows in sight, reused as
// the page scrolls, each as tall as its own content, and a card staying on
// its row while the rows around it change.

#include "widgets_fixture.h"

#include "widgets/layout/flow_layout.h"
#include "widgets/virtual_card_list.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <set>

namespace {

// Rows whose cards wrap a text of a length of their own; the height key is
// the text (or, to test a key that lies, the same key for every row).
// A card built as a screen builds one: its text in a nested layout, a
// panel with a layout of its own, and a row of chips that wraps; how many
// chips show depends on the row.
class NestedCard : public QWidget {
public:
    NestedCard()
    {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(10, 10, 10, 10);
        auto* head = new QHBoxLayout;
        title = new QLabel(this);
        title->setWordWrap(true);
        head->addWidget(title, 1);
        v->addLayout(head);
        auto* panel = new QFrame(this);
        auto* p = new QVBoxLayout(panel);
        p->setContentsMargins(6, 6, 6, 6);
        body = new QLabel(panel);
        body->setWordWrap(true);
        p->addWidget(body);
        v->addWidget(panel);
        chips = new QWidget(this);
        auto* flow = new FlowLayout(chips, 4);
        for (int i = 0; i < 12; ++i) {
            auto* chip = new QLabel(QStringLiteral("chip %1").arg(i), chips);
            chip->setMargin(6);
            flow->addWidget(chip);
        }
        v->addWidget(chips);
        last = new QLabel(this);
        v->addWidget(last);
    }
    void showText(const QString& text)
    {
        title->setText(text.left(40));
        body->setText(text);
        const QList<QLabel*> all = chips->findChildren<QLabel*>();
        for (int i = 0; i < all.size(); ++i)
            all[i]->setVisible(i < text.size() % 13);
        last->setText(text.size() % 2 ? QStringLiteral("odd") : QString());
        last->setVisible(text.size() % 2);
    }
    QLabel* title;
    QLabel* body;
    QWidget* chips;
    QLabel* last;
};

struct Rows {
    QStringList ids;
    QStringList texts;
    int created = 0;
    int bound = 0;
    bool lyingKeys = false;
    bool nested = false;
    // How long making a card show a row takes (a card of many widgets).
    int bindMs = 0;
    // How long a row's height key takes (a key read from a record's fields).
    int keyUs = 0;
    int keyCalls = 0;

    VirtualCardList::Delegate delegate()
    {
        VirtualCardList::Delegate d;
        d.create = [this]() -> QWidget* {
            ++created;
            if (nested)
                return new NestedCard;
            auto* card = new QLabel;
            card->setWordWrap(true);
            card->setMargin(8);
            return card;
        };
        d.bind = [this](QWidget* card, int row) {
            ++bound;
            QElapsedTimer binding;
            binding.start();
            while (binding.elapsed() < bindMs) {}
            if (nested)
                static_cast<NestedCard*>(card)->showText(texts[row]);
            else
                static_cast<QLabel*>(card)->setText(texts[row]);
        };
        d.heightKey = [this](int row) {
            ++keyCalls;
            QElapsedTimer keying;
            keying.start();
            while (keying.nsecsElapsed() < keyUs * 1000) {}
            return lyingKeys ? QStringLiteral("all") : texts[row];
        };
        return d;
    }
    void make(int n)
    {
        ids.clear();
        texts.clear();
        for (int i = 0; i < n; ++i) {
            ids << QStringLiteral("r%1").arg(i);
            texts << QStringLiteral("row %1 ").arg(i) + QString(QStringLiteral("word ")).repeated(1 + (i * 7) % 40);
        }
    }
};

class VirtualCardListTest : public WidgetFixture {
protected:
    Rows rows;
    QScrollArea* area = nullptr;
    VirtualCardList* list = nullptr;

    void open(int n, bool inScrollArea = true, bool lookahead = false)
    {
        rows.make(n);
        list = new VirtualCardList(rows.delegate());
        list->setLookahead(lookahead);
        list->setObjectNamePrefix(QStringLiteral("card_"));
        list->setSpacing(6);
        if (inScrollArea) {
            area = new QScrollArea;
            area->setWidgetResizable(true);
            auto* body = new QWidget;
            auto* v = new QVBoxLayout(body);
            v->addWidget(new QLabel(QStringLiteral("Above the list"), body));
            v->addWidget(list);
            v->addStretch();
            area->setWidget(body);
            place(area);
        } else {
            place(list);
        }
        list->setRows(rows.ids);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Until every row is measured (the list stops growing or shrinking).
    void settle()
    {
        int stable = 0;
        for (int turns = 0; stable < 20 && turns < 20000; ++turns) {
            const int h = list->height();
            QCoreApplication::processEvents();
            stable = list->height() == h ? stable + 1 : 0;
        }
    }

    // Every row's top is where cards showing the rows before it, each as
    // tall as its content, put it.
    void expectTopsOfTheContent()
    {
        QLabel probe;
        probe.setWordWrap(true);
        probe.setMargin(8);
        int top = 0;
        for (int row = 0; row < list->rowCount(); ++row) {
            if (list->rowTop(row) != top) {
                ADD_FAILURE() << "row " << row << " at " << list->rowTop(row) << " rather than " << top;
                return;
            }
            probe.setText(rows.texts[row]);
            top += probe.heightForWidth(list->width()) + 6;
        }
        EXPECT_EQ(list->height(), std::max(0, top - 6));
    }

    QRect sight() const
    {
        if (!area)
            return list->rect();
        return QRect(list->mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size()) & list->rect();
    }

    // The rows out of sight but within a screen above or below it.
    QList<int> lookaheadRows() const
    {
        const int screen = area->viewport()->height();
        const QRect near = sight().adjusted(0, -screen, 0, screen) & list->rect();
        QList<int> out;
        for (int row = 0; row < list->rowCount(); ++row) {
            const QRect extent(0, list->rowTop(row), list->width(), list->rowHeight(row));
            if (extent.intersects(near) && !extent.intersects(sight()))
                out << row;
        }
        return out;
    }
    int withoutCard(const QList<int>& rowsNear) const
    {
        return int(std::count_if(rowsNear.begin(), rowsNear.end(),
                                 [this](int row) { return list->cardFor(rows.ids[row]) == nullptr; }));
    }

    // Every row whose extent meets the sight has its card, at its place and
    // of its own height; no card shows a row out of sight.
    void expectCardsFollowTheSight()
    {
        const QRect s = sight();
        int inSight = 0;
        for (int row = 0; row < list->rowCount(); ++row) {
            const QRect extent(0, list->rowTop(row), list->width(), list->rowHeight(row));
            QWidget* card = list->cardFor(rows.ids[row]);
            if (!extent.intersects(s)) {
                EXPECT_EQ(card, nullptr) << "row " << row << " is out of sight";
                continue;
            }
            ++inSight;
            ASSERT_NE(card, nullptr) << "row " << row;
            EXPECT_TRUE(card->isVisible());
            EXPECT_EQ(card->objectName(), QStringLiteral("card_") + rows.ids[row]);
            EXPECT_EQ(static_cast<QLabel*>(card)->text(), rows.texts[row]);
            EXPECT_EQ(card->geometry(), extent) << "row " << row;
            EXPECT_EQ(card->height(), card->heightForWidth(list->width())) << "row " << row;
        }
        EXPECT_EQ(list->cardsInSight().size(), inSight);
        EXPECT_GT(inSight, 0);
    }
};

}  // namespace

TEST_F(VirtualCardListTest, TenThousandRowsBuildOnlyTheCardsInSightAndReuseThem)
{
    open(10000);
    settle();
    // As tall as every row and the gaps between them.
    int total = 0;
    for (int row = 0; row < list->rowCount(); ++row) {
        EXPECT_EQ(list->rowTop(row), total) << row;
        total += list->rowHeight(row) + (row + 1 < list->rowCount() ? 6 : 0);
    }
    EXPECT_EQ(list->height(), total);
    expectCardsFollowTheSight();
    const int firstScreen = rows.created;
    EXPECT_LT(firstScreen, 40);

    QScrollBar* bar = area->verticalScrollBar();
    for (int value : {bar->maximum() / 3, bar->maximum() / 2 + 77, bar->maximum(), 0, bar->maximum() / 5}) {
        SCOPED_TRACE(value);
        bar->setValue(value);
        QCoreApplication::processEvents();
        expectCardsFollowTheSight();
    }
    // A screenful of cards serves the whole list.
    EXPECT_LE(rows.created, 2 * firstScreen + 2);
    // No card of another row is left with a row's name.
    std::set<QString> names;
    for (QWidget* card : list->findChildren<QWidget*>())
        if (!card->objectName().isEmpty()) {
            EXPECT_TRUE(names.insert(card->objectName()).second) << card->objectName().toStdString();
        }
}

// Ten thousand rows of ten thousand keys: measured a little per turn, while
// the rows in sight stay where they are on the screen.
// Before any card is measured the rows in sight are counted by a guessed
// height. Cards far taller than the guess leave fewer rows in sight: none is
// built for a row that turns out not to be, and every row that is has its
// card, at the height its content needs.
TEST_F(VirtualCardListTest, TheFirstCardsAreBuiltOnlyForTheRowsThatAreInSight)
{
    rows.make(500);
    rows.nested = true;
    for (QString& text : rows.texts)
        text = QStringLiteral("long ") + QString(QStringLiteral("word ")).repeated(400);
    list = new VirtualCardList(rows.delegate());
    list->setSpacing(6);
    area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->addWidget(list);
    v->addStretch();
    area->setWidget(body);
    place(area);
    // The cards the rows get as they are set, before any later turn.
    list->setRows(rows.ids);
    const QList<QWidget*> shown = list->cardsInSight();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_GT(list->rowHeight(0), 2 * 96) << "the cards must be far taller than the guess";
    EXPECT_EQ(rows.created, shown.size());
    // The list has not taken its new height yet: the sight is the viewport
    // over the rows' extent.
    const int last = list->rowCount() - 1;
    const QRect s = QRect(list->mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size())
                    & QRect(0, 0, list->width(), list->rowTop(last) + list->rowHeight(last));
    for (int row = 0; row < list->rowCount(); ++row) {
        const QRect extent(0, list->rowTop(row), list->width(), list->rowHeight(row));
        QWidget* card = list->cardFor(rows.ids[row]);
        EXPECT_EQ(card != nullptr, extent.intersects(s)) << "row " << row;
        if (card) {
            EXPECT_EQ(card->height(), card->heightForWidth(list->width())) << "row " << row;
        }
    }
}

TEST_F(VirtualCardListTest, ManyKeysAreMeasuredOverSeveralTurnsAndTheSightStaysStill)
{
    open(10000);
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    const QList<QWidget*> before = list->cardsInSight();
    ASSERT_FALSE(before.isEmpty());
    QWidget* watched = before.value(1, before.first());
    const QString id = watched->objectName();
    const QPoint onScreen = watched->mapTo(area->viewport(), QPoint(0, 0));
    settle();
    EXPECT_EQ(watched->objectName(), id);
    EXPECT_EQ(watched->mapTo(area->viewport(), QPoint(0, 0)), onScreen);
    QLabel probe;
    probe.setWordWrap(true);
    probe.setMargin(8);
    for (int row = 0; row < list->rowCount(); row += 97) {
        probe.setText(rows.texts[row]);
        EXPECT_EQ(list->rowHeight(row), probe.heightForWidth(list->width())) << row;
    }
    expectCardsFollowTheSight();
}

TEST_F(VirtualCardListTest, ACardStaysOnItsRowWhileRowsComeAndGoAroundIt)
{
    open(200);
    area->verticalScrollBar()->setValue(list->rowTop(50) + list->y());
    QCoreApplication::processEvents();
    QWidget* card = list->cardFor(QStringLiteral("r52"));
    ASSERT_NE(card, nullptr);
    // Rows inserted before it and one of its neighbours gone: the same card
    // shows the same row, bound again.
    QStringList ids = rows.ids;
    QStringList texts = rows.texts;
    ids.removeAt(53);
    texts.removeAt(53);
    for (int k = 0; k < 3; ++k) {
        ids.insert(10, QStringLiteral("new%1").arg(k));
        texts.insert(10, QStringLiteral("new row %1").arg(k));
    }
    rows.ids = ids;
    rows.texts = texts;
    const int boundBefore = rows.bound;
    list->setRows(ids);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->cardFor(QStringLiteral("r52")), card);
    EXPECT_EQ(list->cardFor(QStringLiteral("r53")), nullptr);
    EXPECT_GT(rows.bound, boundBefore);
    expectCardsFollowTheSight();
}

// Where a scroll stops decides nothing but which rows meet the sight: a row
// with only the gap after it in sight has no card, however the page came to
// stop there.
TEST_F(VirtualCardListTest, ARowWhoseGapAloneIsInSightHasNoCard)
{
    open(200);
    settle();
    const int row = 120;
    const int h = list->rowHeight(row);
    const struct Case {
        const char* name;
        int sightTop;  // from the row's top
    } cases[] = {
        {"its last line in sight", h - 1},
        {"the gap's first line at the top", h},
        {"the gap's last line at the top", h + 5},
        {"the next row at the top", h + 6},
    };
    QScrollBar* bar = area->verticalScrollBar();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(list->y() + list->rowTop(row) + c.sightTop);
        QCoreApplication::processEvents();
        ASSERT_EQ(sight().top(), list->rowTop(row) + c.sightTop);
        EXPECT_EQ(list->cardFor(rows.ids[row]) != nullptr, c.sightTop < h);
        expectCardsFollowTheSight();
    }
}

TEST_F(VirtualCardListTest, ACardTallerThanItsKeySaidGetsItsOwnHeight)
{
    rows.lyingKeys = true;  // every row counts as as tall as the first
    open(300);
    expectCardsFollowTheSight();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    expectCardsFollowTheSight();
    // The cards in sight do not overlap.
    QList<QWidget*> cards = list->cardsInSight();
    for (int i = 1; i < cards.size(); ++i)
        EXPECT_LE(cards[i - 1]->geometry().bottom(), cards[i]->y()) << i;
}

TEST_F(VirtualCardListTest, NarrowerWidthsMeasureRowsAgain)
{
    open(500);
    const int wide = list->height();
    host.resize(360, 700);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_GT(list->height(), wide);  // the texts wrap onto more lines
    expectCardsFollowTheSight();
}

TEST_F(VirtualCardListTest, WithoutAScrollAreaEveryRowIsInSight)
{
    open(12, false);
    EXPECT_EQ(list->cardsInSight().size(), 12);
    expectCardsFollowTheSight();
}

// Cards that take a while to show a row: a jump into a long list gives the rows in
// sight their cards at once and those a screen above and below over the
// next turns of the event loop; a short list builds them all at once.
TEST_F(VirtualCardListTest, ALongListBuildsItsLookaheadOverLaterTurns)
{
    const struct Case {
        int rows;
        bool allAtOnce;
    } cases[] = {{40, true}, {3000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        rows = Rows{};
        open(c.rows, true, true);
        settle();
        rows.bindMs = 5;
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        for (int row = 0; row < list->rowCount(); ++row) {
            const QRect extent(0, list->rowTop(row), list->width(), list->rowHeight(row));
            if (extent.intersects(sight())) {
                EXPECT_NE(list->cardFor(rows.ids[row]), nullptr) << "row " << row << " is in sight";
            }
        }
        const QList<int> near = lookaheadRows();
        ASSERT_GE(near.size(), 2);
        if (c.allAtOnce) {
            EXPECT_EQ(withoutCard(near), 0);
        } else {
            EXPECT_GT(withoutCard(near), 0) << "the lookahead waits for later turns";
        }
        for (int turns = 0; withoutCard(near) > 0 && turns < 1000; ++turns)
            QCoreApplication::processEvents();
        EXPECT_EQ(withoutCard(near), 0);
        rows.bindMs = 0;
        delete area;
        area = nullptr;
    }
}

// Cards in sight bound to other content (every row's text changed), or
// shown at another width, are as tall as a new card showing the same, and
// their content is laid out for that height, at once: nothing they remember
// of the content or the width they had before, in nested layouts or in the
// layouts of their widgets (a wrapping row of chips), counts.
TEST_F(VirtualCardListTest, CardsBoundToOtherContentAreMeasuredAndLaidOutForIt)
{
    rows.nested = true;
    open(30);
    settle();
    VirtualCardList::Delegate fresh = rows.delegate();
    const struct Step {
        int shift;  // the rows' texts move by as many rows
        int width;  // of the window, 0 to keep it
    } steps[] = {{7, 0}, {3, 0}, {0, 420}, {11, 0}, {0, 900}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.shift << " " << step.width);
        if (step.width > 0) {
            host.resize(step.width, 700);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        } else {
            std::rotate(rows.texts.begin(), rows.texts.begin() + step.shift, rows.texts.end());
            list->setRows(rows.ids);
        }
        const QList<QWidget*> cards = list->cardsInSight();
        ASSERT_FALSE(cards.isEmpty());
        for (QWidget* card : cards) {
            const int row = int(rows.ids.indexOf(card->objectName().mid(5)));
            SCOPED_TRACE(row);
            std::unique_ptr<QWidget> probe(fresh.create());
            fresh.bind(probe.get(), row);
            EXPECT_EQ(card->height(), probe->heightForWidth(list->width()));
            EXPECT_EQ(card->height(), list->rowHeight(row));
            auto* nestedCard = static_cast<NestedCard*>(card);
            QWidget* bottom = nestedCard->last->isHidden() ? nestedCard->chips : nestedCard->last;
            EXPECT_EQ(bottom->geometry().bottom(), card->height() - 1 - 10);
        }
    }
}

// Rows whose height keys take a while: a long list keys the rows in sight at
// once and the others over later turns of the event loop, and ends as one
// keyed at once would, whatever happens while it keys; the rows in sight do
// not move on the screen.
TEST_F(VirtualCardListTest, ALongListKeyedOverTurnsEndsAsOneKeyedAtOnce)
{
    enum class During { nothing, rowsChange, newDay, scrollToEnd };
    const struct Case {
        const char* name;
        During during;
    } cases[] = {
        {"keyed over turns", During::nothing},
        {"some rows change, go and come while keying", During::rowsChange},
        {"every row replaced while keying", During::newDay},
        {"scrolled to the end while keying", During::scrollToEnd},
    };
    const int n = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rows = Rows{};
        rows.keyUs = 5;
        open(n);
        EXPECT_LT(rows.keyCalls, n) << "the keys wait for later turns";
        expectCardsFollowTheSight();
        QScrollBar* bar = area->verticalScrollBar();
        QString watchedId;
        QPoint onScreen;
        switch (c.during) {
        case During::nothing:
            break;
        case During::rowsChange: {
            QStringList ids = rows.ids;
            QStringList texts = rows.texts;
            for (int row : {2999, 1500, 4}) {
                ids.removeAt(row);
                texts.removeAt(row);
            }
            for (int row : {0, 7, 2000}) {
                ids.insert(row, QStringLiteral("new%1").arg(row));
                texts.insert(row, QStringLiteral("a new row ") + QString(QStringLiteral("long ")).repeated(row % 30));
            }
            for (int row : {1, 900, 2500})
                texts[row] += QStringLiteral(" and a longer note than it had before, on more lines");
            rows.ids = ids;
            rows.texts = texts;
            list->setRows(ids);
            QCoreApplication::processEvents();
            break;
        }
        case During::newDay:
            for (int row = 0; row < n; ++row) {
                rows.ids[row] = QStringLiteral("day2_%1").arg(row);
                rows.texts[row] = QStringLiteral("other ") + QString(QStringLiteral("day ")).repeated((row * 11) % 35);
            }
            rows.ids.resize(n - 500);
            rows.texts.resize(n - 500);
            list->setRows(rows.ids);
            QCoreApplication::processEvents();
            break;
        case During::scrollToEnd: {
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
            const QList<QWidget*> cards = list->cardsInSight();
            ASSERT_FALSE(cards.isEmpty());
            watchedId = cards.first()->objectName();
            onScreen = cards.first()->mapTo(area->viewport(), QPoint(0, 0));
            break;
        }
        }
        settle();
        EXPECT_GE(rows.keyCalls, list->rowCount());
        expectTopsOfTheContent();
        expectCardsFollowTheSight();
        if (!watchedId.isEmpty()) {
            QWidget* watched = list->cardFor(watchedId.mid(5));
            ASSERT_NE(watched, nullptr) << "the row in sight stays in sight";
            EXPECT_EQ(watched->mapTo(area->viewport(), QPoint(0, 0)), onScreen);
        }
        // No row of before is left.
        for (QWidget* card : list->cardsInSight())
            EXPECT_TRUE(rows.ids.contains(card->objectName().mid(5))) << card->objectName().toStdString();
        delete area;
        area = nullptr;
    }
}
