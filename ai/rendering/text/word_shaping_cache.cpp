#include "ai/rendering/text/word_shaping_cache.h"

#include <QChar>
#include <QString>
#include <QtGlobal>

#include <hb-ot.h>
#include <hb.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv {
namespace {

using ShapeFunction = hb_bool_t (*)(hb_font_t*, hb_buffer_t*, const hb_feature_t*, unsigned int, const char* const*);

thread_local int t_depth = 0;
thread_local ShapingCacheCounters t_counters;

ShapeFunction realShape()
{
    static const ShapeFunction real = [] {
        auto* found = reinterpret_cast<ShapeFunction>(dlsym(RTLD_NEXT, "hb_shape_full"));
        if (!found)
            qFatal("HarfBuzz's hb_shape_full was not found after the program's own");
        return found;
    }();
    return real;
}

using CreateFunction = hb_buffer_t* (*)();
using DestroyFunction = void (*)(hb_buffer_t*);

template <typename Function>
Function harfBuzzsOwn(const char* name)
{
    auto* found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (!found)
        qFatal("HarfBuzz's %s was not found after the program's own", name);
    return found;
}

CreateFunction realCreate()
{
    static const CreateFunction real = harfBuzzsOwn<CreateFunction>("hb_buffer_create");
    return real;
}

DestroyFunction realDestroy()
{
    static const DestroyFunction real = harfBuzzsOwn<DestroyFunction>("hb_buffer_destroy");
    return real;
}

// Qt's text engine makes a HarfBuzz buffer for every item it shapes and destroys it after: inside
// a scope the thread keeps the last one, emptied to its state when new, and hands it out again.
// Only the buffer made last, and not referenced since, is kept, and only one at a time.
struct SpareBuffer {
    hb_buffer_t* spare = nullptr;
    hb_buffer_t* lent = nullptr; // the buffer last made inside a scope, while it may come back
    ~SpareBuffer()
    {
        if (spare)
            realDestroy()(spare);
    }
};
thread_local SpareBuffer t_buffers;

bool disabledByEnvironment()
{
    static const bool off = qgetenv("KESTROVA_SHAPING_CACHE") == "off";
    return off;
}

// --- where a text may be cut ---
//
// Shaping the words between spaces apart gives the glyphs of the whole text only if nothing
// HarfBuzz applies sees across a space. The space glyph must be in no applied lookup's input or
// output (a kerning pair with the space, a ligature over it), and no lookup may step over it. It
// may stand in a rule's context (Inter's contextual forms turn "-" and "x" into their capital
// forms between capitals, across spaces): such a rule changes only its input glyphs, so a cut is
// still safe where no character that could become one of those glyphs is within the rule's reach,
// counted in spaces, which are one glyph each. Lookups of features that are off (alternates,
// stylistic sets, case forms) do not count. HarfBuzz lists each lookup's glyphs, except that a
// class-based rule leaves out class 0 ("any other glyph"), which the space usually is, and the
// lookups a rule calls; both are read here from the tables. A legacy `kern` table, AAT tables and
// Graphite are not read, and without GPOS HarfBuzz asks the font engine for kerning pairs we cannot
// see: a face with any of these is cached by whole items. Cuts are made only where both neighbours
// stand alone (`standsAlone`), so no cluster, normalization or hidden character spans a cut.

struct Bytes {
    const std::uint8_t* data = nullptr;
    unsigned size = 0;
    bool has(unsigned offset, unsigned length) const { return offset <= size && length <= size - offset; }
    unsigned u16(unsigned offset, bool& ok) const
    {
        if (!has(offset, 2)) {
            ok = false;
            return 0;
        }
        return unsigned(data[offset]) << 8 | data[offset + 1];
    }
    unsigned u32(unsigned offset, bool& ok) const { return u16(offset, ok) << 16 | u16(offset + 2, ok); }
};

// The class of a glyph in the class definition at `offset` from the subtable; 0 where it has none.
unsigned classOf(const Bytes& t, unsigned sub, unsigned offset, hb_codepoint_t glyph, bool& ok)
{
    if (offset == 0)
        return 0;
    const unsigned classDef = sub + offset;
    const unsigned format = t.u16(classDef, ok);
    if (format == 1) {
        const unsigned start = t.u16(classDef + 2, ok);
        const unsigned count = t.u16(classDef + 4, ok);
        if (glyph >= start && glyph - start < count)
            return t.u16(classDef + 6 + 2 * (glyph - start), ok);
        return 0;
    }
    if (format == 2) {
        const unsigned ranges = t.u16(classDef + 2, ok);
        for (unsigned r = 0; r < ranges && ok; ++r) {
            const unsigned at = classDef + 4 + 6 * r;
            if (glyph >= t.u16(at, ok) && glyph <= t.u16(at + 2, ok))
                return t.u16(at + 4, ok);
        }
        return 0;
    }
    ok = false;
    return 0;
}

// What the rules of one context subtable do with the space, beyond what HarfBuzz lists.
struct ContextUse {
    bool spaceInInput = false;
    bool spaceInContext = false;
    bool openInput = false; // an input position of class 0: its glyphs are not listed
    unsigned reach = 0;     // backtrack + input + lookahead, the longest rule
    std::vector<unsigned> nested;
};

void addRecords(const Bytes& t, unsigned at, unsigned count, ContextUse& use, bool& ok)
{
    for (unsigned r = 0; r < count && ok; ++r)
        use.nested.push_back(t.u16(at + 4 * r + 2, ok));
}

void readContext(const Bytes& t, unsigned sub, bool chained, hb_codepoint_t space, ContextUse& use, bool& ok)
{
    const unsigned format = t.u16(sub, ok);
    if (format == 3) {
        unsigned at = sub + 2;
        if (chained) {
            unsigned total = 0;
            for (int k = 0; k < 3; ++k) {
                const unsigned count = t.u16(at, ok);
                total += count;
                at += 2 + 2 * count;
            }
            use.reach = std::max(use.reach, total);
            addRecords(t, at + 2, t.u16(at, ok), use, ok);
        } else {
            use.reach = std::max(use.reach, t.u16(sub + 2, ok));
            addRecords(t, sub + 6 + 2 * t.u16(sub + 2, ok), t.u16(sub + 4, ok), use, ok);
        }
        return;
    }
    if (format != 1 && format != 2) {
        ok = false;
        return;
    }
    // Format 1 names glyphs, which HarfBuzz lists: no class can match.
    const bool classes = format == 2;
    unsigned spaceClass[3] = {~0u, ~0u, ~0u};
    unsigned sets = sub + 6;
    if (classes && chained) {
        for (int k = 0; k < 3; ++k)
            spaceClass[k] = classOf(t, sub, t.u16(sub + 4 + 2 * unsigned(k), ok), space, ok);
        sets = sub + 12;
    } else if (classes) {
        spaceClass[1] = classOf(t, sub, t.u16(sub + 4, ok), space, ok);
        sets = sub + 8;
    }
    const unsigned setCount = t.u16(sets - 2, ok);
    for (unsigned s = 0; s < setCount && ok; ++s) {
        const unsigned setOffset = t.u16(sets + 2 * s, ok);
        if (setOffset == 0)
            continue;
        const unsigned set = sub + setOffset;
        const unsigned rules = t.u16(set, ok);
        for (unsigned r = 0; r < rules && ok; ++r) {
            unsigned at = set + t.u16(set + 2 + 2 * r, ok);
            unsigned records = 0;
            unsigned total = 1;
            // Backtrack, input after its first glyph, lookahead; a plain context has input only,
            // with its lookup count before the sequence.
            for (int k = chained ? 0 : 1; k < (chained ? 3 : 2) && ok; ++k) {
                unsigned count = t.u16(at, ok);
                at += 2;
                if (k == 1) {
                    if (!chained) {
                        records = t.u16(at, ok);
                        at += 2;
                    }
                    count = count ? count - 1 : 0;
                }
                total += count;
                for (unsigned g = 0; g < count && ok && classes; ++g) {
                    const unsigned value = t.u16(at + 2 * g, ok);
                    if (value == spaceClass[k])
                        (k == 1 ? use.spaceInInput : use.spaceInContext) = true;
                    if (k == 1 && value == 0)
                        use.openInput = true;
                }
                at += 2 * count;
            }
            if (chained) {
                records = t.u16(at, ok);
                at += 2;
            }
            use.reach = std::max(use.reach, total);
            addRecords(t, at, records, use, ok);
        }
    }
}

// The features HarfBuzz may apply to left-to-right text of the simple scripts: its defaults and
// those Qt asks for (Qt only ever turns ligatures off, and `dlig` and `hlig` are off by default).
// The fraction features are left out: HarfBuzz turns them on only around a fraction slash, and a
// text holding one is not cut.
constexpr hb_tag_t kAppliedFeatures[] = {
    HB_TAG('a', 'b', 'v', 'm'), HB_TAG('b', 'l', 'w', 'm'), HB_TAG('c', 'c', 'm', 'p'), HB_TAG('l', 'o', 'c', 'l'),
    HB_TAG('m', 'a', 'r', 'k'), HB_TAG('m', 'k', 'm', 'k'), HB_TAG('r', 'l', 'i', 'g'), HB_TAG('c', 'a', 'l', 't'),
    HB_TAG('c', 'l', 'i', 'g'), HB_TAG('c', 'u', 'r', 's'), HB_TAG('d', 'i', 's', 't'), HB_TAG('k', 'e', 'r', 'n'),
    HB_TAG('l', 'i', 'g', 'a'), HB_TAG('r', 'c', 'l', 't'), HB_TAG('r', 'v', 'r', 'n'), HB_TAG('l', 't', 'r', 'a'),
    HB_TAG('l', 't', 'r', 'm'), HB_TAG('r', 'a', 'n', 'd'), HB_TAG('H', 'a', 'r', 'f'), HB_TAG('H', 'A', 'R', 'F'),
    HB_TAG('B', 'u', 'z', 'z'), HB_TAG('B', 'U', 'Z', 'Z'), HB_TAG_NONE};

struct Analysis {
    bool ok = true;
    bool unsafe = false;
    unsigned reach = 0;
    hb_set_t* changed = hb_set_create();     // glyphs a rule looking across a space may change
    std::vector<std::pair<hb_set_t*, hb_set_t*>> substitutions; // inputs and outputs of GSUB lookups
    ~Analysis()
    {
        hb_set_destroy(changed);
        for (auto& [input, output] : substitutions) {
            hb_set_destroy(input);
            hb_set_destroy(output);
        }
    }
};

void readTable(hb_face_t* face, hb_tag_t tag, hb_codepoint_t space, Analysis& analysis)
{
    hb_blob_t* blob = hb_face_reference_table(face, tag);
    Bytes t;
    t.data = reinterpret_cast<const std::uint8_t*>(hb_blob_get_data(blob, &t.size));
    bool& ok = analysis.ok;
    const bool gsub = tag == HB_OT_TAG_GSUB;
    const unsigned list = t.size ? t.u16(8, ok) : 0;
    const unsigned lookupCount = t.size ? t.u16(list, ok) : 0;
    hb_set_t* applied = hb_set_create();
    hb_set_t* looksAcross = hb_set_create(); // lookups whose rules, or whose callers' rules, see the space
    std::vector<hb_set_t*> inputs(lookupCount, nullptr);
    hb_ot_layout_collect_lookups(face, tag, nullptr, nullptr, kAppliedFeatures, applied);
    std::vector<unsigned> pending;
    for (hb_codepoint_t l = HB_SET_VALUE_INVALID; hb_set_next(applied, &l);)
        pending.push_back(l);
    while (!pending.empty() && ok && !analysis.unsafe) {
        const unsigned l = pending.back();
        pending.pop_back();
        if (l >= lookupCount) {
            ok = false;
            break;
        }
        hb_set_t* sets[4] = {hb_set_create(), hb_set_create(), hb_set_create(), hb_set_create()};
        hb_ot_layout_lookup_collect_glyphs(face, tag, l, sets[0], sets[1], sets[2], sets[3]);
        if (hb_set_has(sets[1], space) || hb_set_has(sets[3], space))
            analysis.unsafe = true;
        bool across = hb_set_has(sets[0], space) || hb_set_has(sets[2], space);
        const unsigned lookup = list + t.u16(list + 2 + 2 * l, ok);
        const unsigned type = t.u16(lookup, ok);
        // A lookup that skips base glyphs could match marks on both sides of a space.
        if (t.u16(lookup + 2, ok) & 0x0002)
            analysis.unsafe = true;
        ContextUse use;
        const unsigned subtables = t.u16(lookup + 4, ok);
        for (unsigned s = 0; s < subtables && ok; ++s) {
            unsigned sub = lookup + t.u16(lookup + 6 + 2 * s, ok);
            unsigned subType = type;
            if (type == (gsub ? 7u : 9u)) {
                subType = t.u16(sub + 2, ok);
                sub += t.u32(sub + 4, ok);
            }
            if (subType == (gsub ? 5u : 7u) || subType == (gsub ? 6u : 8u)) {
                readContext(t, sub, subType == (gsub ? 6u : 8u), space, use, ok);
            } else if (gsub && subType == 8) {
                const unsigned backtrack = t.u16(sub + 4, ok);
                use.reach = std::max(use.reach, 1 + backtrack + t.u16(sub + 6 + 2 * backtrack, ok));
            }
        }
        across = across || use.spaceInContext;
        if (use.spaceInInput || (across && use.openInput))
            analysis.unsafe = true;
        // Only rules that may see the space need to be kept from reaching over a cut.
        if (across) {
            analysis.reach = std::max(analysis.reach, use.reach);
            hb_set_add(looksAcross, l);
        }
        for (const unsigned n : use.nested) {
            if (across || hb_set_has(looksAcross, l))
                hb_set_add(looksAcross, n);
            if (!hb_set_has(applied, n)) {
                hb_set_add(applied, n);
                pending.push_back(n);
            }
        }
        inputs[l] = sets[1];
        if (gsub) {
            analysis.substitutions.emplace_back(hb_set_copy(sets[1]), sets[3]);
            sets[3] = nullptr;
        } else {
            hb_set_destroy(sets[3]);
        }
        hb_set_destroy(sets[0]);
        hb_set_destroy(sets[2]);
    }
    // A lookup called by a rule that sees the space may change glyphs within that rule's reach.
    for (hb_codepoint_t l = HB_SET_VALUE_INVALID; hb_set_next(looksAcross, &l);) {
        if (l < lookupCount && inputs[l])
            hb_set_union(analysis.changed, inputs[l]);
    }
    for (hb_set_t* set : inputs)
        hb_set_destroy(set);
    hb_set_destroy(looksAcross);
    hb_set_destroy(applied);
    hb_blob_destroy(blob);
}

bool hasTable(hb_face_t* face, hb_tag_t tag)
{
    hb_blob_t* blob = hb_face_reference_table(face, tag);
    const bool present = hb_blob_get_length(blob) != 0;
    hb_blob_destroy(blob);
    return present;
}

struct FaceRules {
    bool splits = false;
    unsigned reach = 0;
    hb_set_t* steady = nullptr; // characters no rule looking across a space can change; null: all
    std::vector<std::uint64_t> steadyBasic; // the same for U+0000 to U+FFFF, a bit each, read per character
    ~FaceRules() { hb_set_destroy(steady); }
    bool isSteady(char32_t c) const
    {
        if (!steady)
            return true;
        if (c <= 0xFFFF)
            return steadyBasic[c >> 6] >> (c & 63) & 1;
        return hb_set_has(steady, c);
    }
};

FaceRules* readRules(hb_font_t* font)
{
    auto* rules = new FaceRules;
    hb_face_t* face = hb_font_get_face(font);
    hb_codepoint_t space = 0;
    if (!hb_font_get_nominal_glyph(font, 0x20, &space) || !hasTable(face, HB_OT_TAG_GPOS))
        return rules;
    for (hb_tag_t other : {HB_TAG('k', 'e', 'r', 'n'), HB_TAG('m', 'o', 'r', 'x'), HB_TAG('m', 'o', 'r', 't'),
                           HB_TAG('k', 'e', 'r', 'x'), HB_TAG('t', 'r', 'a', 'k'), HB_TAG('S', 'i', 'l', 'f')}) {
        if (hasTable(face, other))
            return rules;
    }
    Analysis analysis;
    readTable(face, HB_OT_TAG_GSUB, space, analysis);
    readTable(face, HB_OT_TAG_GPOS, space, analysis);
    if (!analysis.ok || analysis.unsafe)
        return rules;
    rules->splits = true;
    rules->reach = analysis.reach;
    if (hb_set_is_empty(analysis.changed))
        return rules;
    // The glyphs that substitutions can turn into changeable ones are changeable too.
    hb_set_t* risky = hb_set_copy(analysis.changed);
    hb_set_t* common = hb_set_create();
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& [input, output] : analysis.substitutions) {
            hb_set_set(common, output);
            hb_set_intersect(common, risky);
            if (hb_set_is_empty(common))
                continue;
            const unsigned before = hb_set_get_population(risky);
            hb_set_union(risky, input);
            grew = grew || hb_set_get_population(risky) != before;
        }
    }
    hb_set_destroy(common);
    // A character is steady if its glyph is not changeable, nor any of its canonical parts, which
    // normalization may put in its place.
    hb_set_t* unicodes = hb_set_create();
    hb_face_collect_unicodes(face, unicodes);
    rules->steady = hb_set_create();
    std::unordered_map<char32_t, bool> known;
    std::function<bool(char32_t)> steady = [&](char32_t c) -> bool {
        if (auto found = known.find(c); found != known.end())
            return found->second;
        known[c] = false;
        hb_codepoint_t glyph = 0;
        bool result = hb_set_has(unicodes, c) && hb_font_get_nominal_glyph(font, c, &glyph) && !hb_set_has(risky, glyph);
        if (result && QChar::decompositionTag(c) == QChar::Canonical) {
            const QString parts = QChar::decomposition(c);
            for (qsizetype i = 0; i < parts.size() && result; ++i) {
                char32_t part = parts[i].unicode();
                if (parts[i].isHighSurrogate() && i + 1 < parts.size()) {
                    part = QChar::surrogateToUcs4(parts[i], parts[i + 1]);
                    ++i;
                }
                result = steady(part);
            }
        }
        known[c] = result;
        return result;
    };
    rules->steadyBasic.assign(0x10000 / 64, 0);
    for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &c);) {
        if (!steady(c))
            continue;
        hb_set_add(rules->steady, c);
        if (c <= 0xFFFF)
            rules->steadyBasic[c >> 6] |= std::uint64_t(1) << (c & 63);
    }
    hb_set_destroy(unicodes);
    hb_set_destroy(risky);
    return rules;
}

// Kept with the face, so fonts of one face at many sizes read its tables once.
hb_user_data_key_t g_faceKey;

const FaceRules& rulesOf(hb_font_t* font)
{
    hb_face_t* face = hb_font_get_face(font);
    if (auto* rules = static_cast<FaceRules*>(hb_face_get_user_data(face, &g_faceKey)))
        return *rules;
    FaceRules* rules = readRules(font);
    if (!hb_face_set_user_data(face, &g_faceKey, rules, [](void* data) { delete static_cast<FaceRules*>(data); }, false)) {
        delete rules;
        // Another thread was first; an inert face keeps nothing, and takes the safe path.
        if (auto* kept = static_cast<FaceRules*>(hb_face_get_user_data(face, &g_faceKey)))
            return *kept;
        static const FaceRules none;
        return none;
    }
    return *rules;
}

// --- the cache ---

struct Glyph {
    hb_glyph_info_t info;
    hb_glyph_position_t position;
};

// Everything besides the text and the font that shaping reads.
struct Settings {
    hb_segment_properties_t properties;
    hb_buffer_flags_t flags;
    hb_buffer_cluster_level_t clusterLevel;
    hb_codepoint_t replacement;
    hb_codepoint_t invisible;
    hb_codepoint_t notFound;
    hb_unicode_funcs_t* unicode;
    const char* const* shapers;
    // Qt passes one feature, or five with letter spacing; more go straight through.
    static constexpr unsigned kMaxFeatures = 8;
    hb_feature_t features[kMaxFeatures];
    unsigned featureCount = 0;

    bool operator==(const Settings& other) const
    {
        return hb_segment_properties_equal(&properties, &other.properties) && flags == other.flags
            && clusterLevel == other.clusterLevel && replacement == other.replacement && invisible == other.invisible
            && notFound == other.notFound && unicode == other.unicode && shapers == other.shapers
            && featureCount == other.featureCount && std::memcmp(features, other.features, featureCount * sizeof(hb_feature_t)) == 0;
    }
};

// Looked up by a view of the caller's text, without copying it into a key.
struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::u32string_view key) const noexcept { return std::hash<std::u32string_view>()(key); }
};
using Entries = std::unordered_map<std::u32string, std::vector<Glyph>, KeyHash, std::equal_to<>>;

// Bounded so that a long session of varied text keeps a few hundred kilobytes a font at most; a
// full cache is dropped whole rather than aged, which costs one reshaping of the words in use.
constexpr size_t kMaxWords = 3000;
constexpr size_t kMaxItems = 500;
constexpr size_t kMaxKeptLength = 256;
constexpr unsigned kMaxItemLength = 4096;

struct FontCache {
    std::mutex mutex;
    const FaceRules* rules = nullptr;
    struct Variant {
        Settings settings;
        Entries entries;
    };
    std::vector<std::unique_ptr<Variant>> variants;

    Entries& entriesFor(const Settings& settings)
    {
        for (auto& variant : variants) {
            if (variant->settings == settings)
                return variant->entries;
        }
        variants.push_back(std::make_unique<Variant>(Variant{settings, {}}));
        return variants.back()->entries;
    }
};

// Kept in the font's own user data: it goes with the font, and a font later made at the same
// address starts empty.
hb_user_data_key_t g_fontKey;

FontCache* cacheOf(hb_font_t* font)
{
    if (auto* cache = static_cast<FontCache*>(hb_font_get_user_data(font, &g_fontKey)))
        return cache;
    auto* cache = new FontCache;
    cache->rules = &rulesOf(font);
    if (!hb_font_set_user_data(font, &g_fontKey, cache, [](void* data) { delete static_cast<FontCache*>(data); }, false)) {
        delete cache;
        return static_cast<FontCache*>(hb_font_get_user_data(font, &g_fontKey));
    }
    return cache;
}

struct Piece {
    const std::vector<Glyph>* glyphs;
    unsigned base; // the cluster of its first character in the caller's text
};

struct Scratch {
    hb_buffer_t* buffer = realCreate()();
    std::u32string text;
    std::vector<unsigned> clusters;
    std::vector<char> cuts;
    std::vector<Piece> pieces; // the glyphs of each piece in turn, kept or not
    std::vector<std::unique_ptr<std::vector<Glyph>>> unkept;
    ~Scratch() { realDestroy()(buffer); }
};
thread_local Scratch t_scratch;

bool simpleScript(hb_script_t script)
{
    return script == HB_SCRIPT_LATIN || script == HB_SCRIPT_COMMON || script == HB_SCRIPT_GREEK || script == HB_SCRIPT_CYRILLIC
        || script == HB_SCRIPT_INHERITED;
}

// A character that may stand beside a space at a cut: not one that HarfBuzz joins to its neighbour
// into a cluster (marks, joiners, variation selectors, emoji modifiers) or drops and merges (format
// characters), and nothing unassigned or private.
bool standsAlone(char32_t c)
{
    // Every printable ASCII character does but the two modifier symbols.
    if (c >= 0x20 && c < 0x7F)
        return c != u'^' && c != u'`';
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Symbol_Modifier:
        return false;
    default:
        return true;
    }
}

// Shapes text[from, to) into `out`, with clusters as in the caller's buffer.
bool shapePiece(hb_font_t* font, const Settings& settings, const Scratch& in, size_t from, size_t to,
                const hb_feature_t* features, unsigned count, std::vector<Glyph>& out)
{
    hb_buffer_t* b = t_scratch.buffer;
    hb_buffer_clear_contents(b);
    hb_buffer_set_unicode_funcs(b, settings.unicode);
    hb_buffer_set_flags(b, settings.flags);
    hb_buffer_set_cluster_level(b, settings.clusterLevel);
    hb_buffer_set_replacement_codepoint(b, settings.replacement);
    hb_buffer_set_invisible_glyph(b, settings.invisible);
    hb_buffer_set_not_found_glyph(b, settings.notFound);
    const unsigned length = unsigned(to - from);
    hb_buffer_add_codepoints(b, reinterpret_cast<const hb_codepoint_t*>(in.text.data() + from), int(length), 0, int(length));
    hb_buffer_set_segment_properties(b, &settings.properties);
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(b, nullptr);
    if (hb_buffer_get_length(b) != length)
        return false;
    for (unsigned i = 0; i < length; ++i)
        infos[i].cluster = in.clusters[from + i] - in.clusters[from];
    if (!realShape()(font, b, features, count, settings.shapers))
        return false;
    unsigned glyphs = 0;
    infos = hb_buffer_get_glyph_infos(b, &glyphs);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(b, nullptr);
    out.resize(glyphs);
    for (unsigned i = 0; i < glyphs; ++i)
        out[i] = {infos[i], positions[i]};
    return true;
}

// Returns false, leaving the buffer as it was, where the call must go to HarfBuzz instead.
bool shapeCached(hb_font_t* font, hb_buffer_t* buffer, const hb_feature_t* features, unsigned count, const char* const* shapers)
{
    if (hb_buffer_get_content_type(buffer) != HB_BUFFER_CONTENT_TYPE_UNICODE)
        return false;
    Settings settings;
    hb_buffer_get_segment_properties(buffer, &settings.properties);
    if (settings.properties.direction != HB_DIRECTION_LTR || !simpleScript(settings.properties.script))
        return false;
    unsigned length = 0;
    const hb_glyph_info_t* input = hb_buffer_get_glyph_infos(buffer, &length);
    if (length == 0 || length > kMaxItemLength)
        return false;
    if (count > Settings::kMaxFeatures)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        if (features[i].start != HB_FEATURE_GLOBAL_START || features[i].end != HB_FEATURE_GLOBAL_END)
            return false;
    }
    // Qt's two kinds of buffer only: flags such as the beginning or end of text would hold for the
    // whole text and not for each word. (HarfBuzz's own hb_shape also binds here.)
    settings.flags = hb_buffer_get_flags(buffer);
    if (settings.flags != HB_BUFFER_FLAG_DEFAULT && settings.flags != HB_BUFFER_FLAG_PRESERVE_DEFAULT_IGNORABLES)
        return false;
    settings.clusterLevel = hb_buffer_get_cluster_level(buffer);
    settings.replacement = hb_buffer_get_replacement_codepoint(buffer);
    settings.invisible = hb_buffer_get_invisible_glyph(buffer);
    settings.notFound = hb_buffer_get_not_found_glyph(buffer);
    settings.unicode = hb_buffer_get_unicode_funcs(buffer);
    settings.shapers = shapers;
    std::copy(features, features + count, settings.features);
    settings.featureCount = count;

    // Qt's text as it gave it, clusters counting UTF-16 units from 0; other clusters are not ours
    // to rebuild from the text alone.
    Scratch& s = t_scratch;
    s.text.resize(length);
    s.clusters.resize(length);
    unsigned unit = 0;
    bool fraction = false;
    for (unsigned i = 0; i < length; ++i) {
        s.text[i] = input[i].codepoint;
        fraction = fraction || input[i].codepoint == 0x2044;
        s.clusters[i] = input[i].cluster;
        if (input[i].cluster != unit)
            return false;
        unit += input[i].codepoint > 0xFFFF ? 2 : 1;
    }

    FontCache* cache = cacheOf(font);
    if (!cache)
        return false;
    std::lock_guard lock(cache->mutex);
    Entries& entries = cache->entriesFor(settings);
    const bool words = cache->rules->splits && !fraction;
    // A full cache is emptied before the pieces are gathered, as they point into it.
    auto makeRoom = [&](size_t adding, size_t limit) {
        if (entries.size() + adding > limit)
            entries.clear();
    };
    s.pieces.clear();
    s.unkept.clear();
    auto take = [&](size_t from, size_t to, std::int64_t& hits, std::int64_t& shaped) {
        const std::u32string_view key(s.text.data() + from, to - from);
        const unsigned base = s.clusters[from];
        auto found = entries.find(key);
        if (found != entries.end()) {
            ++hits;
            s.pieces.push_back({&found->second, base});
            return true;
        }
        std::vector<Glyph> piece;
        if (!shapePiece(font, settings, s, from, to, features, count, piece))
            return false;
        ++shaped;
        if (to - from > kMaxKeptLength) {
            s.unkept.push_back(std::make_unique<std::vector<Glyph>>(std::move(piece)));
            s.pieces.push_back({s.unkept.back().get(), base});
            return true;
        }
        s.pieces.push_back({&entries.emplace(std::u32string(key), std::move(piece)).first->second, base});
        return true;
    };

    if (words) {
        // Cuts between a space and a word whose neighbours stand alone, and that no character a
        // rule may change across spaces reaches: more than `reach` spaces lie between them.
        const FaceRules& rules = *cache->rules;
        s.cuts.assign(length + 1, 0);
        for (size_t i = 1; i < length; ++i)
            s.cuts[i] = (s.text[i - 1] == 0x20) != (s.text[i] == 0x20) && standsAlone(s.text[i - 1]) && standsAlone(s.text[i]);
        if (rules.steady) {
            const unsigned needed = rules.reach + 1;
            unsigned spaces = needed;
            for (size_t i = 0; i < length; ++i) {
                if (spaces < needed)
                    s.cuts[i] = 0;
                if (!rules.isSteady(s.text[i]))
                    spaces = 0;
                else if (s.text[i] == 0x20 && spaces < needed)
                    ++spaces;
            }
            spaces = needed;
            for (size_t i = length; i-- > 0;) {
                if (!rules.isSteady(s.text[i]))
                    spaces = 0;
                else if (s.text[i] == 0x20 && spaces < needed)
                    ++spaces;
                if (spaces < needed)
                    s.cuts[i] = 0;
            }
        }
        s.cuts[length] = 1;
        makeRoom(size_t(std::count(s.cuts.begin(), s.cuts.end(), 1)), kMaxWords);
        size_t from = 0;
        for (size_t i = 1; i <= length; ++i) {
            if (!s.cuts[i])
                continue;
            if (!take(from, i, t_counters.wordHits, t_counters.wordsShaped))
                return false;
            from = i;
        }
    } else {
        makeRoom(1, kMaxItems);
        if (!take(0, length, t_counters.itemHits, t_counters.itemsShaped))
            return false;
    }

    size_t glyphs = 0;
    for (const Piece& piece : s.pieces)
        glyphs += piece.glyphs->size();
    if (!hb_buffer_set_length(buffer, unsigned(glyphs)))
        return false;
    hb_buffer_set_content_type(buffer, HB_BUFFER_CONTENT_TYPE_GLYPHS);
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, nullptr);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    for (const Piece& piece : s.pieces) {
        for (const Glyph& g : *piece.glyphs) {
            *infos = g.info;
            infos->cluster += piece.base;
            ++infos;
            *positions++ = g.position;
        }
    }
    return true;
}

} // namespace

ShapingCacheScope::ShapingCacheScope(bool usable) noexcept
    : m_outer(t_depth)
{
    t_depth = usable && t_depth >= 0 ? t_depth + 1 : -1;
}

ShapingCacheScope::~ShapingCacheScope()
{
    t_depth = m_outer;
}

ShapingCacheCounters shapingCacheCounters()
{
    return t_counters;
}

bool shapingCacheActive()
{
    return !disabledByEnvironment()
        && dlsym(RTLD_DEFAULT, "hb_shape_full") == reinterpret_cast<void*>(&hb_shape_full);
}

SpaceCutRules spaceCutRules(hb_font_t* font)
{
    const FaceRules& rules = rulesOf(font);
    return {rules.splits, rules.reach};
}

bool changedAcrossSpaces(hb_font_t* font, char32_t c)
{
    const FaceRules& rules = rulesOf(font);
    return !rules.splits || !rules.isSteady(c);
}

} // namespace kv

// Inside a scope the buffers Qt makes for shaping are reused (SpareBuffer); anywhere else these are
// HarfBuzz's own. Bound here as hb_shape_full is.
extern "C" hb_buffer_t* hb_buffer_create()
{
    kv::SpareBuffer& buffers = kv::t_buffers;
    if (kv::t_depth <= 0 || kv::disabledByEnvironment())
        return kv::realCreate()();
    hb_buffer_t* buffer = buffers.spare ? std::exchange(buffers.spare, nullptr) : kv::realCreate()();
    buffers.lent = buffer;
    return buffer;
}

extern "C" hb_buffer_t* hb_buffer_reference(hb_buffer_t* buffer)
{
    static const auto real = kv::harfBuzzsOwn<hb_buffer_t* (*)(hb_buffer_t*)>("hb_buffer_reference");
    // A buffer someone else holds too is never taken back.
    if (buffer && buffer == kv::t_buffers.lent)
        kv::t_buffers.lent = nullptr;
    return real(buffer);
}

extern "C" void hb_buffer_destroy(hb_buffer_t* buffer)
{
    kv::SpareBuffer& buffers = kv::t_buffers;
    if (buffer && buffer == buffers.lent) {
        buffers.lent = nullptr;
        if (kv::t_depth > 0 && !buffers.spare && hb_buffer_allocation_successful(buffer)) {
            hb_buffer_reset(buffer);
            buffers.spare = buffer;
            return;
        }
    }
    kv::realDestroy()(buffer);
}

// Qt's text engine calls this for every item it shapes, and HarfBuzz's hb_shape comes here too: an
// executable exports a definition that a library it links refers to, so the dynamic linker binds
// their calls here (`shapingCacheActive` checks it). Outside a scope, and for anything the cache
// does not handle, it is HarfBuzz's own.
extern "C" hb_bool_t hb_shape_full(hb_font_t* font, hb_buffer_t* buffer, const hb_feature_t* features, unsigned int num_features,
                                   const char* const* shaper_list)
{
    if (kv::t_depth > 0 && !kv::disabledByEnvironment()) {
        if (kv::shapeCached(font, buffer, features, num_features, shaper_list))
            return true;
        ++kv::t_counters.passedThrough;
    }
    return kv::realShape()(font, buffer, features, num_features, shaper_list);
}
