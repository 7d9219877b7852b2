#include "widgets/app_menu.h"

#include <QProxyStyle>

namespace {

class MenuGlyphStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override
    {
        if (metric == PM_SmallIconSize)
            return AppMenu::kGlyphSize;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

AppMenu::AppMenu(QWidget* parent) : QMenu(parent)
{
    // The row's 10 px above and below come from the theme's menu rule; the
    // content takes the rest of the 48.
    setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 10px 20px; }").arg(kRowHeight - 20));
    auto* style = new MenuGlyphStyle;
    style->setParent(this);
    setStyle(style);
}
