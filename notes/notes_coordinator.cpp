/*
 * Turns requests about notes into store operations and window calls, and keeps the observable
 * state of the switcher, the formatting bar and the window's height. A request goes from present()
 * through runLoad() to show(), which opens or makes the note and brings the panel forward once the
 * store answers. Store answers come back through callbacks, so those that touch the coordinator
 * hold a QPointer to it and check that it still exists. Counters do the rest: a callback keeps the
 * number current at its start and drops its result when settings, presentation or operation have
 * moved on.
 */
#include "notes/notes_coordinator.h"

#include "core/window_on_its_way.h"
#include "platform/async.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// The text is looked up at each call under the fixed context "Notes". A string with no translation
// there comes back unchanged.
QString notesText(const char* text)
{
    return QCoreApplication::translate("Notes", text);
}

} // namespace

NotesCoordinator::NotesCoordinator(NotesStore& store, Services services) : m_store(store), m_services(std::move(services))
{
    // While the switcher shows, its highlight follows the list as notes and results change.
    const auto follow = [this](const auto&) {
        // closeSwitcher() clears the search after it has marked the switcher closed; without this
        // test that clearing would highlight a note again in a switcher that no longer shows.
        if (isSwitcherPresented.value())
            ensureSwitcherSelection();
    };
    m_subscriptions.push_back(m_store.summaries.observe(follow));
    m_subscriptions.push_back(m_store.searchResults.observe(follow));
    m_subscriptions.push_back(m_store.searchQuery.observe(follow));
    // An absent service leaves the header's default in place: the bar collapsed here, window
    // fitting on below.
    if (m_services.formattingBarExpanded)
        isFormattingBarExpanded.set(m_services.formattingBarExpanded());
    if (m_services.fitsWindowToNote)
        fitsWindowToNote.set(m_services.fitsWindowToNote());
    // Typing closes the heading menu.
    m_subscriptions.push_back(m_store.source.observe([this](const auto&) { dismissHeadingMenu(); }));
}

NotesCoordinator::~NotesCoordinator() = default;

// Has to run after a change of the notes settings. With notes on it only refreshes the commands
// and the menu bar item; with notes off it also invalidates running work, closes what shows and
// flushes the store. `notesEnabled` is called without a test, so that service must be set.
void NotesCoordinator::applySettings()
{
    // Raised on every call, so a load or flush begun earlier finds a different number when it
    // returns.
    ++m_enablementGeneration;
    const std::uint64_t generation = m_enablementGeneration;
    const bool enabled = m_services.notesEnabled();
    if (m_services.setCommandsEnabled)
        m_services.setCommandsEnabled(enabled);
    updateMenuBarItem();
    if (enabled)
        return;
    // Stops a note that show() is still opening from bringing the panel forward after it was
    // hidden here.
    ++m_presentationGeneration;
    m_pendingPresentation.reset();
    // The load under way is dropped; a presentation after notes come back starts a new one.
    m_loading = false;
    // Keeps the dropped load from clearing `m_loading` for a later one. If load 3 is running, this
    // makes the number 4 and the next present() starts load 5; when load 3 returns it sees 5 and
    // leaves the flag alone.
    ++m_loadID;
    // An operation still waiting for the store or for a dialog now fails its isNewest() test.
    ++m_operationID;
    dismissHeadingMenu();
    closeSwitcher(false);
    if (m_host && m_host->isPanelVisible())
        m_host->hidePanel(false);
    // The flush comes first, so that unsaved text gets its write before the pending save is
    // cancelled. The callback compares the generation as well as the setting: after notes were
    // switched off, on and off again, only the latest switch-off cleans up.
    m_store.flush([guard = QPointer<NotesCoordinator>(this), generation](bool) {
        if (!guard || guard->m_enablementGeneration != generation || guard->m_services.notesEnabled())
            return;
        guard->m_store.cancelPendingSave();
        guard->m_store.clearSearch();
    });
}

void NotesCoordinator::updateMenuBarItem()
{
    const bool wanted = m_services.notesEnabled() && m_services.showsInMenuBar && m_services.showsInMenuBar();
    // The service hears about changes only. The remembered state starts as false, so a first call
    // that wants no item does nothing.
    if (wanted == m_menuBarItemShown)
        return;
    m_menuBarItemShown = wanted;
    if (m_services.updateMenuBarItem)
        m_services.updateMenuBarItem(wanted);
}

void NotesCoordinator::present(NotesPresentation presentation)
{
    if (!m_services.notesEnabled())
        return;
    dismissHeadingMenu();
    // There is one slot, so a newer request replaces a waiting one: Editor followed by Search
    // during the same load shows just the switcher.
    m_pendingPresentation = std::move(presentation);
    // The window shows once the notes are read: keys typed after a shortcut wait for it.
    if (auto onItsWay = WindowOnItsWay::announce())
        m_windowOnItsWay = std::move(onItsWay);
    // The running load picks up the slot when it finishes, so a second load is not started.
    if (m_loading)
        return;
    // The request is copied, not moved, because the completion takes what to show from
    // `m_pendingPresentation`, which may hold a newer request by then.
    runLoad(*m_pendingPresentation, m_enablementGeneration);
}

void NotesCoordinator::runLoad(NotesPresentation presentation, std::uint64_t enablement)
{
    m_loading = true;
    // The completion compares this number to learn whether it still belongs to the newest load.
    const std::uint64_t load = ++m_loadID;
    auto finished = [guard = QPointer<NotesCoordinator>(this), presentation, enablement, load](bool succeeded) {
        if (!guard)
            return;
        NotesCoordinator& self = *guard;
        // Taken out before any return, so that every path which shows nothing releases the
        // announcement; only the path into show() puts it back.
        std::shared_ptr<void> onItsWay = std::exchange(self.m_windowOnItsWay, {});
        // Settings were applied while the load ran, so its result is not shown. With notes now
        // off, the search and the pending save are dropped too.
        if (self.m_enablementGeneration != enablement) {
            if (!self.m_services.notesEnabled()) {
                self.m_store.cancelPendingSave();
                self.m_store.clearSearch();
            }
            // Switched off and on again while this ran: no later request must wait for it.
            if (self.m_loadID == load)
                self.m_loading = false;
            return;
        }
        self.m_loading = false;
        if (!succeeded || !self.m_services.notesEnabled())
            return;
        // The load itself made the note, so showing the same Create again would make a duplicate.
        // With Create "a" running, a waiting Create "a" or Create "" becomes Editor, while a
        // waiting Create "b" stays and show() makes a second note.
        if (const auto* made = std::get_if<NotesPresentation::Create>(&presentation.value)) {
            // The note just made is the open note: a repeated request for it makes no second one.
            if (const auto* pending = self.m_pendingPresentation ? std::get_if<NotesPresentation::Create>(&self.m_pendingPresentation->value) : nullptr;
                pending && (pending->source == made->source || pending->source.isEmpty()))
                self.m_pendingPresentation = NotesPresentation{NotesPresentation::Editor{}};
        }
        // Emptying the slot keeps the request from being shown twice. It is already empty when
        // hide() ran during the load, and then the panel stays away.
        if (auto next = std::exchange(self.m_pendingPresentation, std::nullopt)) {
            self.m_windowOnItsWay = std::move(onItsWay);
            self.show(std::move(*next));
        }
    };
    // A Create makes its note here, in place of the reload that the other requests start with.
    if (const auto* create = std::get_if<NotesPresentation::Create>(&presentation.value))
        m_store.create(create->source, std::move(finished));
    else
        m_store.reload(std::move(finished));
}

void NotesCoordinator::show(NotesPresentation presentation)
{
    if (!m_host)
        return;
    dismissHeadingMenu();
    // hide() and a switch-off raise this number; a store callback that returns afterwards no
    // longer matches and leaves the panel alone.
    const std::uint64_t generation = m_presentationGeneration;
    // `onItsWay` is not read in the body. Capturing it keeps the announcement alive for as long as
    // a copy of this callback exists, which covers the wait for the store.
    const auto bringForward = [guard = QPointer<NotesCoordinator>(this), generation,
                               onItsWay = std::exchange(m_windowOnItsWay, {})](bool succeeded) {
        if (!guard || !succeeded || !guard->m_services.notesEnabled() || guard->m_presentationGeneration != generation || !guard->m_host)
            return;
        guard->closeSwitcher(true);
        guard->m_host->showPanel(true);
    };
    std::visit(
        [&](auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, NotesPresentation::Create>) {
                m_store.create(p.source, bringForward);
            } else if constexpr (std::is_same_v<P, NotesPresentation::Note>) {
                m_store.open(p.id, bringForward);
            } else if constexpr (std::is_same_v<P, NotesPresentation::Editor>) {
                bringForward(true);
            } else {
                // The panel must come first, since showSwitcher() calls the host only when the
                // panel is visible. The editor is not given the focus because the switcher asks
                // for it next.
                m_host->showPanel(false);
                showSwitcher();
            }
        },
        presentation.value);
}

// Withdraws a request that still waits for a load and also one whose note is being opened, so
// neither can bring the panel back. A load under way keeps running, and a later present() waits
// for it.
void NotesCoordinator::hide()
{
    dismissHeadingMenu();
    ++m_presentationGeneration;
    m_pendingPresentation.reset();
    closeSwitcher(false);
    if (m_host)
        m_host->hidePanel(true);
    // Unsaved text is written as the panel goes; nothing here depends on the outcome.
    m_store.flush([](bool) {});
}

void NotesCoordinator::toggle()
{
    // Visibility alone decides. A second call before the panel is out therefore asks for the
    // editor again and does not cancel the first.
    if (m_host && m_host->isPanelVisible())
        hide();
    else
        present({NotesPresentation::Editor{}});
}

// True implies that `m_host` is set, and callers rely on this when they use the host right after
// the test.
bool NotesCoordinator::isPresentationCurrent(std::uint64_t generation) const
{
    return m_host && m_host->isPanelVisible() && generation == m_presentationGeneration;
}

// --- Alerts ---

void NotesCoordinator::report(const NotesStore::Issue& issue)
{
    // One issue can wait, and a newer one replaces it: with A on screen, B and then C arriving, C
    // follows A and B is not shown.
    if (m_showingIssue) {
        m_pendingIssue = issue;
        return;
    }
    if (!m_services.presentDialog)
        return;
    // Set before the dialog is presented, so an issue reported in the meantime waits.
    m_showingIssue = true;
    using Kind = NotesStore::Issue::Kind;
    kit::DialogRequest request;
    switch (issue.kind) {
    case Kind::load: request.title = notesText("Couldn't Open Note"); break;
    case Kind::save: request.title = notesText("Couldn't Save Note"); break;
    case Kind::operation: request.title = notesText("Couldn't Update Note"); break;
    case Kind::conflict: request.title = notesText("Note Changed by Another Program"); break;
    }
    request.message = issue.failure.message();
    request.symbol = QStringLiteral("text.page");
    request.tone = issue.kind == Kind::conflict ? kit::DialogTone::neutral : kit::DialogTone::danger;
    request.actions.push_back({notesText("OK"), kit::DialogAction::Role::cancel});
    // Only these two kinds get a second button, at index 1, which also becomes the default. The
    // handler below therefore reads 1 as Retry for them alone.
    if (issue.kind == Kind::load || issue.kind == Kind::save) {
        request.actions.push_back({notesText("Retry"), kit::DialogAction::Role::standard});
        request.defaultIndex = 1;
    }
    request.cancelIndex = 0;
    m_services.presentDialog(std::move(request), [guard = QPointer<NotesCoordinator>(this), kind = issue.kind](int chosen) {
        if (!guard)
            return;
        NotesCoordinator& self = *guard;
        const auto next = [guard] {
            if (guard)
                guard->nextIssue();
        };
        // The retry aims at the open note, or at the remembered selection when none is open; with
        // neither, the store gets no preference.
        if (chosen == 1 && kind == Kind::load) {
            std::optional<NoteID> preferred = self.m_store.activeID.value();
            if (!preferred)
                if (auto remembered = self.m_store.rememberedSelection())
                    preferred = NoteID{*remembered};
            // The next issue is shown only after the retry has ended. If the retry fails and
            // reports again, `m_showingIssue` is still true, so that report waits and then
            // appears.
            self.m_store.load(preferred, [next](bool) { next(); });
        } else if (chosen == 1 && kind == Kind::save) {
            self.m_store.retrySave([next](bool) { next(); });
        } else {
            next();
        }
    });
}

void NotesCoordinator::nextIssue()
{
    // Must be cleared before report(), which would otherwise put the issue back into the waiting
    // slot.
    m_showingIssue = false;
    if (auto waiting = std::exchange(m_pendingIssue, std::nullopt))
        report(*waiting);
}

// --- Operations ---

void NotesCoordinator::performOperation(std::function<void(std::uint64_t, std::function<bool()>)> operation)
{
    // A newer operation supersedes this one: its result then changes nothing visible.
    const std::uint64_t id = ++m_operationID;
    // The operation starts at once and gets two separate tests: the generation tells whether the
    // panel was hidden since, the function whether a newer operation began. If a rename has number
    // 4 and an open then takes 5, the rename still reaches the store, but its isNewest() is false
    // on return.
    operation(m_presentationGeneration, [guard = QPointer<NotesCoordinator>(this), id] { return guard && guard->m_operationID == id; });
}

// --- The switcher ---

std::vector<NoteSummary> NotesCoordinator::switcherItems() const
{
    // A query of spaces alone counts as no query and lists every note.
    if (m_store.searchQuery->trimmed().isEmpty())
        return m_store.summaries.value();
    std::vector<NoteSummary> items;
    items.reserve(m_store.searchResults->size());
    for (const auto& result : m_store.searchResults.value())
        items.push_back(result.summary);
    return items;
}

// Keeps the highlight while its note is still listed, else takes the first. With b highlighted and
// the list now c, a, the highlight goes to c; an empty list clears it.
void NotesCoordinator::ensureSwitcherSelection()
{
    const auto items = switcherItems();
    const auto& selected = switcherSelection.value();
    if (selected && std::any_of(items.begin(), items.end(), [&](const NoteSummary& s) { return s.id == *selected; }))
        return;
    switcherSelection.set(items.empty() ? std::nullopt : std::optional<NoteID>(items.front().id));
}

void NotesCoordinator::showSwitcher()
{
    if (!m_services.notesEnabled() || !m_store.isLoaded.value())
        return;
    dismissHeadingMenu();
    // The switcher is already open, so only the keyboard is asked for. The revision is a counter,
    // not a flag, so that two requests in a row give two different values.
    if (isSwitcherPresented.value()) {
        switcherFocusRevision.set(switcherFocusRevision.value() + 1);
        return;
    }
    isSwitcherPresented.set(true);
    // The open note is highlighted first, so the user starts from where they are; the first note
    // stands in when none is open.
    std::optional<NoteID> selected = m_store.activeID.value();
    if (!selected && !m_store.summaries->empty())
        selected = m_store.summaries->front().id;
    switcherSelection.set(selected);
    switcherFocusRevision.set(switcherFocusRevision.value() + 1);
    if (m_host && m_host->isPanelVisible())
        m_host->showSwitcher();
}

void NotesCoordinator::closeSwitcher(bool restoresFocus)
{
    // A query left over from a switcher closed another way is cleared all the same.
    if (!isSwitcherPresented.value() && m_store.searchQuery->isEmpty())
        return;
    switcherRename.set(std::nullopt);
    // Has to precede clearSearch(): the search observers restore a highlight while this is true.
    isSwitcherPresented.set(false);
    switcherSelection.set(std::nullopt);
    m_store.clearSearch();
    if (m_host)
        m_host->closeSwitcher(restoresFocus && m_host->isPanelVisible());
}

void NotesCoordinator::setSearchQuery(const QString& query)
{
    // The highlight is corrected here directly as well, because the observers do so only while the
    // switcher is presented.
    m_store.search(query);
    ensureSwitcherSelection();
}

// The movement wraps at both ends; with nothing highlighted, up starts at the last note.
void NotesCoordinator::moveSwitcherSelection(int by)
{
    const auto items = switcherItems();
    if (items.empty()) {
        switcherSelection.set(std::nullopt);
        return;
    }
    const long count = static_cast<long>(items.size());
    const auto at = std::find_if(items.begin(), items.end(), [&](const NoteSummary& s) { return switcherSelection.value() == s.id; });
    long next = 0;
    // The remainder keeps the sign of its left operand in C++, so the count is added and the
    // remainder taken again. From position 0 of 3 with -1: -1 % 3 is -1, plus 3 is 2, the last
    // note. From position 2 with 1: 3 % 3 is 0, the first.
    if (at != items.end())
        next = ((static_cast<long>(at - items.begin()) + by) % count + count) % count;
    else if (by < 0)
        next = count - 1;
    switcherSelection.set(items[static_cast<std::size_t>(next)].id);
}

void NotesCoordinator::dropWorkWhenDisabled()
{
    if (m_services.notesEnabled())
        return;
    m_store.cancelPendingSave();
    m_store.clearSearch();
}

void NotesCoordinator::openNote(const NoteID& id)
{
    // Opening a note abandons a rename in progress; its draft is not saved.
    switcherRename.set(std::nullopt);
    performOperation([this, id](std::uint64_t generation, std::function<bool()> isNewest) {
        // The last argument is a test the store can call while it works, telling whether the panel
        // still shows the same presentation. The completion checks again, and also that no newer
        // operation has begun.
        m_store.open(
            id,
            [guard = QPointer<NotesCoordinator>(this), generation, isNewest](bool opened) {
                if (!guard)
                    return;
                guard->dropWorkWhenDisabled();
                if (!opened || !guard->m_services.notesEnabled() || !isNewest() || !guard->isPresentationCurrent(generation))
                    return;
                guard->closeSwitcher(true);
                guard->m_host->showPanel(true);
            },
            [guard = QPointer<NotesCoordinator>(this), generation] { return guard && guard->isPresentationCurrent(generation); });
    });
}

void NotesCoordinator::openSelectedNote()
{
    // openNote() would discard the draft, so the highlighted note cannot be opened during a
    // rename.
    if (switcherRename.value())
        return;
    if (const auto selected = switcherSelection.value())
        openNote(*selected);
}

// Looks in the full list, not in the search results, and ignores an id that is no longer there.
// The draft starts as the current title.
void NotesCoordinator::beginRename(const NoteID& id)
{
    const auto& notes = m_store.summaries.value();
    const auto found = std::find_if(notes.begin(), notes.end(), [&](const NoteSummary& s) { return s.id == id; });
    if (found == notes.end())
        return;
    switcherSelection.set(id);
    switcherRename.set(NoteSwitcherRenameState{id, found->title});
}

void NotesCoordinator::setRenameDraft(const QString& draft)
{
    // Works on a copy and sets it whole, so the change goes through the observable. A draft that
    // arrives after the rename ended is ignored.
    if (auto rename = switcherRename.value()) {
        rename->draft = draft;
        switcherRename.set(std::move(*rename));
    }
}

void NotesCoordinator::commitRename()
{
    // This must be a copy: the observable is emptied just below, while the store still needs the
    // id and the draft.
    const auto rename = switcherRename.value();
    if (!rename)
        return;
    switcherRename.set(std::nullopt);
    switcherFocusRevision.set(switcherFocusRevision.value() + 1);
    performOperation([this, rename](std::uint64_t generation, std::function<bool()> isNewest) {
        m_store.rename(rename->id, rename->draft,
                       [guard = QPointer<NotesCoordinator>(this), generation, isNewest](std::optional<NoteID> renamed) {
                           if (!guard)
                               return;
                           // Comes before the early returns, so that a failed or superseded rename
                           // also drops leftover work when notes were switched off meanwhile.
                           guard->dropWorkWhenDisabled();
                           if (!renamed || !guard->m_services.notesEnabled() || !isNewest())
                               return;
                           // The highlight takes the id the store returned, not the one the rename
                           // began with, as the two may differ.
                           guard->switcherSelection.set(*renamed);
                           // The open note's title changed: the panel comes forward, the keyboard
                           // stays with the switcher.
                           if (guard->m_store.activeID.value() == renamed && guard->isPresentationCurrent(generation))
                               guard->m_host->showPanel(false);
                       });
    });
}

void NotesCoordinator::cancelRename()
{
    if (!switcherRename.value())
        return;
    switcherRename.set(std::nullopt);
    switcherFocusRevision.set(switcherFocusRevision.value() + 1);
}

void NotesCoordinator::copyLink(const NoteID& id)
{
    // Both services are needed, and a note for which no link can be formed leaves the clipboard as
    // it was.
    if (!m_services.linkForNote || !m_services.copyText)
        return;
    if (const auto link = m_services.linkForNote(id))
        m_services.copyText(*link);
}

void NotesCoordinator::confirmDelete(const NoteID& id)
{
    const auto& notes = m_store.summaries.value();
    const auto found = std::find_if(notes.begin(), notes.end(), [&](const NoteSummary& s) { return s.id == id; });
    if (found == notes.end())
        return;
    // Copied now, since `found` points into the store's list, which can change before the dialog
    // is answered.
    const QString name = found->displayName();
    // The operation's number is taken before the dialog shows. If another operation starts while
    // the question is open, confirming it removes nothing.
    performOperation([this, id, name](std::uint64_t generation, std::function<bool()> isNewest) {
        const auto remove = [guard = QPointer<NotesCoordinator>(this), id, generation, isNewest] {
            if (!guard || !guard->m_services.notesEnabled() || !isNewest())
                return;
            NotesCoordinator& self = *guard;
            // The order is recorded just before the removal, because afterwards the note's
            // neighbours could no longer be found by its id.
            std::vector<NoteID> listed;
            for (const NoteSummary& summary : self.switcherItems())
                listed.push_back(summary.id);
            self.m_store.remove(id, [guard, id, listed, generation, isNewest](bool removed) {
                if (!guard)
                    return;
                NotesCoordinator& c = *guard;
                c.dropWorkWhenDisabled();
                if (!removed || !c.m_services.notesEnabled() || !isNewest())
                    return;
                // The highlight moves to the note that took the deleted one's place.
                std::optional<NoteID> next;
                // The following note is preferred, the preceding one is for the end of the list.
                // In a, b, c, deleting b highlights c and deleting c highlights b. A list of one
                // gives no neighbour, so the open note and then the first remaining note are
                // tried.
                if (const auto at = std::find(listed.begin(), listed.end(), id); at != listed.end() && listed.size() > 1)
                    next = std::next(at) != listed.end() ? *std::next(at) : *std::prev(at);
                if (!next)
                    next = c.m_store.activeID.value();
                if (!next && !c.m_store.summaries->empty())
                    next = c.m_store.summaries->front().id;
                c.switcherSelection.set(next);
                // This precedes the panel call below, which gives the editor the focus only when
                // the switcher is closed.
                if (c.m_store.summaries->empty())
                    c.closeSwitcher(false);
                if (c.isPresentationCurrent(generation))
                    c.m_host->showPanel(!c.isSwitcherPresented.value());
            });
        };
        // With no dialog service the removal goes ahead without a question.
        if (!m_services.presentDialog)
            return remove();
        kit::DialogRequest request;
        request.title = notesText("Move “%1” to Trash?").arg(name);
        request.message = notesText("You can recover it from the Trash in the file manager.");
        request.tone = kit::DialogTone::danger;
        request.actions = {{notesText("Move to Trash"), kit::DialogAction::Role::destructive},
                           {notesText("Cancel"), kit::DialogAction::Role::cancel}};
        request.defaultIndex = 0;
        request.cancelIndex = 1;
        m_services.presentDialog(std::move(request), [remove](int chosen) {
            // Only index 0, the destructive action, removes the note; any other answer leaves it.
            if (chosen == 0)
                remove();
        });
    });
}

void NotesCoordinator::deleteSelectedNote()
{
    // A closed switcher normally has no highlight, so the open note is then the one asked about.
    if (const auto selected = switcherSelection.value() ? switcherSelection.value() : m_store.activeID.value())
        confirmDelete(*selected);
}

void NotesCoordinator::showInFileManager()
{
    if (!m_host)
        return;
    if (const auto path = m_store.activeFilePath())
        m_host->revealInFileManager(*path, false);
    else
        m_host->revealInFileManager(m_store.notesDirectory.value(), true);
}

// A missing service counts as enabled, the opposite of reducesMotion(), where it counts as false.
bool NotesCoordinator::formattingBarEnabled() const
{
    return !m_services.formattingBarEnabled || m_services.formattingBarEnabled();
}

void NotesCoordinator::toggleFormattingBar()
{
    if (!formattingBarEnabled())
        return;
    dismissHeadingMenu();
    isFormattingBarExpanded.set(!isFormattingBarExpanded.value());
    if (m_services.saveFormattingBarExpanded)
        m_services.saveFormattingBarExpanded(isFormattingBarExpanded.value());
}

void NotesCoordinator::toggleHeadingMenu()
{
    // Reading the flag also resets it, so it suppresses one toggle. With the menu open, a press on
    // the button sets the flag and closes the menu, and the toggle that follows stops here; the
    // next press finds the menu closed and opens it.
    if (std::exchange(headingMenuWasOpenAtPress, false))
        return;
    if (isHeadingMenuPresented.value())
        return dismissHeadingMenu();
    isHeadingMenuPresented.set(true);
    if (m_host && m_host->isPanelVisible())
        m_host->showHeadingMenu();
}

void NotesCoordinator::dismissHeadingMenu()
{
    // Many paths call this without checking, so a closed menu costs no notification and no host
    // call.
    if (!isHeadingMenuPresented.value())
        return;
    isHeadingMenuPresented.set(false);
    if (m_host)
        m_host->hideHeadingMenu();
}

void NotesCoordinator::panelPressed()
{
    // Recorded before the dismissal; in the other order it would always be false.
    headingMenuWasOpenAtPress = isHeadingMenuPresented.value();
    dismissHeadingMenu();
}

void NotesCoordinator::perform(const NoteEditAction& action)
{
    if (m_host && m_host->isPanelVisible())
        m_host->performEditorAction(action);
}

void NotesCoordinator::editorCharacterCountChanged(const QString& text, int count)
{
    characterCount.set(count);
    // The count for the previous text is cancelled, and the new source gives this one a token of
    // its own. Until it finishes, `wordCount` keeps the earlier value while `characterCount` is
    // already new.
    m_wordCount.cancel();
    m_wordCount = CancellationSource();
    const std::optional<NoteID> id = m_store.activeID.value();
    runOffMain(
        this, [text] { return noteWordCount(text); },
        [this, id, text](int words) {
            // Both are compared because two notes can hold the same text, and one note's text can
            // change during the count.
            if (m_store.activeID.value() == id && m_store.source.value() == text)
                wordCount.set(words);
        },
        m_wordCount.token());
}

void NotesCoordinator::stopFittingWindow()
{
    // The choice is saved only when it changes, so repeated height changes by the user write it
    // once.
    if (!fitsWindowToNote.value())
        return;
    fitsWindowToNote.set(false);
    if (m_services.saveFitsWindowToNote)
        m_services.saveFitsWindowToNote(false);
}

void NotesCoordinator::fitWindowToNote()
{
    if (fitsWindowToNote.value())
        return;
    // Set before the host is asked to fit, since fitting applies only while this is on.
    fitsWindowToNote.set(true);
    if (m_services.saveFitsWindowToNote)
        m_services.saveFitsWindowToNote(true);
    if (m_host)
        m_host->fitToNote();
}

namespace notes_window {

QRectF cornerFrame(const QRectF& frame, const QRectF& container, qreal inset)
{
    // The margin shrinks to the free room: with an inset of 40, a room of 400 gives 40 and a room
    // of 20 gives 20. A frame larger than the container gets 0, but a negative inset is kept and
    // moves the frame past the edge.
    const auto margin = [inset](qreal room) {
        if (room >= 0)
            return std::min(inset, room);
        return inset > 0 ? 0.0 : inset;
    };
    const qreal dx = margin(container.width() - frame.width());
    const qreal dy = margin(container.height() - frame.height());
    // With a container from 0 to 1000, a width of 600 and a margin of 40, the left edge is 1000 -
    // 600 - 40 = 360.
    return {container.right() - frame.width() - dx, container.top() + dy, frame.width(), frame.height()};
}

QRectF fittedFrame(const QRectF& panel, const QRectF& visible, qreal chromeHeight, qreal textHeight)
{
    // Rounded up so that a fraction of a pixel does not cut the text: chrome 60 and text 300.2
    // give 361.
    qreal height = std::max(kMinimumHeight, std::ceil(chromeHeight + textHeight));
    // Applied after the minimum, so a small visible area wins over it: a visible height of 150
    // gives 150, not 180.
    height = std::min({height, kMaximumFittedHeight, visible.height()});
    qreal top = std::max(panel.top(), visible.top());
    // The height never exceeds the visible one, so moving up to fit the bottom does not push the
    // top out. With 0 to 900 visible, a panel at 700 and a height of 361, the top becomes 539.
    top = std::min(top, visible.bottom() - height);
    return {panel.left(), top, panel.width(), height};
}

} // namespace notes_window

} // namespace kv
