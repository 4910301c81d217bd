#pragma once
// A cache of shaped words for the layout of rendered replies.
//
// Laying a long reply out is mostly text shaping: Qt's text engine hands every item of every block
// to HarfBuzz at every layout and keeps none of the glyphs, and a reply repeats the same few
// hundred words thousands of times. This module defines HarfBuzz's `hb_shape_full` in the
// program, so that the dynamic linker binds Qt's calls to it; while a `ShapingCacheScope` is alive
// on the calling thread, a simple left-to-right item is cut at its spaces and each word is shaped
// once per font, later uses copying its glyphs. Anywhere else the call goes straight to HarfBuzz.

#include <cstdint>

struct hb_font_t;

namespace kv {

// Marks the calls made by a document layout that does not ask for design metrics: inside one, the
// only state Qt keeps hidden from us in the font (its design-metrics flag) is known to be off, so
// shaped words of a font can be reused. A scope made with `usable` false (a document that does use
// design metrics) turns the cache off until it ends, inside other scopes too. Scopes are per
// thread.
class ShapingCacheScope {
public:
    explicit ShapingCacheScope(bool usable = true) noexcept;
    ~ShapingCacheScope();
    ShapingCacheScope(const ShapingCacheScope&) = delete;
    ShapingCacheScope& operator=(const ShapingCacheScope&) = delete;

private:
    int m_outer;
};

// What the calls of this thread did, for tests and measurements.
struct ShapingCacheCounters {
    std::int64_t wordHits = 0;
    std::int64_t wordsShaped = 0;
    std::int64_t itemHits = 0;      // whole items of a font whose spaces take part in its lookups
    std::int64_t itemsShaped = 0;
    std::int64_t passedThrough = 0; // calls inside a scope that went straight to HarfBuzz
};
ShapingCacheCounters shapingCacheCounters();

// Whether Qt's shaping calls reach the cache at all (the program exports `hb_shape_full` and
// KESTROVA_SHAPING_CACHE is not "off").
bool shapingCacheActive();

// How the text of a font may be cut at spaces: not at all where a substitution or positioning of
// the font could reach over a space (its texts are cached as whole items); else anywhere except
// within `reach` spaces of a character that a rule looking across spaces may change.
struct SpaceCutRules {
    bool cutsAtSpaces = false;
    unsigned reach = 0;
};
SpaceCutRules spaceCutRules(hb_font_t* font);
bool changedAcrossSpaces(hb_font_t* font, char32_t c);

} // namespace kv
