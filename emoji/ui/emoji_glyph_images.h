#pragma once
// Emoji and symbol glyphs drawn into images of a cell's size and kept. A colour glyph costs
// about a millisecond to draw (the emoji font's bitmap is decoded and scaled at every layout
// and draw), so each is drawn once per size and colour, and a frame's new glyphs are drawn side
// by side on the thread pool before the frame is painted.

#include <QCache>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRawFont>
#include <QSizeF>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace kv {

class EmojiGlyphImages {
public:
    struct Request {
        QString key;
        QString glyph;
        QFont font;
        QSizeF size;
        QColor color;
        qreal ratio = 1;
    };
    static Request request(const QString& glyph, const QFont& font, const QSizeF& size, const QColor& color, qreal ratio);

    // The fonts to draw emoji sequences with: the colour emoji font alone for a sequence it
    // holds every character of (variation selectors aside), else the font with Qt's merging.
    // Merging hands a character the emoji font does not list itself (the heart's variation
    // selector in a couple, say) to the text font, which splits a sequence the emoji font draws
    // as one glyph into three side by side.
    class EmojiFonts {
    public:
        explicit EmojiFonts(const QFont& emojiFont);
        const QFont& fontFor(const QString& glyph) const;

    private:
        QFont m_merged, m_alone;
        QRawFont m_aloneRaw;
    };

    // The one the grids share: the palette makes a new grid view for each render.
    static EmojiGlyphImages& shared();

    bool has(const Request& request) const { return m_kept.contains(request.key); }
    QPixmap image(const Request& request);
    // Draws those of `requests` not kept yet, side by side, and keeps them.
    void drawMissing(const std::vector<Request>& requests);
    // Lets every kept glyph go: the palette was put away, and a grid shown again draws its
    // first screen anew rather than holding megabytes of images between uses. The threads that
    // drew them end too: each held its own engine of the colour emoji font with every glyph it
    // had rasterised, megabytes per thread that no later draw would reuse.
    void releaseAll();

private:
    QPixmap keep(const QString& key, const QImage& image);

    // Bounded by bytes, not by count: a cell is 80 or more pixels square, so a few thousand kept
    // glyphs (one scroll through the catalogue) would hold a hundred megabytes or more; 16 MB
    // keeps several screens' worth.
    QCache<QString, QPixmap> m_kept{16 * 1024 * 1024};
    // Made at the first batch and ended by `releaseAll`; the shared pool's threads would keep
    // their font engines for as long as they live.
    std::unique_ptr<QThreadPool> m_painters;
};

} // namespace kv
