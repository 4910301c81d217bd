/*
 * Checks how an extension's image values become sources, tints, colours and size hints, how the
 * image store fetches, decodes and caches pictures, and how both end up as painted pixels. The
 * resolving tests are plain calls on JSON values, mostly laid out as tables. The store tests serve
 * bodies from a loopback server or a temporary folder and poll by repeating the same lookup: the
 * first call starts the load, and later ones report its state. Server and store share the test's
 * thread, so a result can arrive only while a wait runs the event loop. The last tests look at
 * single pixels of drawn images.
 */
#include "core/zlib.h"
#include "extensions/views/extension_image.h"
#include "extensions/views/extension_image_store.h"
#include "extensions/views/ui/extension_command_view.h"
#include "launcher/apps/icon_cache.h"
#include "palette/kit/symbols.h"

#include "testing/event_loop.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kv::extensions;
using namespace std::chrono_literals;

namespace {

// QJsonDocument takes an array or an object at its top level, so a bare value is wrapped first: 12
// is parsed as [12] and element 0 is taken. Text that does not parse gives an empty array, whose
// element 0 is an undefined value.
RenderValue json(const char* text)
{
    return RenderValue::fromJson(QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0));
}

using Source = ExtensionImage::Source;

TEST(ExtensionImageTest, SourcesOfEveryShape)
{
    // Nothing here creates this folder, yet file sources under it are expected below: turning a
    // value into a source works on the text and does not ask whether the file exists.
    const QString assets = QStringLiteral("/ext/assets");
    struct Case {
        const char* value;
        bool dark;
        std::optional<Source> expected;
    };
    // Names lose their size suffix, and a number its leading zero: "number-07-16" gives the glyph
    // "7". An unknown name that ends in -16 still gives the neutral symbol, while "a long name"
    // gives nothing. "../../etc/passwd.png" would leave the assets folder for /etc/passwd.png and
    // is refused. The family emoji counts as one glyph although it takes more code units than
    // "ABCDE", which is refused. A missing "dark" falls back to "light", but an empty one gives
    // nothing.
    const Case cases[] = {
        {R"("number-07-16")", false, Source{ExtensionImage::Glyph{QStringLiteral("7")}}},
        {R"("number-10-16")", false, Source{ExtensionImage::Glyph{QStringLiteral("10")}}},
        {R"("star-16")", false, Source{ExtensionImage::Symbol{QStringLiteral("star")}}},
        {R"("star-filled-16")", false, Source{ExtensionImage::Symbol{QStringLiteral("star.fill")}}},
        {R"("arrow-clockwise-16")", false, Source{ExtensionImage::Symbol{QStringLiteral("arrow.clockwise")}}},
        {R"("no-such-icon-16")", false, Source{ExtensionImage::Symbol{QStringLiteral("outline/point")}}},
        {R"("https://example.com/a.png")", false, Source{ExtensionImage::Remote{QStringLiteral("https://example.com/a.png")}}},
        {R"("data:image/png;base64,AAAA")", false, Source{ExtensionImage::Inline{QStringLiteral("data:image/png;base64,AAAA")}}},
        {R"("/tmp/icon.png")", false, Source{ExtensionImage::File{QStringLiteral("/tmp/icon.png")}}},
        {R"("~/icon.png")", false, Source{ExtensionImage::File{QDir::homePath() + QStringLiteral("/icon.png")}}},
        {R"("~")", false, Source{ExtensionImage::File{QDir::homePath()}}},
        {R"("logo.png")", false, Source{ExtensionImage::File{assets + QStringLiteral("/logo.png")}}},
        {R"("../../etc/passwd.png")", false, std::nullopt},
        {R"("🍎")", false, Source{ExtensionImage::Glyph{QStringLiteral("🍎")}}},
        {R"("👨‍👩‍👧‍👦")", false, Source{ExtensionImage::Glyph{QStringLiteral("👨‍👩‍👧‍👦")}}},
        {R"("ABCDE")", false, std::nullopt},
        {R"("three-dots-16")", false, Source{ExtensionImage::Symbol{QStringLiteral("ellipsis")}}},
        {R"("xmark-circle-filled-16")", false, Source{ExtensionImage::Symbol{QStringLiteral("xmark.circle.fill")}}},
        {R"("a long name")", false, std::nullopt},
        {R"("")", false, std::nullopt},
        {R"({"fileIcon": "~/doc.txt"})", false, Source{ExtensionImage::FileIcon{QDir::homePath() + QStringLiteral("/doc.txt")}}},
        {R"({"light": "l.png", "dark": "d.png"})", false, Source{ExtensionImage::File{assets + QStringLiteral("/l.png")}}},
        {R"({"light": "l.png", "dark": "d.png"})", true, Source{ExtensionImage::File{assets + QStringLiteral("/d.png")}}},
        {R"({"light": "l.png"})", true, Source{ExtensionImage::File{assets + QStringLiteral("/l.png")}}},
        {R"({"light": "l.png", "dark": ""})", true, std::nullopt},
        {R"(12)", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const RenderValue value = json(c.value);
        // The row's text is printed with a mismatch, and EXPECT lets the remaining rows run after
        // one fails.
        EXPECT_EQ(ExtensionImage::sourceFromValue(value, assets, c.dark), c.expected) << c.value;
    }
}

// Every icon name of the API draws a symbol of its own: none falls back to the neutral dot or
// to the dashed circle that read as an image still loading.
TEST(ExtensionImageTest, EveryAPIIconNameDrawsASymbol)
{
    QFile file(QStringLiteral(KESTROVA_API_ENUMS));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The generated file writes the names with "~" for "-" (the runtime puts them back).
    const QLatin1String declaration("iconValuesWithTildes: Record<string, string> = ");
    // The object runs from the end of the declaration to the first semicolon that ends a line, and
    // it must be strict JSON for QJsonDocument to read it. Text that does not parse yields an
    // empty object.
    const qsizetype start = text.indexOf(declaration) + declaration.size();
    const qsizetype end = text.indexOf(QLatin1String(";\n"), start);
    const QJsonObject icons = QJsonDocument::fromJson(text.mid(start, end - start).toUtf8()).object();
    // Without this floor an empty object would pass the test, since the loop below would find
    // nothing missing.
    ASSERT_GT(icons.size(), 400);
    static const QRegularExpression number(QStringLiteral(R"(^number-\d\d-16$)"));
    QStringList missing;
    for (auto it = icons.begin(); it != icons.end(); ++it) {
        const QString value = it.value().toString().replace(u'~', u'-');
        if (number.match(value).hasMatch())
            continue; // drawn as their digits
        const QString symbol = ExtensionImage::apiIconSymbol(value);
        if (!kv::kit::symbolExists(symbol) || symbol == QLatin1String("circle.dashed") || symbol == QLatin1String("outline/point"))
            missing << it.key() + u'=' + symbol;
    }
    // The names are gathered first so that one run reports the whole list, as pairs of key and
    // symbol.
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u' ').toStdString();
    // The neutral dot must itself be drawable, or an unknown name would leave an empty place.
    EXPECT_TRUE(kv::kit::symbolExists(ExtensionImage::apiIconSymbol(QStringLiteral("no-such-icon-16"))));
}

TEST(ExtensionImageTest, ResolveTakesTintAndMaskFromTheOuterObject)
{
    const QString assets = QStringLiteral("/a");
    // Two levels are read here: the light and dark pair sits inside "source", while tint and mask
    // sit beside it. With dark set, both the file and the named tint must be the dark variants.
    const RenderValue value = json(R"({"source": {"light": "l.png", "dark": "d.png"}, "tintColor": "raycast-red", "mask": "circle"})");
    const auto resolved = ExtensionImage::resolve(&value, assets, true);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->source, Source{ExtensionImage::File{QStringLiteral("/a/d.png")}});
    EXPECT_EQ(resolved->tint, ExtensionImage::namedColor(QStringLiteral("raycast-red"), true));
    EXPECT_TRUE(resolved->isCircular);
    // An object whose "value" is an image object resolves that inner object alone.
    const RenderValue nested = json(R"({"value": {"source": "x.png"}, "tintColor": "#ff0000", "mask": "circle"})");
    const auto inner = ExtensionImage::resolve(&nested, assets, false);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->source, Source{ExtensionImage::File{QStringLiteral("/a/x.png")}});
    // The red tint and the circle stand beside "value", not inside it, so neither may reach the
    // result.
    EXPECT_FALSE(inner->tint);
    EXPECT_FALSE(inner->isCircular);
    // A null pointer stands for a property that was not given, and resolves to nothing.
    EXPECT_FALSE(ExtensionImage::resolve(nullptr, assets, false));
}

// A fallback stands in for a file that is missing, tinted and masked as the image; a file that is
// there is drawn itself.
TEST(ExtensionImageTest, AFallbackStandsInForAMissingFile)
{
    QTemporaryDir dir;
    // Opening for writing creates the file, and it stays empty. That is enough for the second half
    // of the test: the choice between image and fallback rests on the file being there, not on its
    // being a readable picture.
    QFile present(dir.filePath(QStringLiteral("here.png")));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.close();
    const RenderValue missing = json(R"({"source": "gone.png", "fallback": "star-16", "tintColor": "#00ff00", "mask": "circle"})");
    const auto standIn = ExtensionImage::resolve(&missing, dir.path(), false);
    ASSERT_TRUE(standIn);
    // The fallback is read with the same vocabulary as a source, so "star-16" becomes the symbol
    // "star", while tint and mask still come from the object around it.
    EXPECT_EQ(standIn->source, Source{ExtensionImage::Symbol{QStringLiteral("star")}});
    EXPECT_EQ(standIn->tint, QColor(0, 255, 0));
    EXPECT_TRUE(standIn->isCircular);
    const RenderValue there = json(R"({"source": "here.png", "fallback": "star-16"})");
    const auto drawn = ExtensionImage::resolve(&there, dir.path(), false);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->source, Source{ExtensionImage::File{dir.filePath(QStringLiteral("here.png"))}});
}

TEST(ExtensionImageTest, ColoursAndTheirCssText)
{
    struct Case {
        const char* value;
        bool dark;
        std::optional<QString> css;
    };
    // In the four-digit form each digit is doubled and the last pair is the alpha: "#0f08" is 00
    // ff 00 88, and 0x88 is 136, so 136/255 is written as 0.533. An alpha of 0.5 has to come back
    // as 0.5; rounded to eight bits it would read 128/255, or 0.502.
    const Case cases[] = {
        {R"("#ff0000")", false, QStringLiteral("rgba(255,0,0,1.0)")},
        {R"("#0f08")", false, QStringLiteral("rgba(0,255,0,0.533)")},
        {R"json("rgb(10, 20, 30)")json", false, QStringLiteral("rgba(10,20,30,1.0)")},
        {R"json("rgba(10,20,30,0.5)")json", false, QStringLiteral("rgba(10,20,30,0.5)")},
        {R"("raycast-magenta")", false, QStringLiteral("rgba(217,61,158,1.0)")},
        {R"({"light": "#000000", "dark": "#ffffff"})", true, QStringLiteral("rgba(255,255,255,1.0)")},
        {R"({"light": "#000000"})", true, QStringLiteral("rgba(0,0,0,1.0)")},
        {R"("not a colour")", false, std::nullopt},
        {R"(true)", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const RenderValue value = json(c.value);
        const auto color = ExtensionImage::color(&value, c.dark);
        // A value that is no colour is compared as an empty optional, so cssColor is not reached
        // without a colour.
        EXPECT_EQ(color ? ExtensionImage::cssColor(*color) : std::nullopt, c.css) << c.value;
    }
    // The count is pinned, so adding or removing a named colour has to be matched here.
    EXPECT_EQ(ExtensionImage::namedColorTable(false).size(), 9u);
    EXPECT_EQ(ExtensionImage::namedColorTable(false).at(QStringLiteral("raycast-primary-text")), QStringLiteral("rgba(0,0,0,1.0)"));
}

TEST(ExtensionImageTest, SizeHintsOfAddresses)
{
    using H = ExtensionImage::SizeHints;
    EXPECT_EQ(ExtensionImage::sizeHints(QStringLiteral("https://x/a.png?raycast-width=120&raycast-height=80")), (H{120, 80}));
    EXPECT_EQ(ExtensionImage::sizeHints(QStringLiteral("https://x/a.png?raycast-width=64")), (H{64, std::nullopt}));
    // Negative and infinite sizes are dropped one by one, and when no hint is left the result is
    // empty rather than a pair of empty fields.
    EXPECT_EQ(ExtensionImage::sizeHints(QStringLiteral("https://x/a.png?raycast-width=-3&raycast-height=inf")), std::nullopt);
    EXPECT_EQ(ExtensionImage::sizeHints(QStringLiteral("https://x/a.png")), std::nullopt);
    // A later value replaces an earlier one only if it is usable: 0 and "x" leave the 40 in place,
    // and the empty part between the two ampersands is skipped. In the next check 50 is usable and
    // wins.
    EXPECT_EQ(ExtensionImage::sizeHints(QStringLiteral("https://x/a.png?raycast-width=40&raycast-width=0&&raycast-width=x")), (H{40, std::nullopt}));
    EXPECT_EQ(ExtensionImage::sizeHints(QStringLiteral("https://x/a.png?raycast-width=40&raycast-width=50")), (H{50, std::nullopt}));
    // In a data address only the text from the comma on is read.
    EXPECT_EQ(ExtensionImage::sizeHints(QStringLiteral("data:image/svg+xml?raycast-width=9,abc?raycast-height=5")), (H{std::nullopt, 5}));
}

QByteArray encodedPng(const QImage& image)
{
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which is declared first and so outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // One opaque colour up to the edges serves two tests: the picture has no margin for the icon
    // test, and even 5000 by 5000 pixels compress to a small file for the pixel bound.
    image.fill(Qt::red);
    return encodedPng(image);
}

// Answers every request with `body`, counting requests.
class OneBodyServer {
public:
    explicit OneBodyServer(QByteArray body) : m_body(std::move(body))
    {
        // With no port given the system picks a free one, so several servers can run side by side;
        // url() reads the port back.
        m_server.listen(QHostAddress::LocalHost);
        // The handler captures `this`, so the object must stay where it is. The QTcpServer member
        // sees to that, as it can be neither copied nor moved.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The request is dropped unparsed, so path and query do not matter: "?n=0" and
                    // "?n=1" get the same body while being different addresses to the store.
                    socket->readAll();
                    ++requests;
                    // The declared type is image/png whatever the body is. The GIF test below
                    // depends on the store going by the bytes and not by this header.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    // Disconnecting waits until the pending bytes are written, so the body is not
                    // cut short.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/image.png").arg(m_server.serverPort()); }
    int requests = 0;

private:
    QByteArray m_body;
    QTcpServer m_server;
};

TEST(ExtensionImageStoreTest, CachesWithinItsCostAndRetriesFailures)
{
    ExtensionImageStore::Limits limits;
    // A 64-pixel square at 4 bytes a pixel costs 16384 bytes, so the bound is 32768.
    limits.cacheBytes = 64 * 64 * 4 * 2; // two 64-pixel images
    ExtensionImageStore store(limits);
    OneBodyServer server(pngBytes(64, 64));
    EXPECT_EQ(store.remote(server.url()).status, ExtensionImageStore::Status::loading);
    // The condition repeats the lookup many times while the picture is on its way. The request
    // count checked below shows that a lookup during a load joins it and does not start another.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return store.remote(server.url()).status == ExtensionImageStore::Status::ready; }, 10s));
    EXPECT_EQ(store.remote(server.url()).image.size(), QSize(64, 64));
    EXPECT_EQ(server.requests, 1);
    // Three distinct addresses of the same size: the cache never holds more than its bound.
    for (int i = 0; i < 3; ++i) {
        // The query makes a new cache key for the same picture. With the first one, four pictures
        // of 16384 bytes pass through a cache that holds two, so older ones have to go.
        const QString url = server.url() + QStringLiteral("?n=%1").arg(i);
        store.remote(url);
        ASSERT_TRUE(kv::testing::waitUntil([&] { return store.remote(url).status == ExtensionImageStore::Status::ready; }, 10s));
    }
    EXPECT_LE(store.cachedBytes(), limits.cacheBytes);

    // A body that is not an image fails, and is asked for again next time.
    OneBodyServer broken(QByteArray("not an image"));
    store.remote(broken.url());
    ASSERT_TRUE(kv::testing::waitUntil([&] { return broken.requests == 1; }, 10s));
    // The failure has to be reported to a caller once before a lookup starts over; otherwise this
    // poll would see nothing but loading.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return store.remote(broken.url()).status == ExtensionImageStore::Status::failed; }, 10s));
    store.remote(broken.url());
    // This wait reads the counter alone. A lookup inside it could start further fetches after
    // another failure and carry the count past 2.
    EXPECT_TRUE(kv::testing::waitUntil([&] { return broken.requests == 2; }, 10s));
}

TEST(ExtensionImageStoreTest, BodiesAndPixelsBeyondTheBoundsFail)
{
    ExtensionImageStore::Limits limits;
    limits.bodyBytes = 1024;
    ExtensionImageStore store(limits);
    OneBodyServer large(QByteArray(4096, 'x'));
    store.remote(large.url());
    EXPECT_TRUE(kv::testing::waitUntil([&] { return store.remote(large.url()).status == ExtensionImageStore::Status::failed; }, 10s));
    // An icon path that names a pipe fails at once: its read never waits for a writer (one that
    // did would hold a pool thread, and the quit, for good).
    QTemporaryDir folder;
    const QString pipe = folder.filePath(QStringLiteral("icon.png"));
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. mkfifo takes the name as bytes, hence encodeName.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    store.file(pipe);
    EXPECT_TRUE(kv::testing::waitUntil([&] { return store.file(pipe).status == ExtensionImageStore::Status::failed; }, 60s));
    // A small file that decodes to more pixels than allowed.
    EXPECT_FALSE(ExtensionImageStore::decode(pngBytes(5000, 5000), 16));
    // 5000 by 5000 pixels take 100,000,000 bytes against a bound of 16 megabytes, while 50 by 50
    // take 10,000. The small one passing shows that size, not the format, decides.
    EXPECT_TRUE(ExtensionImageStore::decode(pngBytes(50, 50), 16));
    // A small SVGZ whose text inflates past the bound: it is never parsed (nor asked whether it
    // plays, which parses it too).
    const QByteArray inflating = *kv::Zlib::gzip(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><!--") +
                                             QByteArray(17 * 1024 * 1024, 'a') + QByteArray("--></svg>"));
    // The drawing is 16 by 16 and would pass the pixel bound. It is the 17 MiB of comment text,
    // over the 16 allowed, that has to stop it.
    EXPECT_FALSE(ExtensionImageStore::decode(inflating, 16));
    // The same element without the filler decodes, so compressed SVG as such is accepted.
    EXPECT_TRUE(ExtensionImageStore::decode(*kv::Zlib::gzip("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'/>"), 16));
}

// A picture of `side` pixels whose opaque content is a centred square of `content` pixels.
QByteArray paddedPng(int side, int content)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // A side of 100 with content of 40 gives a margin of 30, so the opaque rows and columns are 30
    // to 69. The difference should be even, or the square sits half a pixel off centre.
    const int margin = (side - content) / 2;
    for (int y = margin; y < margin + content; ++y)
        for (int x = margin; x < margin + content; ++x)
            image.setPixel(x, y, qRgba(0, 0, 255, 255));
    return encodedPng(image);
}

TEST(ExtensionImageStoreTest, RemoteIconsAreBroughtToOneVisibleSize)
{
    // A picture with wide margins, one without, one wider than tall and one wholly transparent:
    // as icons, the first three show their content over the same 76 % of the square.
    QImage wide(80, 40, QImage::Format_ARGB32);
    wide.fill(Qt::green);
    const QByteArray wideBytes = encodedPng(wide);
    QImage clear(40, 40, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QByteArray clearBytes = encodedPng(clear);

    ExtensionImageStore store;
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<double> extent;
    };
    // Unscaled, the first picture's content would span 0.4 of its side. As an icon it has to span
    // 0.76 of 96, about 73 pixels. The transparent picture has no content to measure, so its
    // extent is empty, but it must still load.
    const Case cases[] = {{"margins", paddedPng(100, 40), 0.76},
                          {"full bleed", pngBytes(64, 64), 0.76},
                          {"wide", wideBytes, 0.76},
                          {"transparent", clearBytes, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneBodyServer server(c.body);
        store.remote(server.url(), true);
        ASSERT_TRUE(kv::testing::waitUntil(
            [&] { return store.remote(server.url(), true).status == ExtensionImageStore::Status::ready; }, 10s));
        const QImage icon = store.remote(server.url(), true).image;
        EXPECT_EQ(icon.size(), QSize(96, 96));
        const auto extent = kv::IconCache::visibleExtent(icon);
        // Both must agree on having a value before either is read, and the transparent case ends
        // its measuring here.
        ASSERT_EQ(extent.has_value(), c.extent.has_value());
        if (extent) {
            // The tolerance of 0.03 is just under three pixels of the 96.
            EXPECT_NEAR(*extent, *c.extent, 0.03);
        }
        // The full picture of the same address is another entry, as the server sent it.
        store.remote(server.url());
        ASSERT_TRUE(kv::testing::waitUntil(
            [&] { return store.remote(server.url()).status == ExtensionImageStore::Status::ready; }, 10s));
        // None of the served pictures measures 96 by 96, so a different size proves that the icon
        // was not handed out for the full picture.
        EXPECT_NE(store.remote(server.url()).image.size(), QSize(96, 96));
        // One fetch for the icon and one for the full picture; the repeated lookups in between
        // were answered by the store.
        EXPECT_EQ(server.requests, 2);
    }
}

TEST(ExtensionImageStoreTest, SvgDataWithNamedColoursDecodes)
{
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="raycast-red"/></svg>)";
    // The colour table holds CSS text such as "rgba(0,0,0,1.0)", but the drawing receives the
    // colour in hexadecimal form.
    EXPECT_TRUE(ExtensionImageStore::repairedSvg(svg, ExtensionImage::namedColorTable(false)).contains("fill=\"#ff3b30\""));
    // The name is the whole run of letters and hyphens: one the table lacks, even one that starts
    // like a known name, stays as written.
    const auto light = ExtensionImage::namedColorTable(false);
    EXPECT_EQ(ExtensionImageStore::repairedSvg(R"(<a fill="raycast-red-ish" stroke="raycast-nope"/>)", light),
              QByteArray(R"(<a fill="raycast-red-ish" stroke="raycast-nope"/>)"));
    // Inside a style attribute a name ends at the semicolon or the quote, and two names in one
    // attribute are both replaced.
    EXPECT_EQ(ExtensionImageStore::repairedSvg(R"(<a style="fill:raycast-red;stroke:raycast-blue"/>)", light),
              QByteArray(R"(<a style="fill:#ff3b30;stroke:#007aff"/>)"));
    ExtensionImageStore store;
    const auto found = store.inlineImage(QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64()),
                                         ExtensionImage::namedColorTable(false));
    // No wait is needed: a data address must be ready on the first call.
    ASSERT_EQ(found.status, ExtensionImageStore::Status::ready);
    EXPECT_EQ(found.image.pixelColor(5, 5).red(), 255);
    // 59 is 0x3b, the green part of #ff3b30. It tells the named red from a plain red, whose green
    // would be 0.
    EXPECT_EQ(found.image.pixelColor(5, 5).green(), 59);
}

TEST(ExtensionImageStoreTest, DataAddressesAndTheirRepairs)
{
    const std::map<QString, QString> none;
    // The word "transparent" is repaired without any colour table, with either kind of quote, with
    // spaces around the equals sign and within a style. It must be the whole word, and attribute
    // names are matched by case, as in XML, so "transparently" and "FILL" stay as written.
    const std::pair<QByteArray, QByteArray> repairs[] = {
        {R"(<rect fill="transparent"/>)", R"(<rect fill="none"/>)"},
        {R"(<rect fill = 'transparent'/>)", R"(<rect fill = 'none'/>)"},
        {R"(<rect style="stroke:transparent"/>)", R"(<rect style="stroke:none"/>)"},
        {R"(<rect fill="transparently"/>)", R"(<rect fill="transparently"/>)"},
        {R"(<rect FILL="transparent"/>)", R"(<rect FILL="transparent"/>)"},
    };
    for (const auto& [in, out] : repairs)
        EXPECT_EQ(ExtensionImageStore::repairedSvg(in, none), out) << in.constData();

    ExtensionImageStore store;
    // Base64 wrapped over lines still decodes.
    const QByteArray png = pngBytes(4, 4);
    QByteArray wrapped = png.toBase64();
    // Breaks go in from the back: an insertion moves only the text behind it, so the smaller
    // offsets still to come remain multiples of 8.
    for (qsizetype at = wrapped.size() - 8; at > 0; at -= 8)
        wrapped.insert(at, "\n ");
    const auto wrappedFound = store.inlineImage(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(wrapped), none);
    ASSERT_EQ(wrappedFound.status, ExtensionImageStore::Status::ready);
    EXPECT_EQ(wrappedFound.image.size(), QSize(4, 4));
    // Size hints after a plain SVG are not part of the drawing.
    const QString svg = QString::fromLatin1(QUrl::toPercentEncoding(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="transparent"/><rect width="5" height="5" fill="blue"/></svg>)"));
    // The drawing is percent-encoded, so the question mark before the hint is the first literal
    // one in the address.
    const auto hinted = store.inlineImage(QStringLiteral("data:image/svg+xml,") + svg + QStringLiteral("?raycast-width=20"), none);
    ASSERT_EQ(hinted.status, ExtensionImageStore::Status::ready);
    // The point (8, 8) lies outside the 5-pixel blue square and is covered by the transparent
    // rectangle alone, so it has to stay empty; (2, 2) lies inside the blue.
    EXPECT_EQ(hinted.image.pixelColor(8, 8).alpha(), 0);
    EXPECT_EQ(hinted.image.pixelColor(2, 2).blue(), 255);
}

TEST(ExtensionImageStoreTest, AnimatedImagesPlay)
{
    // Two frames of one pixel, a tenth of a second each, looping.
    const QByteArray frame = QByteArray::fromHex("21f90404 0a000000 2c00000000010001000002024401 00").replace(' ', "");
    const QByteArray loop = QByteArray::fromHex("21ff0b4e45545343415045322e300301000000");
    // The same frame is appended twice because a picture counts as animated from its second frame
    // on.
    const QByteArray gif = "GIF89a" + QByteArray::fromHex("010001008000 00ff0000 0000ff") + loop + frame + frame + ";";
    EXPECT_TRUE(ExtensionImageStore::isAnimated(gif));
    EXPECT_FALSE(ExtensionImageStore::isAnimated(pngBytes(4, 4)));
    OneBodyServer server(gif);
    ExtensionImageStore store;
    int changes = 0;
    QObject::connect(&store, &ExtensionImageStore::changed, [&] { ++changes; });
    store.remote(server.url());
    ASSERT_TRUE(kv::testing::waitUntil([&] { return store.remote(server.url()).status == ExtensionImageStore::Status::ready; }, 10s));
    EXPECT_EQ(store.playingCount(), 1u);
    // The frames keep coming until the views go.
    EXPECT_TRUE(kv::testing::waitUntil([&] { return changes > 3; }, 10s));
    store.stopAnimations();
    // The count is taken before the event loop runs again. The 300 ms that follow would have held
    // about three frames of a tenth of a second.
    const int stopped = changes;
    kv::testing::spinFor(300ms);
    EXPECT_EQ(changes, stopped);
    // Stopping ends the playing but keeps the picture, which stays ready.
    EXPECT_EQ(store.remote(server.url()).status, ExtensionImageStore::Status::ready);
}

} // namespace

namespace {

// The menu bar's icons: the extension's image vocabulary at twice the size, fitted, masked and
// tinted; nothing for what does not resolve or load.
TEST(ExtensionImageStoreTest, AMissingAssetDrawsThePuzzlePieceAndALoadingPictureAFlatPlaceholder)
{
    ExtensionImageStore store;
    QTemporaryDir assets;
    const QString gone = assets.filePath(QStringLiteral("gone.png"));
    const auto paint = [&](const ExtensionImage::Resolved& resolved) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the checks below count opacity, so it is
        // cleared first.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintExtensionImage(painter, QRectF(0, 0, 48, 48), resolved, &store, QColor(Qt::black));
        return image;
    };
    // The threshold of 200 out of 255 leaves faint fills and soft edges out of the count.
    const auto opaquePixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qAlpha(image.pixel(x, y)) > 200;
        return count;
    };
    store.file(gone);
    // The painting below has to wait for this state: until the store knows the file is missing, it
    // would draw the loading placeholder.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return store.file(gone).status == ExtensionImageStore::Status::missing; }, 10s));
    const QImage puzzle = paint({ExtensionImage::File{gone}, std::nullopt, false});
    EXPECT_GT(opaquePixels(puzzle), 40) << "no puzzle piece for the missing asset";
    EXPECT_EQ(store.file(gone).status, ExtensionImageStore::Status::missing) << "a missing asset is not asked for again";

    // A picture still on its way: only the faint fill, no glyph over it.
    const QImage waiting = paint({ExtensionImage::Remote{QStringLiteral("http://127.0.0.1:9/never.png")}, std::nullopt, false});
    // The event loop has not run since the address was first asked for by the painting, so the
    // picture is still loading whatever the address would answer.
    EXPECT_EQ(opaquePixels(waiting), 0);
    // The centre, where a glyph would sit, is compared with a point near the top edge; an alpha
    // between 1 and 19 then shows that the fill is there but faint.
    EXPECT_EQ(waiting.pixel(24, 24), waiting.pixel(24, 4)) << "the placeholder is an even fill";
    EXPECT_GT(qAlpha(waiting.pixel(24, 24)), 0);
    EXPECT_LT(qAlpha(waiting.pixel(24, 24)), 20);
}

TEST(ExtensionMenuBarIconTest, IconsOfTheImageVocabulary)
{
    ExtensionImageStore store;
    auto opaque = [](const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) > 200; };
    // Finds the first fully opaque pixel in row order, since a partly covered edge pixel need not
    // show the pure ink. The result is empty when there is none, so callers assert it before
    // reading the colour.
    auto inked = [](const QImage& image) {
        std::optional<QColor> colour;
        for (int y = 0; y < image.height() && !colour; ++y)
            for (int x = 0; x < image.width() && !colour; ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    colour = QColor(image.pixel(x, y));
        return colour;
    };

    // An API icon name is a symbol in the menu bar's text colour.
    for (const bool dark : {false, true}) {
        // Asked for at 18 points, the icon is 36 pixels wide with a ratio of 2. A symbol needs no
        // assets folder, so an empty path will do.
        const QImage star = menuBarIcon(RenderValue::string(QStringLiteral("star-16")), {}, dark, 18, &store);
        ASSERT_FALSE(star.isNull());
        EXPECT_EQ(star.size(), QSize(36, 36));
        EXPECT_EQ(star.devicePixelRatio(), 2.0);
        ASSERT_TRUE(inked(star));
        // The ink is the opposite of the bar: light on a dark bar, dark on a light one.
        EXPECT_EQ(inked(star)->lightness() > 128, dark);
    }
    const QImage tinted = menuBarIcon(json(R"({"source": "star-16", "tintColor": "#0000ff"})"), {}, false, 14, &store);
    ASSERT_TRUE(inked(tinted));
    EXPECT_EQ(inked(tinted)->blue(), 255);
    EXPECT_EQ(inked(tinted)->red(), 0);

    // A wide picture of the assets fills the width with empty bands above and below; a circle
    // mask leaves the corners empty; a tint recolours it.
    QTemporaryDir assets;
    QFile wide(assets.filePath(QStringLiteral("wide.png")));
    ASSERT_TRUE(wide.open(QIODevice::WriteOnly));
    wide.write(pngBytes(40, 20));
    wide.close();
    const RenderValue file = RenderValue::string(QStringLiteral("wide.png"));
    // The first call starts the file's load and returns a null image, so the icon is asked for
    // again until it is there.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !menuBarIcon(file, assets.path(), false, 18, &store).isNull(); }, 10s));
    const QImage banded = menuBarIcon(file, assets.path(), false, 18, &store);
    // Fitted into 36 by 36, the 40 by 20 picture is scaled by 0.9 to 36 by 18, which leaves 9
    // empty rows above and below. Row 2 is in the upper band; row 18 is in the picture, even at
    // column 1.
    EXPECT_FALSE(opaque(banded, 18, 2));
    EXPECT_TRUE(opaque(banded, 18, 18));
    EXPECT_TRUE(opaque(banded, 1, 18));
    // No wait here: the file is already in the store, and mask and tint are applied to the loaded
    // picture.
    const QImage masked = menuBarIcon(json(R"({"source": "wide.png", "mask": "circle", "tintColor": "#00ff00"})"), assets.path(), false, 18, &store);
    // Row 10 is inside the picture, so the plain icon is opaque at its left edge. That pixel lies
    // about 19 pixels from the centre, beyond the circle's radius of 18, so the mask clears it.
    EXPECT_TRUE(opaque(banded, 0, 10));
    EXPECT_FALSE(opaque(masked, 0, 10));
    EXPECT_TRUE(opaque(masked, 18, 18));
    // The file is pure red, so full green with no red means the tint replaces the colour and does
    // not blend with it.
    EXPECT_EQ(QColor(masked.pixel(18, 18)).green(), 255);
    EXPECT_EQ(QColor(masked.pixel(18, 18)).red(), 0);

    // Nothing to draw: an object without a source, a file that is not there.
    EXPECT_TRUE(menuBarIcon(json(R"({"tintColor": "#ff0000"})"), assets.path(), false, 18, &store).isNull());
    const RenderValue gone = RenderValue::string(QStringLiteral("gone.png"));
    menuBarIcon(gone, assets.path(), false, 18, &store);
    // Right after the first call a null image would only mean loading. The pause lets the load
    // end, so that the next call tests the missing file itself.
    kv::testing::spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(menuBarIcon(gone, assets.path(), false, 18, &store).isNull());
}

} // namespace
