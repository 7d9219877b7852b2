#include "widgets/eliding_label.h"

#include <QEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

ElidingLabel::ElidingLabel(int maxLines, QWidget* parent) : QLabel(parent), maxLines_(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(maxLines_ > 1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidingLabel::setFullText(const QString& text)
{
    full_ = text;
    setToolTip(text);
    setAccessibleName(text);
    relayout();
    updateGeometry();
}

QSize ElidingLabel::sizeHint() const
{
    // The text's width as the layout below measures it, fractions rounded
    // up: a width rounded down would make a text that fits look too long
    // and cut it ("Pe…") with room to spare.
    const QFontMetricsF fm(font());
    const QMargins m = contentsMargins();
    const int text = int(std::ceil(fm.horizontalAdvance(full_))) + 1;
    const int lines = hasHeightForWidth() ? 1 : maxLines_;
    return {text + m.left() + m.right(), QFontMetrics(font()).lineSpacing() * lines + m.top() + m.bottom()};
}

void ElidingLabel::setFitHeight(bool fit)
{
    fitHeight_ = fit;
    updateGeometry();
}

int ElidingLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int room = width - m.left() - m.right();
    int lines = 1;
    if (room > 0 && maxLines_ > 1) {
        QTextLayout layout(full_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid() && lines < maxLines_; line = layout.createLine()) {
            line.setLineWidth(room);
            ++lines;
        }
        layout.endLayout();
        lines = std::max(1, lines);
    }
    return QFontMetrics(font()).lineSpacing() * lines + m.top() + m.bottom();
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {fm.averageCharWidth() * 3, fm.lineSpacing() * maxLines_ + m.top() + m.bottom()};
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void ElidingLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
        updateGeometry();
    }
}

void ElidingLabel::relayout()
{
    const int width = contentsRect().width();
    const QFontMetrics fm(font());
    if (width <= 0) {
        QLabel::setText(full_);
        return;
    }
    // Lay the text out line by line; whatever does not fit in the last
    // allowed line is elided there.
    QTextLayout layout(full_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    bool elided = false;
    for (int i = 0; i < maxLines_; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString piece = full_.mid(line.textStart(), line.textLength());
        if (i == maxLines_ - 1 && line.textStart() + line.textLength() < full_.size()) {
            lines.append(fm.elidedText(full_.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            elided = true;
        } else {
            lines.append(piece.trimmed());
        }
    }
    layout.endLayout();
    // A text that fits is shown as it is, wrapped by the label itself; only
    // a cut one is shown as the lines laid out here.
    QLabel::setText(elided ? lines.join(QLatin1Char('\n')) : full_);
}
