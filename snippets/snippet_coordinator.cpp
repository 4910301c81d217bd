#include "snippets/snippet_coordinator.h"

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

} // namespace kv
