// Draws the program's icon at the sizes the icon theme keeps: render_icon SVG OUTPUT-FOLDER SIZE...
// writes OUTPUT-FOLDER/<size>x<size>/apps/com.lornquist.kestrova.png for each size.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Parses the SVG once and draws it afresh for each size in argument order, stopping at the first
// failure, so images written before it stay on disk; exits with 2 for bad arguments and 1 for a
// failed read or write.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: render_icon SVG OUTPUT-FOLDER SIZE...\n");
        return 2;
    }
    // Must precede the application object, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        // Text that is not a number gives 0, so the range check rejects it too.
        const int size = QByteArray(argv[i]).toInt();
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "render_icon: not a size: %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        // Size 48 fills both %2 places, giving 48x48/apps.
        const QString sub = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        QDir().mkpath(sub);
        if (!image.save(sub + QStringLiteral("/com.lornquist.kestrova.png"))) {
            std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(sub));
            return 1;
        }
    }
    return 0;
}
