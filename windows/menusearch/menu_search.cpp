/*
 * Turns the menu items read from another program into a searchable list, and presses the one the
 * user picks. The coordinator's refresh() classifies the program in front, begins a session run
 * and, for a searchable target, hands the read to the reader; the answer comes back as finish() or
 * fail(). The session holds the read items and a filtered copy, which is ranked again whenever the
 * items or the query change, and then notifies its observers. A revision number ties each read to
 * its run, so a late answer is dropped. Reader work has two stages: the first may run on a worker
 * thread, the second returns to the coordinator's thread and alone touches the session.
 */
#include "windows/menusearch/menu_search.h"

#include "launcher/matching/fuzzy_match.h"
#include "launcher/matching/text_folding.h"

#include <QCollator>
#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

namespace kv {

namespace {

QString menuText(const char* text)
{
    return QCoreApplication::translate("MenuSearch", text);
}

// Looks the key up without regard to case, since the table's names are lower-cased as well. With
// no glyph, "s" becomes "S" while a longer name such as "F5" comes back as given.
QString keyGlyph(const QString& key)
{
    static const std::map<QString, QString> glyphs = [] {
        std::map<QString, QString> m;
        const auto add = [&m](std::initializer_list<const char*> names, const char* glyph) {
            for (const char* name : names)
                m[QString::fromLatin1(name).toLower()] = QString::fromUtf8(glyph);
        };
        add({"Enter", "KP_Enter"}, "⌤");
        add({"BackSpace"}, "⌫");
        add({"Tab"}, "⇥");
        add({"Return"}, "↩");
        add({"ISO_Left_Tab", "Backtab"}, "⇤");
        add({"Escape", "Esc"}, "esc");
        add({"space"}, "␣");
        add({"Up"}, "↑");
        add({"Down"}, "↓");
        add({"Left"}, "←");
        add({"Right"}, "→");
        add({"Delete", "Del"}, "⌦");
        add({"Home"}, "↖");
        add({"End"}, "↘");
        add({"Page_Up", "PgUp", "Prior", "Page Up"}, "⇞");
        add({"Page_Down", "PgDown", "Next", "Page Down"}, "⇟");
        add({"Clear"}, "⌧");
        add({"Help"}, "?");
        return m;
    }();
    if (const auto found = glyphs.find(key.toLower()); found != glyphs.end())
        return found->second;
    return key.size() == 1 ? key.toUpper() : key;
}

} // namespace

// Splits at each "+" that follows some text. "Ctrl++" gives "Ctrl" at the first plus; the second
// finds the part empty and becomes the key, so the caps are "Ctrl" and "+". An empty shortcut
// gives no caps.
QStringList menuShortcutKeyCaps(const QString& shortcut)
{
    QStringList caps;
    QString part;
    for (const QChar c : shortcut) {
        // A "+" ends a part unless it is the key itself ("Ctrl++").
        if (c == u'+' && !part.isEmpty()) {
            caps << part;
            part.clear();
            continue;
        }
        part += c;
    }
    // Only the last part is the key, so only it goes through keyGlyph; the parts before it keep
    // the program's spelling. After "Ctrl+" nothing is left here and "Ctrl" is the sole cap.
    if (!part.isEmpty())
        caps << keyGlyph(part);
    return caps;
}

// Starts a run and makes any read still under way stale. The query is kept, so text set before or
// during the read filters the items once they arrive. A target that can't be searched is ready at
// once, with emptyText() giving the reason.
void MenuSearchSession::begin(MenuSearchTarget target)
{
    ++m_revision;
    m_target = std::move(target);
    m_items.clear();
    m_filtered.clear();
    m_state = m_target.kind == MenuSearchTarget::Kind::searchable ? State::reading : State::ready;
    m_changed.notify();
}

// Doesn't check the revision itself: the caller must have made sure the items belong to the
// current run. Filtering comes before the notification so that observers never see new items
// beside an old filtered list.
void MenuSearchSession::finish(std::vector<MenuItemRecord> items)
{
    m_items = std::move(items);
    m_state = State::ready;
    applyFilter();
    m_changed.notify();
}

// Changes only the target's kind; its name stays because emptyText() puts it in the sentence.
void MenuSearchSession::fail(MenuSearchTarget::Kind kind)
{
    m_target.kind = kind;
    m_items.clear();
    m_filtered.clear();
    m_state = State::ready;
    m_changed.notify();
}

void MenuSearchSession::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    applyFilter();
    m_changed.notify();
}

// Raises the revision so that a read in flight finds its run over. Unlike begin(), it also forgets
// the query.
void MenuSearchSession::end()
{
    ++m_revision;
    m_target = {};
    m_state = State::idle;
    m_items.clear();
    m_filtered.clear();
    m_query.clear();
    m_changed.notify();
}

void MenuSearchSession::applyFilter()
{
    m_filtered = rank(m_items, m_query.trimmed());
}

QString MenuSearchSession::fullPath(const MenuItemRecord& item)
{
    QStringList parts = item.path;
    parts.append(item.title);
    return parts.join(QStringLiteral(" → "));
}

// Sums a score per word: 100000 for the whole title, 90000 for its start, 80000 at a word start,
// 70000 inside a word, else the fuzzy score. The title's length n is taken off the middle three,
// so shorter titles win. For a title folded to "save as" (n = 7), "save" gives 89993 and "as"
// gives 79993, 169986 together. A word that doesn't match adds nothing and doesn't rule the title
// out.
std::int64_t MenuSearchSession::tokenScore(const QString& title, const std::vector<FuzzyMatch::Query>& tokens)
{
    const QString m = foldForSearch(title);
    const std::int64_t n = std::int64_t(FuzzyMatch::characters(m).size());
    std::int64_t total = 0;
    for (const FuzzyMatch::Query& t : tokens) {
        if (t.text.isEmpty() || m == t.text) {
            total += 100000;
        } else if (m.startsWith(t.text)) {
            total += 90000 - n;
        } else if (const qsizetype at = m.indexOf(t.text); at >= 0) {
            // The character before the hit decides: "as" in "save as" follows a space and starts a
            // word, while in "paste" it follows a letter.
            const bool wordStart = at == 0 || !m.at(at - 1).isLetterOrNumber();
            total += (wordStart ? 80000 : 70000) - n;
        } else if (const auto fuzzy = FuzzyMatch::score(t.characters, m)) {
            total += *fuzzy;
        }
    }
    return total;
}

std::vector<MenuItemRecord> MenuSearchSession::rank(const std::vector<MenuItemRecord>& items, const QString& query)
{
    // A blank query returns the whole list in its own order, without the kShownLimit cut.
    if (query.trimmed().isEmpty())
        return items;
    const FuzzyMatch::Query normalized(query);
    // A query can hold characters and still fold to nothing. It must stop here, because
    // tokenScore() gives an empty word 100000 and every item would match.
    if (normalized.text.isEmpty())
        return {};
    // Each word on its own, so words typed in another order than the title's still find it.
    std::vector<FuzzyMatch::Query> tokens;
    for (const QString& word : query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        tokens.emplace_back(word);
    // Keeps an index instead of a copy of the item, and the joined path so that the sort needn't
    // rebuild it for each comparison.
    struct Scored {
        std::size_t index;
        std::optional<std::int64_t> tiered;
        std::int64_t tokens;
        QString path;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString path = fullPath(items[i]);
        // The path ends with the title, so a query that runs across a menu and its item has a text
        // to match against.
        const auto tiered = FuzzyMatch::tieredScore(normalized, {{items[i].title, SearchAlias::Role::name}, {path, SearchAlias::Role::owner}});
        const std::int64_t byWords = tokenScore(items[i].title, tokens);
        // Either score is enough to keep an item, so one matching word of several still lists it,
        // below those the whole query matched.
        if (!tiered && byWords < 1)
            continue;
        scored.push_back({i, tiered, byWords, path});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
        if (a.tiered.has_value() != b.tiered.has_value())
            return a.tiered.has_value();
        // Past the first test both have a score or neither does, so two unequal values are both
        // set and can be dereferenced.
        if (a.tiered != b.tiered)
            return *a.tiered > *b.tiered;
        if (a.tokens != b.tokens)
            return a.tokens > b.tokens;
        if (const int byPath = collator.compare(a.path, b.path); byPath != 0)
            return byPath < 0;
        return collator.compare(items[a.index].title, items[b.index].title) < 0;
    });
    std::vector<MenuItemRecord> out;
    // The cut comes after the sort, so the best matches are the ones kept.
    for (std::size_t i = 0; i < scored.size() && i < kShownLimit; ++i)
        out.push_back(items[scored[i].index]);
    return out;
}

// Keeps the read's order and the first of any repeats. Limits count kept items only, so a blank or
// repeated row uses up no place.
std::vector<MenuItemRecord> MenuSearchSession::listable(std::vector<MenuItemRecord> read)
{
    std::vector<MenuItemRecord> out;
    std::set<std::pair<QStringList, QString>> seen;
    std::map<QStringList, std::size_t> perMenu;
    for (MenuItemRecord& item : read) {
        if (out.size() >= kReadLimit)
            break;
        // The path holds the menus above the item, so 19 of them pass and 20 don't.
        if (item.title.trimmed().isEmpty() || item.path.size() >= kDepthLimit)
            continue;
        // The menu-bar's own items are not capped; a menu's are.
        if (!item.path.isEmpty() && perMenu[item.path] >= kMenuLimit)
            continue;
        // The menu path is part of the key: the same title in two menus is kept twice.
        if (!seen.emplace(item.path, item.title).second)
            continue;
        if (!item.path.isEmpty())
            ++perMenu[item.path];
        // Moved last, since the checks and the per-menu count above still need its path.
        out.push_back(std::move(item));
    }
    return out;
}

// The target's kind is settled before the state, so a program that can't be searched gets its own
// reason instead of "Reading menu…" or "No menu items found".
std::optional<QString> MenuSearchSession::emptyText() const
{
    using K = MenuSearchTarget::Kind;
    switch (m_target.kind) {
    case K::excluded: return menuText("Menu search is turned off for ") + m_target.name;
    case K::menuLess: return m_target.name + menuText(" has no menu bar to search");
    case K::noApplication: return menuText("No application to search");
    case K::selfTarget: return menuText("Kestrova has no menu to search");
    case K::noAccessibilityBus:
        return menuText("Menus are read through the accessibility bus (AT-SPI), which is not running in this session. "
                        "Install at-spi2-core and sign in again.");
    case K::hidden:
        return m_target.name
               + menuText(" does not share its menus over the accessibility bus. Turn on the desktop’s accessibility support "
                          "(gsettings set org.gnome.desktop.interface toolkit-accessibility true), or start a Qt program with "
                          "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, then start it again.");
    case K::searchable: break;
    }
    if (m_state == State::reading)
        return menuText("Reading menu…");
    if (m_filtered.empty())
        return menuText("No menu items found in ") + m_target.name;
    return std::nullopt;
}

MenuSearchCoordinator::MenuSearchCoordinator(MenuSearchSession& session, MenuReader& reader, Environment environment)
    : m_session(session), m_reader(reader), m_env(std::move(environment))
{
    if (m_env.readerOffMainThread) {
        // Answers are queued to this object, so they run on the thread that builds the
        // coordinator, once its event loop turns.
        m_context = std::make_unique<QObject>();
        m_worker = std::make_unique<QThreadPool>();
        // One thread: the reader keeps its last read for the press, and is not for two at once.
        m_worker->setMaxThreadCount(1);
        // An idle pool thread would otherwise expire; -1 keeps the same one for later reads and
        // presses.
        m_worker->setExpiryTimeout(-1);
    }
}

// Running work uses the reader and a bare pointer to m_context, so it must be over before they go.
// An answer still queued then is discarded along with m_context.
MenuSearchCoordinator::~MenuSearchCoordinator()
{
    if (m_worker)
        m_worker->waitForDone();
}

// The first stage must leave the session alone, as it may run on the worker. Without a worker both
// stages run before this returns.
void MenuSearchCoordinator::withReader(std::function<std::function<void()>()> work)
{
    if (!m_worker) {
        work()();
        return;
    }
    QObject* context = m_context.get();
    m_worker->start([work = std::move(work), context] {
        std::function<void()> then = work();
        QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
    });
}

void MenuSearchCoordinator::later(std::function<void()> work)
{
    if (m_env.post)
        m_env.post(std::move(work));
    else
        work();
}

// Ends the session first, so a pending read can't fill a screen that is being left.
void MenuSearchCoordinator::applySettings()
{
    if (!m_env.navigationEnabled || m_env.navigationEnabled())
        return;
    m_session.end();
    // A screen left showing would search nothing: the palette goes back to the launcher.
    if (m_env.paletteInMenuSearch && m_env.paletteInMenuSearch() && m_env.resetToLauncher)
        m_env.resetToLauncher();
}

void MenuSearchCoordinator::open(std::optional<QString> query)
{
    if (!m_env.navigationEnabled || !m_env.navigationEnabled())
        return;
    if (query && query->isEmpty())
        query.reset();
    // Only a call without a query toggles. With query text the palette is opened again even while
    // the screen shows, and an empty query counts as none.
    if (!query && m_env.isShowing && m_env.isShowing()) {
        if (m_env.bringBackIfLostKeyboard && m_env.bringBackIfLostKeyboard())
            return;
        if (m_env.hidePalette)
            m_env.hidePalette();
        return;
    }
    if (m_env.openPalette)
        m_env.openPalette(query);
}

void MenuSearchCoordinator::refresh()
{
    const auto front = m_env.frontApplication ? m_env.frontApplication() : std::nullopt;
    MenuSearchTarget target;
    if (!front) {
        target.kind = MenuSearchTarget::Kind::noApplication;
    } else {
        target.name = front->name.isEmpty() ? front->bundleID : front->name;
        target.iconName = front->iconName;
        target.pid = front->pid;
        target.window = front->window;
        const QStringList disabled = m_env.disabledApps ? m_env.disabledApps() : QStringList();
        // The order decides which reason is shown: the program itself first, then an excluded one,
        // then one without a usable process ID.
        if (front->isSelf)
            target.kind = MenuSearchTarget::Kind::selfTarget;
        else if (!front->bundleID.isEmpty() && disabled.contains(front->bundleID))
            target.kind = MenuSearchTarget::Kind::excluded;
        else if (front->pid <= 0)
            target.kind = MenuSearchTarget::Kind::menuLess;
        else
            target.kind = MenuSearchTarget::Kind::searchable;
    }
    m_session.begin(target);
    if (target.kind != MenuSearchTarget::Kind::searchable)
        return;
    // Read once the palette shows "Reading menu…"; the read is bounded (0.2 s a call, 1 s in all).
    // A read answers only the run it began for: the palette may close, or open on another
    // program, while it waits.
    const std::uint64_t run = m_session.revision();
    const std::int64_t pid = target.pid;
    const std::uint32_t window = target.window;
    later([this, run, pid, window] {
        // The run may have ended while this was posted; checking here spares a wait on the other
        // program.
        if (m_session.revision() != run)
            return;
        withReader([this, run, pid, window]() -> std::function<void()> {
            // Shared so that copying the std::function doesn't copy the list, and so that the
            // second stage can move the items out.
            auto read = std::make_shared<std::expected<std::vector<MenuItemRecord>, MenuReader::Failure>>(m_reader.read(pid, window));
            return [this, run, read] {
                if (m_session.revision() != run)
                    return;
                if (*read) {
                    m_session.finish(MenuSearchSession::listable(std::move(**read)));
                    return;
                }
                switch (read->error()) {
                case MenuReader::Failure::noAccessibilityBus: m_session.fail(MenuSearchTarget::Kind::noAccessibilityBus); break;
                // The reader's noApplication means the bus doesn't know a program that is in
                // front, so it becomes hidden, not the session's own noApplication.
                case MenuReader::Failure::noApplication: m_session.fail(MenuSearchTarget::Kind::hidden); break;
                case MenuReader::Failure::noMenuBar: m_session.fail(MenuSearchTarget::Kind::menuLess); break;
                }
            };
        });
    });
}

QString MenuSearchCoordinator::couldNotActivateTitle(const MenuItemRecord& item)
{
    return menuText("Couldn't Activate “") + item.title + menuText("”");
}

void MenuSearchCoordinator::activate(const MenuItemRecord& item)
{
    // A program that quit meanwhile has nothing to press: the list stays, and the user is told why.
    if (m_env.isRunning && !m_env.isRunning(m_session.target().pid)) {
        if (m_env.showFailure) {
            const QString& name = m_session.target().name;
            m_env.showFailure(menuText("Couldn't Activate Menu Item"),
                              name.isEmpty() ? menuText("The application is no longer running.")
                                             : name + menuText(" is no longer running."));
        }
        return;
    }
    // The program gets the keyboard back before its item is pressed.
    if (m_env.hidePalette)
        m_env.hidePalette();
    // The item is captured by value because the caller's record may be gone when this runs. No
    // revision is checked: a press goes ahead even if the session has ended meanwhile.
    later([this, item] {
        withReader([this, item]() -> std::function<void()> {
            const bool pressed = m_reader.press(item.id);
            return [this, item, pressed] {
                if (!pressed && m_env.showFailure)
                    m_env.showFailure(couldNotActivateTitle(item),
                                      menuText("Its menu changed before the press landed. Search again and retry."));
            };
        });
    });
}

} // namespace kv
