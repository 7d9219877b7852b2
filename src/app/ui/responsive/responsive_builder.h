#pragma once

#include "responsive/responsive_size.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// Reads the width class from the whole window a widget is in, not from the
// widget's own width.
ResponsiveInfo responsiveInfoFor(const QWidget* context);

// Hands the window's width class to a builder and shows what it returns;
// builds again whenever the window crosses into another class.
class ResponsiveBuilder : public QWidget {
    Q_OBJECT

public:
    using Builder = std::function<QWidget*(QWidget* context, const ResponsiveInfo& info)>;

    explicit ResponsiveBuilder(Builder builder, QWidget* parent = nullptr);

    ResponsiveInfo info() const { return info_; }
    QWidget* content() const { return content_; }
    // Builds again now, whatever the class.
    void rebuild();

signals:
    void rebuilt(const ResponsiveInfo& info);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void watchWindow();
    void check();

    Builder builder_;
    ResponsiveInfo info_;
    bool built_ = false;
    QPointer<QWidget> content_;
    QPointer<QWidget> window_;
};
