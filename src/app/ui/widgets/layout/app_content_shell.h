#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

// A page body: inset by its padding, the child gets the full height and a
// width capped at the window class's content width (or an explicit
// maximum), aligned top centre.
class AppContentShell : public QWidget {
    Q_OBJECT

public:
    AppContentShell(QWidget* child, std::optional<double> maxWidth = std::nullopt, QMargins padding = {},
                    QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    QRect childGeometryFor(QSize size) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The child's height at the width it gets (wrapped texts are taller on
    // a narrow window), so a scroll area around the shell gives it all.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointer<QWidget> child_;
    std::optional<double> maxWidth_;
    QMargins padding_;
};
