#pragma once

#include <QLabel>

// A plain-text label that shows at most a number of lines and ends the last
// one with an ellipsis when the text is longer; the whole text is its
// tooltip and accessible name.
class ElidingLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidingLabel(int maxLines = 1, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    // Whether the text shown is shorter than the whole text.
    bool isElided() const { return text() != full_; }

    // As tall as the lines the text takes at its width (up to the most
    // allowed) instead of always as tall as the most: a chip of one short
    // line stays one line high and a long one wraps. The sizeHint is then
    // one line high.
    void setFitHeight(bool fit);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return fitHeight_ && maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    QString full_;
    int maxLines_;
    bool fitHeight_ = false;
};
