/*
 * Answers the palette's questions about the dictionary mode from the session's last lookup and
 * keeps no state of its own. The private entry() is the gate to a found entry: the actions, the
 * menu and the content ask it, and do nothing or fall back to a message when it gives null. The
 * effects themselves are callbacks in the shared context, and an empty one is skipped. Menu and
 * button callbacks hold the address of the context or session, not of the screen, so those must
 * outlive them while the screen may be a temporary.
 */
#include "emoji/ui/dictionary_screen.h"

#include "emoji/ui/dictionary_entry_view.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/bar_buttons.h"

#include <QCoreApplication>
#include <QUrl>

namespace kv {
namespace {

QString dictionaryText(const char* text)
{
    return QCoreApplication::translate("Dictionary", text);
}

} // namespace

std::optional<QString> dictionaryLink(const QString& term)
{
    if (term.isEmpty())
        return std::nullopt;
    return QStringLiteral("dict://") + QString::fromLatin1(QUrl::toPercentEncoding(term));
}

// Null before the first lookup is in and also when the last one found nothing. The result points
// into the session's lookup, so it must not be kept beyond it.
const DictionaryEntry* DictionaryScreen::entry() const
{
    const auto& lookup = m_context.session.lookup();
    return lookup && lookup->entry ? &*lookup->entry : nullptr;
}

QString DictionaryScreen::primaryActionTitle() const
{
    return dictionaryText("Copy Definition");
}

void DictionaryScreen::activate(std::int64_t)
{
    if (const DictionaryEntry* shown = entry(); shown && m_context.copyDefinition)
        m_context.copyDefinition(*shown);
}

bool DictionaryScreen::commandActivate(std::int64_t)
{
    const DictionaryEntry* shown = entry();
    if (!shown)
        return false;
    if (m_context.openInDictionary)
        m_context.openInDictionary(shown->term);
    // A shown entry counts as handled even when no callback is set; false means only that there
    // was no entry.
    return true;
}

std::optional<PopoverMenuContent> DictionaryScreen::actionMenuModel(std::int64_t) const
{
    const DictionaryEntry* shown = entry();
    if (!shown)
        return std::nullopt;
    // The menu may still be open when another lookup replaces the entry, so its actions own a copy
    // instead of the pointer.
    const DictionaryEntry copy = *shown;
    DictionaryScreenContext* context = &m_context;
    PopoverMenuContent menu;
    menu.header = copy.term;
    PopoverMenuItem copyItem;
    copyItem.title = dictionaryText("Copy Definition");
    copyItem.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("doc.on.doc"));
    copyItem.shortcut = QStringLiteral("↵");
    copyItem.action = [context, copy] {
        if (context->copyDefinition)
            context->copyDefinition(copy);
    };
    menu.items.push_back(std::move(copyItem));
    PopoverMenuItem open;
    open.title = dictionaryText("Open in Dictionary");
    open.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("book"));
    open.shortcut = QStringLiteral("Ctrl+↵");
    open.action = [context, term = copy.term] {
        if (context->openInDictionary)
            context->openInDictionary(term);
    };
    menu.items.push_back(std::move(open));
    return menu;
}

DictionaryScreen::Content DictionaryScreen::contentState() const
{
    const QString query = m_context.palette.query().trimmed();
    // Tested before entry(), so the prompt wins over an entry the session still holds.
    if (query.isEmpty())
        return {nullptr, dictionaryText("Type a word to define"), {}};
    if (const DictionaryEntry* shown = entry())
        return {shown, {}, {}};
    const auto& lookup = m_context.session.lookup();
    // The failure message needs a finished lookup of this very word in the scope now chosen. If
    // "run" is typed and the last fruitless lookup was for "ru", the area stays blank instead of
    // claiming that "run" has no definition.
    if (!lookup || lookup->term != query || lookup->scope != m_context.session.scope())
        return {};
    return {nullptr, dictionaryText("No definition found"), lookup->failure.value_or(QString())};
}

PopoverMenuContent DictionaryScreen::scopeMenu(DictionarySession& session)
{
    PopoverMenuContent menu;
    for (const DictionaryScope scope : {DictionaryScope::dictionary, DictionaryScope::thesaurus}) {
        PopoverMenuItem item;
        item.title = dictionaryScopeTitle(scope);
        item.icon = kit::PopoverMenuIcon::symbol(scope == DictionaryScope::thesaurus ? QStringLiteral("text.book.closed")
                                                                                    : QStringLiteral("book.closed"));
        item.action = [&session, scope] { session.setScope(scope); };
        menu.items.push_back(std::move(item));
    }
    return menu;
}

std::optional<int> DictionaryScreen::scopeMenuRow(const DictionarySession& session)
{
    if (!session.hasThesaurus())
        return std::nullopt;
    // These numbers follow the order of the loop in scopeMenu(); change both together.
    return session.scope() == DictionaryScope::thesaurus ? 1 : 0;
}

QWidget* DictionaryScreen::headerControl(QWidget* parent, QWidget* kept) const
{
    if (!m_context.session.hasThesaurus())
        return nullptr;
    auto* button = kit::HeaderMenuButton::reuse(m_context.kit, parent, kept, QStringLiteral("DictionaryScopeButton"),
                                                dictionaryText("Dictionary or thesaurus  Ctrl+P"),
                                                [context = &m_context] {
                                                    if (context->toggleScopeMenu)
                                                        context->toggleScopeMenu();
                                                });
    const DictionaryScope scope = m_context.session.scope();
    button->showChoice(dictionaryScopeTitle(scope), scope == DictionaryScope::thesaurus ? QStringLiteral("text.book.closed") : QStringLiteral("book.closed"),
                       m_context.isScopeMenuOpen && m_context.isScopeMenuOpen());
    return button;
}

QWidget* DictionaryScreen::content(QWidget* parent, std::int64_t, const ScrollIntent&)
{
    const Content state = contentState();
    // The entry shown now takes the new content, so a render for anything else keeps its place.
    DictionaryEntryView* view = nullptr;
    if (parent)
        for (DictionaryEntryView* shown : parent->findChildren<DictionaryEntryView*>(Qt::FindDirectChildrenOnly))
            if (!shown->isHidden())
                view = shown;
    if (!view)
        view = new DictionaryEntryView(m_context.kit, parent, m_context.scheduler);
    if (state.entry)
        view->setEntry(*state.entry);
    else
        view->setMessage(state.text, state.detail);
    return view;
}

} // namespace kv
