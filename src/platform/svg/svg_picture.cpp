/*
 * Forwards picture calls through a function table obtained from a module on demand. Parsing
 * decides validity: without a module or a parsed picture, the object stays empty, drawing does
 * nothing and the default size is an invalid QSize.
 */
#include "platform/svg/svg_picture.h"

#include "platform/registry/on_demand_module.h"

#include <QFile>
#include <QtGlobal>

namespace platform {

namespace {

const SvgModuleApi* svgModule()
{
    static OnDemandModule module(QStringLiteral("kalvento_svg"), QStringLiteral("dibujar imágenes vectoriales"));
    try {
        // The lookup yields the entry function; the trailing call fetches its table.
        return module.entry<SvgModuleEntry>("kalvento_svg_api")();
    } catch (const ModuleUnavailable& e) {
        qWarning("kalvento_svg: %s", qPrintable(e.detail()));
        return nullptr;
    }
}

}  // namespace

SvgPicture::SvgPicture(const QByteArray& svg)
{
    const SvgModuleApi* api = svgModule();
    if (!api)
        return;
    if (void* picture = api->parse(svg)) {
        // Set only together with picture_, so the other methods need to test picture_ alone.
        api_ = api;
        // Copies share one parsed picture, and the last one frees it through the module's own
        // release.
        picture_ = std::shared_ptr<void>(picture, api->release);
    }
}

SvgPicture SvgPicture::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return SvgPicture(file.readAll());
}

QSize SvgPicture::defaultSize() const
{
    return picture_ ? api_->defaultSize(picture_.get()) : QSize();
}

void SvgPicture::render(QPainter& painter) const
{
    if (picture_)
        api_->render(picture_.get(), &painter, nullptr);
}

void SvgPicture::render(QPainter& painter, const QRectF& target) const
{
    if (picture_)
        api_->render(picture_.get(), &painter, &target);
}

}  // namespace platform
