#pragma once
// Which characters the installed fonts can draw: the union of the character sets fontconfig
// lists for every font. Reading it costs a walk over all fonts, so it is read once, off the
// main thread, by whoever needs it first; the answer is then shared and read-only.

#include <QString>

#include <functional>
#include <memory>

namespace kv {

class FontCoverage {
public:
    // The installed fonts as fontconfig sees them now. Thread-safe; may take a moment.
    static FontCoverage installed();
    // One that says yes to everything (no font information to go by).
    static FontCoverage everything();
    explicit FontCoverage(std::function<bool(char32_t)> covers);

    bool covers(char32_t character) const { return m_covers(character); }
    // Whether every character of `text` that draws on its own has a font; joiners, variation
    // selectors, the keycap mark and tag characters combine with their neighbours and need none.
    bool drawsAll(const QString& text) const;

private:
    std::function<bool(char32_t)> m_covers;
};

} // namespace kv
