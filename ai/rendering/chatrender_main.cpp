// Renders a chat reply by hand: kestrova-chatrender reply.md --png out.png [--dark] [--scale 1.2]
// [--width 640] [--streaming]. Runs on the offscreen platform unless another one is asked for.

#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "palette/kit/kit_environment.h"

#include <QApplication>
#include <QFile>
#include <QPainter>

#include <cstdio>
#include <cstring>

namespace {

// Gives the exit code for a bad command line, 2, which main keeps apart from the 1 it returns when
// a file cannot be read or written.
int usage()
{
    std::fputs("usage: kestrova-chatrender REPLY.md --png OUT.png [--dark] [--scale S] [--width W] [--streaming]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set before that. An empty value counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString input;
    QString output;
    bool dark = false;
    bool streaming = false;
    double scale = 1.0;
    int width = 640;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        bool ok = true;
        // An option that takes a value matches only when an argument follows it. A closing --png
        // therefore falls through to the last branch, as does a second input path, and both end in
        // the usage text.
        if (arg == u"--png" && i + 1 < args.size()) {
            output = args[++i];
        } else if (arg == u"--dark") {
            dark = true;
        } else if (arg == u"--streaming") {
            streaming = true;
        } else if (arg == u"--scale" && i + 1 < args.size()) {
            scale = args[++i].toDouble(&ok);
            // A parsed NaN fails both comparisons, so it is refused like a number out of range.
            ok = ok && scale >= 0.5 && scale <= 4;
        } else if (arg == u"--width" && i + 1 < args.size()) {
            width = args[++i].toInt(&ok);
            ok = ok && width >= 50 && width <= 8000;
        } else if (!arg.startsWith(u"--") && input.isEmpty()) {
            input = arg;
        } else {
            ok = false;
        }
        if (!ok)
            return usage();
    }
    if (input.isEmpty() || output.isEmpty())
        return usage();
    QFile file(input);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kestrova-chatrender: cannot read %s\n", qPrintable(input));
        return 1;
    }
    const QString text = QString::fromUtf8(file.readAll());

    const kv::kit::Appearance appearance = dark ? kv::kit::Appearance::dark : kv::kit::Appearance::light;
    kv::kit::KitEnvironment kit;
    kv::ChatMarkdownText view(nullptr, kit);
    view.setAppearance(appearance);
    view.setMetrics(kv::kit::InterfaceMetrics{scale});
    view.setMarkdown(text, streaming);
    view.flush();
    const int margin = 16;
    view.resize(width, view.heightForWidth(width));
    view.flush();
    // The margin goes on both sides: the default width of 640 gives an image 672 pixels wide.
    QImage image(QSize(width + 2 * margin, view.height() + 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(kv::kit::DesignTokens::windowBackground().resolve(appearance));
    {
        // The painter must end before the image is saved, which the inner scope ensures.
        // DrawChildren alone leaves out the widget's own background, so the fill stays visible.
        QPainter painter(&image);
        view.render(&painter, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
    }
    if (!image.save(output, "PNG")) {
        std::fprintf(stderr, "kestrova-chatrender: cannot write %s\n", qPrintable(output));
        return 1;
    }
    return 0;
}
