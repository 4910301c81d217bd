#include "emoji/ui/emoji_glyph_images.h"

#include "platform/async.h"
#include "platform/memory_advice.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <iterator>

namespace kv {
namespace {

// Painting into an image is safe off the GUI thread: each thread has its own font engines.
QImage drawGlyph(const EmojiGlyphImages::Request& request)
{
    QImage image((request.size * request.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(request.ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A font of this thread's own: a copy shares the caller's font data, which would keep this
    // thread's font engines, and every glyph they rasterised, after the thread has ended.
    QFont font(request.font);
    font.setFamilies(request.font.families()); // detaches
    painter.setFont(font);
    painter.setPen(request.color);
    painter.drawText(QRectF(QPointF(0, 0), request.size), Qt::AlignCenter, request.glyph);
    painter.end();
    return image;
}

} // namespace

EmojiGlyphImages::Request EmojiGlyphImages::request(const QString& glyph, const QFont& font, const QSizeF& size, const QColor& color,
                                                    qreal ratio)
{
    QString key = glyph + QLatin1Char('\x1f') + font.families().value(0) + QString::number(font.pixelSize()) + QLatin1Char('\x1f') +
                  QString::number(size.width(), 'f', 2) + QLatin1Char('\x1f') + QString::number(color.rgba(), 16) +
                  QLatin1Char('\x1f') + QString::number(ratio);
    return Request{std::move(key), glyph, font, size, color, ratio};
}

EmojiGlyphImages::EmojiFonts::EmojiFonts(const QFont& emojiFont) : m_merged(emojiFont), m_alone(emojiFont)
{
    m_alone.setStyleStrategy(QFont::StyleStrategy(m_alone.styleStrategy() | QFont::NoFontMerging));
    m_aloneRaw = QRawFont::fromFont(m_alone);
}

const QFont& EmojiGlyphImages::EmojiFonts::fontFor(const QString& glyph) const
{
    if (!m_aloneRaw.isValid())
        return m_merged;
    for (const char32_t c : glyph.toUcs4()) {
        const bool selector = (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
        if (!selector && !m_aloneRaw.supportsCharacter(c))
            return m_merged;
    }
    return m_alone;
}

EmojiGlyphImages& EmojiGlyphImages::shared()
{
    static EmojiGlyphImages images;
    return images;
}

QPixmap EmojiGlyphImages::keep(const QString& key, const QImage& image)
{
    auto* pixmap = new QPixmap(QPixmap::fromImage(image));
    const QPixmap copy = *pixmap;
    m_kept.insert(key, pixmap, qsizetype(image.width()) * image.height() * 4);
    return copy;
}

QPixmap EmojiGlyphImages::image(const Request& request)
{
    if (const QPixmap* found = m_kept.object(request.key))
        return *found;
    return keep(request.key, drawGlyph(request));
}

void EmojiGlyphImages::drawMissing(const std::vector<Request>& wanted)
{
    std::vector<Request> requests;
    std::copy_if(wanted.begin(), wanted.end(), std::back_inserter(requests), [this](const Request& r) { return !has(r); });
    std::sort(requests.begin(), requests.end(), [](const Request& a, const Request& b) { return a.key < b.key; });
    requests.erase(std::unique(requests.begin(), requests.end(), [](const Request& a, const Request& b) { return a.key == b.key; }),
                   requests.end());
    if (requests.size() < 2)
        return;
    if (!m_painters)
        m_painters = std::make_unique<QThreadPool>();
    const auto images = mapInParallel<QList<QImage>>(*m_painters, requests, drawGlyph);
    // Copied here, on this thread: a pixmap made from a drawing thread's image shares its
    // pixels, which stay in that thread's heap, and every drawing thread's heap then keeps the
    // pages around them after the images go.
    for (std::size_t i = 0; i < requests.size(); ++i)
        keep(requests[i].key, images[qsizetype(i)].copy());
}

void EmojiGlyphImages::releaseAll()
{
    m_kept.clear();
    if (!m_painters)
        return;
    // Joins the idle threads: their font caches go as each thread ends, and the heaps they
    // drew from give the memory back rather than keep it for allocations to come.
    keepFreedHeapTops(false);
    m_painters.reset();
}

} // namespace kv
