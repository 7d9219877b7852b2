// Run by the build: records how Qt SVG draws each given SVG file into a
// picture of Qt's own (QPicture), which the program replays at any size
// without loading Qt SVG. Each recording is <output folder>/<file name>.picture:
// the file's natural size, then the picture drawn at that size (QDataStream,
// Qt 6.0 format). A picture keeps only the bounds of what it draws, not the
// size it was drawn for.
// With --squares, it also keeps the images the program would draw from each
// recording fitted into squares of those sides (in pixels): a first start
// shows them as they are. Each is <output folder>/<file name>.<side>.pixels.
//   kalvento-svg-pictures <output folder> [--squares <side>,...] <svg file>...
#include "platform/svg/recorded_drawing.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPicture>
#include <QRectF>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s <output folder> <svg file>...\n", argv[0]);
        return 2;
    }
    const QDir out(args.at(1));
    QStringList files = args.mid(2);
    QList<int> squares;
    if (files.size() >= 2 && files.first() == QLatin1String("--squares")) {
        for (const QString& side : files.at(1).split(QLatin1Char(','))) {
            bool ok = false;
            squares << side.toInt(&ok);
            if (!ok || squares.last() <= 0) {
                std::fprintf(stderr, "%s: %s is no side in pixels\n", argv[0], qPrintable(side));
                return 2;
            }
        }
        files = files.mid(2);
    }
    for (const QString& path : files) {
        QSvgRenderer svg(path);
        const QSize natural = svg.defaultSize();
        if (!svg.isValid() || natural.isEmpty()) {
            std::fprintf(stderr, "%s: %s is no SVG that can be drawn\n", argv[0], qPrintable(path));
            return 1;
        }
        QPicture picture;
        {
            QPainter painter(&picture);
            svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(natural)));
        }
        const QString target = out.filePath(QFileInfo(path).fileName() + QStringLiteral(".picture"));
        QFile file(target);
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (written) {
            QDataStream stream(&file);
            stream.setVersion(QDataStream::Qt_6_0);
            stream << natural << QByteArray(picture.data(), qsizetype(picture.size()));
            written = stream.status() == QDataStream::Ok && file.flush();
        }
        if (!written) {
            std::fprintf(stderr, "%s: could not write %s\n", argv[0], qPrintable(target));
            return 1;
        }
        // Replayed from the bytes the program reads, as the program replays them.
        QPicture recorded;
        recorded.setData(picture.data(), picture.size());
        for (const int side : squares) {
            const QSize pixels = QSizeF(natural).scaled(QSizeF(side, side), Qt::KeepAspectRatio).toSize();
            const QString kept = out.filePath(QFileInfo(path).fileName() + QStringLiteral(".%1.pixels").arg(side));
            QFile image(kept);
            const QByteArray bytes = platform::recorded_drawing::keptImageFile(
                platform::recorded_drawing::replayed(recorded, natural, pixels));
            if (!image.open(QIODevice::WriteOnly | QIODevice::Truncate) || image.write(bytes) != bytes.size()
                || !image.flush()) {
                std::fprintf(stderr, "%s: could not write %s\n", argv[0], qPrintable(kept));
                return 1;
            }
        }
    }
    return 0;
}
