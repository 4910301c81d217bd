// The word cache must lay text out exactly as HarfBuzz does on its own: every case lays the same
// text out with and without a cache scope and compares lines, glyphs and positions.

#include "ai/rendering/text/word_shaping_cache.h"

#include "ai/rendering/markdown/chat_markdown_renderer.h"
#include "ai/rendering/rendering_test_support.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextDocument>
#include <QTextLayout>

#include <hb-ot.h>
#include <hb.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>

namespace kv {
namespace {

// Sizes are in pixels, so the layouts do not depend on the screen's resolution. Qt silently
// replaces a family that is not installed, so a test about one face's own rules has to compare the
// loaded family name first.
QFont pixelFont(const QString& family, int pixels, int weight = QFont::Normal)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont codeFont()
{
    // Which face this is depends on the system the tests run on.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

// Lines (range, natural width) and glyph runs (font, glyphs, positions) of the text laid out at
// `width`, inside a cache scope or not.
QString layOut(const QString& text, const QFont& font, qreal width, bool cached)
{
    // Declared before the layout, so the scope outlives it and covers the shaping done while lines
    // are made as well as the reading of the glyph runs.
    std::optional<ShapingCacheScope> scope;
    if (cached)
        scope.emplace();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // `createLine` gives an invalid line once the text is used up. A line's height is known only
    // after its width is set, since the width decides what goes on it.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition({0, y});
        y += line.height();
    }
    layout.endLayout();
    QString out;
    QDebug debug(&out);
    debug.nospace();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        debug << "\nline " << line.textStart() << '+' << line.textLength() << ' ' << line.naturalTextWidth();
    }
    for (const QGlyphRun& run : layout.glyphRuns()) {
        debug << "\nrun " << run.rawFont().familyName() << ' ' << run.rawFont().styleName() << ' ' << run.glyphIndexes() << ' '
              << run.positions();
    }
    return out;
}

// The caller must hold no scope of its own: the reference would then go through the cache too, and
// the comparison would prove nothing.
void expectSameLayout(const QString& text, const QFont& font)
{
    // The wide layout keeps short texts on one line; the narrow one makes the same glyphs wrap, so
    // line breaks and natural widths are compared as well.
    for (const qreal width : {4000.0, 150.0}) {
        const QString plain = layOut(text, font, width, false);
        // Twice: the first shapes the words, the second finds them.
        EXPECT_EQ(layOut(text, font, width, true), plain) << font.family().toStdString() << " at " << width << ": " << text.toStdString();
        EXPECT_EQ(layOut(text, font, width, true), plain) << font.family().toStdString() << " at " << width << ": " << text.toStdString();
    }
}

const QStringList& trickyTexts()
{
    static const QStringList texts{
        u"office affine ffi ffl fi fl"_qs,
        u"AV To Ta VA LT Yo T. W, \"A\" 'V'"_qs,
        u"  spaces at both ends  "_qs,
        u" "_qs,
        u"runs    of     spaces and a tail     "_qs,
        u"tab\tseparated\t\tcolumns \t mixed"_qs,
        u"no\u00A0break\u00A0space \u00A0 and\u2009thin \u2003em"_qs,
        u"soft\u00ADhyphen and \u00ADword\u00AD end\u00AD"_qs,
        u"combining e\u0301 a \u0301b x\u0308 \u0327 c\u0327\u0301"_qs,
        u"emoji \U0001F600 \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467 ok \u2764\uFE0F"_qs,
        u"mixed Ελληνικά кириллица עברית عربي 中文 日本語 한국어"_qs,
        u"RTL inside LTR: hello שלום עולם world مرحبا بالعالم done"_qs,
        u"A - B, 2 x 3, (A) [B] {C} a:b A:B x-ray X-RAY @A 1 + 2 = 3 <A> A * B ~ C"_qs,
        u"1\u20442 and 3\u20444 and 5/6 fractions"_qs,
        u"https://example.com/a-b?x=1 -> <= >= != === --> :: ..."_qs,
        u"zero\u200Bwidth \u200Bspace joi\u200Dner \u200Cnon\u200Cjoiner \u2060"_qs,
        u"Wait\u2014what? \u201CQuotes\u201D \u2018single\u2019 \u2026 \u00AB guillemets \u00BB"_qs,
        u"10 000 123\u00A0456 3.14159 2^10 1e-9"_qs,
        u"\uFFFD \U0010FFFD private \uE000 unassigned \U000E0041 tag"_qs,
        u"A long paragraph that is wider than a line: the quick brown fox jumps over the lazy dog, "
        "then again and again, with Some Capitals - And Dashes - and more words to wrap over lines."_qs,
    };
    return texts;
}

TEST(WordShapingCache, QtsShapingCallsReachTheCache)
{
    // If this fails, the comparisons in the other tests say little: with and without a scope, the
    // calls would both end in plain HarfBuzz and agree.
    EXPECT_TRUE(shapingCacheActive());
}

TEST(WordShapingCache, TrickyTextsLayOutAsWithoutTheCache)
{
    const std::vector<QFont> fonts{pixelFont(u"Inter"_qs, 13), pixelFont(u"Inter"_qs, 13, QFont::Bold), codeFont(),
                                   pixelFont(u"DejaVu Sans"_qs, 13), pixelFont(u"Inter"_qs, 17, QFont::Light)};
    // The counters are running totals of the thread, which earlier tests may have raised, so only
    // the difference across the loop means anything.
    const ShapingCacheCounters before = shapingCacheCounters();
    for (const QFont& font : fonts) {
        for (const QString& text : trickyTexts())
            expectSameLayout(text, font);
    }
    const ShapingCacheCounters after = shapingCacheCounters();
    // Both ways were taken: cut into words (Inter, the code font) and whole items (DejaVu Sans's
    // legacy kerning, Inter Bold's space in a called lookup).
    EXPECT_GT(after.wordHits, before.wordHits);
    EXPECT_GT(after.itemHits, before.itemHits);
}

TEST(WordShapingCache, RandomTextsLayOutAsWithoutTheCache)
{
    // Bare marks, joiners, a soft hyphen and a skin tone modifier are pieces of their own, so they
    // also land at the start of a text or right after a space.
    const QStringList pieces{u"the"_qs, u"office"_qs, u"AV"_qs, u"To"_qs, u"x"_qs, u"X"_qs, u"-"_qs, u"\u2014"_qs, u"A"_qs,
                             u"B"_qs, u"2"_qs, u"3"_qs, u"("_qs, u")"_qs, u":"_qs, u"+"_qs, u"="_qs, u"*"_qs, u"~"_qs,
                             u"caf\u00E9"_qs, u"e\u0301"_qs, u"\u0301"_qs, u"\u00AD"_qs, u"\u200D"_qs, u"\U0001F600"_qs,
                             u"\U0001F3FD"_qs, u"שלום"_qs, u"кот"_qs, u"λόγος"_qs, u"\u2044"_qs, u"www"_qs, u"->"_qs,
                             u"ffi"_qs, u"Ta"_qs, u"\t"_qs, u"\u00A0"_qs, u"@"_qs, u"[x]"_qs};
    const QStringList gaps{u" "_qs, u" "_qs, u" "_qs, u"  "_qs, u""_qs, u"   "_qs};
    // A fixed seed, with `%` instead of a library distribution, gives the same texts at every run
    // and with every standard library, so a failure can be repeated.
    std::mt19937 random(40);
    const std::vector<QFont> fonts{pixelFont(u"Inter"_qs, 13), pixelFont(u"Inter"_qs, 13, QFont::Bold), codeFont()};
    for (int round = 0; round < 150; ++round) {
        QString text;
        // The remainder is 0 to 23, so a text has 1 to 24 pieces and is never empty.
        const int count = 1 + int(random() % 24);
        for (int i = 0; i < count; ++i)
            text += pieces[qsizetype(random() % pieces.size())] + gaps[qsizetype(random() % gaps.size())];
        for (const QFont& font : fonts)
            expectSameLayout(text, font);
    }
}

// More distinct words than a font's cache keeps: it is emptied on the way and stays right.
TEST(WordShapingCache, AFullCacheIsEmptiedAndStaysRight)
{
    const QFont font = pixelFont(u"Inter"_qs, 11);
    // Not restarted per paragraph: 16 paragraphs of 300 make 4800 words. As 7919 shares no factor
    // with 100000, the remainders do not repeat within them: word 1 gives "w7919", word 13 gives
    // 102947 and so "w2947".
    int word = 0;
    for (int paragraph = 0; paragraph < 16; ++paragraph) {
        QString text;
        for (int i = 0; i < 300; ++i, ++word)
            text += u"w"_qs + QString::number(word * 7919 % 100000) + (i % 3 ? u" "_qs : u"  "_qs);
        // One cached layout is enough here: every paragraph consists of new words, so the cache
        // keeps filling from one paragraph to the next.
        EXPECT_EQ(layOut(text, font, 640, true), layOut(text, font, 640, false)) << "paragraph " << paragraph;
    }
}

// A HarfBuzz font over the tables Qt loaded, for asking the cache what it decided about a face.
class TableFont {
public:
    explicit TableFont(const QFont& font)
        : m_raw(QRawFont::fromFont(font))
    {
        // HarfBuzz asks for a table when it needs it, possibly long after this constructor, and
        // each time through the address of `m_raw`. The object therefore has to stay where it was
        // made for as long as the face lives.
        m_face = hb_face_create_for_tables(
            [](hb_face_t*, hb_tag_t tag, void* raw) -> hb_blob_t* {
                // A tag packs four characters, the first in the highest byte: 0x47535542 becomes
                // "GSUB". `fontTable` wants them as a string ending in a null.
                const char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
                // The blob points into these bytes without copying them, so the array lives on the
                // heap until the blob's destroy callback deletes it. A table the font lacks comes
                // as an empty array, for which HarfBuzz returns its empty blob and runs the
                // callback at once.
                auto* table = new QByteArray(static_cast<QRawFont*>(raw)->fontTable(name));
                return hb_blob_create(table->constData(), static_cast<unsigned>(table->size()), HB_MEMORY_MODE_READONLY, table,
                                      [](void* data) { delete static_cast<QByteArray*>(data); });
            },
            &m_raw, nullptr);
        m_font = hb_font_create(m_face);
    }
    // The body runs before the members are destroyed, so the face is released while the `m_raw` it
    // reads from still exists.
    ~TableFont()
    {
        hb_font_destroy(m_font);
        hb_face_destroy(m_face);
    }
    // Lent, not handed over: the pointer is good only while this object lives.
    hb_font_t* font() const { return m_font; }

private:
    QRawFont m_raw;
    hb_face_t* m_face = nullptr;
    hb_font_t* m_font = nullptr;
};

TEST(WordShapingCache, DecidesPerFaceWhereTextMayBeCut)
{
    // With a substitute font in Inter's place, the expectations below would be about some other
    // face's rules.
    if (QRawFont::fromFont(pixelFont(u"Inter"_qs, 13)).familyName() != u"Inter"_qs)
        GTEST_SKIP() << "Inter is not installed";
    {
        // Inter's contextual forms look across spaces ("A - B" takes the capital dash), so
        // characters they change keep their neighbourhood whole.
        const TableFont inter(pixelFont(u"Inter"_qs, 13));
        const SpaceCutRules rules = spaceCutRules(inter.font());
        EXPECT_TRUE(rules.cutsAtSpaces);
        EXPECT_GT(rules.reach, 0u);
        for (char32_t c : {U'-', U'x', U'(', U':', U'+'})
            EXPECT_TRUE(changedAcrossSpaces(inter.font(), c)) << char(c);
        // Being looked at by a rule is not being changed by it: in "A - B" the letters are only
        // context, and the dash alone is replaced.
        for (char32_t c : {U'a', U'A', U'o', U' ', U'2', U'.'})
            EXPECT_FALSE(changedAcrossSpaces(inter.font(), c)) << char(c);
    }
    {
        const TableFont code(codeFont());
        EXPECT_TRUE(spaceCutRules(code.font()).cutsAtSpaces);
        EXPECT_FALSE(changedAcrossSpaces(code.font(), U'x'));
    }
    // A legacy kerning table, and a space inside a lookup that a contextual rule calls.
    for (const QFont& font : {pixelFont(u"DejaVu Sans"_qs, 13), pixelFont(u"Inter"_qs, 13, QFont::Bold)}) {
        const TableFont table(font);
        // Here a missing font is passed over rather than skipping the test, so that the other one
        // is still checked.
        if (QRawFont::fromFont(font).familyName() != font.family())
            continue;
        EXPECT_FALSE(spaceCutRules(table.font()).cutsAtSpaces) << font.family().toStdString();
    }
}

TEST(WordShapingCache, OutsideAScopeCallsGoStraightToHarfBuzz)
{
    const ShapingCacheCounters before = shapingCacheCounters();
    (void)layOut(u"nothing here is cached, not even this"_qs, pixelFont(u"Inter"_qs, 13), 4000, false);
    const ShapingCacheCounters after = shapingCacheCounters();
    // `passedThrough` belongs in the sum because it counts calls inside a scope only; outside one,
    // not even that may move.
    EXPECT_EQ(after.wordHits + after.wordsShaped + after.itemHits + after.itemsShaped + after.passedThrough,
              before.wordHits + before.wordsShaped + before.itemHits + before.itemsShaped + before.passedThrough);
}

// Qt makes and destroys a buffer for every item it shapes; inside a scope one comes back, as new.
TEST(WordShapingCache, ABufferMadeAgainInAScopeIsAsNew)
{
    ShapingCacheScope scope;
    // Every property set below differs from its default, so whatever a reused buffer failed to
    // reset would show in the checks further down.
    hb_buffer_t* first = hb_buffer_create();
    hb_buffer_set_flags(first, HB_BUFFER_FLAG_PRESERVE_DEFAULT_IGNORABLES);
    hb_buffer_set_cluster_level(first, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
    hb_buffer_set_replacement_codepoint(first, 'x');
    hb_buffer_set_invisible_glyph(first, 3);
    hb_buffer_set_not_found_glyph(first, 4);
    hb_buffer_add_utf8(first, "words", -1, 0, -1);
    hb_buffer_set_direction(first, HB_DIRECTION_RTL);
    hb_buffer_set_script(first, HB_SCRIPT_ARABIC);
    hb_buffer_destroy(first);
    hb_buffer_t* again = hb_buffer_create();
    // The same address shows that the buffer was kept and handed out again, without which the
    // checks below would only look at a new one.
    EXPECT_EQ(again, first);
    // Made while `again` is still held. Running the same checks on both shows that the expected
    // values are those of any buffer just made.
    hb_buffer_t* fresh = hb_buffer_create();
    for (hb_buffer_t* buffer : {again, fresh}) {
        EXPECT_EQ(hb_buffer_get_length(buffer), 0u);
        EXPECT_EQ(hb_buffer_get_content_type(buffer), HB_BUFFER_CONTENT_TYPE_INVALID);
        EXPECT_EQ(hb_buffer_get_flags(buffer), HB_BUFFER_FLAG_DEFAULT);
        EXPECT_EQ(hb_buffer_get_cluster_level(buffer), HB_BUFFER_CLUSTER_LEVEL_DEFAULT);
        EXPECT_EQ(hb_buffer_get_replacement_codepoint(buffer), HB_BUFFER_REPLACEMENT_CODEPOINT_DEFAULT);
        EXPECT_EQ(hb_buffer_get_invisible_glyph(buffer), 0u);
        EXPECT_EQ(hb_buffer_get_not_found_glyph(buffer), 0u);
        EXPECT_EQ(hb_buffer_get_direction(buffer), HB_DIRECTION_INVALID);
        EXPECT_EQ(hb_buffer_get_script(buffer), HB_SCRIPT_INVALID);
        EXPECT_EQ(hb_buffer_get_unicode_funcs(buffer), hb_unicode_funcs_get_default());
    }
    // One that someone else also holds is left to them.
    hb_buffer_reference(again);
    // Drops one of two references, so the buffer is still in use and must not be handed out by the
    // next create.
    hb_buffer_destroy(again);
    hb_buffer_t* other = hb_buffer_create();
    EXPECT_NE(other, again);
    hb_buffer_add_utf8(again, "still there", -1, 0, -1);
    // "still there" has 11 characters; the count shows that the buffer was neither emptied nor
    // shared with `other`.
    EXPECT_EQ(hb_buffer_get_length(again), 11u);
    for (hb_buffer_t* buffer : {again, other, fresh})
        hb_buffer_destroy(buffer);
}

TEST(WordShapingCache, TheChatDocumentLayoutShapesThroughTheCache)
{
    // No scope is opened in this test: the counters can rise only if the document's own layout
    // opens one.
    const ShapingCacheCounters before = shapingCacheCounters();
    QTextDocument document;
    document.setTextWidth(640);
    ChatMarkdownRenderer(rendering_test::sourceOf(u"# A heading\n\nSome *styled* text, twice: some styled text.\n"_qs)).render(document);
    (void)document.documentLayout()->documentSize();
    const ShapingCacheCounters after = shapingCacheCounters();
    // `passedThrough` is left out, since calls that went straight to HarfBuzz would show a scope
    // but no use of the cache.
    EXPECT_GT(after.wordHits + after.wordsShaped + after.itemHits + after.itemsShaped,
              before.wordHits + before.wordsShaped + before.itemHits + before.itemsShaped);
}

// Qt's design-metrics flag lives where the cache cannot see it: a document that asks for design
// metrics, and whatever a scope for one encloses, shapes without the cache.
TEST(WordShapingCache, DesignMetricsTurnTheCacheOff)
{
    // All five counters, so a call that merely passed through inside a scope is noticed too.
    auto used = [] {
        const ShapingCacheCounters c = shapingCacheCounters();
        return c.wordHits + c.wordsShaped + c.itemHits + c.itemsShaped + c.passedThrough;
    };
    const std::int64_t before = used();
    {
        QTextDocument document;
        document.setUseDesignMetrics(true);
        document.setTextWidth(640);
        ChatMarkdownRenderer(rendering_test::sourceOf(u"Text laid out with design metrics.\n"_qs)).render(document);
        (void)document.documentLayout()->documentSize();
    }
    EXPECT_EQ(used(), before);
    {
        ShapingCacheScope outer;
        {
            ShapingCacheScope off(false);
            // A usable scope inside an unusable one must not turn the cache on again.
            ShapingCacheScope inner;
            (void)layOut(u"suspended inside"_qs, pixelFont(u"Inter"_qs, 13), 4000, false);
        }
        EXPECT_EQ(used(), before);
        (void)layOut(u"cached again"_qs, pixelFont(u"Inter"_qs, 13), 4000, false);
    }
    // Both inner scopes have ended by then, so the outer one counts again and the last layout goes
    // through the cache.
    EXPECT_GT(used(), before);
}

} // namespace
} // namespace kv
