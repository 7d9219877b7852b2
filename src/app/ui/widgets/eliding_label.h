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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    QString full_;
    int maxLines_;
};
