#include "extensions/views/extension_image_store.h"

#include "core/image_file_bounds.h"

#include "launcher/apps/icon_cache.h"
#include "platform/async.h"
#include "platform/fd_io.h"
#include "platform/network/http_client.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMovie>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace kv::extensions {

namespace {

std::optional<QByteArray> dataURLBytes(const QString& url)
{
    const qsizetype comma = url.indexOf(u',');
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive) || comma < 0)
        return std::nullopt;
    const QString header = url.mid(5, comma - 5);
    QByteArray payload = url.mid(comma + 1).toUtf8();
    // Size hints ride after the first "?"; the picture ends there.
    if (const qsizetype question = payload.indexOf('?'); question >= 0)
        payload.truncate(question);
    if (header.contains(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        // Line breaks and spaces that wrapped the text are skipped, as any other stray character.
        const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromPercentEncoding(payload));
        if (decoded.isEmpty())
            return std::nullopt;
        return decoded;
    }
    return QByteArray::fromPercentEncoding(payload);
}

} // namespace

ExtensionImageStore::ExtensionImageStore(Limits limits, QObject* parent)
    : QObject(parent), m_limits(limits), m_network(new HttpClient(this))
{
    m_cache.setMaxCost(limits.cacheBytes);
    m_network->setCookiesKept(false);
    m_network->setRedirectPolicy(HttpRequest::NoLessSafeRedirectPolicy);
}

ExtensionImageStore::~ExtensionImageStore() = default;

std::optional<QImage> ExtensionImageStore::decode(const QByteArray& bytes, int allocationMegabytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // What the decoder holds before the size is known (an SVGZ's inflated text, a PNG's text
    // chunks) is bounded like the pixels: a body within its bound could otherwise take gigabytes.
    if (!imageHeaderFits(buffer, qint64(allocationMegabytes) * 1024 * 1024))
        return std::nullopt;
    QImageReader reader(&buffer);
    // The reader's own allocation limit is one for the whole process; the size the image says it
    // has is checked here instead, before any pixel is decoded (and Qt's limit still applies to
    // images that do not say).
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > qint64(allocationMegabytes) * 1024 * 1024)
        return std::nullopt;
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

void ExtensionImageStore::store(const QString& key, const QImage& image)
{
    const qint64 cost = std::max<qint64>(1, qint64(image.width()) * image.height() * 4);
    // An image dearer than the whole cache is shown once and not kept.
    if (cost <= m_cache.maxCost())
        m_cache.insert(key, new QImage(image), cost);
}

bool ExtensionImageStore::isAnimated(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Asking reads the header, which for an SVG is its whole text: bounded as in decode.
    if (!imageHeaderFits(buffer, qint64(Limits{}.allocationMegabytes) * 1024 * 1024))
        return false;
    QImageReader reader(&buffer);
    return reader.supportsAnimation() && reader.imageCount() > 1;
}

void ExtensionImageStore::finish(const QString& key, std::optional<QImage> image, const QByteArray& animation)
{
    m_loading.remove(key);
    if (image)
        store(key, *image);
    else
        m_failed.insert(key);
    if (image && !animation.isEmpty())
        play(key, animation);
    Q_EMIT changed();
}

void ExtensionImageStore::play(const QString& key, const QByteArray& bytes)
{
    // A few at a time: the oldest stops (and shows its first frame) when another starts.
    if (m_movies.contains(key))
        return;
    if (m_movies.size() >= kMaxMovies) {
        m_movies.erase(m_movieOrder.front());
        m_movieOrder.erase(m_movieOrder.begin());
    }
    m_movieOrder.push_back(key);
    auto animation = std::make_unique<Animation>();
    animation->bytes = bytes;
    animation->buffer.setData(animation->bytes);
    animation->buffer.open(QIODevice::ReadOnly);
    animation->movie.setDevice(&animation->buffer);
    animation->movie.setCacheMode(QMovie::CacheNone);
    connect(&animation->movie, &QMovie::frameChanged, this, &ExtensionImageStore::changed);
    animation->movie.start();
    m_movies[key] = std::move(animation);
}

std::optional<ExtensionImageStore::Lookup> ExtensionImageStore::frame(const QString& key) const
{
    const auto it = m_movies.find(key);
    if (it == m_movies.end() || it->second->movie.currentImage().isNull())
        return std::nullopt;
    return Lookup{Status::ready, it->second->movie.currentImage(), true};
}

std::optional<ExtensionImageStore::Lookup> ExtensionImageStore::begin(const QString& key)
{
    if (auto playing = frame(key))
        return playing;
    if (const QImage* cached = m_cache.object(key))
        return Lookup{Status::ready, *cached};
    // A failure is told once; the next request tries again.
    if (m_failed.remove(key))
        return Lookup{Status::failed, {}};
    // A missing file stays missing (an extension's assets do not change while it runs): asking
    // again would flicker the placeholder in for a frame at every repaint.
    if (m_missing.contains(key))
        return Lookup{Status::missing, {}};
    if (m_loading.contains(key))
        return Lookup{Status::loading, {}};
    m_loading.insert(key);
    return std::nullopt;
}

QImage ExtensionImageStore::normalizedIcon(const QImage& image)
{
    constexpr double kVisible = 36.48; // points of the 48-point square: 76 %
    const double extent = IconCache::visibleExtent(image).value_or(0.83);
    const double side = kVisible / extent;
    const double offset = (IconCache::kPoints - side) / 2;
    const double scale = IconCache::kScale;
    auto [canvas, cost] = IconCache::makeImage(image, QRectF(offset * scale, offset * scale, side * scale, side * scale));
    return canvas.isNull() ? image : canvas;
}

ExtensionImageStore::Lookup ExtensionImageStore::remote(const QString& url, bool asIcon)
{
    const QString key = (asIcon ? QStringLiteral("remote:") : QStringLiteral("full:")) + url;
    if (auto known = begin(key))
        return *known;
    HttpRequest request{QUrl(url)};
    request.setAlwaysNetwork();
    request.setTransferTimeout(30000);
    HttpReply* reply = m_network->get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    const qint64 cap = m_limits.bodyBytes;
    connect(reply, &HttpReply::readyRead, reply, [reply, body, tooLarge, cap] {
        // Read as it arrives, and stop at the bound rather than hold an unbounded body.
        body->append(reply->read(std::max<qint64>(0, cap + 1 - body->size())));
        if (body->size() > cap) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QPointer<ExtensionImageStore> self(this);
    const int allocation = m_limits.allocationMegabytes;
    connect(reply, &HttpReply::finished, this, [self, reply, body, tooLarge, key, allocation, cap, asIcon] {
        reply->deleteLater();
        if (!*tooLarge && reply->bytesAvailable() > 0)
            body->append(reply->read(std::max<qint64>(0, cap + 1 - body->size())));
        if (*tooLarge || body->size() > cap || reply->error() != HttpReply::NoError || body->isEmpty()) {
            if (self)
                self->finish(key, std::nullopt);
            return;
        }
        runOffMain(self.data(), [body, allocation, asIcon] {
            if (asIcon) {
                auto image = decode(*body, allocation);
                return Decoded{image ? std::optional(normalizedIcon(*image)) : std::nullopt, false};
            }
            return Decoded{decode(*body, allocation), isAnimated(*body)};
        }, [self, key, body](Decoded decoded) {
            if (self)
                self->finish(key, std::move(decoded.image), decoded.animated ? *body : QByteArray());
        });
    });
    return {Status::loading, {}};
}

ExtensionImageStore::Lookup ExtensionImageStore::file(const QString& path)
{
    const QString key = QStringLiteral("raw:") + path;
    if (auto known = begin(key))
        return *known;
    QPointer<ExtensionImageStore> self(this);
    const int allocation = m_limits.allocationMegabytes;
    const qint64 cap = m_limits.bodyBytes;
    struct Read {
        Decoded decoded;
        QByteArray animation;
        bool missing = false;
    };
    runOffMain(this, [path, allocation, cap]() -> Read {
        if (!QFileInfo::exists(path))
            return {{}, {}, true};
        // The path is the extension's: a pipe there would hold this pool thread, and the quit
        // that waits for the pool, until a writer came.
        QFile file;
        if (!openRegularFile(file, path) || file.size() > cap)
            return {};
        QByteArray bytes = file.read(cap);
        const bool animated = isAnimated(bytes);
        return {Decoded{decode(bytes, allocation), animated}, animated ? bytes : QByteArray()};
    }, [self, key](Read read) {
        if (!self)
            return;
        if (read.missing) {
            self->m_loading.remove(key);
            self->m_missing.insert(key);
            Q_EMIT self->changed();
            return;
        }
        self->finish(key, std::move(read.decoded.image), read.animation);
    });
    return {Status::loading, {}};
}

QByteArray ExtensionImageStore::repairedSvg(QByteArray svg, const std::map<QString, QString>& colors)
{
    // Bitmaps, which are not text, are left alone.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(svg);
    if (utf8.hasError())
        return svg;
    // A named colour is the whole run of lower-case letters and hyphens from "raycast-": a name
    // the table does not hold (one that merely starts like a known one) stays as it is.
    // The SVG reader takes hexadecimal colours, not "rgba(…)": the colour goes in without its
    // alpha (only the secondary text colour has one).
    QString text;
    text.reserve(decoded.size());
    static const QString prefix = QStringLiteral("raycast-");
    qsizetype from = 0;
    for (qsizetype at = decoded.indexOf(prefix); at >= 0; at = decoded.indexOf(prefix, from)) {
        text += QStringView(decoded).mid(from, at - from);
        qsizetype end = at;
        while (end < decoded.size() && ((decoded[end] >= u'a' && decoded[end] <= u'z') || decoded[end] == u'-'))
            ++end;
        const QString run = decoded.mid(at, end - at);
        const auto found = colors.find(run);
        const QStringList channels =
            found == colors.end() ? QStringList() : QString(found->second).remove(QStringLiteral("rgba(")).remove(u')').split(u',');
        text += channels.size() == 4 ? QColor(channels[0].toInt(), channels[1].toInt(), channels[2].toInt()).name(QColor::HexRgb) : run;
        from = end;
    }
    text += QStringView(decoded).mid(from);
    // A transparent fill or stroke is drawn as none, which every SVG reader knows.
    static const QRegularExpression transparent(QStringLiteral(R"((fill|stroke)(\s*=\s*["']|\s*:\s*)transparent\b)"));
    text.replace(transparent, QStringLiteral("\\1\\2none"));
    return text.toUtf8();
}

ExtensionImageStore::Lookup ExtensionImageStore::inlineImage(const QString& url, const std::map<QString, QString>& colors)
{
    // Painted rows keep no image of their own, so the decoded picture is kept here instead, by
    // the address and the colours it was drawn with.
    QString key = QStringLiteral("inline:") + url;
    for (const auto& [name, css] : colors)
        key += u'|' + css;
    if (const QImage* cached = m_cache.object(key))
        return {Status::ready, *cached};
    auto bytes = dataURLBytes(url);
    if (!bytes || bytes->size() > m_limits.bodyBytes)
        return {Status::failed, {}};
    if (url.left(url.indexOf(u',')).contains(QLatin1String("svg"), Qt::CaseInsensitive))
        bytes = repairedSvg(std::move(*bytes), colors);
    const auto image = decode(*bytes, m_limits.allocationMegabytes);
    if (!image)
        return {Status::failed, {}};
    store(key, *image);
    return {Status::ready, *image};
}

} // namespace kv::extensions
