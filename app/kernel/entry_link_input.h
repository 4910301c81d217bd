#pragma once
// What the input of a link to a built-in command means for that command: the query of the
// screen it opens, the text of a note or chat draft, the snippets or quicklinks to create. A
// command that has no use for the input is not handled here and runs as its shortcut runs it.
// Plain values; the application core carries a plan out. Main thread.

#include "core/deep_link_input.h"
#include "settings/values/launcher_settings_types.h"
#include "palette/core/palette_mode.h"
#include "snippets/snippet.h"

#include <QString>

#include <optional>
#include <vector>

namespace kv {

struct CommandLinkPlan {
    enum class Step {
        notHandled,
        openScreen,          // the palette screen `mode` with `text` as its query
        searchFiles,         // the file search with `text` as its query
        openWithQuery,       // a feature's own list or window with `text` as its query
        insertChatDraft,     // `text` into the chat composer, the palette hidden first
        createNote,          // a note with `text`
        importSnippets,      // `snippets`, after the user agrees
        openSnippetEditor,   // `name`, `text`, `keyword`
        importQuicklinks,    // one quicklink per record of `records`
        openQuicklinkEditor, // `name`, `text` (the link), `openWith`
    };
    Step step = Step::notHandled;
    QString text;
    std::optional<PaletteMode> mode;
    QString name;
    QString keyword;
    std::optional<QString> openWith;
    std::vector<Snippet> snippets;
    std::vector<DeepLinkInput::Fields> records;

    bool handled() const { return step != Step::notHandled; }
};

CommandLinkPlan planCommandLink(CommandID command, const DeepLinkInput& input);

// A snippet from a link's record: a non-empty "name" and "text" are required; an empty
// "keyword" counts as none.
std::optional<Snippet> snippetDraft(const DeepLinkInput::Fields& fields);

} // namespace kv
