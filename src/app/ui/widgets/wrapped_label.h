#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <memory>

class QTextLayout;

// A word-wrapped label that answers a layout's "how tall at this width?"
// from its own earlier answer while nothing it measures has changed. A
// layout asks that of every wrapped label several times per pass, and a
// plain QLabel shapes its whole text again for each question. Its size hints
// (QLabel's guesses at three widths, its widest word and its one-line
// height) and each new width are broken from one shaping of the text too;
// the answers are QLabel's own.
class WrappedLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappedLabel(QWidget* parent = nullptr);
    ~WrappedLabel() override;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // What QLabel's measure of a text depends on.
    struct Inputs {
        QString text;
        QFont font;
        QMargins margins;
        QSize minimumSize;
        int maximumWidth = 0;
        int margin = 0;
        int indent = -1;
        int frameWidth = 0;
        int dpi = 0;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::AutoText;
        Qt::TextInteractionFlags interaction;
        bool wordWrap = false;

        bool operator==(const Inputs&) const = default;
    };
    struct Answer {
        bool known = false;
        int width = 0;
        int height = 0;
    };

    Inputs currentInputs() const;
    // Forgets every answer when what they measured has changed.
    void follow() const;
    // True when QLabel would lay the text out as plain wrapped lines, the
    // measure `sizeFor` repeats.
    bool plainWrappedText() const;
    // QLabel's size of the text at `width` (-1: its own guess), from the
    // kept shaping.
    QSize sizeFor(int width) const;
    // The box a wrapped text takes at `width`, as QFontMetrics::boundingRect
    // gives it.
    QRect wrappedBounds(int width, int flags) const;

    mutable Inputs measured_;
    mutable std::array<Answer, 4> answers_{};
    mutable std::size_t nextAnswer_ = 0;
    mutable bool hintsKnown_ = false;
    mutable QSize sizeHint_;
    mutable QSize minimumSizeHint_;
    // The text shaped once in the label's font, broken again into lines for
    // each width asked.
    mutable std::unique_ptr<QTextLayout> shaped_;
};
