#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;

namespace platform {

struct SvgModuleApi;

// A picture read from an SVG file. Qt SVG draws it, and comes with the
// kalvento_svg module on the first picture read, not at start: the logo a
// start shows is replayed from the build's recording of it. When the
// module cannot be loaded the picture is not valid, as for a file that is no
// SVG.
class SvgPicture {
public:
    SvgPicture() = default;
    explicit SvgPicture(const QByteArray& svg);
    // `path` may be a resource path.
    static SvgPicture fromFile(const QString& path);

    bool isValid() const
    {
        return picture_ != nullptr;
    }
    QSize defaultSize() const;
    // Drawn into `target`; with no target, over the painter's whole viewport.
    void render(QPainter& painter) const;
    void render(QPainter& painter, const QRectF& target) const;

private:
    const SvgModuleApi* api_ = nullptr;  // the module that read the picture
    std::shared_ptr<void> picture_;
};

// The module's table of entries (symbol "kalvento_svg_api"). A parsed
// picture is null when the data is no valid SVG.
struct SvgModuleApi {
    void* (*parse)(const QByteArray& svg);
    void (*release)(void* picture);
    QSize (*defaultSize)(const void* picture);
    // `target` null: the painter's whole viewport.
    void (*render)(const void* picture, QPainter* painter, const QRectF* target);
};
extern "C" {
using SvgModuleEntry = const SvgModuleApi* (*)();
}

}  // namespace platform
