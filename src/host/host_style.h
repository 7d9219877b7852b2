#pragma once

#include <QProxyStyle>

// The platform's style with the one standard icon the window needs before
// its first frame (the menu bar's overflow arrow) drawn in code: the stock
// icon is a picture file, and reading it makes Qt load every image-format
// plug-in to ask which one claims it.
class HostStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
