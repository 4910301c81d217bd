#pragma once
// Turns a chosen snippet into text somewhere: finds it, gathers what the template reads
// (clipboard history, the target's selection, the date), expands it, and hands the text to the
// text injector, or puts it on the clipboard. Every way of using a snippet ends here: a keyword
// typed in any window, a snippet's hot key, a launcher entry, the snippets screen. Main thread.

#include "palette/kit/dialog_request.h"
#include "snippets/injection/text_injector.h"
#include "snippets/snippet_keyword_listener.h"
#include "snippets/snippet_template_engine.h"
#include "snippets/snippets_store.h"

#include <functional>
#include <optional>

namespace kv {

struct SnippetKeywordMatch {
    QString keyword;
    int deletionCount = 0;
};

class SnippetCoordinator {
public:
    enum class Tone { neutral, success };
    struct Services {
        // Clipboard history texts, newest first (empty while there is no history).
        std::function<std::vector<QString>()> clipboardHistory;
        std::function<void(const QString& message, Tone tone)> showMessage;
        // Where typed text goes right now: the active window, unless it is one of ours.
        std::function<std::optional<InjectionTarget>()> currentTarget;
        std::function<bool()> snippetsEnabled;
        std::function<bool()> isPaletteVisible;
        // The window that was active before the palette, and hiding the palette (focus back).
        std::function<std::optional<InjectionTarget>()> paletteTarget;
        std::function<void(bool focusBack)> hidePalette;
        PasteboardAccess* pasteboard = nullptr;
        std::function<QDateTime()> now;
        // The program's dialog; a request that cannot be shown answers its cancel index.
        std::function<void(kit::DialogRequest request, std::function<void(int)> answer)> present;
    };

    SnippetCoordinator(SnippetsStore& store, SnippetKeywordListener& listener, TextInjector& injector, Services services);
    ~SnippetCoordinator();

    void paste(const QString& snippetID);
    void copy(const QString& snippetID);
    void runHotKey(const QString& snippetID);
    void insert(const QString& snippetID, const std::optional<InjectionTarget>& target, const std::optional<SnippetKeywordMatch>& match,
                std::uint64_t generation, bool isExplicit);
    void handleKeywordMatch(const QString& snippetID, const QString& keyword, int deletionCount, const std::optional<InjectionTarget>& target);
    void handleUserActivity();
    std::vector<QString> clipboardHistoryForExpansion() const;
    // Starts the keyword listener with this coordinator's callbacks.
    void startListening();

    // Management: pinning, deleting after a confirmation, and adding snippets a link handed
    // over (only those not already in the library by name and text). Nothing while snippets
    // are off.
    void togglePin(const QString& snippetID);
    void remove(const QString& snippetID);
    void importFromLink(const std::vector<Snippet>& items);

private:
    SnippetTemplateEngine::ExpansionContext context(const QString& selection) const;
    void expandAndDeliver(const StoredSnippet& record, const std::optional<InjectionTarget>& target,
                          const std::optional<SnippetKeywordMatch>& match, std::uint64_t generation, bool isExplicit, const QString& selection);
    void copyToPasteboard(const QString& text, const Snippet& snippet);
    void presentFailure(const QString& title, const QString& message, const QString& symbol);

    SnippetsStore& m_store;
    SnippetKeywordListener& m_listener;
    TextInjector& m_injector;
    Services m_services;
    std::shared_ptr<SnippetCoordinator*> m_self;
};

} // namespace kv
