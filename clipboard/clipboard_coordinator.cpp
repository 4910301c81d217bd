/*
 * Puts clipboard history entries or loose text on the system clipboard and, for a paste, sends the
 * paste keystroke to another window. A paste writes first and then goes through deliverPaste,
 * which waits until the keyboard is where it should be before postNow sends the keys; most
 * failures after the write leave the content on the clipboard and say so in a message. The other
 * actions (edit, delete, drag, open, extract text) act on the same store and palette. Callbacks in
 * Services are optional, so each is tested before it is called.
 */
#include "clipboard/clipboard_coordinator.h"

#include "clipboard/clipboard_derivatives.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_store.h"
#include "core/localized_text.h"
#include "platform/async.h"
#include "platform/fd_io.h"
#include "platform/paste_keystroke.h"

#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace kv {

using namespace std::chrono_literals;

namespace {

// Both waits, for a known window and for the app in front, share these values: 500 ms at one look
// every 20 ms gives about 25 looks before the paste is given up.
constexpr auto kActivationWait = 500ms;
constexpr auto kActivationPoll = 20ms;
// Time for the window manager to give the keyboard to the window it just activated.
constexpr auto kKeystrokeDelay = 80ms;
// How long the palette lends the keyboard when the window never fetches the entry.
constexpr auto kFocusLoanLimit = 2s;

// Fallback for deliverPaste, used when the keystroke service gives no reason of its own for
// refusing.
QString noWindowMessage()
{
    return kv::tr("Copied to clipboard: there was no window to paste into.");
}

} // namespace

// Turns an entry into the formats offered to other apps. An empty optional means the content
// cannot be had: no text, an unreadable or empty image file, or a file that has gone. writeLater
// runs this off the main thread for images, so the image branch must go on working from the entry
// alone, without asking the store.
std::optional<std::vector<PasteboardRepresentation>> clipboardRepresentations(const ClipboardItem& entry,
                                                                             const ClipboardStore& store)
{
    std::vector<PasteboardRepresentation> out;
    switch (entry.kind) {
    case ClipboardItem::Kind::text:
        // Only an absent text counts as missing; a text that is present but empty is still
        // written.
        if (!entry.text)
            return std::nullopt;
        out.push_back({QStringLiteral("text/plain;charset=utf-8"), entry.text->toUtf8()});
        break;
    case ClipboardItem::Kind::image: {
        if (!entry.imagePath)
            return std::nullopt;
        // A regular file only, opened without blocking: a FIFO put in its place must not hang
        // the interface, whenever it appears.
        const auto png = readRegularFile(*entry.imagePath, kCaptureImageBytes);
        if (!png || png->isEmpty())
            return std::nullopt;
        const QByteArray uri = QUrl::fromLocalFile(*entry.imagePath).toEncoded();
        out.push_back({QStringLiteral("image/png"), *png});
        out.push_back({QStringLiteral("text/uri-list"), uri + "\r\n"});
        break;
    }
    case ClipboardItem::Kind::file: {
        const auto path = store.filePath(entry);
        if (!path || !QFileInfo::exists(*path))
            return std::nullopt;
        const QByteArray uri = QUrl::fromLocalFile(*path).toEncoded();
        out.push_back({QStringLiteral("text/uri-list"), uri + "\r\n"});
        // File managers read this format as a verb on the first line and the URIs after it, here
        // without a closing line break.
        out.push_back({QStringLiteral("x-special/gnome-copied-files"), "copy\n" + uri});
        // Apps that take no files, such as a text editor, get the plain path instead.
        out.push_back({QStringLiteral("text/plain;charset=utf-8"), path->toUtf8()});
        break;
    }
    }
    // The marker carries no data: its presence among the types is the whole message, that this
    // write came from us.
    out.push_back({QString::fromLatin1(kOwnPasteboardType), QByteArray()});
    return out;
}

// The two timers are built from m_services.scheduler, so m_services has to stay declared ahead of
// them in the class: members are initialised in declaration order, whatever the order written
// here.
ClipboardCoordinator::ClipboardCoordinator(Services services)
    : m_services(std::move(services)), m_pasteStep(m_services.scheduler), m_loanEnd(m_services.scheduler)
{
}

ClipboardCoordinator::~ClipboardCoordinator()
{
    // Withdraws a pending focus wait, so that its result is ignored from here on.
    endFrontFocusWait();
}

// Applies the on/off setting, and may be called again when it changes. Switching off stops the
// manager before the database is closed, and takes the palette off the clipboard view before the
// list behind it is emptied.
void ClipboardCoordinator::start(bool enabled, ClipboardRetention retention)
{
    m_enabled = enabled;
    if (m_services.setCommandsHidden)
        m_services.setCommandsHidden(!enabled);
    ClipboardStore& store = m_services.store;
    if (!enabled) {
        m_services.manager.stop();
        if (m_services.palette.isShowingClipboard())
            m_services.palette.resetToLauncher();
        switchOff();
        return;
    }
    // A failed open does not end the start: the manager still runs and the history goes on in
    // memory. The flag keeps the message to one showing, however often start is called.
    if (store.open() == ClipboardStore::OpenOutcome::failed && !m_reportedOpenFailure) {
        m_reportedOpenFailure = true;
        if (m_services.showMessage)
            m_services.showMessage(kv::tr("Couldn’t open clipboard history. New copies are kept until you quit."),
                                   kit::DialogTone::danger);
    }
    store.setMaxAge(clipboardRetentionInterval(retention));
    m_services.manager.start();
    store.reload();
}

// Shared by start, when history is turned off, and by clearHistory, which has to open the database
// for a moment even while history is off.
void ClipboardCoordinator::switchOff()
{
    ClipboardStore& store = m_services.store;
    store.renewGenerations();
    store.closeDatabase();
    store.clearWindow();
}

// Prunes at once, so a shorter retention takes effect on the entries already stored and not just
// on later ones.
void ClipboardCoordinator::applyRetention(ClipboardRetention retention)
{
    m_services.store.setMaxAge(clipboardRetentionInterval(retention));
    m_services.store.pruneExpired();
}

// Separates the two ways to fail, because the user is told different things: missing means the
// entry's content is gone, refused means the content was there but the clipboard would not take
// it.
ClipboardCoordinator::WriteOutcome ClipboardCoordinator::writeToPasteboard(const ClipboardItem& entry)
{
    auto representations = clipboardRepresentations(entry, m_services.store);
    if (!representations)
        return WriteOutcome::missing;
    return m_services.pasteboard.write(std::move(*representations)) ? WriteOutcome::written : WriteOutcome::refused;
}

// For text and files, done runs before this method returns; for images it runs later, once the
// file has been read. Callers must be ready for both, which is why they put everything that
// follows the write inside done.
void ClipboardCoordinator::writeLater(const ClipboardItem& entry, std::function<void(WriteOutcome)> done)
{
    if (entry.kind != ClipboardItem::Kind::image) {
        done(writeToPasteboard(entry));
        return;
    }
    // A stored image may be large: it is read off the main thread.
    runOffMain(
        &m_context, [entry, &store = m_services.store] { return clipboardRepresentations(entry, store); },
        [this, done = std::move(done)](std::optional<std::vector<PasteboardRepresentation>> representations) {
            if (!representations)
                done(WriteOutcome::missing);
            else
                done(m_services.pasteboard.write(std::move(*representations)) ? WriteOutcome::written : WriteOutcome::refused);
        });
}

// For content that is not tied to an entry's file, so refusal is the one failure possible. The
// empty entry passed on is never looked at for that outcome.
bool ClipboardCoordinator::writeOrSay(std::vector<PasteboardRepresentation> representations)
{
    if (m_services.pasteboard.write(std::move(representations)))
        return true;
    reportWriteFailure(WriteOutcome::refused, {});
    return false;
}

// Does nothing for written, so a caller may pass on any outcome.
void ClipboardCoordinator::reportWriteFailure(WriteOutcome outcome, const ClipboardItem& entry)
{
    if (outcome == WriteOutcome::missing)
        showMissingMessage(entry);
    else if (outcome == WriteOutcome::refused && m_services.showMessage)
        m_services.showMessage(kv::tr("Couldn’t copy to the clipboard."), kit::DialogTone::danger);
}

// History changes only after a successful write: a failed one leaves the order and the selection
// as they were. The entry is moved before it is selected, since selectEntry looks up the row it
// has now.
void ClipboardCoordinator::writeAndUse(const ClipboardItem& entry, std::function<void()> then)
{
    writeLater(entry, [this, entry, then = std::move(then)](WriteOutcome outcome) {
        if (outcome != WriteOutcome::written) {
            reportWriteFailure(outcome, entry);
            return;
        }
        m_services.store.moveToTop(entry);
        selectEntry(entry);
        // Empty when the caller wants a copy without a paste.
        if (then)
            then();
    });
}

// Text entries have no file to lose, so nothing is said for them.
void ClipboardCoordinator::showMissingMessage(const ClipboardItem& entry)
{
    if (!m_services.showMessage)
        return;
    if (entry.kind == ClipboardItem::Kind::image)
        m_services.showMessage(kv::tr("That image is no longer available."), kit::DialogTone::danger);
    else if (entry.kind == ClipboardItem::Kind::file)
        m_services.showMessage(kv::tr("That file has moved or been deleted."), kit::DialogTone::danger);
}

void ClipboardCoordinator::selectEntry(const ClipboardItem& entry)
{
    ClipboardPaletteAccess& palette = m_services.palette;
    // The row is counted within the current query and filter. An entry they hide has no row, and
    // the selection then falls back to the first one.
    const std::int64_t index = m_services.store.indexOfItem(entry.id, palette.query(), palette.filter()).value_or(0);
    if (index != palette.selection())
        palette.setSelection(index);
}

// Keeps the highlight on the same entry when new search results replace the old. With row 2
// selected in A, B, C and new results C, A, the entry is C and the selection moves to row 0. If
// the entry is not among the new results, the selection is left alone.
void ClipboardCoordinator::followSearchResults(const QString& query, const std::vector<ClipboardItem>& before,
                                               const std::vector<ClipboardItem>& after)
{
    ClipboardPaletteAccess& palette = m_services.palette;
    // Results may arrive after the user has typed on: unless they belong to the query now in the
    // field they are ignored. The comparison is with the trimmed text, so the query passed in must
    // be trimmed too.
    if (!palette.isPanelVisible() || !palette.isShowingClipboard() || ClipboardStore::trimQuery(palette.query()) != query)
        return;
    const std::int64_t selected = palette.selection();
    // The selection can lie outside the old list, for instance when that list was empty.
    if (selected < 0 || selected >= std::int64_t(before.size()))
        return;
    const QUuid id = before[std::size_t(selected)].id;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i].id == id) {
            if (std::int64_t(i) != selected)
                palette.setSelection(std::int64_t(i));
            return;
        }
    }
}

void ClipboardCoordinator::paste(const ClipboardItem& entry)
{
    // The target is settled before the palette closes and travels with the callback, so an image
    // that takes a while to read still goes to the window that was meant when the user asked.
    const auto target = m_services.palette.previousWindow();
    m_services.palette.close(true);
    writeAndUse(entry, [this, target] { deliverPaste(target); });
}

void ClipboardCoordinator::copy(const ClipboardItem& entry)
{
    m_services.palette.close(true);
    writeAndUse(entry, {});
}

// Offers the entry's text alone. A file entry that has text therefore pastes as that text, without
// the URI formats that would make the receiving app insert the file. An image, or an entry without
// text, just closes the palette.
void ClipboardCoordinator::pastePlainText(const ClipboardItem& entry)
{
    const auto target = m_services.palette.previousWindow();
    m_services.palette.close(true);
    if (entry.kind == ClipboardItem::Kind::image || !entry.text)
        return;
    if (!writeOwnText(*entry.text))
        return;
    deliverPaste(target);
    // Reached even when no keystroke could be sent: the text is on the clipboard by now, which
    // counts as use of the entry.
    m_services.store.moveToTop(entry);
    selectEntry(entry);
}

void ClipboardCoordinator::pasteKeepingPaletteOpen(const ClipboardItem& entry)
{
    const auto target = m_services.palette.previousWindow();
    // The entry keeps its row: the list the user goes on pasting from does not move.
    writeLater(entry, [this, entry, target](WriteOutcome outcome) {
        if (outcome != WriteOutcome::written) {
            reportWriteFailure(outcome, entry);
            return;
        }
        pasteWithFocusLent(target);
    });
}

// Pastes while the palette stays on screen, by handing the keyboard to the target for the length
// of one paste. The content must already be on the clipboard, so when the keyboard cannot be lent
// the user is told of a plain copy.
void ClipboardCoordinator::pasteWithFocusLent(std::optional<DesktopWindow> target)
{
    if (!target && m_services.ownWindowHasKeyboard) {
        // Keys reach only the app that has the keyboard, and the desktop gives it back to the
        // palette only when the palette shows again: while it stays open, a paste would land in
        // its own search field.
        if (m_services.showMessage)
            m_services.showMessage(kv::tr("Copied to clipboard: this desktop can't paste into another app while the palette stays open. "
                                          "Press Return to paste and close the palette, or Ctrl+V in the app."),
                                   kit::DialogTone::neutral);
        return;
    }
    if (!target || !m_services.palette.lendFocus()) {
        if (m_services.showMessage)
            m_services.showMessage(kv::tr("Copied to Clipboard"), kit::DialogTone::success);
        return;
    }
    // A failed post returns the keyboard at once. After a successful one the loan runs until the
    // content is fetched or the limit passes, whichever comes first.
    deliverPaste(target, [this](bool posted) {
        if (!posted) {
            endFocusLoan();
            return;
        }
        // Only a fetch after the keystroke is the paste: another clipboard manager may read
        // the entry as soon as it is written.
        // The loan ends on the next turn: the fetch is told from inside the clipboard's own
        // notification.
        m_loanFetch = m_services.pasteboard.observeFetched([this] { m_loanEnd.arm(0ms, [this] { endFocusLoan(); }); });
        m_loanEnd.arm(kFocusLoanLimit, [this] { endFocusLoan(); });
    });
}

// Adds our marker, which sets this text apart from a copy made in another app.
bool ClipboardCoordinator::writeOwnText(const QString& text)
{
    return writeOrSay({{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()},
                       {QString::fromLatin1(kOwnPasteboardType), QByteArray()}});
}

// Takes loose text that belongs to no entry, so there is no row to move or select afterwards.
void ClipboardCoordinator::pasteText(const QString& text)
{
    const auto target = m_services.palette.previousWindow();
    m_services.palette.close(true);
    if (writeOwnText(text))
        deliverPaste(target);
}

void ClipboardCoordinator::pasteTextKeepingPaletteOpen(const QString& text)
{
    if (writeOwnText(text))
        pasteWithFocusLent(m_services.palette.previousWindow());
}

void ClipboardCoordinator::copyTextOnly(const QString& text)
{
    m_services.palette.close(true);
    writeOwnText(text);
}

// Every end of the loan comes through here: failed post, fetch or time limit. The observer and the
// timer are dropped before the keyboard is taken back, so neither is left to end a later loan
// early.
void ClipboardCoordinator::endFocusLoan()
{
    m_loanFetch = Subscription();
    m_loanEnd.cancel();
    m_services.palette.takeFocusBack();
}

// Common road of all pastes; the content must already be on the clipboard. It runs in steps: wait
// for permission to type, bring the target forward or wait for the app in front, then post. The
// posted callback hears true when the keystroke went out and false when the paste was given up,
// but it is not called at all if this object goes away or a newer paste replaces a pending focus
// wait.
void ClipboardCoordinator::deliverPaste(std::optional<DesktopWindow> target, std::function<void(bool)> posted)
{
    // One focus wait at a time: a new paste makes the earlier one void, or both would send keys.
    endFrontFocusWait();
    // Without a target the paste can still go ahead if we can tell when our own windows have lost
    // the keyboard. Passing this test also guarantees that postToAppInFront may call
    // ownWindowHasKeyboard.
    if (!target && !m_services.ownWindowHasKeyboard) {
        // Where the desktop lets no program post keys no window is known either: saying why is
        // what tells the user how to go on.
        if (m_services.showMessage)
            m_services.showMessage(pasteRefusedMessage().value_or(noWindowMessage()), kit::DialogTone::neutral);
        if (posted)
            posted(false);
        return;
    }
    // Where the desktop asks the user before a program may type (GNOME's portal), the question
    // comes up now and the entry waits on the clipboard for the answer.
    m_services.keystroke.whenReady([this, alive = QPointer<QObject>(&m_context), target = std::move(target),
                                    posted = std::move(posted)](std::optional<QString> refusal) mutable {
        if (!alive)
            return;
        if (refusal) {
            if (m_services.showMessage)
                m_services.showMessage(kv::tr("Copied to clipboard. %1").arg(*refusal), kit::DialogTone::neutral);
            if (posted)
                posted(false);
            return;
        }
        // Counted from the moment typing is allowed, so the time a user takes to answer the
        // desktop's question does not use up the 500 ms.
        const MonotonicTime deadline = m_services.clock.monotonicNow() + kActivationWait;
        if (!target) {
            postToAppInFront(deadline, std::move(posted));
            return;
        }
        m_services.windows.activateWindow(target->id);
        confirmAndPost(*target, deadline, std::move(posted));
    });
}

// Handles a paste without a known window, in two stages: look every 20 ms until none of our
// windows has the keyboard, then wait for the app in front to have it. The deadline limits the
// first stage only.
void ClipboardCoordinator::postToAppInFront(MonotonicTime deadline, std::function<void(bool)> posted)
{
    // The palette has hidden: once the desktop has taken the keyboard from it, the app it gave
    // the keyboard back to is the one in front.
    if (!m_services.ownWindowHasKeyboard()) {
        // Nor is that the app in front having it yet: the keys go once the accessibility bus shows it.
        endFrontFocusWait();
        // The flag is shared by the member and both lambdas. endFrontFocusWait sets it to false,
        // which stops the wait and makes a result already on its way count for nothing, even if a
        // newer wait has begun with a flag of its own.
        auto wanted = m_frontFocusWait = std::make_shared<bool>(true);
        m_services.appInFrontFocus.wait(
            m_services.scheduler, [wanted] { return *wanted; },
            [this, alive = QPointer<QObject>(&m_context), wanted, posted = std::move(posted)](AppInFrontFocus::Outcome focus) {
                if (!alive || !*wanted)
                    return;
                // The wait has given its answer, so there is nothing left to withdraw; the flag
                // itself stays true.
                m_frontFocusWait.reset();
                switch (focus) {
                case AppInFrontFocus::Outcome::seen: postToFrontNow(posted); return;
                case AppInFrontFocus::Outcome::unknown:
                    // Nothing on the bus to tell: posted after a moment, as the desktop usually
                    // hands the keyboard back by then.
                    m_pasteStep.arm(kKeystrokeDelay, [this, posted] { postToFrontNow(posted); });
                    return;
                case AppInFrontFocus::Outcome::elsewhere: keptAway(posted); return;
                // The wait was withdrawn: neither a message nor a call to posted.
                case AppInFrontFocus::Outcome::stopped: return;
                }
            });
        return;
    }
    if (m_services.clock.monotonicNow() >= deadline) {
        targetStayedAway(posted);
        return;
    }
    // The same deadline is handed on at each look; a fresh one here would let the polling run for
    // ever.
    m_pasteStep.arm(kActivationPoll, [this, deadline, posted = std::move(posted)]() mutable { postToAppInFront(deadline, std::move(posted)); });
}

void ClipboardCoordinator::postToFrontNow(const std::function<void(bool)>& posted)
{
    // One of our windows took the keyboard back through the wait (the palette called again): the
    // keystroke would paste into it. The bus's search for the focus passes over our own windows,
    // so this is asked here.
    if (m_services.ownWindowHasKeyboard()) {
        keptAway(posted);
        return;
    }
    // No window is known on this road, so the class is left empty.
    postNow(QString(), posted);
}

void ClipboardCoordinator::keptAway(const std::function<void(bool)>& posted)
{
    // Keys now would reach the shell or one of our windows: the entry stays on the clipboard.
    if (m_services.showMessage)
        m_services.showMessage(kv::tr("Copied to clipboard. %1").arg(AppInFrontFocus::keptAwayReason()), kit::DialogTone::neutral);
    if (posted)
        posted(false);
}

// Clears the member and flips the flag in one step. Does nothing when no wait is pending.
void ClipboardCoordinator::endFrontFocusWait()
{
    if (m_frontFocusWait)
        *std::exchange(m_frontFocusWait, nullptr) = false;
}

// Last step of every paste. Success is known in two parts: pasteInto tells whether the keystroke
// could be sent at all, and whenSent later tells whether it was lost on the way. Only after the
// second does posted hear true.
void ClipboardCoordinator::postNow(const QString& windowClass, const std::function<void(bool)>& posted)
{
    const bool sent = pasteInto(windowClass, m_services.pasteboard, m_services.keystroke);
    if (!sent) {
        if (m_services.showMessage)
            m_services.showMessage(pasteRefusedMessage().value_or(kv::tr("Copied to clipboard: pasting isn’t possible on this desktop.")),
                                   kit::DialogTone::neutral);
        if (posted)
            posted(false);
        return;
    }
    // A desktop that takes keys one round trip at a time (GNOME's portal) may still drop the
    // keystroke on its way: the entry stays on the clipboard, and the sentence says so.
    m_services.keystroke.whenSent([this, alive = QPointer<QObject>(&m_context), posted](std::optional<QString> lost) {
        if (!alive)
            return;
        if (lost && m_services.showMessage)
            m_services.showMessage(kv::tr("Copied to clipboard. %1").arg(*lost), kit::DialogTone::neutral);
        if (posted)
            posted(!lost);
    });
}

// Empty when the keystroke service names no reason; each caller then supplies a sentence that fits
// its own case.
std::optional<QString> ClipboardCoordinator::pasteRefusedMessage() const
{
    if (const auto reason = m_services.keystroke.unavailableReason())
        return kv::tr("Copied to clipboard. %1").arg(*reason);
    return std::nullopt;
}

void ClipboardCoordinator::targetStayedAway(const std::function<void(bool)>& posted)
{
    if (m_services.showMessage)
        m_services.showMessage(kv::tr("Copied to clipboard: the window to paste into didn’t come forward."),
                               kit::DialogTone::neutral);
    if (posted)
        posted(false);
}

// Looks every 20 ms until the target is both active and focused, then posts after a short pause.
// The target is tested before the deadline, so a window that comes forward just as time runs out
// is still pasted into.
void ClipboardCoordinator::confirmAndPost(DesktopWindow target, MonotonicTime deadline, std::function<void(bool)> posted)
{
    // The window manager may name the target active while the X input focus, where posted keys
    // go, is still elsewhere (our own panel, a menu): both must hold.
    const auto active = m_services.windows.activeWindow();
    if (active && active->id == target.id && m_services.windows.hasKeyboardFocus(target.id)) {
        m_pasteStep.arm(kKeystrokeDelay, [this, target, posted = std::move(posted)] {
            // Focus can move during the 80 ms pause, so it is asked once more right before the
            // keys go.
            if (!m_services.windows.hasKeyboardFocus(target.id)) {
                targetStayedAway(posted);
                return;
            }
            postNow(target.applicationName, posted);
        });
        return;
    }
    if (m_services.clock.monotonicNow() >= deadline) {
        // Keys posted now could land in whatever window is in front.
        targetStayedAway(posted);
        return;
    }
    // Re-arming a timer instead of looping keeps the interface running while the window manager
    // does its work.
    m_pasteStep.arm(kActivationPoll, [this, target, deadline, posted = std::move(posted)]() mutable {
        confirmAndPost(target, deadline, std::move(posted));
    });
}

// Pastes the history one entry per call, in the order it had when the run began. A run goes on
// while calls follow within a minute and nobody else has written to the clipboard; otherwise the
// next call starts again from the top.
void ClipboardCoordinator::pasteNext()
{
    const MonotonicTime now = m_services.clock.monotonicNow();
    const WallTime date = m_services.clock.now();
    // Calls that follow the last paste too closely are dropped: after one at 0 ms, a call at 200
    // ms does nothing and one at 300 ms pastes the next entry.
    if (m_sequence && now - m_sequence->lastPaste < 250ms)
        return;
    ClipboardPaletteAccess& palette = m_services.palette;
    const bool paletteVisible = palette.isPanelVisible();
    // While the palette shows, the window in front may be our own, so the palette is asked which
    // one came before it.
    const std::optional<DesktopWindow> target = paletteVisible ? palette.previousWindow() : m_services.windows.activeWindow();
    // Without a known window the entry can still go to the app in front where the desktop lets
    // keys reach it (deliverPaste).
    if (!target && !m_services.ownWindowHasKeyboard) {
        if (m_services.showMessage)
            m_services.showMessage(kv::tr("There is no window to paste into."), kit::DialogTone::neutral);
        return;
    }
    // The manager gets to take in a pending change first, so that a copy made a moment ago can be
    // among the entries listed below. This has to come before the count is read.
    if (m_services.manager.isCapturing())
        m_services.manager.captureChange();
    const std::int64_t count = m_services.pasteboard.changeCount();
    PasteSequence sequence;
    // A minute by both clocks: the monotonic one stops while the computer sleeps, the calendar
    // may be set back; either one past the minute starts afresh.
    const auto dateGap = date - m_sequence.transform([](const PasteSequence& s) { return s.lastPasteDate; }).value_or(date);
    // Example of the two clocks: the computer sleeps ten minutes between two calls. The monotonic
    // gap may be 5 s, but the calendar gap is over 600 s, so a new run starts.
    if (m_sequence && m_sequence->changeCount == count && now - m_sequence->lastPaste < 60s && dateGap < 60s) {
        sequence = *m_sequence;
    } else {
        // Keeps ids and not rows, so entries added, moved or deleted during the run do not shift
        // what comes next.
        for (const ClipboardItem& item : m_services.store.items())
            sequence.entryIDs.push_back(item.id);
        sequence.changeCount = count;
        sequence.lastPaste = now;
        sequence.lastPasteDate = date;
    }
    continueSequence(std::move(sequence), target, paletteVisible, now, date);
}

// Finds the next entry that still exists and can be written, then pastes it. With A, B, C listed,
// A pasted and B deleted since, B is skipped and C is pasted; the call after that finds nothing
// left.
void ClipboardCoordinator::continueSequence(PasteSequence sequence, std::optional<DesktopWindow> target, bool paletteVisible,
                                            MonotonicTime now, WallTime date)
{
    const auto& window = m_services.store.items();
    while (sequence.nextIndex < sequence.entryIDs.size()) {
        // The index moves on before the entry is tried, so one that turns out to be missing is not
        // tried again when this method calls itself.
        const QUuid id = sequence.entryIDs[sequence.nextIndex++];
        const auto found = std::find_if(window.begin(), window.end(), [&](const ClipboardItem& item) { return item.id == id; });
        if (found == window.end())
            continue;
        // Asked afresh because an earlier pass may have closed the palette already. It stays open
        // if no entry is found.
        if (paletteVisible && m_services.palette.isPanelVisible())
            m_services.palette.close(true);
        // Entries that cannot be written (a deleted image) are passed over.
        writeLater(*found, [this, sequence, target, paletteVisible, now, date](WriteOutcome outcome) mutable {
            // A clipboard that refuses one write refuses the next: that is said, not "nothing left".
            if (outcome == WriteOutcome::refused) {
                reportWriteFailure(outcome, {});
                return;
            }
            if (outcome == WriteOutcome::missing) {
                continueSequence(std::move(sequence), target, paletteVisible, now, date);
                return;
            }
            // Read after our own write, which would otherwise look like somebody else's copy and
            // restart the run at the next call.
            sequence.changeCount = m_services.pasteboard.changeCount();
            sequence.lastPaste = now;
            sequence.lastPasteDate = date;
            // Stored only after a successful write. If the clipboard refuses, the earlier state
            // stands and the next call tries the same entry again.
            m_sequence = std::move(sequence);
            deliverPaste(target);
        });
        return;
    }
    if (m_services.showMessage)
        m_services.showMessage(kv::tr("Nothing left to paste"), kit::DialogTone::neutral);
}

// Asks first; without a way to show a dialog nothing is deleted.
void ClipboardCoordinator::deleteAll()
{
    if (!m_services.presentDialog) {
        return;
    }
    kit::DialogRequest request;
    request.title = kv::tr("Delete All Entries");
    // With syncing on, the deletion reaches the user's other computers, so the question has to say
    // so.
    request.message = m_services.isSynced && m_services.isSynced()
                          ? kv::tr("Are you sure you want to delete all clipboard history entries on every computer?")
                          : kv::tr("Are you sure you want to proceed with deleting all clipboard history entries?");
    request.symbol = QStringLiteral("doc.on.doc");
    request.tone = kit::DialogTone::danger;
    request.actions = {{kv::tr("Delete All"), kit::DialogAction::Role::destructive},
                       {kv::tr("Cancel"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    // The answer is an index into the actions above: 0 is Delete All, and any other value leaves
    // the history alone.
    m_services.presentDialog(std::move(request), [this](int answer) {
        if (answer != 0)
            return;
        clearHistory();
        m_services.palette.closeQuickLook();
    });
}

// Lets the user change a text entry in a dialog, saves it, and puts the new text on the clipboard.
void ClipboardCoordinator::editEntry(const ClipboardItem& entry)
{
    if (entry.kind != ClipboardItem::Kind::text || !m_services.presentDialog)
        return;
    // Shared by the dialog, which holds it as its accessory, and the callback below, which reads
    // the text back from it after the dialog is answered.
    auto state = std::make_shared<kit::ClipboardEditState>(kit::ClipboardEditState{entry.text.value_or(QString())});
    kit::DialogRequest request;
    request.title = kv::tr("Edit Entry");
    request.message = kv::tr("Ctrl+↵ saves.");
    request.actions = {{kv::tr("Save"), kit::DialogAction::Role::standard},
                       {kv::tr("Cancel"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    request.accessory = state;
    m_services.presentDialog(std::move(request), [this, entry, state](int answer) {
        // Saving an empty text changes nothing; the entry keeps its old content.
        if (answer != 0 || state->text.isEmpty())
            return;
        const QString text = state->text;
        auto show = [this](const QString& message) {
            if (m_services.showMessage)
                m_services.showMessage(message, kit::DialogTone::danger);
        };
        // Three results: an error when the text could not be saved, an empty optional when the
        // entry no longer exists, and otherwise the entry as it now stands.
        const auto updated = m_services.store.updateText(text, entry);
        if (!updated) {
            if (updated.error() == ClipboardStore::UpdateError::tooLong)
                show(kv::tr("Too long to save. Keep it under %1 characters.").arg(QLocale().toString(kClipboardTextLimit)));
            else
                show(kv::tr("Couldn’t save the clipboard entry"));
            return;
        }
        if (!*updated) {
            // Deleted meanwhile: the text goes to the clipboard, where capture records it.
            writeOrSay({{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}});
            return;
        }
        // From here on the updated entry is used, not the captured one, which still holds the old
        // text.
        const ClipboardItem& edited = **updated;
        if (const WriteOutcome outcome = writeToPasteboard(edited); outcome == WriteOutcome::written)
            m_services.store.moveToTop(edited);
        else
            reportWriteFailure(outcome, edited);
        ClipboardPaletteAccess& palette = m_services.palette;
        if (!palette.isShowingClipboard())
            return;
        // The new text may no longer fit the filter or the query, and the entry just edited would
        // vanish from the list. The filter is widened first, because the row lookup uses both: the
        // query is cleared only if the entry is still hidden after that.
        if (!clipboardFilterMatches(palette.filter(), edited, m_services.store.colorTest))
            palette.setFilter(ClipboardFilter::all);
        if (!m_services.store.indexOfItem(edited.id, palette.query(), palette.filter()))
            palette.setQuery(QString());
        selectEntry(edited);
        palette.followSelection();
    });
}

// Gives the path of a file that is there now, or tells the user it is gone and returns nothing.
// Callers can therefore just stop on an empty result, without a message of their own.
std::optional<QString> ClipboardCoordinator::resolveFilePath(const ClipboardItem& entry)
{
    const std::optional<QString> path = entry.imagePath ? entry.imagePath : m_services.store.filePath(entry);
    // An image entry's file is a picture we wrote: anything but a regular file in its place (a
    // FIFO would hold whatever opens it) counts as gone.
    if (path && (entry.imagePath ? QFileInfo(*path).isFile() : QFileInfo::exists(*path)))
        return path;
    showMissingMessage(entry);
    return std::nullopt;
}

void ClipboardCoordinator::revealInFileManager(const ClipboardItem& entry)
{
    const auto path = resolveFilePath(entry);
    if (!path || !m_services.reveal)
        return;
    // Closed only once the path is known to be good, so with a missing file the palette stays as
    // it is.
    m_services.palette.close(false);
    m_services.reveal(*path);
}

void ClipboardCoordinator::open(const ClipboardItem& entry)
{
    const auto path = resolveFilePath(entry);
    if (!path || !m_services.open)
        return;
    m_services.palette.close(false);
    m_services.open(*path);
}

// Only a file payload depends on something on disk and is checked; the other kinds go out as made.
// An empty result means there is nothing to drag.
std::optional<ClipDragPayload> ClipboardCoordinator::dragPayload(const ClipboardItem& entry)
{
    ClipDragPayload payload = ClipDragPayload::make(entry, m_services.linkURL, m_services.store.colorTest);
    if (payload.kind != ClipDragPayload::Kind::file)
        return payload;
    const auto path = resolveFilePath(entry);
    if (!path)
        return std::nullopt;
    payload.url = QUrl::fromLocalFile(*path);
    return payload;
}

void ClipboardCoordinator::dragEnded()
{
    m_services.palette.close(true);
}

void ClipboardCoordinator::deleteEntry(const ClipboardItem& entry)
{
    m_services.store.remove(entry);
    m_services.palette.closeQuickLook();
}

void ClipboardCoordinator::quickLook(const ClipboardItem& entry)
{
    const auto path = resolveFilePath(entry);
    if (!path)
        return;
    m_services.palette.toggleQuickLook(*path, entry.kind == ClipboardItem::Kind::image ? kv::tr("Image") : QString());
}

// The path is copied without checking that the file still exists, and without our marker.
void ClipboardCoordinator::copyPath(const ClipboardItem& entry)
{
    const auto path = m_services.store.filePath(entry);
    if (!path)
        return;
    m_services.palette.close(false);
    if (writeOrSay({{QStringLiteral("text/plain;charset=utf-8"), path->toUtf8()}}) && m_services.showMessage)
        m_services.showMessage(kv::tr("Copied path"), kit::DialogTone::success);
}

// Reads the text out of an image or file in the background and copies it, unless the clipboard has
// changed in the meantime.
void ClipboardCoordinator::copyText(const ClipboardItem& entry)
{
    std::optional<QString> path = entry.imagePath;
    if (!path && entry.kind == ClipboardItem::Kind::file)
        path = entry.text;
    if (!path || !m_services.extractText)
        return;
    m_services.palette.close(false);
    if (m_services.showProgress)
        m_services.showProgress(kv::tr("Reading text…"));
    else if (m_services.showMessage)
        m_services.showMessage(kv::tr("Reading text…"), kit::DialogTone::neutral);
    // Remembered before the slow part starts. If the user copies something else while the text is
    // being read, the count differs at the end and the newer copy is left in place.
    const std::int64_t count = m_services.pasteboard.changeCount();
    // A new request cancels the one still running. The old run holds its own pointer to its flag,
    // so replacing the member does not cut it off from the signal.
    if (m_textTask)
        m_textTask->store(true);
    // Atomic because the main thread sets it while the worker reads it.
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_textTask = cancel;
    // Keeps a file that has gone apart from a reading that failed, as each has its own message.
    struct Outcome {
        bool missing = false;
        std::expected<QString, int> text;
    };
    runOffMain(
        &m_context,
        [extract = m_services.extractText, entry, file = *path, cancel] {
            // Runs on the worker with its own copies of the extractor, the entry and the path, and
            // touches no member of the coordinator.
            if (!QFileInfo(file).isFile())
                return Outcome{true, QString()};
            return Outcome{false, extract(entry, [cancel] { return cancel->load(); })};
        },
        [this, entry, count, cancel](Outcome outcome) {
            // A cancelled run ends without a word: the request that replaced it will report its
            // own result.
            if (cancel->load())
                return;
            auto show = [this](const QString& message, kit::DialogTone tone) {
                if (m_services.showMessage)
                    m_services.showMessage(message, tone);
            };
            if (outcome.missing) {
                showMissingMessage(entry);
            } else if (!outcome.text) {
                show(kv::tr("Couldn’t read the text"), kit::DialogTone::danger);
            } else if (outcome.text->isEmpty()) {
                show(kv::tr("No text found"), kit::DialogTone::neutral);
            } else if (m_services.pasteboard.changeCount() == count) {
                // Without our marker: the copied text becomes an entry of its own.
                if (writeOrSay({{QStringLiteral("text/plain;charset=utf-8"), outcome.text->toUtf8()}}))
                    show(kv::tr("Copied text"), kit::DialogTone::success);
            } else {
                show(kv::tr("Clipboard changed, text not copied"), kit::DialogTone::neutral);
            }
        },
        CancellationToken{});
}

void ClipboardCoordinator::clearHistory()
{
    // While history is switched off the database is closed, so it is opened for the clearing and
    // closed again below.
    m_services.store.open();
    m_services.store.clearUnpinned();
    if (!m_enabled)
        switchOff();
}

} // namespace kv
