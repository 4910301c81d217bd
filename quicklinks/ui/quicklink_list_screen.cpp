/*
 * Runs the quicklinks list of the palette: the store is searched once, at construction, with the
 * palette's query, and row lookups then index into that result. Query, selection and typed
 * argument values live in the palette state, and the actions end in coordinator calls, whether
 * they come from activation, the action menu or a chord. Callbacks that can outlive the screen
 * carry a copy of the services and, where they need a screen, build a new one. The content method
 * keeps the widgets already on show and hands them the new rows.
 */
#include "quicklinks/ui/quicklink_list_screen.h"

#include "core/localized_text.h"
#include "launcher/ui/argument_widths.h"
#include "launcher/ui/inline_argument_fields.h"
#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "quicklinks/ui/quicklink_list_view.h"
#include "quicklinks/quicklink_coordinator.h"
#include "quicklinks/quicklink_store.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QWidget>

namespace kv {

QuicklinkListScreen::QuicklinkListScreen(QuicklinkListServices services) : m_services(std::move(services))
{
    // Reads through the member because the parameter has already been moved from. Store and
    // palette must both be set by now.
    m_rows = m_services.store->search(m_services.palette->query());
}

// Bounds check shared by the methods that take an index. With three rows, 0 to 2 give a row, while
// -1 and 3 give null. The pointer leads into m_rows, so it must not be kept beyond this screen.
const Quicklink* QuicklinkListScreen::row(std::int64_t index) const
{
    if (index < 0 || index >= std::int64_t(m_rows.size()))
        return nullptr;
    return &m_rows[std::size_t(index)];
}

QString QuicklinkListScreen::emptyText() const
{
    // Looks at the whole store, not at the search result, to tell a query without matches from a
    // list with nothing to find. If every stored quicklink is disabled, the text is the same as
    // for an empty store.
    const auto& all = m_services.store->list();
    const bool anyEnabled = std::any_of(all.begin(), all.end(), [](const Quicklink& q) { return q.isEnabled; });
    return anyEnabled ? tr("No matching quicklinks") : tr("No quicklinks yet");
}

// Starts on the row whose entry is waiting for arguments, if there is one. An entry that the
// current query filters out falls back to the first row.
std::int64_t QuicklinkListScreen::initialSelection() const
{
    const auto& pending = m_services.palette->pendingArgumentEntryID();
    if (!pending)
        return 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].entryID() == *pending)
            return std::int64_t(i);
    return 0;
}

QString QuicklinkListScreen::primaryActionTitle() const
{
    return tr("Open Quicklink");
}

void QuicklinkListScreen::open(const Quicklink& quicklink, bool forcingDefaultApp)
{
    // Argument values are read at the moment of opening, so this takes what is typed now. The
    // action menu differs: it fixes its values when it is built.
    const auto values = QuicklinkCoordinator::arguments(quicklink, m_services.palette->commandArguments());
    m_services.coordinator().openQuicklink(quicklink.id, forcingDefaultApp, values);
}

void QuicklinkListScreen::activate(std::int64_t index)
{
    if (const Quicklink* q = row(index))
        open(*q, false);
}

bool QuicklinkListScreen::commandActivate(std::int64_t index)
{
    // Only a quicklink with its own application has a default to fall back to.
    const Quicklink* q = row(index);
    if (!q || !q->openWithBundleID)
        return false;
    open(*q, true);
    return true;
}

// Builds the menu for one row. The actions run later, perhaps after this screen and its rows are
// gone, so they capture copies of the services, the id or the whole quicklink, and never a pointer
// into m_rows.
std::optional<PopoverMenuContent> QuicklinkListScreen::actionMenuModel(std::int64_t index) const
{
    const Quicklink* found = row(index);
    if (!found)
        return std::nullopt;
    const Quicklink q = *found;
    auto services = m_services;
    const auto item = [](QString title, const char* symbol, std::optional<QString> shortcut, std::function<void()> action) {
        PopoverMenuItem menuItem;
        menuItem.title = std::move(title);
        menuItem.icon = kit::PopoverMenuIcon::symbol(QString::fromLatin1(symbol));
        menuItem.shortcut = std::move(shortcut);
        menuItem.action = std::move(action);
        return menuItem;
    };
    // The values typed when the menu opened, not when an item is chosen.
    const auto values = QuicklinkCoordinator::arguments(q, m_services.palette->commandArguments());
    PopoverMenuContent menu;
    menu.header = q.name;
    menu.items.push_back(item(tr("Open Quicklink"), "", QStringLiteral("↵"), [services, id = q.id, values] {
        services.coordinator().openQuicklink(id, false, values);
    }));
    // Replaces the empty symbol passed above with the quicklink's own, which is a QString and
    // depends on the home directory, whereas the helper takes a literal.
    menu.items.back().icon = kit::PopoverMenuIcon::symbol(q.symbolName(m_services.store->homeDirectory()));
    if (q.openWithBundleID)
        menu.items.push_back(item(tr("Open With Default App"), "arrow.up.forward.app", QStringLiteral("Ctrl ↵"),
                                  [services, id = q.id, values] { services.coordinator().openQuicklink(id, true, values); }));
    menu.items.push_back(item(tr("Copy Link"), "doc.on.clipboard", QStringLiteral("Super Ctrl C"),
                              [services, id = q.id] { services.coordinator().copyLink(id); }));
    menu.items.push_back(item(tr("Edit Quicklink"), "pencil", QStringLiteral("Ctrl E"),
                              [services, q] { services.coordinator().openEditor(q); }));
    // Applies to the item pushed last, so it has to stay directly after that push. The same holds
    // for the section marks below.
    menu.items.back().startsSection = true;
    menu.items.push_back(item(tr("Create Quicklink"), "plus", QStringLiteral("Ctrl N"),
                              [services] { services.coordinator().openEditor(std::nullopt); }));
    menu.items.push_back(item(tr("Duplicate Quicklink"), "plus.square.on.square", QStringLiteral("Ctrl D"),
                              [services, id = q.id] { services.coordinator().duplicate(id); }));
    menu.items.push_back(item(q.isPinned() ? tr("Unpin Quicklink") : tr("Pin Quicklink"), q.isPinned() ? "pin.slash" : "pin",
                              QStringLiteral("Ctrl ."), [services, id = q.id] { services.coordinator().togglePin(id); }));
    menu.items.back().startsSection = true;
    // The path is worked out once, while the menu is built, and captured. The item appears only if
    // there is a path, and choosing it reveals exactly that one.
    if (const auto path = m_services.coordinator().revealablePath(q)) {
        menu.items.push_back(item(tr("Show in File Manager"), "folder", QStringLiteral("Ctrl F"), [services, path = *path] {
            services.coordinator().revealPath(path);
        }));
        menu.items.back().startsSection = true;
    }
    auto remove = item(tr("Delete Quicklink"), "trash", QStringLiteral("Super X"),
                       [services, id = q.id] { services.coordinator().remove(id, false); });
    remove.isDestructive = true;
    remove.startsSection = true;
    menu.items.push_back(std::move(remove));
    return menu;
}

// Handles the keyboard chords for the row at the index. The result says whether the command was
// used here: false comes back for commands that are not chords, for a missing row and for chords
// without a case.
bool QuicklinkListScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord)
        return false;
    QuicklinkCoordinator& coordinator = m_services.coordinator();
    // A new quicklink needs no row.
    if (*chord == PaletteChordCommand::commandN) {
        coordinator.openEditor(std::nullopt);
        return true;
    }
    const Quicklink* q = row(index);
    if (!q)
        return false;
    switch (*chord) {
    case PaletteChordCommand::controlX: coordinator.remove(q->id, false); return true;
    case PaletteChordCommand::commandControlC: coordinator.copyLink(q->id); return true;
    case PaletteChordCommand::commandE: coordinator.openEditor(*q); return true;
    case PaletteChordCommand::commandD: coordinator.duplicate(q->id); return true;
    case PaletteChordCommand::commandPeriod: coordinator.togglePin(q->id); return true;
    case PaletteChordCommand::commandF:
        // Asks for the path afresh, since the chord can arrive without the menu having been built.
        // Without a path the chord counts as unhandled.
        if (const auto path = coordinator.revealablePath(*q)) {
            coordinator.revealPath(*path);
            return true;
        }
        return false;
    default: return false;
    }
}

// Offers input fields beside the search field for the arguments declared in the row's link. A link
// that declares none gets no accessory.
std::optional<PaletteHeaderAccessory> QuicklinkListScreen::headerAccessory(std::int64_t index, const std::optional<QString>&) const
{
    const Quicklink* found = row(index);
    if (!found)
        return std::nullopt;
    // A copy, because the closures below may run after this screen and its rows are destroyed.
    const Quicklink q = *found;
    std::vector<launcher_ui::InlineArgument> arguments;
    // The declared name serves as both id and title, so the id used in value keys is the name
    // written in the link.
    for (const auto& declared : SnippetTemplateEngine::declaredArguments(q.link))
        arguments.push_back({declared.name, declared.name, std::vector<QString>(declared.options.begin(), declared.options.end()),
                             declared.isOptional});
    if (arguments.empty())
        return std::nullopt;
    PaletteState* palette = m_services.palette;
    PaletteHeaderAccessory accessory;
    accessory.placement = PaletteHeaderAccessory::Placement::besideSearchField;
    accessory.viewIdentity = q.entryID();
    QStringList titles;
    for (const auto& argument : arguments) {
        accessory.fieldNames.push_back(argument.id);
        titles << argument.title;
        const auto value = palette->commandArguments().find(QuicklinkCoordinator::valueKey(q.id, argument.id));
        // Keeps the first required field that has no value or an empty one; optional fields never
        // count. With a required and filled, b optional and empty, and c required and empty, the
        // result is c.
        if (!accessory.firstIncompleteField && !argument.isOptional
            && (value == palette->commandArguments().end() || value->second.isEmpty()))
            accessory.firstIncompleteField = argument.id;
    }
    accessory.width = launcher_ui::inlineArgumentsReservedWidth(titles, false, m_services.environment->metrics().scale);
    // Looks the value up each time the menu is requested, so the check mark follows the current
    // choice. With options "en" and "de" and the value "de", only "de" is checked; with no value,
    // all icons are blank. An unknown name or an argument without options gives no menu.
    accessory.optionsMenu = [palette, arguments, id = q.id](const QString& name) -> std::optional<PopoverMenuContent> {
        const auto it = std::find_if(arguments.begin(), arguments.end(), [&](const auto& a) { return a.id == name; });
        if (it == arguments.end() || it->options.empty())
            return std::nullopt;
        const QString key = QuicklinkCoordinator::valueKey(id, name);
        const auto current = palette->commandArguments().find(key);
        PopoverMenuContent menu;
        menu.header = it->title;
        for (const auto& option : it->options) {
            PopoverMenuItem item;
            item.title = option;
            item.icon = current != palette->commandArguments().end() && current->second == option
                            ? kit::PopoverMenuIcon::symbol(QStringLiteral("checkmark"))
                            : kit::PopoverMenuIcon::blank();
            item.action = [palette, key, option] { palette->setCommandArgument(key, option); };
            menu.items.push_back(std::move(item));
        }
        return menu;
    };
    launcher_ui::ArgumentBindings bindings;
    // A value never set reads as an empty string. Getter and setter build the same key from
    // quicklink id and argument name, so equal argument names in two quicklinks stay apart.
    bindings.get = [palette, id = q.id](const QString& name) {
        const auto value = palette->commandArguments().find(QuicklinkCoordinator::valueKey(id, name));
        return value == palette->commandArguments().end() ? QString() : value->second;
    };
    bindings.set = [palette, id = q.id](const QString& name, const QString& text) {
        palette->setCommandArgument(QuicklinkCoordinator::valueKey(id, name), text);
    };
    bindings.setFocused = m_services.setArgumentFocus;
    bindings.openOptions = m_services.openArgumentOptions;
    auto services = m_services;
    // Opens the captured quicklink through a temporary screen, whose open method reads the
    // argument values at submit time. The search that its constructor runs does not affect which
    // quicklink opens.
    bindings.submit = [services, q] { QuicklinkListScreen(services).open(q, false); };
    kit::KitEnvironment* environment = m_services.environment;
    // A factory rather than a widget: each call creates new fields under the given parent. Their
    // text goes through the bindings to the palette state.
    accessory.view = [arguments, bindings, environment](QWidget* parent) -> QWidget* {
        return new launcher_ui::InlineArgumentFields(arguments, std::nullopt, IconTint::blue, bindings, *environment, parent);
    };
    return accessory;
}

// Turns the rows into display items, one for each row in the same order, so that an index into
// m_rows is also valid here. The content method depends on this.
std::vector<QuicklinkListItem> QuicklinkListScreen::items() const
{
    std::vector<QuicklinkListItem> items;
    const QString home = m_services.store->homeDirectory();
    for (const Quicklink& q : m_rows) {
        QuicklinkListItem item;
        item.id = q.id;
        item.name = q.name;
        item.link = q.link;
        item.symbol = q.symbolName(home);
        item.pinned = q.isPinned();
        item.showsInRootSearch = q.showsInRootSearch;
        // The two lookup functions are optional. Without one for key caps the item keeps its
        // default.
        if (m_services.shortcutKeyCaps)
            item.keyCaps = m_services.shortcutKeyCaps(q.id);
        // Shows the application's name if the lookup is present and knows it, and otherwise the
        // raw bundle id.
        if (q.openWithBundleID)
            item.openWith = (m_services.applicationName ? m_services.applicationName(*q.openWithBundleID) : std::nullopt)
                                .value_or(*q.openWithBundleID);
        item.createdAt = q.createdAt;
        items.push_back(std::move(item));
    }
    return items;
}

QWidget* QuicklinkListScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    kit::KitEnvironment& environment = *m_services.environment;
    if (m_rows.empty())
        return new QuicklinkEmptyView(environment, emptyText(), parent);
    // The list shown now takes the new rows and selection, so that assistive technology meets one
    // list whose selection moves rather than a new list at every step.
    QWidget* host = nullptr;
    if (parent)
        for (QWidget* shown : parent->findChildren<QWidget*>(QStringLiteral("quicklinksContent"), Qt::FindDirectChildrenOnly))
            if (!shown->isHidden())
                host = shown;
    auto* list = host ? host->findChild<QuicklinkListView*>() : nullptr;
    auto* preview = host ? host->findChild<QuicklinkPreviewView*>() : nullptr;
    // Builds host, list, separator and preview when there is no parent, no shown host or a part is
    // absent. The object name set here is what the search above finds at the next call.
    if (!list || !preview) {
        host = new QWidget(parent);
        host->setObjectName(QStringLiteral("quicklinksContent"));
        auto* layout = new QHBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        list = new QuicklinkListView(environment, host);
        kit::followEnvironment(list, environment, [list, &environment] {
            list->setFixedWidth(QuicklinkListView::columnWidth(environment.metrics().scale));
        });
        if (m_services.scheduler)
            new kit::ThinScrollbar(list, environment, *m_services.scheduler);
        layout->addWidget(list);
        layout->addWidget(new QuicklinkSeparator(environment, host));
        preview = new QuicklinkPreviewView(environment, std::nullopt, host);
        layout->addWidget(preview, 1);
    }

    auto items = this->items();
    const Quicklink* selected = row(selection);
    std::optional<QuicklinkListItem> previewed;
    // Safe to index because a non-null row proves the selection is in range, and items run
    // parallel to the rows.
    if (selected)
        previewed = items[std::size_t(selection)];
    // Set on every call, so a reused list also gets the width for the current scale.
    list->setFixedWidth(QuicklinkListView::columnWidth(environment.metrics().scale));
    PaletteState* palette = m_services.palette;
    // The list may keep its callbacks longer than this screen exists, so they hold the palette
    // pointer and a services copy instead of this.
    auto services = m_services;
    const auto selectItem = [palette](int item) {
        // Skips the call when the row is already selected, so repeated selection of one row does
        // not set the state again.
        if (palette->selection() != item)
            palette->setSelection(item);
    };
    QuicklinkListView::Callbacks callbacks;
    callbacks.select = selectItem;
    // The temporary screen searches again with the current query, so the palette's selection is
    // applied to rows that match the query at that moment.
    callbacks.activate = [services, palette] { QuicklinkListScreen(services).activate(palette->selection()); };
    callbacks.actions = [selectItem, services](int item) {
        // Selection moves first, so that the actions are opened with the clicked row already
        // selected.
        selectItem(item);
        if (services.openActions)
            services.openActions();
    };
    callbacks.hoverArmed = [palette] { return palette->hoverHighlightArmed(); };
    // The selected row is passed by id, not by index. A selection out of range passes none, and
    // the preview below is then given no item.
    list->show(std::move(items), selected ? std::optional(selected->id) : std::nullopt, scroll, std::move(callbacks));
    preview->setItem(std::move(previewed));
    return host;
}

} // namespace kv
