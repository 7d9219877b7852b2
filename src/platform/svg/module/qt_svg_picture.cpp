// The SVG module: Qt SVG, loaded only when a picture is drawn from its
// outlines (the report documents, the help guide).
#include "platform/svg/svg_picture.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

void* parse(const QByteArray& svg)
{
    auto* renderer = new QSvgRenderer(svg);
    if (renderer->isValid())
        return renderer;
    delete renderer;
    return nullptr;
}

void release(void* picture)
{
    delete static_cast<QSvgRenderer*>(picture);
}

QSize defaultSize(const void* picture)
{
    return static_cast<const QSvgRenderer*>(picture)->defaultSize();
}

void render(const void* picture, QPainter* painter, const QRectF* target)
{
    // Drawing changes no state a caller sees; QSvgRenderer only lacks const.
    auto* renderer = const_cast<QSvgRenderer*>(static_cast<const QSvgRenderer*>(picture));
    if (target)
        renderer->render(painter, *target);
    else
        renderer->render(painter);
}

}  // namespace

extern "C" Q_DECL_EXPORT const platform::SvgModuleApi* kalvento_svg_api()
{
    [[maybe_unused]] const platform::SvgModuleEntry checked = &kalvento_svg_api;  // the declared signature
    static const platform::SvgModuleApi api{&parse, &release, &defaultSize, &render};
    return &api;
}
