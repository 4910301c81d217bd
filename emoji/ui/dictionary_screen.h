#pragma once
// The palette screen of the dictionary mode: one row (the entry of the last lookup) or none,
// Return copies the definition, Ctrl+Return opens the word in the desktop's dictionary
// application, and the content is the entry, "Type a word to define", "No definition found"
// (with the reason when no dictionary could be asked) or nothing while a lookup runs.

#include "emoji/dictionary_session.h"
#include "palette/core/palette_screen.h"

#include <functional>

namespace kv {

class Scheduler;

class PaletteState;
namespace kit {
class KitEnvironment;
}

struct DictionaryScreenContext {
    DictionarySession& session;
    PaletteState& palette;
    kit::KitEnvironment& kit;
    std::function<void(const DictionaryEntry&)> copyDefinition;
    std::function<void(const QString& term)> openInDictionary;
    // The search bar's scope menu: whether it is open, and opening or closing it.
    std::function<bool()> isScopeMenuOpen;
    std::function<void()> toggleScopeMenu;
    // Moves the entry's thin scroll bar; without it the entry has none.
    Scheduler* scheduler = nullptr;
};

class DictionaryScreen final : public PaletteScreen {
public:
    explicit DictionaryScreen(DictionaryScreenContext& context) : m_context(context) {}

    std::int64_t rowCount() const override { return entry() ? 1 : 0; }
    QString primaryActionTitle() const override;
    bool hasActions(std::int64_t) const override { return entry() != nullptr; }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;
    // The scope's button at the header's end, only while a thesaurus is installed.
    QWidget* headerControl(QWidget* parent, QWidget* kept) const override;

    // What the content area shows: an entry, a centred text (with an optional detail), or nothing.
    struct Content {
        const DictionaryEntry* entry = nullptr;
        QString text;
        QString detail;
    };
    Content contentState() const;
    // The scope menu of the search bar.
    static PopoverMenuContent scopeMenu(DictionarySession& session);
    // The row of the scope menu that opens highlighted; none while there is no thesaurus to
    // choose, so the menu does not open.
    static std::optional<int> scopeMenuRow(const DictionarySession& session);

private:
    const DictionaryEntry* entry() const;

    DictionaryScreenContext& m_context;
};

// The "dict://" address of a word, its text percent-encoded (Qt's URL type refuses an encoded
// space in a host, so the address stays text); none for an empty word.
std::optional<QString> dictionaryLink(const QString& term);

} // namespace kv
