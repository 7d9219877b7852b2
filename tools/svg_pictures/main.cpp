// Run by the build: records how Qt SVG draws each given SVG file into a
// picture of Qt's own (QPicture), which the program replays at any size
// without loading Qt SVG. Each recording is <output folder>/<file name>.picture:
// the file's natural size, then the picture drawn at that size (QDataStream,
// Qt 6.0 format). A picture keeps only the bounds of what it draws, not the
// size it was drawn for.
//   kalvento-svg-pictures <output folder> <svg file>...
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
    for (const QString& path : args.mid(2)) {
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
    }
    return 0;
}
