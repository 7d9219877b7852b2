#include "widgets/wrapped_label.h"

#include <algorithm>

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
}

WrappedLabel::Inputs WrappedLabel::currentInputs() const
{
    Inputs in;
    in.text = text();
    in.font = font();
    in.margins = contentsMargins();
    in.minimumSize = minimumSize();
    in.margin = margin();
    in.indent = indent();
    in.frameWidth = frameWidth();
    in.dpi = logicalDpiY();
    in.alignment = alignment();
    in.format = textFormat();
    in.interaction = textInteractionFlags();
    in.wordWrap = wordWrap();
    return in;
}

int WrappedLabel::heightForWidth(int width) const
{
    Inputs now = currentInputs();
    if (!(now == measured_)) {
        measured_ = std::move(now);
        answers_.fill(Answer{});
        nextAnswer_ = 0;
    }
    const auto known = std::find_if(answers_.begin(), answers_.end(),
                                    [width](const Answer& a) { return a.known && a.width == width; });
    if (known != answers_.end())
        return known->height;
    const int height = QLabel::heightForWidth(width);
    answers_[nextAnswer_] = Answer{true, width, height};
    nextAnswer_ = (nextAnswer_ + 1) % answers_.size();
    return height;
}
