// Renders every SVG of an icon folder into png/NAME.png (16 px) and png/NAME@2x.png
// (32 px); the application icon also into png/app_SIZE.png for the desktop's sizes.
// Needs Qt's SVG image plugin when run; the program itself only loads the PNGs.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdio>

namespace {

bool render(const QString& svg, const QString& png, int size) {
    QImageReader reader(svg);
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "render_icons: %s: %s\n", qPrintable(svg),
                     qPrintable(reader.errorString()));
        return false;
    }
    return image.convertToFormat(QImage::Format_ARGB32).save(png, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zentrova_render_icons ICON_FOLDER\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    dir.mkpath("png");
    bool ok = true;
    for (const QString& name : dir.entryList({"*.svg"}, QDir::Files)) {
        const QString stem = name.chopped(4);
        const QString svg = dir.filePath(name);
        if (stem == "app") {
            for (int size : {16, 32, 48, 128})
                ok &= render(svg, dir.filePath(QString("png/app_%1.png").arg(size)), size);
            continue;
        }
        ok &= render(svg, dir.filePath("png/" + stem + ".png"), 16);
        ok &= render(svg, dir.filePath("png/" + stem + "@2x.png"), 32);
    }
    return ok ? 0 : 1;
}
