/*
 * Supplies the palette's launcher screen: it turns the query and the feature stores into a row
 * model, shows that model in one long-lived list widget, and carries out clicks, chords and menu
 * actions on the rows. The host owns the shared state, namely two cached models, the list and the
 * slot that now holds it. A screen is a light object around one model, and an operation that
 * changes a store makes another screen on the host's current model before it moves the selection.
 * Callbacks that outlive a screen keep the host pointer and a copy of a row or its id, then look
 * the row up again, because indices shift as rows come and go.
 */
#include "launcher/ui/launcher_screen.h"

#include "launcher/ui/argument_widths.h"
#include "launcher/ui/launcher_list_view.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::launcher_ui {

namespace {

// Entries for which this is true get no favourite key and cannot be hidden: favoriteKey() and
// hideEntry() both turn them away.
bool actsOnQuery(const AppEntry& entry)
{
    const auto command = entry.commandID();
    return command && (*command == CommandID::openInBrowser || *command == CommandID::runShellCommand);
}

// The palette deletes its content widget whenever it shows the screen again; the list itself
// outlives these slots and moves from one to the next, so its rows are never rebuilt for it.
class LauncherContentSlot final : public QWidget {
public:
    // Adding the list to the layout reparents it, which takes it out of the slot that held it
    // before. It has to be shown explicitly because the destructor of an earlier slot may have
    // hidden it.
    LauncherContentSlot(LauncherListView* list, QWidget* parent) : QWidget(parent), m_list(list)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list);
        list->setVisible(true);
    }
    // Detaching keeps the list alive, since a QWidget deletes its remaining children when it is
    // destroyed. The parent check matters when a newer slot has already taken the list: the old
    // slot then goes away without hiding it in its new place.
    ~LauncherContentSlot() override
    {
        if (m_list && m_list->parentWidget() == this) {
            m_list->hide();
            m_list->setParent(nullptr);
        }
    }

private:
    QPointer<LauncherListView> m_list;
};

} // namespace

// The U+0001 between the parts keeps pairs apart that would otherwise join to the same text: "ab"
// with "c" and "a" with "bc" give different keys. Readers and writers of the palette's argument
// values in this file all build their keys here.
QString argumentKey(const QString& entryID, const QString& argumentID)
{
    return entryID + QChar(0x0001) + argumentID;
}

// Gives a UUID only when the id starts with the prefix and the whole remainder parses as a
// non-null one. For the prefix "quicklink:" the first ten characters are dropped and the rest is
// parsed; a "snippet:" id yields nothing, so callers can try one prefix after another.
std::optional<QUuid> uuidAfter(const QString& id, const QString& prefix)
{
    if (!id.startsWith(prefix))
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(QStringView(id).mid(prefix.size()));
    if (uuid.isNull())
        return std::nullopt;
    return uuid;
}

// Host

LauncherScreenHost::LauncherScreenHost(PaletteState& palette, LauncherScreenFeatures& features,
                                       kit::KitEnvironment& environment, Callbacks callbacks)
    : m_palette(palette), m_features(features), m_environment(environment), m_callbacks(std::move(callbacks))
{
}

LauncherScreenHost::~LauncherScreenHost()
{
    if (!m_list)
        return;
    // A list parked between two slots has no parent and is ours to delete; one still shown by
    // the palette loses every callback into this host first.
    if (!m_list->parentWidget()) {
        delete m_list.data();
        return;
    }
    m_list->setCallbacks({});
    m_list->setDecorations({});
    m_list->setLeadCardViews(nullptr);
}

// The registered maker holds this host by raw pointer, so the host must outlive every use the
// factory makes of it.
void LauncherScreenHost::registerWith(PaletteScreenFactory& screens)
{
    screens.registerScreen(PaletteMode::launcher, [this] { return makeScreen(); });
}

std::unique_ptr<PaletteScreen> LauncherScreenHost::makeScreen()
{
    // The rows are built when the screen is first asked about them: the compact form shows
    // only its bar, and a start that opens it has no need to build every entry first.
    return std::make_unique<LauncherScreen>(*this, nullptr);
}

// Fills in the two palette-backed functions only where the caller left them empty, so a caller's
// own `commandHeld` or `hoverArmed` wins. Each call replaces the whole set: a function left out
// here is gone from the list, not kept from the call before.
void LauncherScreenHost::setDecorations(const LauncherListDecorations& decorations)
{
    auto withPalette = decorations;
    auto* palette = &m_palette;
    if (!withPalette.commandHeld)
        withPalette.commandHeld = [palette] { return palette->commandHeld(); };
    if (!withPalette.hoverArmed)
        withPalette.hoverArmed = [palette] { return palette->hoverHighlightArmed(); };
    // On first use list() creates the widget and calls back into this method with empty
    // decorations. That inner call finds the list already stored and ends there, and the outer
    // call then puts the caller's decorations over the defaults.
    list()->setDecorations(withPalette);
}

// Returns the rows for the palette's present state and builds them only when neither cached slot
// fits. Repeated calls with no change return the same shared pointer, which is why callbacks can
// ask for the model freely.
std::shared_ptr<const LauncherScreenModel> LauncherScreenHost::model()
{
    const QString& query = m_palette.query();
    const auto& argumentEntryID = m_palette.argumentEntryID();
    // Read before the rows are built. If a store changes during the build, the slot carries the
    // older revisions, and the next call rebuilds instead of keeping rows that mix two states.
    auto revisions = m_features.revisions();
    // A slot fits only when query, argument entry and store revisions all agree; a slot that was
    // never filled has no model and fits nothing.
    auto fits = [&](const Slot& slot) {
        return slot.model && slot.query == query && slot.argumentEntryID == argumentEntryID && slot.revisions == revisions;
    };
    if (fits(m_current))
        return m_current.model;
    // Clearing a typed query lands here: `m_current` still belongs to the old text, but the rows
    // for the empty query are kept apart and come back without a rebuild as long as the stores
    // have not moved on.
    if (fits(m_empty)) {
        m_current = m_empty;
        return m_current.model;
    }
    m_current = Slot{std::make_shared<const LauncherScreenModel>(m_features.sources(query, argumentEntryID)), query,
                     argumentEntryID, std::move(revisions)};
    ++m_rebuilds;
    // The argument entry is stored along with it, so an empty query with arguments open is not
    // mistaken for the plain empty one.
    if (query.isEmpty())
        m_empty = m_current;
    return m_current.model;
}

// Builds the rows of the empty query ahead of time, leaving `m_current` alone; model() picks them
// up once the query is empty and no argument entry is set. The query needs no check here because
// `m_empty` is only ever filled for an empty one.
void LauncherScreenHost::prepareEmptyQuery()
{
    auto revisions = m_features.revisions();
    if (m_empty.model && !m_empty.argumentEntryID && m_empty.revisions == revisions)
        return;
    m_empty = Slot{std::make_shared<const LauncherScreenModel>(m_features.sources(QString(), std::nullopt)), QString(),
                   std::nullopt, std::move(revisions)};
    ++m_rebuilds;
}

// Creates the list on first use and again if the earlier one has been destroyed. It starts without
// a parent; a content slot adopts it later, and until then it is the host's to delete.
LauncherListView* LauncherScreenHost::list()
{
    if (!m_list) {
        m_list = new LauncherListView(m_environment);
        m_list->setLeadCardViews(m_features.leadCardViews());
        setDecorations({});
        // The list reads `commandHeld` only when told to, so a change of the key in the palette
        // has to be passed on. The check on `m_list` covers a notice that arrives after the widget
        // is gone.
        m_commandHeld = m_palette.observeChanges([this](const PaletteState::Changes& changes) {
            if (changes.contains(PaletteState::Property::commandHeld) && m_list)
                m_list->followCommandHeld();
        });
    }
    return m_list;
}

// Reuses the current slot only if it has the same parent, is visible and still holds the list.
// Otherwise a new slot is made, and its constructor pulls the list out of the old one, so the list
// never sits in two places.
QWidget* LauncherScreenHost::contentSlot(QWidget* parent)
{
    // A slot off screen may be on its way out (the palette deletes what it takes down later);
    // the list moves on into a new one.
    if (m_slot && m_slot->parentWidget() == parent && m_slot->isVisible() && m_list && m_list->parentWidget() == m_slot)
        return m_slot;
    m_slot = new LauncherContentSlot(list(), parent);
    return m_slot;
}

// Screen

LauncherScreen::LauncherScreen(LauncherScreenHost& host, std::shared_ptr<const LauncherScreenModel> model)
    : m_host(host), m_model(std::move(model))
{
}

// Fetches the model on first use and then holds on to it for the life of the screen. Later store
// changes therefore do not show through this object: code that needs the rows after a change makes
// a new LauncherScreen from `m_host.model()`.
const std::shared_ptr<const LauncherScreenModel>& LauncherScreen::loaded() const
{
    if (!m_model)
        m_model = m_host.model();
    return m_model;
}

// Null for a negative index or one past the end, which callers rely on in place of their own range
// checks. The pointer leads into the model this screen holds, so a callback that may outlive the
// screen must copy the row.
const LauncherScreenRow* LauncherScreen::row(std::int64_t index) const
{
    const auto& rows = loaded()->rows();
    if (index < 0 || index >= static_cast<std::int64_t>(rows.size()))
        return nullptr;
    return &rows[static_cast<std::size_t>(index)];
}

QString LauncherScreen::primaryActionTitle() const
{
    return loaded()->primaryActionTitle(m_host.palette().selection());
}

// A calculator row has actions only when its result is a value; other existing rows always have
// them. The `cardActions` callback in content() applies the same rule to right clicks.
bool LauncherScreen::hasActions(std::int64_t index) const
{
    const auto* r = row(index);
    if (!r)
        return false;
    if (const auto* calc = std::get_if<calc::CalcResult>(&r->payload))
        return calc->isValue();
    return true;
}

// A file with a URL is keyed by that URL in encoded form, and one without by its id and whether it
// is a directory. Entries use their item key unless they act on the query; any other row cannot be
// a favourite and gives none.
std::optional<QString> LauncherScreen::favoriteKey(const LauncherScreenRow& r) const
{
    if (const auto* file = std::get_if<LauncherFileResult>(&r.payload))
        return file->url.isEmpty() ? FavoritesStore::fileKey(file->id, file->isDirectory) : file->url.toString(QUrl::FullyEncoded);
    if (const auto* entry = r.entry()) {
        if (actsOnQuery(*entry))
            return std::nullopt;
        return entry->itemKey();
    }
    return std::nullopt;
}

// The position counts from the first favourite and leaves out the lead card. With a card shown,
// the second favourite has row index 2 but position 1, so a position must go through
// selectPosition() and not straight to the palette.
std::optional<std::int64_t> LauncherScreen::pinnedPosition(const LauncherScreenRow& r) const
{
    const auto& pinned = loaded()->listInput().favorites;
    const QString id = r.id();
    for (std::size_t i = 0; i < pinned.size(); ++i)
        if (favoriteRowID(pinned[i]) == id)
            return static_cast<std::int64_t>(i);
    return std::nullopt;
}

std::optional<std::int64_t> LauncherScreen::indexOf(const LauncherScreenRow& r) const
{
    // By identity: an open action menu acts on its row after the entry itself changed (a
    // background refresh starting, a rescan with a new icon).
    const QString id = r.id();
    const auto& rows = loaded()->rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id() == id)
            return static_cast<std::int64_t>(i);
    return std::nullopt;
}

// Accepts both forms a meeting takes in the list, the lead card and an ordinary entry, so the
// calendar and details chords work the same on either. An entry holds no meeting itself and is
// looked up through the features.
std::optional<MeetingCard> LauncherScreen::meeting(std::int64_t index) const
{
    const auto* r = row(index);
    if (!r)
        return std::nullopt;
    if (const auto* card = std::get_if<MeetingCard>(&r->payload))
        return *card;
    if (const auto* entry = r->entry(); entry && entry->kind == AppEntry::Kind::meeting)
        return m_host.features().meetingForEntry(*entry);
    return std::nullopt;
}

// Gives the entry only for an application that is running at the time of the call; the quit and
// restart chords do nothing for other rows.
const AppEntry* LauncherScreen::runningApplication(std::int64_t index) const
{
    const auto* r = row(index);
    const auto* entry = r ? r->entry() : nullptr;
    if (!entry || entry->kind != AppEntry::Kind::application || !m_host.features().isRunning(*entry))
        return nullptr;
    return entry;
}

void LauncherScreen::activate(std::int64_t index)
{
    loaded()->activate(index, m_host.features());
}

bool LauncherScreen::commandActivate(std::int64_t index)
{
    return loaded()->activateWithCommand(index, m_host.features());
}

FavoriteContext LauncherScreen::favoriteContext(std::int64_t index) const
{
    FavoriteContext context;
    const auto* r = row(index);
    if (!r)
        return context;
    const auto key = favoriteKey(*r);
    // Taken from the store by key, while the moves below depend on the favourites the model lists.
    // A row can thus be a favourite and still have no position to move from.
    context.isFavorite = key && m_host.features().hasFavoriteKey(*key);
    // With three favourites, position 0 can only move down, position 2 only up, and position 1
    // both ways. A single favourite can do neither.
    if (const auto position = pinnedPosition(*r)) {
        context.canMoveUp = *position > 0;
        context.canMoveDown = *position < static_cast<std::int64_t>(loaded()->listInput().favorites.size()) - 1;
    }
    auto* host = &m_host;
    const LauncherScreenRow rowValue = *r;
    // The menu may act after this screen is gone and the rows have shifted, so the callback keeps
    // the row by value and finds its index again in the current model. A row that is no longer
    // there is left alone.
    context.toggle = [host, rowValue] {
        LauncherScreen screen(*host, host->model());
        if (const auto at = screen.indexOf(rowValue))
            screen.toggleFavorite(*at);
    };
    context.move = [host, rowValue](int offset) {
        LauncherScreen screen(*host, host->model());
        if (const auto at = screen.indexOf(rowValue))
            screen.moveFavorite(*at, offset);
    };
    return context;
}

// Files get only the favourite callbacks; entries also get forgetting and hiding. For other rows
// the callbacks stay empty and `running` stays false.
std::optional<PopoverMenuContent> LauncherScreen::actionMenuModel(std::int64_t index) const
{
    const auto* r = row(index);
    if (!r)
        return std::nullopt;
    EntryMenuCallbacks callbacks;
    bool running = false;
    if (r->kind() == LauncherScreenRow::Case::file)
        callbacks.favorite = favoriteContext(index);
    if (const auto* entry = r->entry(); entry && r->kind() == LauncherScreenRow::Case::entry) {
        callbacks.favorite = favoriteContext(index);
        auto* host = &m_host;
        const LauncherScreenRow rowValue = *r;
        callbacks.forgetRanking = [host, rowValue] {
            LauncherScreen screen(*host, host->model());
            if (const auto at = screen.indexOf(rowValue))
                screen.forgetRanking(*at);
        };
        callbacks.hide = [host, rowValue] {
            LauncherScreen screen(*host, host->model());
            if (const auto at = screen.indexOf(rowValue))
                screen.hideEntry(*at);
        };
        running = entry->kind == AppEntry::Kind::application && m_host.features().isRunning(*entry);
    }
    return loaded()->actionMenu(index, m_host.features(), callbacks, running);
}

// Returns false, with no confirmation, for a row that has no favourite key. The position and the
// old state are read before the store changes, since both the message and the next selection
// depend on how things stood.
bool LauncherScreen::toggleFavorite(std::int64_t index)
{
    const auto* r = row(index);
    if (!r)
        return false;
    const auto key = favoriteKey(*r);
    if (!key)
        return false;
    const auto position = pinnedPosition(*r);
    const bool wasFavorite = m_host.features().hasFavoriteKey(*key);
    m_host.features().toggleFavorite(*key);
    // The favourites may not be on screen (the compact palette shows none), so the change says so.
    m_host.features().showConfirmation(wasFavorite ? QCoreApplication::translate("Launcher", "Removed from Favorites")
                                                   : QCoreApplication::translate("Launcher", "Added to Favorites"));
    // Only when this model pins favourites. Removing the favourite at position 2 selects position
    // 1; removing the first gives -1, which is clamped to 0; a row that was not pinned also
    // selects position 0.
    if (loaded()->pinsFavorites())
        selectFavoritePosition(position ? *position - 1 : 0);
    return true;
}

// Works on the model after the change, whose favourites may be fewer. The empty case is split off
// because std::clamp needs its upper bound not to be below the lower one; position 0 is then the
// first row after any lead card.
void LauncherScreen::selectFavoritePosition(std::int64_t position)
{
    const auto fresh = m_host.model();
    const auto count = static_cast<std::int64_t>(fresh->listInput().favorites.size());
    const std::int64_t clamped = count == 0 ? 0 : std::clamp<std::int64_t>(position, 0, count - 1);
    LauncherScreen(m_host, fresh).selectPosition(clamped);
}

// Swaps the favourite with the one `offset` places away and does not shift those in between. With
// three favourites, moving position 2 by 1 gives target 3, which is out of range, so nothing
// changes and the result is false.
bool LauncherScreen::moveFavorite(std::int64_t index, int offset)
{
    const auto* r = row(index);
    if (!r)
        return false;
    const auto position = pinnedPosition(*r);
    if (!position)
        return false;
    const auto& pinned = loaded()->listInput().favorites;
    const std::int64_t target = *position + offset;
    if (target < 0 || target >= static_cast<std::int64_t>(pinned.size()))
        return false;
    m_host.features().exchangeFavorites(FavoritesStore::itemKey(pinned[static_cast<std::size_t>(*position)]),
                                        FavoritesStore::itemKey(pinned[static_cast<std::size_t>(target)]));
    // The row is looked up by id in the rebuilt model, so the selection travels with the moved
    // favourite to its new place.
    const LauncherScreenRow moved = *r;
    LauncherScreen(m_host, m_host.model()).selectRow(moved);
    return true;
}

// Hides an entry from the launcher and moves the selection to the row above it. Returns false and
// changes nothing for rows that are not entries, entries that act on the query, and kinds whose
// descriptor does not allow hiding.
bool LauncherScreen::hideEntry(std::int64_t index)
{
    const auto* r = row(index);
    const auto* entry = r && r->kind() == LauncherScreenRow::Case::entry ? r->entry() : nullptr;
    if (!entry || actsOnQuery(*entry))
        return false;
    const auto at = indexOf(*r);
    if (!at)
        return false;
    // Quicklinks and custom commands are hidden through their own calls, by UUID, and so are
    // matched before the general rule for their kind is asked. An id whose remainder is not a UUID
    // falls through to that rule.
    if (const auto quicklink = uuidAfter(entry->id, QStringLiteral("quicklink:")))
        m_host.features().hideQuicklinkFromRoot(*quicklink);
    else if (const auto command = uuidAfter(entry->id, QStringLiteral("custom-command:")))
        m_host.features().hideCustomCommandFromRoot(*command);
    else if (!kindDescriptor(entry->kind).canHideFromSearch)
        return false;
    else
        m_host.features().hideItem(entry->itemKey());
    const auto fresh = m_host.model();
    const auto& input = fresh->listInput();
    const auto n = static_cast<std::int64_t>(input.favorites.size() + input.results.size());
    const std::int64_t c = loaded()->leadCard() ? 1 : 0;
    // `at` is an index in the old model, so the old model's card is what gets subtracted. With a
    // card and the hidden row at index 4, the position is 4 - 1 - 1 = 2, the row above it. Hiding
    // the first row gives -1, raised to 0, and the upper limit is the last favourite or result
    // still listed. selectPosition() then adds the card of the fresh model, which may differ.
    LauncherScreen(m_host, fresh).selectPosition(std::min(std::max<std::int64_t>(n - 1, 0), std::max<std::int64_t>(*at - c - 1, 0)));
    return true;
}

// Forgetting can reorder the results, so the selection is set to wherever the same row now stands.
// If the row is no longer listed, the selection is left as it is.
void LauncherScreen::forgetRanking(std::int64_t index)
{
    const auto* r = row(index);
    const auto* entry = r ? r->entry() : nullptr;
    if (!entry)
        return;
    const LauncherScreenRow rowValue = *r;
    m_host.features().forgetRanking(entry->itemKey());
    const LauncherScreen fresh(m_host, m_host.model());
    if (const auto at = fresh.indexOf(rowValue); at && *at != m_host.palette().selection())
        m_host.palette().setSelection(*at);
}

bool LauncherScreen::editEntry(std::int64_t index)
{
    const auto* r = row(index);
    const auto* entry = r && r->kind() == LauncherScreenRow::Case::entry ? r->entry() : nullptr;
    if (!entry)
        return false;
    using K = AppEntry::Kind;
    if (entry->kind != K::customCommand && entry->kind != K::snippet && entry->kind != K::quicklink)
        return false;
    // Some entries of the snippet kind may carry another sort of id; only those whose id starts
    // with "snippet:" are passed on for editing.
    if (entry->kind == K::snippet && !entry->id.startsWith(QStringLiteral("snippet:")))
        return false;
    return m_host.features().editEntry(*entry);
}

// Slots count from 0 and favourites come right after the lead card: slot 0 is row 1 with a card
// and row 0 without. A slot beyond the last favourite returns false.
bool LauncherScreen::openFavoriteSlot(int slot)
{
    const auto count = static_cast<int>(loaded()->listInput().favorites.size());
    if (slot < 0 || slot >= count)
        return false;
    activate(slot + (loaded()->leadCard() ? 1 : 0));
    return true;
}

// Takes a position that leaves out the lead card and turns it into a row index. The scroll request
// goes out even when the index is unchanged, because a different row may now stand there.
void LauncherScreen::selectPosition(std::int64_t position)
{
    const std::int64_t index = position + (loaded()->leadCard() ? 1 : 0);
    if (index != m_host.palette().selection())
        m_host.palette().setSelection(index);
    if (m_host.callbacks().scrollToFollow)
        m_host.callbacks().scrollToFollow();
}

void LauncherScreen::selectRow(const LauncherScreenRow& wanted)
{
    // Favourites and results only: the rows the favourite and hide operations move among.
    const auto& rows = loaded()->rows();
    const auto& input = loaded()->listInput();
    const std::size_t first = loaded()->leadCard() ? 1 : 0;
    // With a card, two favourites and five results, the search runs over indices 1 to 7 and stops
    // before the files and fallbacks. If the id is not found there, the selection stays.
    const std::size_t last = std::min(rows.size(), first + input.favorites.size() + input.results.size());
    const QString id = wanted.id();
    for (std::size_t i = first; i < last; ++i) {
        if (rows[i].id() == id) {
            selectPosition(static_cast<std::int64_t>(i - first));
            return;
        }
    }
}

// Returns whether the command was handled. The order of the checks matters: the favourite chord
// comes first for every row, then a file row may claim the command, then favourite slots, which
// work even when `index` names no row, and only then the chords that need one.
bool LauncherScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    using C = PaletteChordCommand;
    const auto* r = row(index);
    if (const auto* chord = std::get_if<C>(&command); chord && *chord == C::commandShiftF)
        return r && toggleFavorite(index);
    if (r) {
        // A command the file handler declines goes on to the checks below, so favourite slots
        // still open while a file is selected.
        if (const auto* file = std::get_if<LauncherFileResult>(&r->payload))
            if (m_host.features().fileRowCommand(*file, command))
                return true;
    }
    if (const auto* slot = std::get_if<FavoriteSlot>(&command))
        return openFavoriteSlot(slot->index);
    if (!r)
        return false;
    auto& features = m_host.features();
    const AppEntry* entry = r->kind() == LauncherScreenRow::Case::entry ? r->entry() : nullptr;
    // Favourite slots have returned by now, so the variant is expected to hold a chord; std::get
    // throws if it holds anything else.
    switch (std::get<C>(command)) {
    case C::commandShiftC: { // 3
        if (!entry)
            return false;
        const auto link = features.deepLink(*entry);
        if (!link)
            return false;
        features.copyDeepLink(*link);
        return true;
    }
    case C::commandControlC: // 5
        if (!entry || entry->kind != AppEntry::Kind::quicklink)
            return false;
        return features.copyQuicklinkLink(*entry);
    case C::commandShiftReturn: { // 7
        const auto* calc = std::get_if<calc::CalcResult>(&r->payload);
        if (!calc || !calc->isValue())
            return false;
        features.copyCalculation(*calc);
        return true;
    }
    case C::commandO: // 10
        if (const auto m = meeting(index)) {
            features.openMeetingInCalendar(*m);
            return true;
        }
        return false;
    case C::commandI: // 11
        if (const auto m = meeting(index)) {
            features.showMeetingDetails(*m);
            return true;
        }
        return false;
    case C::commandShiftH: return hideEntry(index); // 13
    case C::controlShiftQ:                          // 14
    case C::controlOptionShiftQ:                    // 15
        if (const auto* app = runningApplication(index)) {
            // Both quit chords share this branch; the second argument is true only for
            // `controlOptionShiftQ`.
            features.quit(*app, std::get<C>(command) == C::controlOptionShiftQ);
            return true;
        }
        return false;
    case C::commandR: // 18
        if (const auto* app = runningApplication(index)) {
            features.restart(*app);
            return true;
        }
        return false;
    case C::commandE: return editEntry(index); // 20
    default: return false;
    }
}

// Builds the argument fields shown after the query, or none when the row is not an entry or its
// entry takes no arguments. What is stored in the accessory runs later, so it captures copies and
// the host pointer, not the row or the entry pointer, which belong to this screen's model.
std::optional<PaletteHeaderAccessory> LauncherScreen::headerAccessory(std::int64_t index,
                                                                      const std::optional<QString>&) const
{
    const auto* r = row(index);
    const auto* entry = r && r->kind() == LauncherScreenRow::Case::entry ? r->entry() : nullptr;
    if (!entry)
        return std::nullopt;
    auto& host = m_host;
    auto& palette = host.palette();
    const double scale = host.environment().metrics().scale;
    auto* hostPtr = &host;
    // The palette keeps these fields while the rows may move beneath them, so Return finds the
    // entry they were made for again instead of running whichever row took its place.
    auto submit = [hostPtr, index, rowID = r->id()] {
        LauncherScreen fresh(*hostPtr, hostPtr->model());
        const auto& rows = fresh.model().rows();
        auto holds = [&](std::int64_t at) {
            return at >= 0 && at < static_cast<std::int64_t>(rows.size()) && rows[static_cast<std::size_t>(at)].id() == rowID;
        };
        std::optional<std::int64_t> at;
        // The old index is tried first, as it is usually still right; the scan runs only when
        // another row is there now. If the id is nowhere in the list, Return does nothing.
        if (holds(index))
            at = index;
        for (std::int64_t i = 0; !at && i < static_cast<std::int64_t>(rows.size()); ++i)
            if (holds(i))
                at = i;
        if (at)
            fresh.activate(*at);
    };
    // The fields keep no store of their own: text is read from and written to the palette's
    // argument values under argumentKey(), where the options menu and the check for empty fields
    // also look. A value never set reads as empty text.
    auto bindings = [hostPtr, submit](const QString& entryID) {
        ArgumentBindings b;
        b.get = [hostPtr, entryID](const QString& id) {
            const auto& values = hostPtr->palette().commandArguments();
            const auto found = values.find(argumentKey(entryID, id));
            return found == values.end() ? QString() : found->second;
        };
        b.set = [hostPtr, entryID](const QString& id, const QString& text) {
            hostPtr->palette().setCommandArgument(argumentKey(entryID, id), text);
        };
        b.setFocused = [hostPtr](std::optional<QString> focus) {
            if (hostPtr->callbacks().setArgumentFocus)
                hostPtr->callbacks().setArgumentFocus(std::move(focus));
        };
        b.openOptions = [hostPtr](const QString& id) {
            if (hostPtr->callbacks().openArgumentOptions)
                hostPtr->callbacks().openArgumentOptions(id);
        };
        b.submit = submit;
        return b;
    };
    // Holds the palette by reference and is used only during this call; the stored callbacks go
    // through the host pointer instead.
    auto valueOf = [&palette](const QString& key) {
        const auto& values = palette.commandArguments();
        const auto found = values.find(key);
        return found == values.end() ? QString() : found->second;
    };

    PaletteHeaderAccessory accessory;
    accessory.placement = PaletteHeaderAccessory::Placement::afterQuery;
    switch (entry->kind) {
    case AppEntry::Kind::customCommand:
    case AppEntry::Kind::quicklink: {
        const bool isQuicklink = entry->kind == AppEntry::Kind::quicklink;
        std::optional<QUuid> id;
        std::optional<QString> symbol;
        std::vector<InlineArgument> arguments;
        if (isQuicklink) {
            auto found = host.features().quicklinkArguments(*entry);
            if (!found)
                return std::nullopt;
            id = found->id;
            symbol = found->symbol;
            arguments = std::move(found->arguments);
        } else {
            auto found = host.features().customCommandArguments(*entry);
            if (!found)
                return std::nullopt;
            id = found->id;
            symbol = found->symbol ? found->symbol : std::optional<QString>(QStringLiteral("terminal"));
            arguments = std::move(found->arguments);
        }
        if (arguments.empty())
            return std::nullopt;
        // The id is put together again in one spelling, the prefix followed by the UUID in lower
        // case without braces. The value keys and the view's identity both come from it, so every
        // part of this accessory must use this string and not `entry->id`.
        const QString entryID = (isQuicklink ? QStringLiteral("quicklink:") : QStringLiteral("custom-command:"))
                                + id->toString(QUuid::WithoutBraces).toLower();
        accessory.viewIdentity = entryID;
        QStringList titles;
        for (const auto& argument : arguments) {
            accessory.fieldNames.push_back(argument.id);
            titles << argument.title;
            // Keeps the first match only. With an empty optional field, a filled required one and
            // then an empty required one, the third is named.
            if (!accessory.firstIncompleteField && !argument.isOptional && valueOf(argumentKey(entryID, argument.id)).isEmpty())
                accessory.firstIncompleteField = argument.id;
        }
        accessory.width = inlineArgumentsReservedWidth(titles, symbol.has_value(), scale);
        if (isQuicklink) {
            // An argument that is unknown or has no options gets no menu. The checkmark is decided
            // when the menu is built, by comparing each option with the stored value, so no option
            // is marked while the text is something else.
            accessory.optionsMenu = [hostPtr, arguments, entryID](const QString& argumentID) -> std::optional<PopoverMenuContent> {
                const auto it = std::find_if(arguments.begin(), arguments.end(),
                                             [&](const InlineArgument& a) { return a.id == argumentID; });
                if (it == arguments.end() || it->options.empty())
                    return std::nullopt;
                const QString key = argumentKey(entryID, argumentID);
                const auto& values = hostPtr->palette().commandArguments();
                const auto current = values.find(key);
                PopoverMenuContent menu;
                menu.header = it->title;
                for (const auto& option : it->options) {
                    PopoverMenuItem item;
                    item.title = option;
                    item.icon = current != values.end() && current->second == option
                                    ? kit::PopoverMenuIcon::symbol(QStringLiteral("checkmark"))
                                    : kit::PopoverMenuIcon::blank();
                    item.action = [hostPtr, key, option] { hostPtr->palette().setCommandArgument(key, option); };
                    menu.items.push_back(std::move(item));
                }
                return menu;
            };
        } else {
            accessory.optionsMenu = [](const QString&) { return std::optional<PopoverMenuContent>(); };
        }
        const auto tint = isQuicklink ? IconTint::blue : IconTint::graphite;
        auto fieldBindings = bindings(entryID);
        // Quicklinks keep the plain `submit`, which runs at once even with required fields empty.
        if (!isQuicklink) {
            // Return goes to the first required field still empty; the command runs only when none is.
            fieldBindings.submit = [hostPtr, arguments, entryID, submit] {
                const auto& values = hostPtr->palette().commandArguments();
                for (const auto& argument : arguments) {
                    const auto found = values.find(argumentKey(entryID, argument.id));
                    if (!argument.isOptional && (found == values.end() || found->second.isEmpty())) {
                        if (hostPtr->callbacks().setArgumentFocus)
                            hostPtr->callbacks().setArgumentFocus(argument.id);
                        return;
                    }
                }
                submit();
            };
        }
        auto& environment = host.environment();
        // Called later, possibly more than once, so arguments and bindings are held by value. The
        // environment is held by reference and must outlive this function and the fields it makes.
        accessory.view = [arguments, symbol, tint, fieldBindings, &environment](QWidget* parent) -> QWidget* {
            return new InlineArgumentFields(arguments, symbol, tint, fieldBindings, environment, parent);
        };
        return accessory;
    }
    case AppEntry::Kind::extensionCommand: {
        const auto arguments = host.features().extensionArguments(*entry);
        if (!arguments || arguments->empty())
            return std::nullopt;
        std::vector<QString> names, placeholders;
        std::vector<bool> required;
        QStringList placeholderList;
        for (const auto& argument : *arguments) {
            names.push_back(argument.name);
            placeholders.push_back(argument.placeholder);
            placeholderList << argument.placeholder;
            required.push_back(argument.required);
            accessory.fieldNames.push_back(argument.name);
            // Extension arguments are keyed by the entry's own id and the argument's name, unlike
            // the two kinds above, which use a rebuilt id and an argument id.
            if (!accessory.firstIncompleteField && argument.required && valueOf(argumentKey(entry->id, argument.name)).isEmpty())
                accessory.firstIncompleteField = argument.name;
        }
        accessory.width = commandArgumentsReservedWidth(placeholderList, true, scale);
        accessory.optionsMenu = [](const QString&) { return std::optional<PopoverMenuContent>(); };
        const EntryIcon icon = entry->shownIcon();
        auto fieldBindings = bindings(entry->id);
        auto& environment = host.environment();
        // Asking for the list creates it if needed. The icon functions are copied out below, so
        // decorations set later do not reach a view made from this accessory.
        const LauncherListDecorations& decorations = host.list()->decorations();
        accessory.view = [names, placeholders, required, icon, fieldBindings, &environment, entry = *entry,
                          cached = decorations.icon, load = decorations.loadIcon](QWidget* parent) -> QWidget* {
            auto* row = new CommandArgumentsRow(names, placeholders, required, icon, fieldBindings, environment, parent);
            // The same picture the entry's row shows, from the same loader.
            if (cached)
                row->setIconImages([cached, entry] { return cached(entry); },
                                   [load, entry](std::function<void()> loaded) {
                                       if (load)
                                           load(entry, std::move(loaded));
                                   });
            return row;
        };
        return accessory;
    }
    default: return std::nullopt;
    }
}

// Wires the shared list to this screen's model and returns the slot that holds it. A selection
// outside the rows highlights nothing.
QWidget* LauncherScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    auto* list = m_host.list();
    const auto& rows = loaded()->rows();
    std::optional<QString> selectedID;
    bool cardSelected = false;
    if (selection >= 0 && selection < static_cast<std::int64_t>(rows.size())) {
        const auto& r = rows[static_cast<std::size_t>(selection)];
        selectedID = r.id();
        cardSelected = r.isCard();
    }
    auto* host = &m_host;
    LauncherListCallbacks callbacks;
    auto fresh = [host] { return LauncherScreen(*host, host->model()); };
    auto openActions = [host] {
        if (host->callbacks().openActions)
            host->callbacks().openActions();
    };
    callbacks.activateCard = [host, fresh] {
        if (host->palette().selection() != 0)
            host->palette().setSelection(0);
        fresh().activate(0);
    };
    callbacks.cardActions = [host, fresh, openActions] {
        auto screen = fresh();
        const auto& rows0 = screen.model().rows();
        if (rows0.empty())
            return;
        // Matches hasActions(): a calculation without a value opens no menu, and the selection is
        // not moved either.
        if (const auto* calc = std::get_if<calc::CalcResult>(&rows0.front().payload); calc && !calc->isValue())
            return;
        host->palette().setSelection(0);
        openActions();
    };
    // Runs the entry the list hands over, with no lookup by index, so a shift in the rows cannot
    // swap it for another. The query is read at the moment of the click.
    callbacks.activate = [host](const AppEntry& entry) {
        host->features().runEntry(entry, host->palette().query());
    };
    callbacks.actions = [host, fresh, openActions](const AppEntry& entry) {
        auto screen = fresh();
        const auto& rows0 = screen.model().rows();
        // By identifier: the rows on screen may be a render behind, with an older copy of the
        // entry. A row already gone opens nothing rather than the menu of the selected one.
        for (std::size_t i = 0; i < rows0.size(); ++i) {
            if (const auto* e = rows0[i].entry(); e && rows0[i].kind() == LauncherScreenRow::Case::entry && e->id == entry.id) {
                if (static_cast<std::int64_t>(i) != host->palette().selection())
                    host->palette().setSelection(static_cast<std::int64_t>(i));
                openActions();
                return;
            }
        }
    };
    // The list numbers its favourite, file and fallback rows in the model it shows, which may be
    // a render behind (file results stream in, a favourite goes from another window): each row
    // is found again by its identity in the current rows, and one already gone does nothing.
    const std::shared_ptr<const LauncherScreenModel> shown = loaded();
    // Translates an index in the model on screen to the current one by row id. Capturing `shown`
    // keeps that model alive for as long as the list holds these callbacks, even after the host
    // has replaced it.
    auto currentIndex = [host, shown](std::int64_t shownIndex) -> std::optional<std::int64_t> {
        const auto& before = shown->rows();
        if (shownIndex < 0 || shownIndex >= static_cast<std::int64_t>(before.size()))
            return std::nullopt;
        return LauncherScreen(*host, host->model()).indexOf(before[static_cast<std::size_t>(shownIndex)]);
    };
    auto runShown = [host, currentIndex](std::int64_t shownIndex) {
        if (const auto at = currentIndex(shownIndex))
            LauncherScreen(*host, host->model()).activate(*at);
    };
    auto actionsOfShown = [host, currentIndex, openActions](std::int64_t shownIndex) {
        const auto at = currentIndex(shownIndex);
        if (!at)
            return;
        // `openActions` takes no row and works on the selection, so the selection has to be moved
        // first.
        host->palette().setSelection(*at);
        openActions();
    };
    const std::int64_t shownCard = shown->leadCard() ? 1 : 0;
    const auto& shownInput = shown->listInput();
    const auto shownFallbacks = static_cast<std::int64_t>(shownInput.fallbacks ? shownInput.fallbacks->entries.size() : 0);
    const auto shownFiles = static_cast<std::int64_t>(shownInput.files ? shownInput.files->size() : 0);
    // Rows run card, favourites, results, files, fallbacks, so the last two groups are counted
    // back from the end. With 1 card, 2 favourites, 5 results, 3 files and 2 fallbacks there are
    // 13 rows: fallbacks start at 11 and files at 8, and the list's file 1 is row 9. The offsets
    // belong to `shown` and must not be used on a newer model.
    const auto shownFallbacksStart = static_cast<std::int64_t>(shown->rows().size()) - shownFallbacks;
    const auto shownFilesStart = shownFallbacksStart - shownFiles;
    callbacks.activateFavorite = [runShown, shownCard](int i) { runShown(shownCard + i); };
    callbacks.favoriteActions = [actionsOfShown, shownCard](int i) { actionsOfShown(shownCard + i); };
    callbacks.activateFile = [runShown, shownFilesStart](int i) { runShown(shownFilesStart + i); };
    callbacks.fileActions = [actionsOfShown, shownFilesStart](int i) { actionsOfShown(shownFilesStart + i); };
    callbacks.activateFallback = [runShown, shownFallbacksStart](int i) { runShown(shownFallbacksStart + i); };
    callbacks.fallbackActions = [actionsOfShown, shownFallbacksStart](int i) { actionsOfShown(shownFallbacksStart + i); };
    callbacks.configureFallbacks = [host] { host->features().configureFallbacks(); };
    callbacks.dropped = [host] { host->features().rowDropped(); };
    // Callbacks and rows are set together from the same model, because the offsets captured above
    // fit only the rows that show() is about to receive.
    list->setCallbacks(std::move(callbacks));
    list->show(loaded(), selectedID, cardSelected, scroll);
    // Comes last so that the list already has its new rows when a new slot adopts it and makes it
    // visible.
    return m_host.contentSlot(parent);
}

} // namespace kv::launcher_ui
