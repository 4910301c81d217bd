/*
 * Turns an extension's render tree into a palette screen: its actions and menus, selection moves,
 * header control and content widget. Constructing an ExtensionCommandScreen takes a snapshot,
 * reading the session state from the services and decoding the tree through a shared cache for the
 * palette's query; the methods then work from m_state and m_screen. Callbacks that reach the
 * extension copy the services and build a fresh screen when they fire, so they never point back at
 * this one. Handlers leave through the dispatch or runAction service. ExtensionSearchState
 * separately remembers query and selection per navigation depth, which initialSelection reads
 * after a step back.
 */
#include "extensions/views/extension_command_screen.h"

#include "extensions/views/extension_image.h"
#include "extensions/views/ui/extension_command_view.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace kv::extensions {

namespace {

// Looks the text up in the ExtensionCommand translation context. Qt returns the source text when
// no translation is found, so callers get the English wording as the fallback.
QString screenText(const char* english)
{
    return QCoreApplication::translate("ExtensionCommand", english);
}

} // namespace

// Keeps one decoded screen, keyed by tree and query. Trees are compared by pointer, not content,
// so a tree changed in place would still return the old decode; a new render has to arrive as a
// new object. Holding m_tree also keeps its address from being reused by another tree, which would
// look like a hit.
std::shared_ptr<const ExtensionScreen> ExtensionScreenCache::screen(const std::shared_ptr<const RenderTree>& tree, const QString& query)
{
    if (!m_screen || tree != m_tree || query != m_query) {
        m_tree = tree;
        m_query = query;
        // A null tree is cached like any other key, as the empty screen, so callers always get a
        // non-null pointer.
        m_screen = std::make_shared<const ExtensionScreen>(tree ? ExtensionScreen::decode(tree, query) : ExtensionScreen::empty());
    }
    return m_screen;
}

// Tracks a change of navigation depth and returns the query and selection the palette should now
// take, or nothing when the depth is unchanged or not positive. After a change, parents holds
// newDepth - 1 entries, one per screen below the current one, with depth 1 at index 0.
std::optional<ExtensionSearchState::Screen> ExtensionSearchState::update(int newDepth, const Screen& current)
{
    if (newDepth <= 0 || newDepth == depth)
        return std::nullopt;
    const int old = depth;
    depth = newDepth;
    // A restored selection belongs to a single step back, so any further depth change drops it
    // before a new one may be set.
    restored.reset();
    if (newDepth < old) {
        // Going from depth 3 to 1 reads parents[0] and then empties the stack. The copy has to be
        // taken before the loop pops that entry.
        const Screen back = int(parents.size()) >= newDepth ? parents[size_t(newDepth - 1)] : Screen{};
        while (int(parents.size()) > newDepth - 1)
            parents.pop_back();
        restored = back;
        return back;
    }
    // Going deeper, entries at or above the old depth are trimmed first, so that current lands at
    // index old - 1.
    while (int(parents.size()) > old - 1)
        parents.pop_back();
    parents.push_back(current);
    // A jump over several levels fills the screens never shown with blank entries: from 1 to 3,
    // current goes to index 0 and a blank to index 1, so stepping back to 2 restores a blank
    // screen.
    while (int(parents.size()) < newDepth - 1)
        parents.push_back(Screen{});
    return Screen{};
}

ExtensionCommandScreen::ExtensionCommandScreen(ExtensionCommandServices services)
    : m_services(std::move(services))
{
    // The environment is required: the widgets and header built later dereference it.
    Q_ASSERT(m_services.environment);
    if (m_services.state)
        m_state = m_services.state();
    if (m_state.kind == ExtensionSessionState::Kind::rendered && m_state.tree) {
        const QString query = m_services.palette ? m_services.palette->query() : QString();
        // The cache is stored into m_services, so the copies captured by callbacks share it and a
        // screen built for one click need not decode the same tree again.
        if (!m_services.cache)
            m_services.cache = std::make_shared<ExtensionScreenCache>();
        m_screen = m_services.cache->screen(m_state.tree, query);
    } else {
        // Any other state, or a rendered one without a tree, shares one static empty screen, which
        // lets the methods dereference m_screen without a null check.
        static const auto empty = std::make_shared<const ExtensionScreen>();
        m_screen = empty;
    }
}

QString ExtensionCommandScreen::actionTitle(const ExtensionAction& action)
{
    return action.node.string(QStringLiteral("title")).value_or(screenText("Action"));
}

// The action panel for a row, flattened in order. The order matters: the first entry is what
// Return runs, and the menu rows follow the same sequence. No panel gives an empty list.
std::vector<ExtensionAction> ExtensionCommandScreen::actionList(std::int64_t index) const
{
    const RenderNode* panel = m_screen->actionsNode(int(index));
    return panel ? ExtensionAction::actions(*panel) : std::vector<ExtensionAction>{};
}

std::optional<QString> ExtensionCommandScreen::assetsPath() const
{
    return m_services.assetsPath ? m_services.assetsPath() : std::nullopt;
}

// The footer's wording for Return, following the same cases as activate. When the first action
// sits inside a submenu, the submenu's title is shown, because Return then opens the action menu
// instead of running that action.
QString ExtensionCommandScreen::primaryActionTitle() const
{
    if (m_state.kind == ExtensionSessionState::Kind::needsPreferences)
        return screenText("Configure Extension");
    const auto actions = actionList(m_services.palette ? m_services.palette->selection() : 0);
    if (actions.empty())
        return screenText("Run");
    const ExtensionAction& first = actions.front();
    return first.enclosingSubmenuTitle ? *first.enclosingSubmenuTitle : actionTitle(first);
}

bool ExtensionCommandScreen::actsWithoutRows() const
{
    return m_state.kind == ExtensionSessionState::Kind::needsPreferences || m_screen->kind.type == ExtensionScreen::Kind::Type::Form
        || m_screen->kind.type == ExtensionScreen::Kind::Type::Detail;
}

// The row to select when the screen appears. A remembered selection counts only while the
// palette's query equals the one saved with it, since under another query the same index could be
// another row. It is clamped to the present rows: a saved 7 with 5 rows gives 4, and with no rows
// the result is 0.
std::int64_t ExtensionCommandScreen::initialSelection() const
{
    const ExtensionSearchState* search = m_services.searchState ? m_services.searchState() : nullptr;
    if (!search || !search->restored || !m_services.palette || search->restored->query != m_services.palette->query())
        return 0;
    const std::int64_t count = rowCount();
    return count == 0 ? 0 : std::clamp<std::int64_t>(search->restored->selection, 0, count - 1);
}

bool ExtensionCommandScreen::hasActions(std::int64_t index) const
{
    // The palette asks this one question both for Return and for the action menu; a command
    // waiting for its preferences has Return but no menu.
    if (m_state.kind == ExtensionSessionState::Kind::needsPreferences)
        return false;
    return !actionList(index).empty();
}

// Builds the menu for a row, or nothing when there is no choice to offer. actionMenuPanel also
// uses it as the test for whether a menu exists, so both answer alike.
std::optional<PopoverMenuContent> ExtensionCommandScreen::actionMenuModel(std::int64_t index) const
{
    if (m_state.kind == ExtensionSessionState::Kind::needsPreferences)
        return std::nullopt;
    const auto actions = actionList(index);
    if (actions.empty())
        return std::nullopt;
    // A form with a single action gets no menu; that action stays reachable through Return.
    if (m_screen->kind.type == ExtensionScreen::Kind::Type::Form && actions.size() < 2)
        return std::nullopt;
    PopoverMenuContent content;
    // The header is the row's title, except on a form, where rows are fields. A form, an index out
    // of range or a row without a title falls back to the navigation title.
    if (m_screen->kind.type != ExtensionScreen::Kind::Type::Form && index >= 0 && index < rowCount())
        content.header = m_screen->items[size_t(index)].node().string(QStringLiteral("title"));
    if (!content.header)
        content.header = m_screen->navigationTitle;
    const bool dark = m_services.environment && m_services.environment->isDark();
    const auto assets = assetsPath();
    for (const ExtensionAction& action : actions) {
        PopoverMenuItem item;
        item.title = actionTitle(action);
        item.isDestructive = action.node.string(QStringLiteral("style")) == QStringLiteral("destructive");
        item.startsSection = action.startsSection;
        const auto icon = ExtensionImage::resolve(action.node.prop(QStringLiteral("icon")), assets, dark);
        // Only symbol and file sources carry over to this menu's icon type; any other source, or
        // no icon, gets the default symbol.
        if (const auto* symbol = icon ? std::get_if<ExtensionImage::Symbol>(&icon->source) : nullptr)
            item.icon = kit::PopoverMenuIcon::symbol(symbol->name);
        else if (const auto* file = icon ? std::get_if<ExtensionImage::File>(&icon->source) : nullptr)
            item.icon = kit::PopoverMenuIcon::file(file->path);
        else
            item.icon = kit::PopoverMenuIcon::symbol(item.isDestructive ? QStringLiteral("trash") : QStringLiteral("bolt"));
        if (const auto caps = action.shortcutCaps())
            item.shortcut = caps->join(u'+');
        const auto handler = action.onAction();
        // The handler is fixed when the menu is built, but the services are captured by value and
        // the session is checked again on click, by the screen built there.
        auto services = m_services;
        item.action = [services, handler] {
            ExtensionCommandScreen screen(services);
            screen.runAction(handler);
        };
        content.items.push_back(std::move(item));
    }
    return content;
}

// The same actions as rows for the panel, one item per action in actionList order. Unlike the menu
// model, icons stay fully resolved here, including tint and sources other than symbol or file.
std::vector<ExtensionActionItem> ExtensionCommandScreen::actionItems(std::int64_t index) const
{
    std::vector<ExtensionActionItem> items;
    const bool dark = m_services.environment && m_services.environment->isDark();
    const auto assets = assetsPath();
    for (const ExtensionAction& action : actionList(index)) {
        ExtensionActionItem item;
        item.title = actionTitle(action);
        item.isDestructive = action.node.string(QStringLiteral("style")) == QStringLiteral("destructive");
        item.startsSection = action.startsSection;
        item.icon = ExtensionImage::resolve(action.node.prop(QStringLiteral("icon")), assets, dark);
        // Every row shows an icon: one that resolves to nothing falls back to a sign of what the
        // action does, and a plain symbol on a destructive action takes the red of its title.
        if (!item.icon)
            item.icon = ExtensionImage::Resolved{
                ExtensionImage::Symbol{item.isDestructive ? QStringLiteral("trash") : QStringLiteral("bolt")}, std::nullopt, false};
        if (item.isDestructive && !item.icon->tint && std::holds_alternative<ExtensionImage::Symbol>(item.icon->source))
            item.icon->tint = ExtensionImage::namedColor(QStringLiteral("raycast-red"), dark);
        item.shortcutCaps = action.shortcutCaps().value_or(QStringList());
        items.push_back(std::move(item));
    }
    return items;
}

// Returns a factory instead of a widget, so the palette supplies parent and callbacks later. The
// factory owns copies of the items and actions and does not touch this screen, but it holds plain
// pointers to the environment and image store, which must outlive it.
PaletteMenuPanelFactory ExtensionCommandScreen::actionMenuPanel(std::int64_t index) const
{
    if (!actionMenuModel(index))
        return {};
    kit::KitEnvironment* environment = m_services.environment;
    auto items = actionItems(index);
    // Items and actions come from the same actionList(index), so a panel row number indexes both.
    // The shared pointer lets copies of the callback use one vector.
    auto actions = std::make_shared<std::vector<ExtensionAction>>(actionList(index));
    ExtensionImageStore* images = m_services.images;
    return [environment, images, items, actions](QWidget* parent, PaletteMenuPanel::Callbacks callbacks) -> PaletteMenuPanel* {
        auto shortcutRow = [actions](int row, const QString& key, Qt::KeyboardModifiers modifiers) {
            return row >= 0 && row < int(actions->size()) && (*actions)[std::size_t(row)].matchesShortcut(key, modifiers);
        };
        return new ExtensionActionsPanel(*environment, images, items, shortcutRow, std::move(callbacks), parent);
    };
}

// Sends a handler with its JSON arguments to the extension. It does nothing without a handler,
// without a dispatch service or once the session is gone; a missing hasSession service counts as
// having a session.
void ExtensionCommandScreen::run(const std::optional<QString>& handler, const QString& argumentsJson) const
{
    if (!handler || !m_services.dispatch || (m_services.hasSession && !m_services.hasSession()))
        return;
    m_services.dispatch(*handler, argumentsJson);
}

// Actions prefer the runAction service and fall back to plain dispatch, which repeats the handler
// and session checks itself.
void ExtensionCommandScreen::runAction(const std::optional<QString>& handler) const
{
    if (!m_services.runAction)
        return run(handler);
    if (!handler || (m_services.hasSession && !m_services.hasSession()))
        return;
    m_services.runAction(*handler);
}

// What Return and a click on a row do. While preferences are missing it only asks for
// configuration, whatever the index.
void ExtensionCommandScreen::activate(std::int64_t index)
{
    if (m_state.kind == ExtensionSessionState::Kind::needsPreferences) {
        if (m_services.configureRunningExtension)
            m_services.configureRunningExtension();
        return;
    }
    const auto actions = actionList(index);
    if (actions.empty())
        return;
    const ExtensionAction& first = actions.front();
    if (first.enclosingSubmenuTitle) {
        // openActions takes no index, so the palette's selection has to be moved to this row first
        // for the menu to belong to it.
        if (m_services.palette && m_services.palette->selection() != index)
            m_services.palette->setSelection(index);
        if (m_services.openActions)
            m_services.openActions();
        return;
    }
    runAction(first.onAction());
}

// Runs the first action of the row whose shortcut matches and returns whether the key was used. A
// match without a handler ends the search with false, so a later action with the same shortcut is
// not tried.
bool ExtensionCommandScreen::performShortcut(const QString& keyEquivalent, Qt::KeyboardModifiers modifiers, std::int64_t index)
{
    if (m_state.kind == ExtensionSessionState::Kind::needsPreferences)
        return false;
    for (const ExtensionAction& action : actionList(index)) {
        if (!action.matchesShortcut(keyEquivalent, modifiers))
            continue;
        const auto handler = action.onAction();
        if (!handler)
            return false;
        runAction(handler);
        return true;
    }
    return false;
}

std::optional<std::int64_t> ExtensionCommandScreen::movedSelection(int step, bool horizontal, std::int64_t index) const
{
    return gridMove(*m_screen, index, step, horizontal);
}

std::optional<std::int64_t> ExtensionCommandScreen::gridMove(const ExtensionScreen& screen, std::int64_t index, int step, bool horizontal)
{
    // Moves follow the cells as drawn: one grid over every item, sections running on.
    if (!ExtensionListView::showsGrid(screen) || screen.items.empty())
        return std::nullopt;
    const std::int64_t count = std::int64_t(screen.items.size());
    // Left and right run through the items in sequence, so a step past the end of a line continues
    // on the next one, stopping at the first and last item.
    if (horizontal)
        return std::clamp<std::int64_t>(index + step, 0, count - 1);
    // At least one column, so the divisions below cannot divide by zero.
    const std::int64_t columns = std::max(1, screen.kind.layout.columns);
    if (step > 0) {
        if (index + columns < count)
            return index + columns;
        // From above a short last line: its last cell.
        if (index / columns < (count - 1) / columns)
            return count - 1;
        return index;
    }
    // Up from the first line stays in place; returning the same index instead of nothing still
    // tells the caller that this is a grid.
    return index >= columns ? index - columns : index;
}

// The search bar's dropdown, or nothing when the node is absent, cannot be read as one or has no
// items to choose from.
std::optional<ExtensionSearchAccessory> ExtensionCommandScreen::accessory() const
{
    if (!m_screen->searchBarAccessory)
        return std::nullopt;
    auto accessory = ExtensionSearchAccessory::fromNode(*m_screen->searchBarAccessory);
    if (!accessory || accessory->items.empty())
        return std::nullopt;
    return accessory;
}

std::optional<PaletteHeaderAccessory> ExtensionCommandScreen::headerAccessory(std::int64_t, const std::optional<QString>&) const
{
    const auto dropdown = accessory();
    if (!dropdown || !m_services.toggleAccessoryMenu)
        return std::nullopt;
    kit::KitEnvironment* environment = m_services.environment;
    // Title and icon are functions rather than values: they ask accessoryValue again on each call,
    // so the button can follow a new choice without the header being rebuilt. Both own a copy of
    // the dropdown.
    auto valueOf = m_services.accessoryValue;
    auto title = [dropdown = *dropdown, valueOf] {
        return dropdown.title(valueOf ? valueOf(dropdown) : std::nullopt).value_or(QString());
    };
    // The current choice's icon, drawn before its title.
    auto icon = [dropdown = *dropdown, valueOf, environment, assets = assetsPath()]() -> std::optional<ExtensionImage::Resolved> {
        const auto choice = dropdown.item(valueOf ? valueOf(dropdown) : std::nullopt);
        if (!choice || !choice->iconValue)
            return std::nullopt;
        return ExtensionImage::resolve(&*choice->iconValue, assets, environment->isDark());
    };
    PaletteHeaderAccessory header;
    header.placement = PaletteHeaderAccessory::Placement::besideSearchField;
    // The width is measured from the title and icon of the current choice, before any button
    // exists.
    header.width = ExtensionAccessoryButton::widthFor(*environment, title(), icon().has_value());
    header.view = [environment, title, icon, images = m_services.images, toggle = m_services.toggleAccessoryMenu,
                   notifier = m_services.accessoryNotifier, open = m_services.accessoryMenuOpen,
                   tip = dropdown->tooltip ? dropdown->tooltip : dropdown->placeholder](QWidget* parent) -> QWidget* {
        auto* button = new ExtensionAccessoryButton(*environment, title, toggle, notifier, parent, icon, images, open);
        button->setToolTip(tip.value_or(screenText("Filter")) + QStringLiteral("  Ctrl+P"));
        return button;
    };
    return header;
}

bool ExtensionCommandScreen::hidesSearchField() const
{
    // A detail has nothing to search; a field there took typing that went nowhere.
    return (m_screen->kind.type == ExtensionScreen::Kind::Type::Form && m_services.formView)
        || m_screen->kind.type == ExtensionScreen::Kind::Type::Detail;
}

bool ExtensionCommandScreen::commandActivate(std::int64_t index)
{
    // A screen without a search field shows Ctrl+Return as its footer's key, as the form does; on
    // a detail it runs the footer's action like Return. An action that declares Ctrl+Return as
    // its own shortcut has run before this is asked.
    if (m_screen->kind.type != ExtensionScreen::Kind::Type::Detail || !canActivate(index))
        return false;
    activate(index);
    return true;
}

// Differs from hasActions in the preferences state: Return works there, because activate opens the
// configuration.
bool ExtensionCommandScreen::canActivate(std::int64_t index) const
{
    // Without an action Return does nothing, so the footer offers none ("Run" did nothing).
    return m_state.kind == ExtensionSessionState::Kind::needsPreferences || !actionList(index).empty();
}

// Tab cycles through form fields and wraps at both ends. With 3 fields, forward from 2 gives 0 and
// backwards from 0 gives (0 - 1 + 3) % 3 = 2; adding n matters because % in C++ keeps a negative
// sign. Other screens return nothing.
std::optional<std::int64_t> ExtensionCommandScreen::tabSelection(std::int64_t index, bool backwards) const
{
    const std::int64_t n = rowCount();
    if (m_screen->kind.type != ExtensionScreen::Kind::Type::Form || n < 1)
        return std::nullopt;
    return backwards ? (index - 1 + n) % n : (index + 1 + n) % n;
}

// True while a multi-line text field is selected, so the arrow keys can move its cursor instead of
// the selection. The range is tested first, since a negative index cast to size_t would read far
// outside the items.
bool ExtensionCommandScreen::capturesArrowKeys(std::int64_t index) const
{
    return m_screen->kind.type == ExtensionScreen::Kind::Type::Form && index >= 0 && index < rowCount()
        && m_screen->items[size_t(index)].node().type == QLatin1String("Form.TextArea");
}

// Builds or updates the widget for this snapshot. The choice runs in order: the kept view if the
// services provide a slot for one, then the kept list for a plain list, otherwise a new view.
QWidget* ExtensionCommandScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    ExtensionCommandView::Input input{m_screen, m_state, selection, assetsPath(), scroll};
    input.scheduler = m_services.scheduler;
    if (m_services.keptList)
        input.keptList = m_services.keptList();
    if (m_services.formView && m_screen->kind.type == ExtensionScreen::Kind::Type::Form) {
        ExtensionFormRequest request{m_screen, selection, input.assetsPath, scroll};
        PaletteState* palette = m_services.palette;
        request.select = [palette](std::int64_t index) {
            if (palette && palette->selection() != index)
                palette->setSelection(index);
        };
        // A field's change handler receives its arguments as a compact JSON array, so the value
        // "ab" is sent as ["ab"]. It goes through run, not runAction, because only run carries
        // arguments.
        request.change = [services = m_services](const RenderNode& node, const QJsonValue& value) {
            const auto handler = node.handler(QStringLiteral("onKestrovaChange"));
            if (!handler)
                return;
            ExtensionCommandScreen(services).run(
                handler, QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)));
        };
        // Submitting reads the state and the palette's selection at that moment, as both may have
        // moved on since this form was built.
        request.submit = [services = m_services, palette] {
            ExtensionCommandScreen screen(services);
            screen.activate(palette ? clampedSelectionIndex(screen, palette->selection()) : 0);
        };
        // The form is made before input is moved into a view below, and only for form screens with
        // a formView service; otherwise input.form stays unset.
        input.form = m_services.formView(request);
    }
    ExtensionCommandView::Callbacks callbacks;
    auto services = m_services;
    PaletteState* palette = m_services.palette;
    callbacks.select = [palette](std::int64_t index) {
        if (palette && palette->selection() != index)
            palette->setSelection(index);
    };
    // This screen may be gone when a row is clicked, so the callbacks capture services and the
    // palette pointer by value and never this.
    callbacks.activate = [services](std::int64_t index) { ExtensionCommandScreen(services).activate(index); };
    callbacks.actions = [palette, services](std::int64_t index) {
        if (palette && palette->selection() != index)
            palette->setSelection(index);
        if (services.openActions)
            services.openActions();
    };
    // Without a palette, hover highlighting counts as armed.
    callbacks.hoverArmed = [palette] { return !palette || palette->hoverHighlightArmed(); };
    kit::KitEnvironment* environment = m_services.environment;
    // The service owns the slot. QPointer turns null when Qt destroys the view, for instance with
    // its parent, and the next call then fills the slot with a new view.
    if (QPointer<ExtensionCommandView>* kept = m_services.keptView ? m_services.keptView() : nullptr) {
        if (*kept) {
            // Qt hides a widget that changes parent, so it is moved only when the parent really
            // differs.
            if ((*kept)->parentWidget() != parent)
                (*kept)->setParent(parent);
            (*kept)->show(std::move(input), std::move(callbacks));
        } else {
            *kept = new ExtensionCommandView(*environment, m_services.images, std::move(input), std::move(callbacks), parent);
        }
        return kept->data();
    }
    // A plain list (no detail pane) is the kept list itself: the palette keeps
    // a content it is given again, so a render repaints only the rows that changed.
    if (input.keptList && !m_screen->showsDetail
        && ExtensionContentChoice::choose(m_state, *m_screen).kind == ExtensionContentChoice::Kind::list) {
        ExtensionListView* list = input.keptList;
        if (list->parentWidget() != parent)
            list->setParent(parent);
        // Lifts width limits the list may still carry from an earlier place, so it can fill the
        // new parent.
        list->setMinimumWidth(0);
        list->setMaximumWidth(QWIDGETSIZE_MAX);
        list->show(input.screen, input.selection, input.assetsPath, input.scroll, std::move(callbacks));
        return list;
    }
    return new ExtensionCommandView(*environment, m_services.images, std::move(input), std::move(callbacks), parent);
}

} // namespace kv::extensions
