#include "snippets/injection/text_injector.h"

#include "core/localized_text.h"
#include "platform/accessible_text.h"
#include "platform/app_in_front_focus.h"
#include "platform/callback_answer.h"
#include "platform/key_synthesizer.h"
#include "platform/paste_chord.h"
#include "platform/scheduler.h"
#include "platform/window_system.h"
#include "snippets/snippet_template_engine.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QLocale>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUuid>

#include <coroutine>

namespace kv {

namespace {

KeySynthesizer::Chord keyChordFor(PasteChord chord)
{
    switch (chord) {
    case PasteChord::controlV: return KeySynthesizer::Chord::paste;
    case PasteChord::controlShiftV: return KeySynthesizer::Chord::terminalPaste;
    case PasteChord::shiftInsert: return KeySynthesizer::Chord::shiftInsert;
    }
    return KeySynthesizer::Chord::paste;
}

} // namespace

// The clipboard borrowed for one paste: what it held before, and the change count at which the
// injected text went on it.
struct TextInjector::Lease {
    PasteboardSnapshot original;
    qint64 ownedChangeCount = 0;
    bool isFinished = false;
};

// Resumes the coroutine on the main thread after `delay`; answers false when the delivery was
// cancelled meanwhile or the injector is gone (then nothing of it may be touched).
class TextInjector::Wait {
public:
    Wait(Scheduler& scheduler, Duration delay, CancellationToken token, std::shared_ptr<bool> alive)
        : m_scheduler(scheduler), m_delay(delay), m_token(std::move(token)), m_alive(std::move(alive)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_scheduler.schedule(m_delay, [handle] { handle.resume(); });
    }
    bool await_resume() const { return *m_alive && !m_token.isCancelled(); }

private:
    Scheduler& m_scheduler;
    Duration m_delay;
    CancellationToken m_token;
    std::shared_ptr<bool> m_alive;
};

// Resumes the coroutine once the keys can go out, with why not where they cannot (the desktop
// may ask the user first, and the answer may take a while).
class TextInjector::KeysReady {
public:
    explicit KeysReady(KeySynthesizer& keys) : m_keys(keys) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_keys.whenReady([this, handle](std::optional<QString> refusal) {
            m_refusal = std::move(refusal);
            handle.resume();
        });
    }
    std::optional<QString> await_resume() { return std::move(m_refusal); }

private:
    KeySynthesizer& m_keys;
    std::optional<QString> m_refusal;
};

// Resumes the coroutine once the keys pressed so far have gone out, with why not where the
// desktop stopped taking them part way.
class TextInjector::KeysSent {
public:
    explicit KeysSent(KeySynthesizer& keys) : m_keys(keys) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_keys.whenKeysSent([this, handle](std::optional<QString> lost) {
            m_lost = std::move(lost);
            handle.resume();
        });
    }
    std::optional<QString> await_resume() { return std::move(m_lost); }

private:
    KeySynthesizer& m_keys;
    std::optional<QString> m_lost;
};

TextInjector::TextInjector(Services services) : m_services(std::move(services)) {}

TextInjector::~TextInjector()
{
    *m_alive = false;
}

TextInjector::Wait TextInjector::wait(Duration delay, const CancellationToken& token)
{
    return Wait(m_services.scheduler, delay, token, m_alive);
}

bool TextInjector::isTrusted() const
{
    return !m_services.keys.unavailableReason().has_value();
}

bool TextInjector::canInject(const std::optional<DesktopWindow>& application) const
{
    if (!application || application->id == 0)
        return false;
    if (!m_services.windows.isWindowMapped(application->id))
        return false;
    if (application->pid != 0
        && (application->pid == m_services.ownPid || (m_services.isCompanionProcess && m_services.isCompanionProcess(application->pid))))
        return false;
    if (m_services.secureInputActive && m_services.secureInputActive())
        return false;
    return true;
}

bool TextInjector::canReachAppInFront() const
{
    return bool(m_services.ownWindowHasKeyboard);
}

bool TextInjector::isTargetReady(std::uint64_t generation, bool isExplicit, const std::optional<DesktopWindow>& application) const
{
    if (!isExplicit && (generation != automaticGeneration || !m_services.snippetsEnabled || !m_services.snippetsEnabled()))
        return false;
    if (!canInject(application))
        return false;
    const auto active = m_services.windows.activeWindow();
    if (!active || active->id != application->id)
        return false;
    // Keys go to the focus, not to the active window: one that lost the keyboard would see none.
    if (!m_services.windows.hasKeyboardFocus(application->id))
        return false;
    return isTrusted();
}

bool TextInjector::canDeliverAutomatically(std::uint64_t generation, const std::optional<InjectionTarget>& target) const
{
    if (!target || generation != automaticGeneration || !m_services.snippetsEnabled || !m_services.snippetsEnabled())
        return false;
    if (target->kind == InjectionTarget::Kind::ownEditor)
        return target->view && target->view->isEditable();
    return isTrusted() && canInject(target->window);
}

bool TextInjector::needsPaste(const QString& text)
{
    return SnippetTemplateEngine::characterCount(text) > kPasteThreshold || text.contains(u'\n') || text.contains(u'\r');
}

std::vector<QString> TextInjector::typingChunks(const QString& text)
{
    std::vector<QString> chunks;
    QString current;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        if (current.size() + width > kTypingChunk) {
            chunks.push_back(std::exchange(current, {}));
        }
        current += text.mid(i, width);
        i += width;
    }
    if (!current.isEmpty())
        chunks.push_back(current);
    return chunks;
}

void TextInjector::enqueue(DeliveryRequest request, bool automatic)
{
    std::weak_ptr<bool> alive = m_alive;
    m_queue.enqueue(automatic, [this, alive, request = std::move(request)](CancellationToken token, std::function<void()> finished) mutable {
        if (alive.expired())
            return;
        deliver(std::move(request), std::move(token), std::move(finished));
    });
}

QCoro::Task<> TextInjector::deliver(DeliveryRequest request, CancellationToken token, std::function<void()> finished)
{
    const std::shared_ptr<bool> alive = m_alive;
    bool settled = false;
    auto settle = [&](bool delivered) {
        if (settled || !*alive)
            return;
        settled = true;
        if (delivered) {
            if (request.onDelivered)
                request.onDelivered();
        } else if (request.onFailed) {
            request.onFailed();
        }
    };
    if (request.isStillWanted && !request.isStillWanted()) {
        settle(false);
    } else {
        const bool ownEditor = request.target && request.target->kind == InjectionTarget::Kind::ownEditor;
        std::optional<QString> refusal;
        const bool delivered =
            ownEditor ? co_await deliverToOwnEditor(request, token) : co_await deliverToApplication(request, token, refusal);
        if (!delivered && refusal && request.onRefused && *alive) {
            settled = true;
            request.onRefused(*refusal);
        }
        settle(delivered);
    }
    // The keys the user typed meanwhile go in now, after the text, before the next delivery.
    request.heldKeys.reset();
    if (*alive)
        finished();
}

QCoro::Task<bool> TextInjector::deliverToOwnEditor(const DeliveryRequest& request, const CancellationToken& token)
{
    // Held for the whole delivery: the waits below may outlast the editor's window.
    const std::shared_ptr<InjectableTextView> view = request.target->view;
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (request.deleteCount > 0 && !co_await wait(std::chrono::milliseconds(5), token))
            co_return false;
        if (request.isStillWanted && !request.isStillWanted())
            co_return false;
        if (!request.isExplicit
            && (request.generation != automaticGeneration || !m_services.snippetsEnabled || !m_services.snippetsEnabled()))
            co_return false;
        if (!view || !view->isEditable())
            co_return false;
        const KeywordRangeResult range = replacementRange(*view, request.keyword, request.deleteCount);
        if (range.kind == KeywordRangeResult::Kind::found) {
            insertIntoView(*view, request.text, range.range, request.cursorMoveBack);
            co_return true;
        }
        if (range.kind == KeywordRangeResult::Kind::mismatch)
            co_return false;
    }
    co_return false;
}

QCoro::Task<bool> TextInjector::activateTarget(std::optional<DesktopWindow> application, std::uint64_t generation, bool isExplicit,
                                               CancellationToken token)
{
    if (!application)
        co_return false;
    auto isFront = [&] {
        const auto active = m_services.windows.activeWindow();
        return active && active->id == application->id && m_services.windows.hasKeyboardFocus(application->id);
    };
    if (!isFront())
        m_services.windows.activateWindow(application->id);
    for (int polls = 0;; ++polls) {
        if (isFront())
            co_return true;
        if (!isExplicit
            && (generation != automaticGeneration || !m_services.snippetsEnabled || !m_services.snippetsEnabled() || !isTrusted()
                || !canInject(application)))
            co_return false;
        if (polls >= kActivationPolls || !co_await wait(kActivationPoll, token))
            co_return false;
    }
}

bool TextInjector::keysGotPast(const DeliveryRequest& request)
{
    // A key typed after the keyword reached the window: taking back the keyword's length would
    // take that key instead, so the keyword stays as it was typed.
    return request.heldKeys && request.heldKeys->hasLeaked();
}

std::optional<QString> TextInjector::keyboardTakenBack(const DeliveryRequest& request, bool partWay) const
{
    if (!request.target || request.target->kind != InjectionTarget::Kind::appInFront || !m_services.ownWindowHasKeyboard
        || !m_services.ownWindowHasKeyboard())
        return std::nullopt;
    if (!partWay)
        return AppInFrontFocus::keptAwayReason();
    return kv::tr("Kestrova didn't finish typing: one of its windows took the keyboard back part way. Paste with Ctrl+V "
                  "yourself, in place of anything it typed.");
}

bool TextInjector::stillReady(const DeliveryRequest& request, const DesktopWindow& application) const
{
    if (request.target && request.target->kind == InjectionTarget::Kind::appInFront)
        return request.isExplicit && canReachAppInFront() && !m_services.ownWindowHasKeyboard()
               && !(m_services.secureInputActive && m_services.secureInputActive()) && isTrusted();
    return isTargetReady(request.generation, request.isExplicit, application);
}

QCoro::Task<bool> TextInjector::reachAppInFront(const DeliveryRequest& request, const CancellationToken& token,
                                                std::optional<QString>& refusal)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString& text = request.text;
    if (!canReachAppInFront() || !restoreActiveLease())
        co_return false;
    // Where the desktop asks the user before a program may type, the question comes up now and
    // the delivery waits for the answer.
    std::optional<QString> answer = co_await KeysReady(m_services.keys);
    if (!*alive || token.isCancelled())
        co_return false;
    if (answer) {
        refusal = std::move(answer);
        co_return false;
    }
    // Such a desktop takes the clipboard only from the app with the keyboard, so nothing can be
    // pasted through a borrowed one once ours have let it go: the text is typed, or left to the
    // user's own Ctrl+V. (The keymap is known once the keys are granted.)
    if (!m_services.keys.canType(text)) {
        refusal = kv::tr("Kestrova can't type some of these characters on this desktop: press Ctrl+V in the app to paste them.");
        co_return false;
    }
    // The palette has hidden: once the desktop has taken the keyboard from it, the app it gave
    // the keyboard back to is the one in front.
    for (int polls = 0; m_services.ownWindowHasKeyboard(); ++polls) {
        if (polls >= kActivationPolls) {
            // Ours kept it: the text waits on the clipboard.
            refusal = keyboardTakenBack(request, false);
            co_return false;
        }
        if (!co_await wait(kActivationPoll, token))
            co_return false;
    }
    // Nor is that the app in front having it yet: the keys go once the accessibility bus shows it.
    CallbackAnswer<AppInFrontFocus::Outcome> focus;
    AppInFrontFocus{m_services.accessible, m_services.ownPid, m_services.isCompanionProcess, m_services.desktopApplications}.wait(
        m_services.scheduler, [alive, token] { return *alive && !token.isCancelled(); }, focus.filler());
    switch (co_await focus) {
    case AppInFrontFocus::Outcome::seen: co_return *alive && !token.isCancelled();
    case AppInFrontFocus::Outcome::unknown: break;
    case AppInFrontFocus::Outcome::elsewhere:
        // Keys now would reach the shell or one of our windows, not the app; the text waits on
        // the clipboard instead.
        refusal = AppInFrontFocus::keptAwayReason();
        co_return false;
    case AppInFrontFocus::Outcome::stopped: co_return false;
    }
    // Nothing on the bus to tell: typed after a moment, as the desktop usually hands the keyboard
    // back by then.
    co_return co_await wait(kWaitAfterLease, token);
}

QCoro::Task<bool> TextInjector::deliverToApplication(const DeliveryRequest& request, const CancellationToken& token,
                                                     std::optional<QString>& refusal)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!request.target)
        co_return false;
    const DesktopWindow application = request.target->window;
    bool afterDeletion = false;
    if (request.target->kind == InjectionTarget::Kind::appInFront) {
        // No window is known: nothing to activate, and no process to ask the accessibility bus
        // about, so keys it is.
        if (!co_await reachAppInFront(request, token, refusal) || !*alive)
            co_return false;
    } else {
        if (request.target->kind != InjectionTarget::Kind::external)
            co_return false;
        if (!restoreActiveLease())
            co_return false;
        if (!co_await activateTarget(application, request.generation, request.isExplicit, token) || !*alive)
            co_return false;
        if (!stillReady(request, application) || keysGotPast(request))
            co_return false;
        switch (co_await replaceByAccessibility(request, application, token, refusal)) {
        case AccessibilityReplacement::delivered: co_return *alive;
        case AccessibilityReplacement::failed: co_return false;
        case AccessibilityReplacement::useKeystrokes: break;
        case AccessibilityReplacement::keystrokesAfterDeletion: afterDeletion = true; break;
        }
    }
    if (!*alive)
        co_return false;
    if (!stillReady(request, application)) {
        // The palette came back while the app in front was awaited: keys now would go to it, so
        // none goes, and the text waits on the clipboard instead of being lost.
        refusal = keyboardTakenBack(request, false);
        co_return false;
    }
    DeliveryRequest keystrokes = request;
    if (afterDeletion)
        keystrokes.deleteCount = 0;
    if (!co_await deliverByKeystrokes(keystrokes, application, token, refusal) || !*alive) {
        // The bus took the keyword away: the text must not go with it.
        if (afterDeletion && !refusal && *alive)
            refusal = stoppedPartWay(request, application, false);
        co_return false;
    }
    // The caret goes back to where the snippet puts it. An arrow the desktop dropped on its way
    // leaves the caret elsewhere with the text in: no delivery either, and the sentence says so.
    const int moves = request.cursorMoveBack.value_or(0);
    for (int i = 0; i < moves; ++i) {
        if (i > 0 && !co_await wait(kGroupGap, token))
            co_return false;
        if (!stillReady(request, application)) {
            refusal = keyboardTakenBack(request, true);
            co_return false;
        }
        if (!m_services.keys.pressKey(KeySynthesizer::Key::leftArrow)) {
            refusal = co_await KeysSent(m_services.keys);
            co_return false;
        }
    }
    if (moves > 0)
        refusal = co_await KeysSent(m_services.keys);
    co_return *alive && !refusal;
}

QCoro::Task<TextInjector::AccessibilityReplacement> TextInjector::replaceByAccessibility(const DeliveryRequest& request,
                                                                                      const DesktopWindow& application,
                                                                                      const CancellationToken& token,
                                                                                      std::optional<QString>& refusal)
{
    const std::shared_ptr<bool> alive = m_alive;
    AccessibleText* accessible = m_services.accessible;
    if (!accessible || application.pid <= 0)
        co_return AccessibilityReplacement::useKeystrokes;
    // Each question goes over the bus, off the main thread; the injector may be gone by the answer.
    // The field and the range to replace: the selection, or the keyword before the caret (the
    // last typed key may not have reached the field yet: a few short retries).
    std::optional<AccessibleText::Field> field;
    TextRange range;
    for (int reads = 0;; ++reads) {
        field = co_await accessible->readFocusedField(application.pid);
        if (!*alive)
            co_return AccessibilityReplacement::failed;
        if (!field)
            co_return AccessibilityReplacement::useKeystrokes;
        const TextRange selection{field->selectionStart, field->selectionLength};
        if (request.deleteCount <= 0) {
            if (selection.location < 0 || selection.length < 0 || selection.location + selection.length > field->text.size())
                co_return AccessibilityReplacement::useKeystrokes;
            range = selection;
            break;
        }
        if (!request.keyword || SnippetTemplateEngine::characterCount(*request.keyword) != request.deleteCount)
            co_return AccessibilityReplacement::failed;
        const KeywordRangeResult found = keywordRange(field->text, selection, *request.keyword);
        if (found.kind == KeywordRangeResult::Kind::found) {
            range = found.range;
            break;
        }
        if (found.kind == KeywordRangeResult::Kind::mismatch)
            co_return AccessibilityReplacement::failed; // the user typed something else meanwhile
        if (request.isExplicit || reads >= 7 || !stillReady(request, application)
            || !co_await wait(std::chrono::milliseconds(5), token))
            co_return AccessibilityReplacement::useKeystrokes;
    }
    const AccessibleText::Edit edit = co_await accessible->replaceLater(application.pid, range.location, range.length, request.text);
    if (!*alive)
        co_return AccessibilityReplacement::failed;
    // A step its program left unanswered (too slow, under load) may still be carried out late,
    // so a read now cannot tell how far it got, and it would wait out the bus's time-out again
    // with the user's keys held: the program is asked nothing more, and the step decides.
    switch (edit) {
    case AccessibleText::Edit::unanswered:
        // Nothing was asked to change: keys take the keyword back and type the text.
        co_return AccessibilityReplacement::useKeystrokes;
    case AccessibleText::Edit::deletionUnanswered:
        // The keyword goes, now or late, and the caret stays after it until then: the text typed
        // there ends in its place either way, with no Backspace that would take the user's own.
        if (request.deleteCount > 0)
            co_return AccessibilityReplacement::keystrokesAfterDeletion;
        // A selection typed over before its late deletion would take more than the selection, and
        // one left alone may still go: the text waits on the clipboard, and the sentence says
        // that a paste puts it in the selection's place, gone or not.
        refusal = kv::tr("The app didn't answer in time and may still remove the selected text: press Ctrl+V in the app to put "
                         "the text in its place.");
        co_return AccessibilityReplacement::failed;
    case AccessibleText::Edit::insertionUnanswered:
        // The text goes in, now or late; typing it too would put it in twice. The program places
        // the caret after it.
        co_return AccessibilityReplacement::delivered;
    case AccessibleText::Edit::done:
    case AccessibleText::Edit::refused: break;
    }
    const bool replaced = edit == AccessibleText::Edit::done;
    QString expected = field->text;
    expected.replace(range.location, range.length, request.text);
    QString withoutRange = field->text;
    withoutRange.remove(range.location, range.length);
    std::optional<AccessibleText::Field> after = co_await accessible->readFocusedField(application.pid);
    if (!*alive)
        co_return AccessibilityReplacement::failed;
    // The edit is a deletion and then an insertion, and a program that said no may have said it
    // to the insertion only: what the field holds now tells how far it got. Stopped after the
    // deletion, with the caret where the keyword was, the text is typed there, and no Backspace
    // is pressed, which would take the user's own text.
    if (!replaced && after && range.length > 0 && after->text == withoutRange && after->selectionStart == range.location
        && after->selectionLength == 0)
        co_return AccessibilityReplacement::keystrokesAfterDeletion;
    if (after && after->text == expected) {
        // A program busy redrawing the new text can miss the bus's deadline for the caret; the
        // text is in, so only the caret is asked for again.
        const qsizetype caret = range.location + caretOffset(request.text, request.cursorMoveBack);
        for (int tries = 1; tries <= 3; ++tries) {
            const bool placed = co_await accessible->setCaretLater(application.pid, caret);
            if (!*alive || placed || tries == 3 || !co_await wait(std::chrono::milliseconds(20), token))
                break;
        }
        co_return AccessibilityReplacement::delivered;
    }
    // Unchanged: the field ignored or refused the edit, keys may try. Changed some other way (or
    // no longer readable): typing now could put the text in twice, or take the user's own, so
    // the text waits on the clipboard and the sentence says so.
    if (after && after->text == field->text)
        co_return AccessibilityReplacement::useKeystrokes;
    refusal = kv::tr("The app changed the text in a way Kestrova didn't expect as it put the snippet in, so it typed nothing "
                     "more: if the text isn't there, press %1 in the app to paste it.")
                  .arg(pasteKeysOffering(request, application));
    co_return AccessibilityReplacement::failed;
}

QCoro::Task<bool> TextInjector::postDeletes(const DeliveryRequest& request, const DesktopWindow& application,
                                            const CancellationToken& token, int& pressed)
{
    // Backspace in X programs takes back one code point, not a whole character, so a keyword
    // in Devanagari or with an emoji needs one press for every code point the keys produced.
    // A key that got past the hold only matters to Backspace: where the keyword goes by its
    // offsets (an edit whose deletion went unanswered), the text is still typed at the caret
    // instead of being lost with the keyword.
    if (request.deleteCount > 0 && keysGotPast(request))
        co_return false;
    int presses = request.deleteCount;
    if (request.keyword && SnippetTemplateEngine::characterCount(*request.keyword) == request.deleteCount)
        presses = int(request.keyword->toUcs4().size());
    for (int i = 0; i < presses; ++i) {
        if (i > 0 && !co_await wait(kGroupGap, token))
            co_return false;
        if (!stillReady(request, application) || !m_services.keys.pressKey(KeySynthesizer::Key::backspace))
            co_return false;
        ++pressed;
    }
    if (request.deleteCount > 0 && !co_await wait(kPauseAfterDeletion, token))
        co_return false;
    co_return true;
}

QCoro::Task<bool> TextInjector::typeText(const DeliveryRequest& request, const DesktopWindow& application,
                                         const CancellationToken& token, std::optional<QString>& refusal)
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::vector<QString> chunks = typingChunks(request.text);
    if (!stillReady(request, application)) {
        refusal = keyboardTakenBack(request, false);
        co_return false;
    }
    m_services.keys.releaseHeldModifiers();
    int deleted = 0;
    if (!co_await postDeletes(request, application, token, deleted)) {
        if (*alive && deleted > 0)
            refusal = stoppedPartWay(request, application, true);
        co_return false;
    }
    // Once the keyword is gone or some of the text is in, a stop must not lose the text: why
    // it stopped and how to paste it go with it to the clipboard.
    bool partWay = request.deleteCount > 0;
    auto stopped = [&](std::optional<QString> why) {
        if (!why && partWay && *alive)
            why = stoppedPartWay(request, application, false);
        refusal = std::move(why);
        return false;
    };
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0 && !co_await wait(kGroupGap, token))
            co_return stopped(std::nullopt);
        // The user may still hold a key typed straight after the keyword (held back meanwhile);
        // the same key pressed now would be taken for its repeat and lost. Released in a moment.
        for (int polls = 0; polls < 50 && m_services.keys.isAnyKeyOfTextDown(chunks[i]); ++polls)
            if (!co_await wait(std::chrono::milliseconds(10), token))
                co_return stopped(std::nullopt);
        if (!stillReady(request, application))
            co_return stopped(keyboardTakenBack(request, partWay));
        if (!m_services.keys.typeText(chunks[i])) {
            // Where the desktop stopped taking keys part way, the sentence says so.
            co_return stopped(co_await KeysSent(m_services.keys));
        }
        partWay = true;
    }
    // A desktop that takes keys one round trip at a time may still stop taking them part way,
    // dropping the rest: the text is not in then, and the sentence says so (nothing is typed
    // again).
    refusal = co_await KeysSent(m_services.keys);
    if (!*alive)
        co_return false;
    if (refusal || !co_await wait(kSettleAfterTyping, token))
        co_return stopped(std::move(refusal));
    // The focus may have moved while the last keys were under way; they then went elsewhere.
    if (stillReady(request, application))
        co_return true;
    co_return stopped(keyboardTakenBack(request, true));
}

QString TextInjector::pasteKeysOffering(const DeliveryRequest& request, const DesktopWindow& application)
{
    // The text goes to the clipboard with a sentence naming these keys; xterm and its kin paste
    // PRIMARY.
    const PasteChord chord = pasteChordFor(application.applicationName);
    if (chord == PasteChord::shiftInsert && m_services.pasteboard)
        (void)m_services.pasteboard->offerAsPrimary(request.text);
    return pasteChordKeys(chord);
}

QString TextInjector::stoppedPartWay(const DeliveryRequest& request, const DesktopWindow& application, bool inKeyword)
{
    const QString keys = pasteKeysOffering(request, application);
    if (inKeyword)
        return kv::tr("Kestrova stopped while taking back the keyword, as the window lost the keyboard: delete what's left "
                      "of the keyword, then press %1 in the app to paste the text.")
            .arg(keys);
    return kv::tr("Kestrova stopped typing the snippet part way, as the window lost the keyboard: press %1 in the app to "
                  "paste the text, in place of anything it typed.")
        .arg(keys);
}


QCoro::Task<bool> TextInjector::deliverByKeystrokes(const DeliveryRequest& request, const DesktopWindow& application,
                                                    const CancellationToken& token, std::optional<QString>& refusal)
{
    const std::shared_ptr<bool> alive = m_alive;
    const bool typeable = m_services.keys.canType(request.text);
    const bool borrowsNoClipboard = request.target && request.target->kind == InjectionTarget::Kind::appInFront;
    if ((!needsPaste(request.text) || borrowsNoClipboard) && typeable)
        co_return co_await typeText(request, application, token, refusal);
    if (borrowsNoClipboard)
        co_return false;
    if (m_services.capture && m_services.capture->isCapturing())
        m_services.capture->captureChange();
    std::shared_ptr<Lease> lease = m_services.pasteboard ? acquireLease(request.text) : nullptr;
    if (!lease) {
        // Without the clipboard, only text the layout can type gets through.
        if (!typeable)
            co_return false;
        co_return co_await typeText(request, application, token, refusal);
    }
    m_activeLease = lease;
    bool done = false;
    // Once the keyword is gone or the chord went out, the text must not go with the lease.
    bool keysWent = false;
    bool chordWent = false;
    int deleted = 0;
    PasteChord pasteChord = pasteChordFor(application.applicationName);
    // Why the keys stopped between the Backspaces and the chord, for the sentence.
    UnpastedStop stop = UnpastedStop::windowChanged;
    bool retaken = false;
    auto leaseHolds = [&] { return !lease->isFinished && m_services.pasteboard->changeCount() == lease->ownedChangeCount; };
    // A copy the user makes while the clipboard is borrowed (in the pause after the Backspaces,
    // say) takes it. Before the chord nothing can paste yet, so the text goes onto the clipboard
    // again, over their copy, which is then what is put back after the paste: neither is lost.
    // Once; the clipboard managers that fetch every new clipboard get their moment again first.
    auto keepLease = [&]() -> QCoro::Task<bool> {
        if (leaseHolds())
            co_return true;
        if (lease->isFinished || retaken)
            co_return false;
        retaken = true;
        std::shared_ptr<Lease> again = retakeLease(lease, request.text);
        if (!again)
            co_return false;
        lease = std::move(again);
        co_return co_await wait(kWaitAfterLease, token) && *alive && leaseHolds();
    };
    do {
        if (!co_await wait(kWaitAfterLease, token))
            break;
        if (!co_await keepLease() || !*alive || !stillReady(request, application))
            break;
        m_services.keys.releaseHeldModifiers();
        if (!co_await postDeletes(request, application, token, deleted) || !*alive)
            break;
        keysWent = request.deleteCount > 0;
        if (!co_await keepLease() || !*alive) {
            stop = UnpastedStop::clipboardChanged;
            break;
        }
        if (!stillReady(request, application))
            break;
        // Programs that fetch every new clipboard (clipboard managers) have done so by now;
        // from here on a fetch is the target's paste.
        if (pasteChord == PasteChord::shiftInsert)
            (void)m_services.pasteboard->offerAsPrimary(request.text);
        m_services.pasteboard->resetFetched();
        if (!m_services.keys.pressChord(keyChordFor(pasteChord))) {
            stop = UnpastedStop::chordRefused;
            break;
        }
        keysWent = chordWent = true;
        done = co_await confirmPaste(lease, request, application, token);
    } while (false);
    if (!*alive)
        co_return false;
    if (!done && keysWent && !chordWent) {
        // The keyword is gone and no chord went out, so nothing can paste late: the text goes to
        // the clipboard with the sentence saying what happened.
        if (leaseHolds()) {
            lease->isFinished = true;
            if (m_activeLease == lease)
                m_activeLease.reset();
        } else {
            releaseLease(lease);
        }
        refusal = keywordTakenBackUnpasted(request, application, stop);
        co_return false;
    }
    if (!done && chordWent && !lease->isFinished && m_services.pasteboard->changeCount() == lease->ownedChangeCount) {
        // Nothing took the paste in time. The chord may still land late (a busy app reads its
        // keys late), and then it must paste this text, not the user's old clipboard: the text
        // stays on the clipboard, and the sentence says how to paste it. Typing it instead could
        // put it in twice.
        lease->isFinished = true;
        if (m_activeLease == lease)
            m_activeLease.reset();
        refusal = pasteNotTakenReason(pasteChord);
        co_return false;
    }
    releaseLease(lease);
    // The Backspaces stopped part way: the user's clipboard is back, and the text goes onto it
    // with the sentence instead of being lost with half the keyword.
    if (!done && deleted > 0 && !keysWent)
        refusal = stoppedPartWay(request, application, true);
    co_return done;
}

QString TextInjector::keywordTakenBackUnpasted(const DeliveryRequest& request, const DesktopWindow& application, UnpastedStop stop)
{
    const QString keys = pasteKeysOffering(request, application);
    switch (stop) {
    case UnpastedStop::clipboardChanged:
        // The text goes onto the clipboard over what the user copied: history takes their copy
        // first.
        if (m_services.capture && m_services.capture->isCapturing()) {
            m_services.capture->captureChange();
            return kv::tr("Kestrova took back the keyword but didn't paste the snippet, as the clipboard changed meanwhile: press "
                          "%1 in the app to paste the text. What you copied is in clipboard history.")
                .arg(keys);
        }
        return kv::tr("Kestrova took back the keyword but didn't paste the snippet, as the clipboard changed meanwhile: press "
                      "%1 in the app to paste the text, then copy again what you copied.")
            .arg(keys);
    case UnpastedStop::chordRefused:
        return kv::tr("Kestrova took back the keyword but couldn't press the keys that paste the snippet: press %1 in the app "
                      "to paste the text.")
            .arg(keys);
    case UnpastedStop::windowChanged: break;
    }
    return kv::tr("Kestrova took back the keyword but didn't paste the snippet, as the window lost the keyboard first: press %1 "
                  "in the app to paste the text.")
        .arg(keys);
}

std::shared_ptr<TextInjector::Lease> TextInjector::retakeLease(const std::shared_ptr<Lease>& lost, const QString& text)
{
    // What someone wrote since stays theirs: it is what the new lease puts back.
    lost->isFinished = true;
    if (m_activeLease == lost)
        m_activeLease.reset();
    if (m_services.capture && m_services.capture->isCapturing())
        m_services.capture->captureChange();
    std::shared_ptr<Lease> lease = acquireLease(text);
    if (lease)
        m_activeLease = lease;
    return lease;
}

QString TextInjector::pasteNotTakenReason(PasteChord chord)
{
    switch (chord) {
    case PasteChord::controlShiftV:
        return kv::tr("The app didn't take the paste in time and may still paste it late: if the text isn't there, press "
                      "Ctrl+Shift+V in the app to paste it.");
    case PasteChord::shiftInsert:
        return kv::tr("The app didn't take the paste in time and may still paste it late: if the text isn't there, press "
                      "Shift+Insert in the app to paste it.");
    case PasteChord::controlV: break;
    }
    return kv::tr("The app didn't take the paste in time and may still paste it late: if the text isn't there, press Ctrl+V "
                  "in the app to paste it.");
}

QCoro::Task<bool> TextInjector::confirmPaste(std::shared_ptr<Lease> lease, const DeliveryRequest& request,
                                             const DesktopWindow& application, CancellationToken token)
{
    // The paste counts as done once the target fetched the text (the user's contents are put
    // back only then, so a late paste never pastes them instead), and as failed when nothing
    // fetched it within the polls.
    for (int polls = 0;; ++polls) {
        if (lease->isFinished)
            co_return false;
        // Fetched is pasted, also where the user copied something or moved on straight after:
        // the paste is in, and their copy stays.
        if (m_services.pasteboard->wasFetched()) {
            // One more poll so the target finishes reading before the contents change back.
            co_return co_await wait(kPastePoll, token);
        }
        if (m_services.pasteboard->changeCount() != lease->ownedChangeCount || !stillReady(request, application))
            co_return false;
        if (polls >= kPastePolls || !co_await wait(kPastePoll, token))
            co_return false;
    }
}

std::shared_ptr<TextInjector::Lease> TextInjector::acquireLease(const QString& text)
{
    PasteboardAccess& pasteboard = *m_services.pasteboard;
    auto snapshot = pasteboard.capture();
    if (!snapshot || pasteboard.changeCount() != snapshot->changeCount)
        return nullptr;
    if (!pasteboard.writeInjectedText(text)) {
        if (!snapshot->isEmpty() && pasteboard.write(snapshot->values))
            noteOwnPasteboardChange(pasteboard.changeCount());
        return nullptr;
    }
    const qint64 owned = pasteboard.changeCount();
    noteOwnPasteboardChange(owned);
    auto lease = std::make_shared<Lease>();
    lease->original = std::move(*snapshot);
    lease->ownedChangeCount = owned;
    return lease;
}

TextInjector::LeaseFinish TextInjector::finishLease(Lease& lease)
{
    if (lease.isFinished)
        return LeaseFinish::skipped;
    PasteboardAccess& pasteboard = *m_services.pasteboard;
    if (pasteboard.changeCount() != lease.ownedChangeCount) {
        lease.isFinished = true; // someone wrote the clipboard since: their contents stay
        return LeaseFinish::skipped;
    }
    if (!pasteboard.write(lease.original.values))
        return LeaseFinish::failed;
    lease.isFinished = true;
    return LeaseFinish::restored;
}

void TextInjector::releaseLease(const std::shared_ptr<Lease>& lease)
{
    const LeaseFinish finish = finishLease(*lease);
    if (finish == LeaseFinish::restored)
        noteOwnPasteboardChange(m_services.pasteboard->changeCount());
    if (finish == LeaseFinish::failed && !lease->isFinished)
        return; // stays active; the next delivery tries again
    if (m_activeLease == lease)
        m_activeLease.reset();
}

bool TextInjector::restoreActiveLease()
{
    if (!m_activeLease)
        return true;
    for (int pass = 0; pass < 3 && m_activeLease; ++pass)
        releaseLease(m_activeLease);
    return !m_activeLease;
}

void TextInjector::noteOwnPasteboardChange(qint64 count)
{
    if (m_services.capture && m_services.pasteboard && m_services.pasteboard->changeCount() == count)
        m_services.capture->noteOwnChange(count);
}

void TextInjector::restorePasteboard(const PasteboardSnapshot& snapshot)
{
    if (m_services.pasteboard->write(snapshot.values))
        noteOwnPasteboardChange(m_services.pasteboard->changeCount());
}

void TextInjector::accessibleSelection(const DesktopWindow& application, std::function<void(std::optional<QString>)> done) const
{
    focusedSelection(application, [done = std::move(done)](FocusedSelection focused) {
        if (focused.kind != FocusedSelection::Kind::text)
            return done(std::nullopt);
        done(std::move(focused.text));
    });
}

void TextInjector::expansionContext(const std::optional<InjectionTarget>& target, std::vector<QString> clipboardHistory,
                                    std::function<void(SnippetTemplateEngine::ExpansionContext)> done) const
{
    SnippetTemplateEngine::ExpansionContext context;
    context.clipboardHistory = std::move(clipboardHistory);
    if (target && target->kind == InjectionTarget::Kind::ownEditor) {
        if (const InjectableTextView* view = target->view.get())
            context.selection = view->text().mid(view->selectionStart(), view->selectionLength());
    }
    context.now = QDateTime::currentDateTime();
    context.timeZone = QTimeZone::systemTimeZone();
    context.localeName = QLocale().name();
    context.makeUUID = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    if (!target || target->kind != InjectionTarget::Kind::external)
        return done(std::move(context));
    accessibleSelection(target->window, [context = std::move(context), done = std::move(done)](std::optional<QString> selection) mutable {
        context.selection = selection.value_or(QString());
        done(std::move(context));
    });
}

void TextInjector::focusedSelection(const DesktopWindow& application, std::function<void(FocusedSelection)> done) const
{
    using Kind = FocusedSelection::Kind;
    if (!m_services.accessible || application.pid <= 0)
        return done({});
    auto answer = [done = std::move(done)](const std::optional<AccessibleText::Field>& field) {
        if (!field)
            return done({});
        if (field->selectionLength <= 0)
            return done({Kind::noSelection, {}});
        done({Kind::text, field->text.mid(field->selectionStart, field->selectionLength)});
    };
    QFuture<std::optional<AccessibleText::Field>> field = m_services.accessible->readFocusedField(application.pid);
    if (field.isFinished())
        return answer(field.result());
    field.then(QCoreApplication::instance(), [alive = m_alive, answer = std::move(answer)](const std::optional<AccessibleText::Field>& field) {
        if (*alive)
            answer(field);
    });
}

void TextInjector::copySelectedText(std::optional<DesktopWindow> application, std::function<void(std::optional<QString>)> done)
{
    std::weak_ptr<bool> alive = m_alive;
    m_queue.afterQueued([this, alive, application = std::move(application), done = std::move(done)]() mutable {
        if (alive.expired())
            return;
        if (!application || application->pid <= 0 || !m_services.primarySelectionOf)
            return void(borrowCopy(std::move(application), std::move(done)));
        const std::int64_t pid = application->pid;
        m_services.primarySelectionOf(pid, [this, alive, application = std::move(application),
                                            done = std::move(done)](std::optional<QString> primary) mutable {
            if (alive.expired())
                return;
            if (primary && !primary->isEmpty())
                return done(std::move(primary));
            borrowCopy(std::move(application), std::move(done));
        });
    });
}

QCoro::Task<> TextInjector::borrowCopy(std::optional<DesktopWindow> application, std::function<void(std::optional<QString>)> done)
{
    const std::shared_ptr<bool> alive = m_alive;
    const CancellationToken never;
    if (!m_services.pasteboard || m_isBorrowingCopy || !restoreActiveLease()
        || !co_await activateTarget(application, 0, true, never) || !*alive || !isTargetReady(0, true, application)) {
        if (*alive)
            done(std::nullopt);
        co_return;
    }
    auto snapshot = m_services.pasteboard->capture();
    if (!snapshot) {
        done(std::nullopt);
        co_return;
    }
    m_isBorrowingCopy = true;
    if (m_services.capture) {
        if (m_services.capture->isCapturing())
            m_services.capture->captureChange();
        m_services.capture->setCapturePaused(true);
    }
    m_services.keys.releaseHeldModifiers();
    m_services.keys.pressChord(isTerminalWindow(*application) ? KeySynthesizer::Chord::terminalCopy : KeySynthesizer::Chord::copy);
    std::optional<QString> copied;
    for (int polls = 1; polls <= 40; ++polls) {
        if (!co_await wait(std::chrono::milliseconds(25), never))
            co_return; // the injector is gone
        if (m_services.pasteboard->changeCount() == snapshot->changeCount)
            continue;
        if (auto after = m_services.pasteboard->capture()) {
            if (auto bytes = after->plainTextData()) {
                QStringDecoder decoder(QStringDecoder::Utf8);
                QString text = decoder.decode(*bytes);
                if (!decoder.hasError())
                    copied = std::move(text);
            }
        }
        break;
    }
    restorePasteboard(*snapshot);
    if (m_services.capture)
        m_services.capture->setCapturePaused(false);
    m_isBorrowingCopy = false;
    done(std::move(copied));
}

} // namespace kv
