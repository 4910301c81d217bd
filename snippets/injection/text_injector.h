#pragma once
// Puts text where the user types: into one of the program's own text views, or into another
// program's window by keys (Backspace for a typed keyword, then typing through the layout's
// keys) or by a borrowed clipboard and the paste chord, for long or multi-line text and for
// characters the layout lacks. Every delivery is queued, tested for readiness (its window is
// still the active one, an automatic one is still current) before each step, and reports
// exactly once through one of its two callbacks; the injector itself shows nothing and logs
// nothing. The user's clipboard is put back after a paste the target took, never over newer
// contents; after one it did not take in time, the text stays on it for the user to paste.
// Main thread only.

#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/keyword_key_source.h"
#include "platform/paste_chord.h"
#include "snippets/injection/delivery_queue.h"
#include "snippets/injection/injection_target.h"
#include "clipboard/clipboard_manager.h"
#include "snippets/injection/pasteboard_access.h"
#include "snippets/snippet_template_engine.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kv {

class AccessibleText;
class KeySynthesizer;
class Scheduler;
class WindowSystem;

struct DeliveryRequest {
    std::function<void()> onDelivered;
    std::function<void()> onFailed;
    // Instead of onFailed where the desktop refused the keys (the user declined its question, or
    // it stopped taking them part way), the text cannot be typed there, or one of our windows
    // kept or took back the keyboard from the app in front, or the app left the deletion of the
    // selection to replace unanswered (it may still come), or nothing took the paste chord in
    // time after the keyword was taken back (it may still land), or the keys or the paste
    // stopped once the keyword was going or gone, or an accessibility edit left the field other
    // than expected, with the sentence saying why (and whether some of it may have been typed
    // or may still be pasted). The clipboard holds the text after a paste
    // not taken (a late one pastes it, not the user's old contents), else nothing was put on it.
    std::function<void(const QString& refusal)> onRefused;
    std::function<bool()> isStillWanted;
    std::optional<InjectionTarget> target;
    QString text;
    std::optional<int> cursorMoveBack;
    std::optional<QString> keyword;
    int deleteCount = 0;
    std::uint64_t generation = 0;
    bool isExplicit = true;
    // The user's keys held back until this delivery has ended (a typed keyword's expansion).
    std::shared_ptr<TypedKeyHold> heldKeys;
};

class TextInjector : public QObject {
    Q_OBJECT
public:
    struct Services {
        KeySynthesizer& keys;
        WindowSystem& windows;
        Scheduler& scheduler;
        PasteboardAccess* pasteboard = nullptr;          // none: text is typed
        PasteboardCaptureControlling* capture = nullptr; // clipboard history, when it runs
        std::function<bool()> snippetsEnabled;
        std::function<bool()> secureInputActive;
        std::int64_t ownPid = 0;
        // Other programs' text fields through the accessibility bus; none: keys only.
        AccessibleText* accessible = nullptr;
        // The PRIMARY selection when a window of the process owns it, else none; read off the
        // main thread, answered on it. None: selections are copied.
        std::function<void(std::int64_t pid, std::function<void(std::optional<QString>)>)> primarySelectionOf;
        // The program's other process (the settings window): its windows take no text either.
        std::function<bool(std::int64_t pid)> isCompanionProcess;
        // Where the desktop names no window to type into but lets keys reach the app in front
        // (GNOME on Wayland): whether one of our own windows still has the keyboard. Unset
        // elsewhere: without a known window nothing is typed.
        std::function<bool()> ownWindowHasKeyboard;
        // The names the desktop's own programs go by on the accessibility bus (its shell, the
        // one asking its questions): the focus on one of theirs is not yet the app in front's.
        QStringList desktopApplications;
    };

    // Typing versus pasting, and the pace of the keys.
    static constexpr int kPasteThreshold = 100;
    static constexpr int kTypingChunk = 4;
    static constexpr Duration kGroupGap = std::chrono::milliseconds(8);
    static constexpr Duration kPauseAfterDeletion = std::chrono::milliseconds(40);
    static constexpr Duration kSettleAfterTyping = std::chrono::milliseconds(100);
    static constexpr Duration kWaitAfterLease = std::chrono::milliseconds(80);
    static constexpr Duration kPastePoll = std::chrono::milliseconds(25);
    static constexpr int kPastePolls = 80;
    static constexpr Duration kActivationPoll = std::chrono::milliseconds(20);
    static constexpr int kActivationPolls = 50;

    explicit TextInjector(Services services);
    ~TextInjector() override;

    DeliveryQueue& deliveryQueue() { return m_queue; }
    const DeliveryQueue& deliveryQueue() const { return m_queue; }
    // Only the snippet coordinator changes it (adds one).
    std::uint64_t automaticGeneration = 0;

    bool canInject(const std::optional<DesktopWindow>& application) const;
    // Whether text can go to the app in front without a known window (InjectionTarget::appInFront);
    // the desktop may still ask the user first.
    bool canReachAppInFront() const;
    bool isTargetReady(std::uint64_t generation, bool isExplicit, const std::optional<DesktopWindow>& application) const;
    bool canDeliverAutomatically(std::uint64_t generation, const std::optional<InjectionTarget>& target) const;
    // Whether keys can be sent at all (the X server takes synthetic keys).
    bool isTrusted() const;

    // Queues the delivery.
    void enqueue(DeliveryRequest request, bool automatic);
    // Puts the user's clipboard back when injected text is still on it; false when it cannot.
    bool restoreActiveLease();
    bool hasActiveLease() const { return m_activeLease != nullptr; }
    // The answers below are read over the accessibility bus off the main thread and given on it,
    // at once where the answer is at hand; not at all once the injector is gone.
    //
    // The selected text of the focused field of `application` as the bus shows it; none without
    // the bus, a field or a selection.
    void accessibleSelection(const DesktopWindow& application, std::function<void(std::optional<QString>)> done) const;
    // What the accessibility bus tells of the focused field of `application`: its selected
    // text, a field without a selection, or no field at all (also without the bus).
    struct FocusedSelection {
        enum class Kind { text, noSelection, noFocusedElement };
        Kind kind = Kind::noFocusedElement;
        QString text;
    };
    void focusedSelection(const DesktopWindow& application, std::function<void(FocusedSelection)> done) const;
    // What a template expands against for `target`: the history as given, the selected text of
    // an own editor (maybe empty) or, through the accessibility bus, of another program's field
    // (empty without one), the current date, zone and locale, and fresh upper-case UUIDs.
    void expansionContext(const std::optional<InjectionTarget>& target, std::vector<QString> clipboardHistory,
                          std::function<void(SnippetTemplateEngine::ExpansionContext)> done) const;
    // The selection of `application` once every queued delivery ended: its PRIMARY selection when
    // it owns that, else by a synthetic copy.
    void copySelectedText(std::optional<DesktopWindow> application, std::function<void(std::optional<QString>)> done);

    // The typing groups of a text: chunks of at most four UTF-16 units, pairs never split.
    static std::vector<QString> typingChunks(const QString& text);
    static bool needsPaste(const QString& text);

private:
    struct Lease;
    class Wait;
    Wait wait(Duration delay, const CancellationToken& token);
    class KeysReady;
    class KeysSent;

    QCoro::Task<> deliver(DeliveryRequest request, CancellationToken token, std::function<void()> finished);
    QCoro::Task<bool> deliverToOwnEditor(const DeliveryRequest& request, const CancellationToken& token);
    QCoro::Task<bool> deliverToApplication(const DeliveryRequest& request, const CancellationToken& token,
                                           std::optional<QString>& refusal);
    QCoro::Task<bool> reachAppInFront(const DeliveryRequest& request, const CancellationToken& token, std::optional<QString>& refusal);

    QCoro::Task<bool> activateTarget(std::optional<DesktopWindow> application, std::uint64_t generation, bool isExplicit,
                                     CancellationToken token);
    // keystrokesAfterDeletion: the keyword is gone and the caret in its place; the text is typed.
    // failed, with `refusal` set where the sentence has more to tell than that it failed.
    enum class AccessibilityReplacement { delivered, useKeystrokes, keystrokesAfterDeletion, failed };
    QCoro::Task<AccessibilityReplacement> replaceByAccessibility(const DeliveryRequest& request, const DesktopWindow& application,
                                                                 const CancellationToken& token, std::optional<QString>& refusal);
    QCoro::Task<bool> deliverByKeystrokes(const DeliveryRequest& request, const DesktopWindow& application, const CancellationToken& token,
                                          std::optional<QString>& refusal);
    QCoro::Task<bool> typeText(const DeliveryRequest& request, const DesktopWindow& application, const CancellationToken& token,
                               std::optional<QString>& refusal);
    // `pressed`: how many Backspaces went out.
    QCoro::Task<bool> postDeletes(const DeliveryRequest& request, const DesktopWindow& application, const CancellationToken& token,
                                  int& pressed);
    QCoro::Task<bool> confirmPaste(std::shared_ptr<Lease> lease, const DeliveryRequest& request, const DesktopWindow& application,
                                   CancellationToken token);
    QCoro::Task<> borrowCopy(std::optional<DesktopWindow> application, std::function<void(std::optional<QString>)> done);

    std::shared_ptr<Lease> acquireLease(const QString& text);
    // The clipboard again for `text` after someone wrote it during `lost` (which ends, theirs
    // kept as what goes back); none when it cannot be had.
    std::shared_ptr<Lease> retakeLease(const std::shared_ptr<Lease>& lost, const QString& text);
    enum class LeaseFinish { restored, skipped, failed };
    LeaseFinish finishLease(Lease& lease);
    void releaseLease(const std::shared_ptr<Lease>& lease);
    void restorePasteboard(const PasteboardSnapshot& snapshot);
    void noteOwnPasteboardChange(qint64 count);
    bool stillReady(const DeliveryRequest& request, const DesktopWindow& application) const;
    // Where the text goes to the app in front and one of our windows has the keyboard again
    // (the palette called back): why nothing more is typed, `partWay` once some of it was.
    // None otherwise.
    std::optional<QString> keyboardTakenBack(const DeliveryRequest& request, bool partWay) const;
    static bool keysGotPast(const DeliveryRequest& request);
    // The keys that paste in `application`, for a sentence that leaves the text on the clipboard;
    // offers the text on PRIMARY too where the app pastes that.
    QString pasteKeysOffering(const DeliveryRequest& request, const DesktopWindow& application);
    // Why the text waits on the clipboard after a paste nothing took in time.
    static QString pasteNotTakenReason(PasteChord chord);
    // Why the text goes to the clipboard after the keyword went whole but no paste chord did
    // (`stop` says what stopped it); offers it on PRIMARY too where the app pastes that.
    enum class UnpastedStop { windowChanged, clipboardChanged, chordRefused };
    QString keywordTakenBackUnpasted(const DeliveryRequest& request, const DesktopWindow& application, UnpastedStop stop);
    // Why the text goes to the clipboard after the keys stopped with the keyword taken back
    // part way (`inKeyword`) or whole, or some of the text typed; offers it on PRIMARY too where
    // the app pastes that.
    QString stoppedPartWay(const DeliveryRequest& request, const DesktopWindow& application, bool inKeyword);

    Services m_services;
    DeliveryQueue m_queue;
    std::shared_ptr<Lease> m_activeLease;
    bool m_isBorrowingCopy = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
