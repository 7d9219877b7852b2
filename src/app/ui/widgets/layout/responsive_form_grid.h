#pragma once

#include "responsive/responsive_size.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// Form fields in one or two columns: as many columns of at least
// `minItemWidth` as fit (at most `maxColumns`), filled left to right and
// wrapped into runs.
class ResponsiveFormGrid : public QWidget {
    Q_OBJECT

public:
    ResponsiveFormGrid(QList<QWidget*> children, double minItemWidth, QWidget* parent = nullptr,
                       double spacing = 16, double runSpacing = 16, int maxColumns = 2);

    FormGridMetrics metricsFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int layoutChildren(int width, bool apply) const;

    QList<QPointer<QWidget>> children_;
    double minItemWidth_;
    double spacing_;
    double runSpacing_;
    int maxColumns_;
};
