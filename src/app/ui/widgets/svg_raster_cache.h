#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Pictures drawn from vector files, kept on disk between starts: drawing the
// brand logo from its outlines was a visible part of every start's work,
// while reading back the pixels of an earlier start costs next to nothing.
// An entry holds one picture per name; it answers only for the same file
// content, pixel size and device pixel ratio, so a changed logo, window or
// screen draws afresh.
namespace SvgRasterCache {

// The folder inside the program's data folder.
QString folder();

// The natural size of the outlines `svg`, as kept with the picture stored for
// `name`: known without reading the outlines, when a picture drawn from this
// very file is kept. Invalid otherwise.
QSize keptNaturalSize(const QString& folder, const QString& name, const QByteArray& svg);

// The picture stored for `name` when it was drawn from `svg` (of `natural`
// size) at `pixels` and `ratio`; a null image when there is none, or a
// different or damaged one.
QImage find(const QString& folder, const QString& name, const QByteArray& svg, QSize natural, QSize pixels,
            qreal ratio);

// Stores `image` (drawn from `svg`, of `natural` size, at its size and
// `ratio`) for `name` on the thread pool, replacing whole whatever was there.
void store(const QString& folder, const QString& name, const QByteArray& svg, QSize natural, const QImage& image,
           qreal ratio);

}  // namespace SvgRasterCache
