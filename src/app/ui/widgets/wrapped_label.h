#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QString>

#include <array>

// A word-wrapped label that answers a layout's "how tall at this width?"
// from its own earlier answer while nothing it measures has changed. A
// layout asks that of every wrapped label several times per pass, and a
// plain QLabel shapes its whole text again for each question.
class WrappedLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

private:
    // What QLabel's measure of a text depends on.
    struct Inputs {
        QString text;
        QFont font;
        QMargins margins;
        QSize minimumSize;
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

    mutable Inputs measured_;
    mutable std::array<Answer, 4> answers_{};
    mutable std::size_t nextAnswer_ = 0;
};
