/*
 * Judges whether a text can be drawn by merging the character sets of the fonts fontconfig lists
 * into one set, which the returned object then asks for each character that does not merely
 * combine.
 */
#include "platform/font_coverage.h"

#include <fontconfig/fontconfig.h>

#include <QList>

namespace kv {

namespace {

bool combinesOnly(char32_t c)
{
    return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F);
}

} // namespace

FontCoverage::FontCoverage(std::function<bool(char32_t)> covers) : m_covers(std::move(covers)) {}

FontCoverage FontCoverage::everything()
{
    return FontCoverage([](char32_t) { return true; });
}

FontCoverage FontCoverage::installed()
{
    if (!FcInit())
        return everything();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, nullptr);
    // The empty pattern matches every font, and the object set limits the result to character
    // sets.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (!fonts || fonts->nfont == 0) {
        if (fonts)
            FcFontSetDestroy(fonts);
        return everything(); // no fonts listed: nothing to judge by
    }
    // Shared because the lambda below is copied with its std::function; the last copy frees the
    // set.
    std::shared_ptr<FcCharSet> all(FcCharSetCreate(), FcCharSetDestroy);
    for (int i = 0; i < fonts->nfont; ++i) {
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch && charset)
            FcCharSetMerge(all.get(), charset, nullptr);
    }
    // The charsets belong to the font set's patterns, so merging has to be finished before this.
    FcFontSetDestroy(fonts);
    return FontCoverage([all](char32_t c) { return FcCharSetHasChar(all.get(), FcChar32(c)) != FcFalse; });
}

bool FontCoverage::drawsAll(const QString& text) const
{
    for (const char32_t c : text.toUcs4())
        if (!combinesOnly(c) && !covers(c))
            return false;
    return true;
}

} // namespace kv
