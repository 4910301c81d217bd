#include "snippets/snippet_coordinator.h"


#include "core/localized_text.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <algorithm>

namespace kv {

SnippetCoordinator::SnippetCoordinator(SnippetsStore& store, SnippetKeywordListener& listener, TextInjector& injector, Services services)
    : m_store(store), m_listener(listener), m_injector(injector), m_services(std::move(services)),
      m_self(std::make_shared<SnippetCoordinator*>(this))
{
}

SnippetCoordinator::~SnippetCoordinator()
{
    *m_self = nullptr;
}

void SnippetCoordinator::startListening()
{
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    m_listener.start(
        [weak] {
            if (auto self = weak.lock(); self && *self)
                (*self)->handleUserActivity();
        },
        [weak](const QString& id, const QString& keyword, int count, const std::optional<InjectionTarget>& target,
               std::shared_ptr<TypedKeyHold> heldKeys) {
            if (auto self = weak.lock(); self && *self)
                (*self)->handleKeywordMatch(id, keyword, count, target, std::move(heldKeys));
        });
}

std::vector<QString> SnippetCoordinator::clipboardHistoryForExpansion(std::vector<ClipboardItem> items,
                                                                      const std::optional<QString>& clipboardText)
{
    std::erase_if(items, [](const ClipboardItem& item) { return item.kind != ClipboardItem::Kind::text; });
    std::stable_sort(items.begin(), items.end(), [](const ClipboardItem& a, const ClipboardItem& b) { return a.createdAt > b.createdAt; });
    std::vector<QString> history;
    for (std::size_t i = 0; i < std::min<std::size_t>(items.size(), 20); ++i)
        if (items[i].text)
            history.push_back(*items[i].text);
    if (clipboardText && (history.empty() || history.front() != *clipboardText))
        history.insert(history.begin(), *clipboardText);
    return history;
}

void SnippetCoordinator::withClipboardHistory(const StoredSnippet& record, std::function<void(History)> then)
{
    std::vector<ClipboardItem> items = m_services.clipboardItems ? m_services.clipboardItems() : std::vector<ClipboardItem>{};
    // The clipboard's owner may be slow to answer: it is asked only when the snippet, or one it
    // could pull in, has a clipboard placeholder at all.
    const auto mentionsClipboard = [](const QString& text) { return text.contains(QStringLiteral("clipboard"), Qt::CaseInsensitive); };
    bool needed = mentionsClipboard(record.snippet.text);
    if (!needed && record.snippet.text.contains(QStringLiteral("snippet"), Qt::CaseInsensitive))
        needed = std::any_of(m_store.snippets->begin(), m_store.snippets->end(),
                             [&](const StoredSnippet& other) { return mentionsClipboard(other.snippet.text); });
    if (!needed || !m_services.readClipboardText) {
        then(clipboardHistoryForExpansion(std::move(items), std::nullopt));
        return;
    }
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    m_services.readClipboardText([weak, items = std::move(items), then = std::move(then)](std::optional<QString> text) mutable {
        auto self = weak.lock();
        if (!self || !*self)
            return;
        then(clipboardHistoryForExpansion(std::move(items), text));
    });
}

SnippetTemplateEngine::ExpansionContext SnippetCoordinator::context(const QString& selection, const History& history) const
{
    SnippetTemplateEngine::ExpansionContext context;
    context.clipboardHistory = history;
    context.selection = selection;
    context.now = m_services.now ? m_services.now() : QDateTime::currentDateTime();
    context.timeZone = QTimeZone::systemTimeZone();
    context.localeName = QLocale().name();
    context.makeUUID = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    return context;
}

void SnippetCoordinator::readSelectionIn(const std::optional<InjectionTarget>& target, std::function<void(QString)> done) const
{
    if (target && target->kind == InjectionTarget::Kind::ownEditor && target->view) {
        const InjectableTextView& view = *target->view;
        return done(view.text().mid(view.selectionStart(), view.selectionLength()));
    }
    if (!target || !m_injector.isTrusted())
        return done({});
    // Read over the bus off the main thread; the coordinator may be gone by the answer.
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    m_injector.accessibleSelection(target->window, [weak, done = std::move(done)](std::optional<QString> selection) {
        if (auto self = weak.lock(); self && *self)
            done(selection.value_or(QString()));
    });
}

void SnippetCoordinator::abandon(const std::optional<InjectionTarget>& target, bool isKeywordExpansion)
{
    if (isKeywordExpansion)
        handleUserActivity();
    if (!target)
        return;
    if (target->kind == InjectionTarget::Kind::ownEditor) {
        if (target->view)
            target->view->takeFocus();
    } else if (target->kind == InjectionTarget::Kind::external && m_services.activate) {
        m_services.activate(target->window);
    }
}

void SnippetCoordinator::handleUserActivity()
{
    ++m_injector.automaticGeneration;
    m_injector.deliveryQueue().cancelAutomatic();
}

void SnippetCoordinator::handleKeywordMatch(const QString& snippetID, const QString& keyword, int deletionCount,
                                            const std::optional<InjectionTarget>& target, std::shared_ptr<TypedKeyHold> heldKeys)
{
    const std::uint64_t generation = ++m_injector.automaticGeneration;
    m_injector.deliveryQueue().cancelAutomatic();
    if (!m_injector.canDeliverAutomatically(generation, target))
        return;
    insert(snippetID, target, SnippetKeywordMatch{keyword, deletionCount, std::move(heldKeys)}, generation, false);
}

void SnippetCoordinator::runHotKey(const QString& snippetID)
{
    if (m_services.snippetsEnabled && !m_services.snippetsEnabled())
        return;
    const StoredSnippet* record = m_store.findSnippet(snippetID);
    if (!record || !record->snippet.isEnabled)
        return;
    if (m_services.isPaletteVisible && m_services.isPaletteVisible()) {
        paste(snippetID);
        return;
    }
    const std::optional<InjectionTarget> target = m_services.currentTarget ? m_services.currentTarget() : std::nullopt;
    if (!target) {
        if (m_services.showMessage)
            m_services.showMessage(kv::tr("Click into a text field first"), Tone::neutral);
        return;
    }
    insert(snippetID, target, std::nullopt, 0, true);
}

void SnippetCoordinator::paste(const QString& snippetID)
{
    const std::optional<InjectionTarget> target = m_services.paletteTarget ? m_services.paletteTarget() : std::nullopt;
    if (m_services.hidePalette)
        m_services.hidePalette(true);
    insert(snippetID, target, std::nullopt, 0, true);
}

void SnippetCoordinator::copy(const QString& snippetID)
{
    const std::optional<InjectionTarget> target = m_services.paletteTarget ? m_services.paletteTarget() : std::nullopt;
    if (m_services.hidePalette)
        m_services.hidePalette(true);
    const StoredSnippet* record = m_store.findSnippet(snippetID);
    if (!record)
        return;
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    withClipboardHistory(*record, [weak, snippetID, target](History history) {
        if (auto self = weak.lock(); self && *self)
            (*self)->copyWithHistory(snippetID, target, history);
    });
}

void SnippetCoordinator::copyWithHistory(const QString& snippetID, const std::optional<InjectionTarget>& target, const History& history)
{
    const StoredSnippet* record = m_store.findSnippet(snippetID);
    if (!record)
        return;
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    readSelectionIn(target, [weak, snippetID, target, history](const QString& selection) {
        if (auto self = weak.lock(); self && *self)
            (*self)->copyWithSelection(snippetID, target, history, selection);
    });
}

void SnippetCoordinator::copyWithSelection(const QString& snippetID, const std::optional<InjectionTarget>& target,
                                           const History& history, const QString& selection)
{
    const StoredSnippet* record = m_store.findSnippet(snippetID);
    if (!record)
        return;
    const StoredSnippet found = *record;
    std::vector<StoredSnippet> library = *m_store.snippets;
    std::sort(library.begin(), library.end(), SnippetTemplateEngine::libraryOrder);
    const SnippetTemplateEngine::ExpansionContext expansionContext = context(selection, history);
    const auto expansion = SnippetTemplateEngine::expand(found.snippet.text, library, expansionContext, {}, false, 0, {found.id()});
    if (expansion.tooLong) {
        tellTooLong(found.snippet);
        return;
    }
    if (expansion.missingArguments.empty()) {
        copyToPasteboard(expansion.text, found.snippet);
        return;
    }
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    askForArguments(found.snippet.name, expansion.missingArguments,
                    [weak, snippetID, target, expansionContext](std::optional<std::map<QString, QString>> values) {
                        auto self = weak.lock();
                        if (!self || !*self)
                            return;
                        SnippetCoordinator& coordinator = **self;
                        const StoredSnippet* again = values ? coordinator.m_store.findSnippet(snippetID) : nullptr;
                        if (again) {
                            std::vector<StoredSnippet> all = *coordinator.m_store.snippets;
                            std::sort(all.begin(), all.end(), SnippetTemplateEngine::libraryOrder);
                            const auto filled =
                                SnippetTemplateEngine::expand(again->snippet.text, all, expansionContext, *values, false, 0, {again->id()});
                            if (filled.tooLong)
                                coordinator.tellTooLong(again->snippet);
                            else
                                coordinator.copyToPasteboard(filled.text, again->snippet);
                        }
                        coordinator.abandon(target, false);
                    });
}

void SnippetCoordinator::tellTooLong(const Snippet& snippet)
{
    if (m_services.showMessage)
        m_services.showMessage(kv::tr("“%1” comes to more than %2 characters with its placeholders and the snippets it includes, so it "
                                      "wasn't used. Shorten it, or include fewer snippets in it.")
                                   .arg(snippet.name, QLocale().toString(qlonglong(SnippetTemplateEngine::kMaxExpansionCharacters))),
                               Tone::neutral);
}

void SnippetCoordinator::copyToPasteboard(const QString& text, const Snippet& snippet)
{
    if (!m_services.pasteboard || !m_services.pasteboard->write({{QStringLiteral("text/plain"), text.toUtf8()}})) {
        if (m_services.showMessage)
            m_services.showMessage(kv::tr("Couldn't copy the snippet: the clipboard isn't available."), Tone::neutral);
        return;
    }
    if (snippet.showsConfirmation && m_services.showMessage)
        m_services.showMessage(kv::tr("Copied %1").arg(snippet.name), Tone::success);
}

void SnippetCoordinator::insert(const QString& snippetID, const std::optional<InjectionTarget>& known,
                                const std::optional<SnippetKeywordMatch>& match, std::uint64_t generation, bool isExplicit)
{
    // Where the desktop names no window (GNOME on Wayland) a chosen snippet goes to the app in
    // front once ours have let the keyboard go.
    const std::optional<InjectionTarget> target =
        !known && isExplicit && m_injector.canReachAppInFront() ? std::optional(InjectionTarget::appInFront()) : known;
    const StoredSnippet* record = m_store.findSnippet(snippetID);
    if (!record) {
        abandon(target, match.has_value());
        return;
    }
    if (isExplicit) {
        if (target && target->kind == InjectionTarget::Kind::appInFront) {
            // The desktop may ask the user before keys go out: the delivery waits for the answer.
        } else if (target && target->kind == InjectionTarget::Kind::ownEditor) {
            if (!target->view || !target->view->isEditable())
                return;
        } else if (!target || !m_injector.canInject(target->window) || !m_injector.isTrusted()) {
            if (m_services.showMessage)
                m_services.showMessage(kv::tr("Click into a text field first"), Tone::neutral);
            abandon(target, false);
            return;
        }
    }
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    withClipboardHistory(*record, [weak, snippetID, target, match, generation, isExplicit](History history) {
        if (auto self = weak.lock(); self && *self)
            (*self)->insertWithHistory(snippetID, target, match, generation, isExplicit, history);
    });
}

void SnippetCoordinator::insertWithHistory(const QString& snippetID, const std::optional<InjectionTarget>& target,
                                           const std::optional<SnippetKeywordMatch>& match, std::uint64_t generation, bool isExplicit,
                                           const History& history)
{
    const StoredSnippet* record = m_store.findSnippet(snippetID);
    if (!record) {
        abandon(target, match.has_value());
        return;
    }
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    readSelectionIn(target, [weak, snippetID, target, match, generation, isExplicit, history](const QString& selection) {
        if (auto self = weak.lock(); self && *self)
            (*self)->insertWithSelection(snippetID, target, match, generation, isExplicit, history, selection);
    });
}

void SnippetCoordinator::insertWithSelection(const QString& snippetID, const std::optional<InjectionTarget>& target,
                                             const std::optional<SnippetKeywordMatch>& match, std::uint64_t generation,
                                             bool isExplicit, const History& history, const QString& selection)
{
    const StoredSnippet* record = m_store.findSnippet(snippetID);
    if (!record) {
        abandon(target, match.has_value());
        return;
    }
    const StoredSnippet found = *record;
    std::vector<StoredSnippet> library = *m_store.snippets;
    std::sort(library.begin(), library.end(), SnippetTemplateEngine::libraryOrder);
    const auto first = SnippetTemplateEngine::expand(found.snippet.text, library, context(selection, history), {}, false, 0, {found.id()});
    if (isExplicit && first.usesSelection && target && target->kind == InjectionTarget::Kind::external && selection.isEmpty()) {
        // The selection comes by a copy in the target, once queued deliveries have ended.
        std::weak_ptr<SnippetCoordinator*> weak = m_self;
        m_injector.copySelectedText(target->window, [weak, snippetID, target, history](std::optional<QString> copied) {
            auto self = weak.lock();
            if (!self || !*self)
                return;
            SnippetCoordinator& coordinator = **self;
            const StoredSnippet* again = coordinator.m_store.findSnippet(snippetID);
            if (!again)
                return;
            coordinator.expandAndDeliver(*again, target, std::nullopt, 0, true, copied.value_or(QString()), history);
        });
        return;
    }
    expandAndDeliver(found, target, match, generation, isExplicit, selection, history);
}

void SnippetCoordinator::expandAndDeliver(const StoredSnippet& record, const std::optional<InjectionTarget>& target,
                                          const std::optional<SnippetKeywordMatch>& match, std::uint64_t generation, bool isExplicit,
                                          const QString& selection, const History& history,
                                          const std::optional<std::map<QString, QString>>& arguments)
{
    std::vector<StoredSnippet> library = *m_store.snippets;
    std::sort(library.begin(), library.end(), SnippetTemplateEngine::libraryOrder);
    const auto expansion = SnippetTemplateEngine::expand(record.snippet.text, library, context(selection, history),
                                                         arguments.value_or(std::map<QString, QString>{}), false, 0, {record.id()});
    if (expansion.tooLong) {
        // Typed past or chosen, the keyword stays where it is and the user is told why.
        if (isExplicit || m_injector.canDeliverAutomatically(generation, target))
            tellTooLong(record.snippet);
        abandon(target, match.has_value());
        return;
    }
    if (!expansion.missingArguments.empty() && !arguments) {
        // The values come from the dialog; the text then goes in as an explicit delivery, which
        // brings the target window back to the front first (the dialog had the keyboard).
        if (!isExplicit && !m_injector.canDeliverAutomatically(generation, target))
            return;
        // The user types the values into the dialog: nothing stays held meanwhile.
        std::optional<SnippetKeywordMatch> unheld = match;
        if (unheld)
            unheld->heldKeys.reset();
        std::weak_ptr<SnippetCoordinator*> weak = m_self;
        askForArguments(record.snippet.name, expansion.missingArguments,
                        [weak, id = record.id(), target, match = std::move(unheld), selection, history](std::optional<std::map<QString, QString>> values) {
                            auto self = weak.lock();
                            if (!self || !*self)
                                return;
                            const StoredSnippet* again = values ? (*self)->m_store.findSnippet(id) : nullptr;
                            if (!again) {
                                (*self)->abandon(target, match.has_value());
                                return;
                            }
                            (*self)->expandAndDeliver(*again, target, match, 0, true, selection, history, std::move(values));
                        });
        return;
    }
    std::optional<int> moveBack;
    if (expansion.cursorOffset)
        moveBack = SnippetTemplateEngine::characterCount(expansion.text) - *expansion.cursorOffset;
    if (!isExplicit && !m_injector.canDeliverAutomatically(generation, target))
        return;
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    DeliveryRequest request;
    const QString confirmation = record.snippet.showsConfirmation ? kv::tr("Inserted %1").arg(record.snippet.name) : QString();
    request.onDelivered = [weak, confirmation] {
        auto self = weak.lock();
        if (self && *self && !confirmation.isEmpty() && (*self)->m_services.showMessage)
            (*self)->m_services.showMessage(confirmation, Tone::success);
    };
    // A keyword expansion the user typed past fails quietly; a snippet they chose must not just
    // vanish when its keys never reached the window.
    if (isExplicit) {
        request.onFailed = [weak] {
            auto self = weak.lock();
            if (self && *self && (*self)->m_services.showMessage)
                (*self)->m_services.showMessage(
                    kv::tr("Couldn't insert the snippet: the text didn't reach the window. Click into a text field and try again."),
                    Tone::neutral);
        };
    } else {
        request.onFailed = [] {};
    }
    // The desktop refused the keys: the text waits on the clipboard, as a copy chosen in the
    // clipboard history does, and the sentence says how to go on.
    request.onRefused = [weak, text = expansion.text](const QString& refusal) {
        auto self = weak.lock();
        if (!self || !*self)
            return;
        SnippetCoordinator& coordinator = **self;
        const auto& services = coordinator.m_services;
        const bool copied = services.copyWithoutKeyboard
                                ? services.copyWithoutKeyboard(text)
                                : services.pasteboard && services.pasteboard->write({{QStringLiteral("text/plain"), text.toUtf8()}});
        if (coordinator.m_services.showMessage)
            coordinator.m_services.showMessage(copied ? kv::tr("Copied to clipboard. %1").arg(refusal)
                                                      : kv::tr("Couldn't copy the snippet: the clipboard isn't available."),
                                               Tone::neutral);
    };
    request.isStillWanted = [] { return true; };
    request.target = target;
    request.text = expansion.text;
    request.cursorMoveBack = moveBack;
    if (match) {
        // As the snippet writes it: folding its case for the match can lengthen it (a capital
        // dotted I becomes two code points), and the keys to take back are those typed.
        const QString written = record.snippet.keyword.value_or(QString()).trimmed();
        request.keyword = written.toLower() == match->keyword ? written : match->keyword;
    }
    request.deleteCount = match ? match->deletionCount : 0;
    request.heldKeys = match ? match->heldKeys : nullptr;
    request.generation = isExplicit ? 0 : generation;
    request.isExplicit = isExplicit;
    m_injector.enqueue(std::move(request), !isExplicit);
}

void SnippetCoordinator::togglePin(const QString& snippetID)
{
    if (!m_services.snippetsEnabled || !m_services.snippetsEnabled())
        return;
    const StoredSnippet* record = m_store.findSnippet(snippetID);
    if (!record)
        return;
    StoredSnippet changed = *record;
    changed.snippet.isPinned = !changed.snippet.isPinned;
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    m_store.save(changed, [weak](SnippetResult<StoredSnippet> result) {
        auto self = weak.lock();
        if (!self || !*self)
            return;
        if (result) {
            if ((*self)->m_services.selectInLibrary)
                (*self)->m_services.selectInLibrary(result->id());
            return;
        }
        (*self)->presentFailure(kv::tr("Couldn’t Save the Change"), result.error().description(), QStringLiteral("pin"));
    });
}

void SnippetCoordinator::remove(const QString& snippetID)
{
    if (!m_services.snippetsEnabled || !m_services.snippetsEnabled() || !m_services.present)
        return;
    const StoredSnippet* record = m_store.findSnippet(snippetID);
    if (!record)
        return;
    const QString name = record->snippet.name;
    kit::DialogRequest request;
    request.title = kv::tr("Delete “%1”?").arg(name);
    request.message = kv::tr("This removes %1 from your snippets folder.").arg(QFileInfo(record->filePath).fileName());
    request.symbol = QStringLiteral("doc.text");
    request.tone = kit::DialogTone::danger;
    request.actions = {{kv::tr("Delete"), kit::DialogAction::Role::destructive}, {kv::tr("Cancel"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    m_services.present(std::move(request), [weak, snippetID, name](int answer) {
        auto self = weak.lock();
        if (!self || !*self || answer != 0)
            return;
        (*self)->m_store.remove(snippetID, [weak, name](SnippetResult<void> result) {
            auto again = weak.lock();
            if (!again || !*again || result)
                return;
            (*again)->presentFailure(kv::tr("Couldn’t Delete “%1”").arg(name), result.error().description(),
                                     QStringLiteral("doc.text"));
        });
    });
}

namespace {

// A count is part of one sentence of the catalogue, with the plural forms of the program's
// language; without a translation loaded "%n" would read "1 snippets", so one has its own.
QString importQuestion(int count)
{
    return count == 1 ? kv::tr("Add 1 snippet from a link?")
                      : QCoreApplication::translate("Kestrova", "Add %n snippets from a link?", nullptr, count);
}

QString importedText(int count)
{
    return count == 1 ? kv::tr("Imported 1 snippet.") : QCoreApplication::translate("Kestrova", "Imported %n snippets.", nullptr, count);
}

} // namespace

void SnippetCoordinator::importFromLink(const std::vector<Snippet>& items)
{
    if (items.empty() || !m_services.snippetsEnabled || !m_services.snippetsEnabled() || !m_services.present)
        return;
    QStringList names;
    for (const Snippet& item : items)
        names << item.name;
    kit::DialogRequest request;
    request.title = importQuestion(int(items.size()));
    request.message = QLocale().createSeparatedList(names);
    request.symbol = QStringLiteral("curlybraces");
    request.tone = kit::DialogTone::neutral;
    request.actions = {{kv::tr("Add"), kit::DialogAction::Role::standard}, {kv::tr("Cancel"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    m_services.present(std::move(request), [weak, items](int answer) {
        auto self = weak.lock();
        if (!self || !*self || answer != 0)
            return;
        SnippetCoordinator& coordinator = **self;
        std::vector<Snippet> kept;
        for (const Snippet& item : items) {
            const bool known = std::any_of(coordinator.m_store.snippets->begin(), coordinator.m_store.snippets->end(),
                                           [&](const StoredSnippet& r) { return r.snippet.name == item.name && r.snippet.text == item.text; });
            if (!known)
                kept.push_back(item);
        }
        if (kept.empty()) {
            if (coordinator.m_services.showMessage)
                coordinator.m_services.showMessage(kv::tr("Nothing to Import"), Tone::neutral);
            return;
        }
        coordinator.m_store.importSnippets(kept, [weak](SnippetResult<std::vector<StoredSnippet>> result) {
            auto again = weak.lock();
            if (!again || !*again)
                return;
            if (!result) {
                (*again)->presentFailure(kv::tr("Import Failed"), result.error().description(), QStringLiteral("curlybraces"));
                return;
            }
            if ((*again)->m_services.showMessage)
                (*again)->m_services.showMessage(importedText(int(result->size())), Tone::success);
        });
    });
}

void SnippetCoordinator::askForArguments(const QString& title, const std::vector<SnippetTemplateEngine::MissingArgument>& missing,
                                         std::function<void(std::optional<std::map<QString, QString>>)> done)
{
    if (!m_services.present || (m_services.isShowingDialog && m_services.isShowingDialog())) {
        done(std::nullopt);
        return;
    }
    std::vector<kit::SnippetArgument> arguments;
    for (const auto& argument : missing)
        arguments.push_back({argument.name, argument.options});
    auto state = std::make_shared<kit::SnippetArgumentsState>(std::move(arguments));
    kit::DialogRequest request;
    request.title = title;
    request.symbol = QStringLiteral("curlybraces");
    request.tone = kit::DialogTone::neutral;
    request.actions = {{kv::tr("Expand"), kit::DialogAction::Role::standard}, {kv::tr("Cancel"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    request.accessory = state;
    // Nothing typed into the prompt may expand a keyword, nor what was typed before it.
    m_listener.setPromptingForArguments(true);
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    m_services.present(std::move(request), [weak, state, done = std::move(done)](int answer) {
        if (auto self = weak.lock(); self && *self)
            (*self)->m_listener.setPromptingForArguments(false);
        if (answer != 0) {
            done(std::nullopt);
            return;
        }
        std::map<QString, QString> values;
        const QMap<QString, QString> chosen = state->values();
        for (auto it = chosen.begin(); it != chosen.end(); ++it)
            values[it.key()] = it.value();
        done(std::move(values));
    });
}

void SnippetCoordinator::openLibrary(const std::optional<QString>& query)
{
    if (!enabled())
        return;
    const bool hasQuery = query && !query->isEmpty();
    if (!hasQuery && m_services.isShowingLibrary && m_services.isShowingLibrary()) {
        if (m_services.hidePalette)
            m_services.hidePalette(true);
        return;
    }
    if (m_services.showLibrary)
        m_services.showLibrary(hasQuery ? query : std::nullopt);
}

void SnippetCoordinator::revealInFileManager(const QString& path)
{
    if (m_services.hidePalette)
        m_services.hidePalette(false);
    if (m_services.reveal)
        m_services.reveal(path);
}

void SnippetCoordinator::openEditor(const std::optional<StoredSnippet>& record)
{
    if (!enabled())
        return;
    editor.set(std::make_shared<SnippetEditorSession>(record));
    if (m_services.showEditor)
        m_services.showEditor();
}

void SnippetCoordinator::openEditorPrefilled(const QString& name, const QString& text, const QString& keyword)
{
    if (!enabled())
        return;
    auto session = std::make_shared<SnippetEditorSession>(std::nullopt);
    session->setName(name);
    session->setText(text);
    session->setKeyword(keyword);
    editor.set(std::move(session));
    if (m_services.showEditor)
        m_services.showEditor();
}

void SnippetCoordinator::createFromSelection()
{
    if (!enabled())
        return;
    const bool paletteShows = m_services.isPaletteVisible && m_services.isPaletteVisible();
    const auto source = paletteShows ? (m_services.paletteTarget ? m_services.paletteTarget() : std::nullopt)
                                     : (m_services.currentTarget ? m_services.currentTarget() : std::nullopt);
    if (source && source->kind == InjectionTarget::Kind::external) {
        std::weak_ptr<SnippetCoordinator*> weak = m_self;
        m_injector.accessibleSelection(source->window, [weak](std::optional<QString> selection) {
            if (auto self = weak.lock(); self && *self)
                (*self)->openEditorPrefilled(QString(), selection.value_or(QString()), QString());
        });
        return;
    }
    QString selection;
    if (source && source->kind == InjectionTarget::Kind::ownEditor && source->view)
        selection = source->view->text().mid(source->view->selectionStart(), source->view->selectionLength());
    openEditorPrefilled(QString(), selection, QString());
}

void SnippetCoordinator::closeEditor()
{
    // The palette is left only while it shows the editor; the session ends either way, so an
    // editor closed elsewhere never comes back with its old values.
    if (m_services.isShowingEditor && m_services.isShowingEditor() && m_services.leaveEditor)
        m_services.leaveEditor();
    editor.set(nullptr);
}

void SnippetCoordinator::saveEditor()
{
    const std::shared_ptr<SnippetEditorSession> session = *editor;
    if (!enabled() || !session || !session->canSave())
        return;
    // The form on screen runs the save as its own work (performSave), so that closing it
    // cancels what it would show.
    session->setIsSaving(true);
}

void SnippetCoordinator::performSave(const std::shared_ptr<SnippetEditorSession>& session, CancellationToken token)
{
    if (!session)
        return;
    if (!enabled() || token.isCancelled() || *editor != session) {
        session->setIsSaving(false);
        return;
    }
    const Snippet snippet = session->makeSnippet();
    const bool creating = !session->record();
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    std::weak_ptr<SnippetEditorSession> weakSession = session;
    auto finish = [weak, weakSession, creating, token](SnippetResult<StoredSnippet> result) {
        const auto saved = weakSession.lock();
        if (!saved)
            return;
        saved->setIsSaving(false);
        auto self = weak.lock();
        if (token.isCancelled() || !self || !*self || *(*self)->editor != saved)
            return;
        SnippetCoordinator& coordinator = **self;
        if (!result) {
            saved->setErrorMessage(result.error().description());
            return;
        }
        coordinator.closeEditor();
        if (coordinator.m_services.showMessage)
            coordinator.m_services.showMessage(creating ? kv::tr("Snippet created") : kv::tr("Snippet saved"), Tone::success);
    };
    if (creating) {
        m_store.create(snippet, std::move(finish));
        return;
    }
    StoredSnippet changed = *session->record();
    changed.snippet = snippet;
    m_store.save(changed, std::move(finish));
}

void SnippetCoordinator::presentFailure(const QString& title, const QString& message, const QString& symbol)
{
    if (!m_services.present)
        return;
    kit::DialogRequest request;
    request.title = title;
    request.message = message;
    request.symbol = symbol;
    request.tone = kit::DialogTone::danger;
    request.actions = {{kv::tr("OK"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 0;
    m_services.present(std::move(request), [](int) {});
}

} // namespace kv
