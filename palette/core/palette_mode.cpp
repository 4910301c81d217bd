/*
 * Maps a PaletteMode to its raw id, header symbol and search placeholder, and a raw id back to its
 * mode. Ids come from the RawEnum case list, which is searched by value, while symbol and
 * placeholder come from a table indexed by the enumerator's position. A new mode therefore needs
 * an enumerator, a case, a higher count and a table row at the same position.
 */
#include "palette/core/palette_mode.h"

#include "core/localized_text.h"

namespace kv {

namespace {

struct PaletteModeTexts {
    const char* symbol;
    const char* placeholder;
};

// Row n belongs to the enumerator with value n: uninstall is 16 and takes the "trash" row. One row
// too many does not compile, but a missing row leaves null pointers at the end of the table.
constexpr std::array<PaletteModeTexts, kPaletteModeCount> kPaletteModeTexts{{
    {"magnifyingglass", "Search for apps and commands…"},
    {"doc.on.doc", "Type to filter entries…"},
    {"sparkles", "Ask anything…"},
    {"clock.arrow.circlepath", "Search chats…"},
    {"plus.forwardslash.minus", "Do math, convert units, or search your past calculations…"},
    {"face.smiling", "Search emoji and symbols…"},
    {"doc.text.magnifyingglass", "Search files and folders…"},
    {"menubar.rectangle", "Search menu bar items…"},
    {"macwindow.on.rectangle", "Search open windows…"},
    {"door.left.hand.open", "Search rooms, or name a new one…"},
    {"macwindow.badge.plus", "Search windows, or type an app to add…"},
    {"calendar", "Search your schedule…"},
    {"calendar.badge.plus", "Event editor"},
    {"terminal", "Command editor"},
    {"terminal", "Search custom commands…"},
    {"calendar", "Meeting details"},
    {"trash", "Filter files and folders by name…"},
    {"link", "Search quicklinks…"},
    {"link", "Quicklink editor"},
    {"curlybraces", "Search snippets…"},
    {"curlybraces", "Snippet editor"},
    {"book.closed", "Look up a word…"},
    {"puzzlepiece.extension", "Search…"},
}};

} // namespace

QString paletteModeId(PaletteMode mode)
{
    const auto raw = rawValue(mode);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

std::optional<PaletteMode> paletteModeFromRaw(const QString& raw)
{
    // No case has an empty text, so an empty string ends in nullopt like any unknown id.
    for (const auto& [mode, text] : RawEnum<PaletteMode>::cases) {
        if (raw == QLatin1String(text.data(), qsizetype(text.size())))
            return mode;
    }
    return std::nullopt;
}

QString symbolName(PaletteMode mode)
{
    return QString::fromLatin1(kPaletteModeTexts[static_cast<std::size_t>(mode)].symbol);
}

QString searchPlaceholder(PaletteMode mode)
{
    return tr(kPaletteModeTexts[static_cast<std::size_t>(mode)].placeholder);
}

} // namespace kv
