#include "snippets/snippet_coordinator.h"

#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <algorithm>

namespace kv {

namespace {

const QString kArgumentsUnavailable = QStringLiteral("This snippet asks for values, and the prompt for them isn't available yet.");

} // namespace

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
        [weak](const QString& id, const QString& keyword, int count, const std::optional<InjectionTarget>& target) {
            if (auto self = weak.lock(); self && *self)
                (*self)->handleKeywordMatch(id, keyword, count, target);
        });
}

std::vector<QString> SnippetCoordinator::clipboardHistoryForExpansion() const
{
    return m_services.clipboardHistory ? m_services.clipboardHistory() : std::vector<QString>{};
}

SnippetTemplateEngine::ExpansionContext SnippetCoordinator::context(const QString& selection) const
{
    SnippetTemplateEngine::ExpansionContext context;
    context.clipboardHistory = clipboardHistoryForExpansion();
    context.selection = selection;
    context.now = m_services.now ? m_services.now() : QDateTime::currentDateTime();
    context.timeZone = QTimeZone::systemTimeZone();
    context.localeName = QLocale().name();
    context.makeUUID = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    return context;
}

void SnippetCoordinator::handleUserActivity()
{
    ++m_injector.automaticGeneration;
    m_injector.deliveryQueue().cancelAutomatic();
}

void SnippetCoordinator::handleKeywordMatch(const QString& snippetID, const QString& keyword, int deletionCount,
                                            const std::optional<InjectionTarget>& target)
{
    const std::uint64_t generation = ++m_injector.automaticGeneration;
    m_injector.deliveryQueue().cancelAutomatic();
    if (!m_injector.canDeliverAutomatically(generation, target))
        return;
    insert(snippetID, target, SnippetKeywordMatch{keyword, deletionCount}, generation, false);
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
            m_services.showMessage(QStringLiteral("Click into a text field first"), Tone::neutral);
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
    const StoredSnippet* record = m_store.findSnippet(snippetID);
    if (!record)
        return;
    const StoredSnippet found = *record;
    std::vector<StoredSnippet> library = *m_store.snippets;
    std::sort(library.begin(), library.end(), SnippetTemplateEngine::libraryOrder);
    const auto expansion = SnippetTemplateEngine::expand(found.snippet.text, library, context({}), {}, false, 0, {found.id()});
    if (!expansion.missingArguments.empty()) {
        if (m_services.showMessage)
            m_services.showMessage(kArgumentsUnavailable, Tone::neutral);
        return;
    }
    if (m_services.hidePalette)
        m_services.hidePalette(true);
    copyToPasteboard(expansion.text, found.snippet);
}

void SnippetCoordinator::copyToPasteboard(const QString& text, const Snippet& snippet)
{
    if (!m_services.pasteboard || !m_services.pasteboard->write({{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}})) {
        if (m_services.showMessage)
            m_services.showMessage(QStringLiteral("Couldn't copy the snippet: the clipboard isn't available."), Tone::neutral);
        return;
    }
    if (snippet.showsConfirmation && m_services.showMessage)
        m_services.showMessage(QStringLiteral("Copied ") + snippet.name, Tone::success);
}

void SnippetCoordinator::insert(const QString& snippetID, const std::optional<InjectionTarget>& target,
                                const std::optional<SnippetKeywordMatch>& match, std::uint64_t generation, bool isExplicit)
{
    const StoredSnippet* record = m_store.findSnippet(snippetID);
    if (!record) {
        if (match)
            handleUserActivity();
        return;
    }
    if (isExplicit) {
        if (target && target->kind == InjectionTarget::Kind::ownEditor) {
            if (!target->view || !target->view->isEditable())
                return;
        } else if (!target || !m_injector.canInject(target->window) || !m_injector.isTrusted()) {
            if (m_services.showMessage)
                m_services.showMessage(QStringLiteral("Click into a text field first"), Tone::neutral);
            return;
        }
    }
    const StoredSnippet found = *record;
    QString selection;
    if (target && target->kind == InjectionTarget::Kind::ownEditor && target->view) {
        const InjectableTextView& view = *target->view;
        selection = view.text().mid(view.selectionStart(), view.selectionLength());
    } else if (target && m_injector.isTrusted()) {
        selection = m_injector.accessibleSelection(target->window).value_or(QString());
    }
    std::vector<StoredSnippet> library = *m_store.snippets;
    std::sort(library.begin(), library.end(), SnippetTemplateEngine::libraryOrder);
    const auto first = SnippetTemplateEngine::expand(found.snippet.text, library, context(selection), {}, false, 0, {found.id()});
    if (isExplicit && first.usesSelection && target && target->kind == InjectionTarget::Kind::external && selection.isEmpty()) {
        // The selection comes by a copy in the target, once queued deliveries have ended.
        std::weak_ptr<SnippetCoordinator*> weak = m_self;
        m_injector.copySelectedText(target->window, [weak, snippetID, target](std::optional<QString> copied) {
            auto self = weak.lock();
            if (!self || !*self)
                return;
            SnippetCoordinator& coordinator = **self;
            const StoredSnippet* again = coordinator.m_store.findSnippet(snippetID);
            if (!again)
                return;
            coordinator.expandAndDeliver(*again, target, std::nullopt, 0, true, copied.value_or(QString()));
        });
        return;
    }
    expandAndDeliver(found, target, match, generation, isExplicit, selection);
}

void SnippetCoordinator::expandAndDeliver(const StoredSnippet& record, const std::optional<InjectionTarget>& target,
                                          const std::optional<SnippetKeywordMatch>& match, std::uint64_t generation, bool isExplicit,
                                          const QString& selection)
{
    std::vector<StoredSnippet> library = *m_store.snippets;
    std::sort(library.begin(), library.end(), SnippetTemplateEngine::libraryOrder);
    const auto expansion = SnippetTemplateEngine::expand(record.snippet.text, library, context(selection), {}, false, 0, {record.id()});
    if (!expansion.missingArguments.empty()) {
        if (m_services.showMessage)
            m_services.showMessage(kArgumentsUnavailable, Tone::neutral);
        return;
    }
    std::optional<int> moveBack;
    if (expansion.cursorOffset)
        moveBack = SnippetTemplateEngine::characterCount(expansion.text) - *expansion.cursorOffset;
    if (!isExplicit && !m_injector.canDeliverAutomatically(generation, target))
        return;
    std::weak_ptr<SnippetCoordinator*> weak = m_self;
    DeliveryRequest request;
    const QString confirmation = record.snippet.showsConfirmation ? QStringLiteral("Inserted ") + record.snippet.name : QString();
    request.onDelivered = [weak, confirmation] {
        auto self = weak.lock();
        if (self && *self && !confirmation.isEmpty() && (*self)->m_services.showMessage)
            (*self)->m_services.showMessage(confirmation, Tone::success);
    };
    request.onFailed = [] {};
    request.isStillWanted = [] { return true; };
    request.target = target;
    request.text = expansion.text;
    request.cursorMoveBack = moveBack;
    request.keyword = match ? std::optional(match->keyword) : std::nullopt;
    request.deleteCount = match ? match->deletionCount : 0;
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
        if (!self || !*self || result)
            return;
        (*self)->presentFailure(QStringLiteral("Couldn’t Save the Change"), result.error().description(), QStringLiteral("pin"));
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
    request.title = QStringLiteral("Delete “") + name + QStringLiteral("”?");
    request.message = QStringLiteral("This removes ") + QFileInfo(record->filePath).fileName() + QStringLiteral(" from your snippets folder.");
    request.symbol = QStringLiteral("doc.text");
    request.tone = kit::DialogTone::danger;
    request.actions = {{QStringLiteral("Delete"), kit::DialogAction::Role::destructive}, {QStringLiteral("Cancel"), kit::DialogAction::Role::cancel}};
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
            (*again)->presentFailure(QStringLiteral("Couldn’t Delete “") + name + QStringLiteral("”"), result.error().description(),
                                     QStringLiteral("doc.text"));
        });
    });
}

void SnippetCoordinator::importFromLink(const std::vector<Snippet>& items)
{
    if (items.empty() || !m_services.snippetsEnabled || !m_services.snippetsEnabled() || !m_services.present)
        return;
    QStringList names;
    for (const Snippet& item : items)
        names << item.name;
    kit::DialogRequest request;
    request.title = QStringLiteral("Add ") + QString::number(items.size()) + QStringLiteral(" snippets from a link?");
    request.message = QLocale().createSeparatedList(names);
    request.symbol = QStringLiteral("curlybraces");
    request.tone = kit::DialogTone::neutral;
    request.actions = {{QStringLiteral("Add"), kit::DialogAction::Role::standard}, {QStringLiteral("Cancel"), kit::DialogAction::Role::cancel}};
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
                coordinator.m_services.showMessage(QStringLiteral("Nothing to Import"), Tone::neutral);
            return;
        }
        coordinator.m_store.importSnippets(kept, [weak](SnippetResult<std::vector<StoredSnippet>> result) {
            auto again = weak.lock();
            if (!again || !*again)
                return;
            if (!result) {
                (*again)->presentFailure(QStringLiteral("Import Failed"), result.error().description(), QStringLiteral("curlybraces"));
                return;
            }
            if ((*again)->m_services.showMessage)
                (*again)->m_services.showMessage(QStringLiteral("Imported ") + QString::number(result->size()) + QStringLiteral(" snippets."),
                                                 Tone::success);
        });
    });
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
    request.actions = {{QStringLiteral("OK"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 0;
    m_services.present(std::move(request), [](int) {});
}

} // namespace kv
