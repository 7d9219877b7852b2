#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

class QPicture;

// A drawing of outlines recorded as a picture of Qt's own (the build records
// the logos' drawing this way), and the image its replay gives. The build
// also keeps the images for the sizes a first frame usually shows them at:
// the program and the build draw them with this one function, so a kept
// image holds the very pixels the program would have drawn.
namespace platform::recorded_drawing {

// `picture` (the drawing of outlines of `natural` size) replayed over the
// whole of a transparent image of `pixels`, its edges smoothed.
QImage replayed(const QPicture& picture, QSize natural, QSize pixels);

// A kept image as the build writes it: a tag, its width and height, then
// its rows of premultiplied ARGB pixels as they lie in memory.
QByteArray keptImageFile(const QImage& image);

// The image in `file` (as keptImageFile writes it) when it is of `pixels`,
// sharing the file's bytes rather than copying them when they are aligned
// for it; `file` must then outlive the image, as a resource's data does. A
// null image otherwise.
QImage keptImage(const uchar* file, qint64 bytes, QSize pixels);

}  // namespace platform::recorded_drawing
