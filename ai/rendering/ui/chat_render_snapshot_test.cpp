// Renders sample replies offscreen, light and dark, at scale 1 and 1.2, into the build folder
// ("renders/"), for a person to look at; checks only that something was drawn.

#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "palette/kit/kit_environment.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

namespace kv {
namespace {

QImage renderReply(const QString& markdown, bool streaming, kit::Appearance appearance, double scale)
{
    kit::KitEnvironment kit;
    ChatMarkdownText view(nullptr, kit);
    view.setAppearance(appearance);
    view.setMetrics(kit::InterfaceMetrics{scale});
    view.setMarkdown(markdown, streaming);
    // The setters only schedule a render on a timer, and no event loop runs here. The text has to
    // be in the view before its height can be asked for.
    view.flush();
    view.resize(640, view.heightForWidth(640));
    view.flush();
    // The scale enlarges the interface's text, not the pixel density: the image is 640 pixels wide
    // at both scales.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // The view paints no background of its own and `DrawChildren` alone leaves the window's out,
    // so the colour is laid down first.
    image.fill(kit::DesignTokens::windowBackground().resolve(appearance));
    QPainter painter(&image);
    view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool hasInk(const QImage& image)
{
    // Takes the corner pixel for background, which holds as long as nothing is drawn there.
    const QRgb background = image.pixel(0, 0);
    // Every second row and column is enough to find text, at a quarter of the reads.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != background)
                return true;
        }
    }
    return false;
}

QString readSample(const char* name)
{
    QFile file(QStringLiteral(KESTROVA_RENDER_TESTDATA "/") + QString::fromLatin1(name));
    // `ASSERT_TRUE` cannot be used in a function that returns a value. A file that does not open
    // gives an empty text, after the failure is recorded.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

TEST(ChatRenderSnapshots, WritesSamplesToTheBuildFolder)
{
    const QDir out(QStringLiteral(KESTROVA_RENDER_OUTPUT));
    ASSERT_TRUE(out.mkpath(QStringLiteral(".")));
    const struct {
        const char* name;
        QString markdown;
        bool streaming;
    } samples[] = {
        {"reply", readSample("sample_reply.md"), false},
        {"grammars", readSample("grammar_samples.md"), false},
        {"pending", u"Working it out:\n\n$$\n\\int_0^\\infty e^{-x}"_qs, true},
    };
    for (const auto& sample : samples) {
        for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
            for (const double scale : {1.0, 1.2}) {
                // Three samples, two appearances and two scales make twelve images, with names
                // such as "reply-dark-1.2x.png". A failed check does not stop the remaining ones
                // from being written.
                const QImage image = renderReply(sample.markdown, sample.streaming, appearance, scale);
                EXPECT_TRUE(hasInk(image)) << sample.name;
                const QString file = QStringLiteral("%1-%2-%3.png")
                                         .arg(QString::fromLatin1(sample.name),
                                              appearance == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              scale == 1.0 ? QStringLiteral("1x") : QStringLiteral("1.2x"));
                EXPECT_TRUE(image.save(out.filePath(file))) << file.toStdString();
            }
        }
    }
}

} // namespace
} // namespace kv
