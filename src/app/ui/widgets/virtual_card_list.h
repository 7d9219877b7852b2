#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractScrollArea;
class QTimer;

// A long list of cards in a page's scroll area that builds cards only for
// the rows in sight and reuses them as rows scroll in and out, so a list of
// ten thousand rows costs about what a screenful does. The list is as tall
// as all of its rows together: each row is as tall as a card showing it,
// measured once for every height key (rows whose cards have the same key are
// as tall as each other at a given width) and again, exactly, when its card
// comes into sight. Until the list's first frame only the rows in sight are
// keyed and measured; the other rows' keys and heights follow, a few
// milliseconds per turn of the event loop; what that changes above the sight
// is scrolled away, so the rows in sight stay still. A card keeps showing its
// row for as long as that row stays in sight, however the rows around it
// change. Without a scroll area around it, every row counts as in sight.
class VirtualCardList : public QWidget {
    Q_OBJECT

public:
    struct Delegate {
        // A new card; the list parents it and calls bind before showing it.
        std::function<QWidget*()> create;
        // Makes the card show the row. Called for a card coming into sight,
        // for every card in sight after setRows(), and for the
        // hidden card that measures rows: it must be quick when the card
        // shows that row already.
        std::function<void(QWidget* card, int row)> bind;
        // Rows with the same key have cards of the same height at any width.
        std::function<QString(int row)> heightKey;
    };

    explicit VirtualCardList(Delegate delegate, QWidget* parent = nullptr);
    ~VirtualCardList() override;

    // The rows by identity, in order. The cards in sight are bound again
    // (their rows' data may have changed). `remeasure`: what every row looks
    // like changed (language, theme, rights), so no height measured before
    // counts. A shown card's object name is its row's prefixed identity
    // (setObjectNamePrefix); the other cards have none.
    void setRows(const QStringList& ids, bool remeasure = false);
    const QStringList& rows() const
    {
        return ids_;
    }
    int rowCount() const
    {
        return int(ids_.size());
    }
    void setSpacing(int spacing);
    // The rows within a screen above and below the sight get their cards
    // too: a short scroll finds them built, and a short list has every
    // card. A long list builds them a few at a time over the turns of the
    // event loop after the cards in sight have painted. Off unless set.
    void setLookahead(bool on);
    void setObjectNamePrefix(const QString& prefix);

    // The card in sight that shows the row `id`, else null.
    QWidget* cardFor(const QString& id) const;
    // The top of row `row` in the list, and its height.
    int rowTop(int row) const;
    int rowHeight(int row) const;
    // The cards in sight, from the top.
    QList<QWidget*> cardsInSight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown {
        QWidget* card = nullptr;
        bool bound = false;  // shows its row's current data
    };

    void afterFrame();
    void findScrollArea();
    QRect sightRect(int margin = 0) const;
    void rowsInSight(int& first, int& last, int margin = 0) const;
    int lookahead() const;
    void place();
    void placeSoon();
    void keyRow(int row);
    void keySome(int budgetMs);
    void keySoon();
    void measureSome();
    void measureSoon();
    int measure(QWidget* card) const;
    int heightOf(int row) const;
    void recomputeTops();
    void takeNewHeight();
    void applyShift();
    QWidget* takeCard();
    void release(QWidget* card);

    Delegate delegate_;
    QStringList ids_;
    QHash<QString, int> rowOf_;
    // Per row: its height key's index (-1 when not known yet; until the row is
    // keyed, the one it had under the same identity before); per key: the
    // height measured at measuredWidth_ (-1 when not yet).
    std::vector<int> keyOfRow_;
    std::vector<bool> keyed_;
    int keyFrom_ = 0;  // rows before it are keyed
    QHash<QString, int> keyIndex_;
    std::vector<int> keyHeight_;
    // Rows whose card in sight measured otherwise than their key says.
    QHash<int, int> exact_;
    std::vector<int> tops_;  // tops_[row]; tops_[rowCount] is the total height
    int measuredWidth_ = -1;
    int measureFrom_ = 0;  // rows before it have their key measured
    int estimate_ = -1;  // the height of a row not measured yet
    int shift_ = 0;  // how far the page must scroll to keep the sight still
    int minimumWidth_ = 0;
    int spacing_ = 10;
    QString namePrefix_;
    QHash<QString, Shown> shown_;  // by row id
    QList<QWidget*> spare_;
    QWidget* measurer_ = nullptr;
    QPointer<QAbstractScrollArea> area_;
    bool placing_ = false;
    // The work left for later turns: zero timers rather than queued calls, so
    // that what the turn before asked to paint is painted first and a busy
    // load leaves room for input between its steps.
    QTimer* keyTimer_;
    QTimer* measureTimer_;
    QTimer* placeTimer_;
    bool lookahead_ = false;
    bool painted_ = false;
    // Cards were made for rows in sight and have not painted yet: a long
    // list's lookahead waits for them.
    bool sightUnpainted_ = false;
    bool afterFrameQueued_ = false;
};
