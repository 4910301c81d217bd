/*
 * Keeps one binding for an action in memory and in storage, and turns it into a live hotkey: key
 * combinations are registered with the center, modifier-only bindings are handed to the monitor as
 * one set. An edit goes through setBinding, which stores it, updates the list of bound items and
 * registers anew; pruneStaleBindings takes over what storage holds. Presses from either side meet
 * in perform, which asks allowsAction and passes the action on to its handler. Bindings can be set
 * earlier, but they go live only with registerAll. Secure-input equivalents are derived from the
 * bindings, so they are taken down before a binding is edited and built again afterwards.
 */
#include "hotkeys/hot_key_manager.h"

#include "hotkeys/built_in_catalogue.h"

#include <QCoreApplication>

#include <algorithm>

namespace kv {
namespace {

using Kind = HotKeyAction::Kind;

// A text with no translation in this context comes back as passed in, so the English literal is
// the fallback.
QString tr(const char* text) { return QCoreApplication::translate("kv::hotkeys", text); }

// The order in which these kinds enter the candidates. It has effects: conflictDescription names
// the first owner it meets, while refreshModifierTaps lets the last one win.
constexpr Kind kUuidListOrder[] = {Kind::customCommand, Kind::quicklink,  Kind::quickAction,
                                   Kind::windowLayout,  Kind::windowRoom, Kind::customWindowSize,
                                   Kind::appleShortcut};

} // namespace

// The storage key of the list that names the bound items of a kind. Bindings are stored one by one
// under the action's identifier, so without these lists nobody could tell which apps or snippets
// have one. Kinds without a list give an empty key, which updateBoundList takes as nothing to do.
// Changing a text here cuts users off from the lists they have stored.
QString HotKeyManager::boundListKey(Kind kind)
{
    switch (kind) {
    case Kind::app: return QStringLiteral("boundAppBundleIDs");
    case Kind::settingsPane: return QStringLiteral("boundPaneBundleIDs");
    case Kind::customCommand: return QStringLiteral("boundCustomCommandIDs");
    case Kind::quicklink: return QStringLiteral("boundQuicklinkIDs");
    case Kind::quickAction: return QStringLiteral("boundQuickActionIDs");
    case Kind::windowLayout: return QStringLiteral("boundWindowLayoutIDs");
    case Kind::windowRoom: return QStringLiteral("boundWindowRoomIDs");
    case Kind::customWindowSize: return QStringLiteral("boundCustomWindowSizeIDs");
    case Kind::appleShortcut: return QStringLiteral("boundAppleShortcutIDs");
    case Kind::snippet: return QStringLiteral("boundSnippetIDs");
    case Kind::extensionCommand: return QStringLiteral("boundExtensionCommandEntryIDs");
    default: return {};
    }
}

HotKeyManager::HotKeyManager(HotKeyStorage& defaults, HotKeyRegistering& center,
                             ModifierTapMonitor& monitor, Scheduler& scheduler)
    : m_defaults(defaults), m_center(center), m_monitor(monitor),
      m_capture(std::make_unique<ShortcutCaptureSession>(*this, scheduler)),
      m_self(std::make_shared<HotKeyManager*>(this))
{
    // bindingProblem depends on the center's registrations and on the monitor's state, so a change
    // in either is passed on to our observers. The subscriptions are kept in members because the
    // callbacks capture a plain this.
    m_centerProblems = m_center.observeProblems([this] { notify(); });
    m_monitorState = m_monitor.observeNeedsAccessibility([this](const bool&) { notify(); });
}

// Clears the shared pointer first: handlers the center still holds look through it and then do
// nothing. The monitor is used by reference and can live longer, so its callbacks are removed as
// well.
HotKeyManager::~HotKeyManager()
{
    *m_self = nullptr;
    m_monitor.onTrigger = {};
    m_monitor.onHoldPressed = {};
    m_monitor.onHoldReleased = {};
    m_monitor.onHoldCancelled = {};
}

// Wraps a call so that it does nothing once the manager is gone. Locking fails when m_self has
// been destroyed, and the pointer inside is null from the start of the destructor on. The lock
// keeps only that pointer alive, not the manager.
std::function<void()> HotKeyManager::weak(std::function<void(HotKeyManager&)> body) const
{
    std::weak_ptr<HotKeyManager*> self = m_self;
    return [self, body = std::move(body)] {
        if (auto strong = self.lock(); strong && *strong)
            body(**strong);
    };
}

std::optional<HotKeyBinding> HotKeyManager::binding(const HotKeyAction& action) const
{
    auto it = m_bindings.find(action);
    if (it == m_bindings.end())
        return std::nullopt;
    return it->second;
}

// Reads storage, not m_bindings. A missing text and one that can't be decoded both count as no
// binding, so pruneStaleBindings drops an action whose stored text is damaged.
std::optional<HotKeyBinding> HotKeyManager::storedBinding(const HotKeyAction& action) const
{
    const auto text = m_defaults.string(action.identifier());
    if (!text)
        return std::nullopt;
    auto decoded = HotKeyBinding::fromJsonText(text->toUtf8());
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Skips texts that are not hyphenated UUIDs and merges duplicates. Since the lists are rewritten
// from this set, such entries vanish from storage at the next write.
std::set<QUuid> HotKeyManager::storedIDs(const QString& key) const
{
    std::set<QUuid> ids;
    for (const QString& text : m_defaults.stringList(key).value_or(QStringList{})) {
        if (auto id = parseHyphenatedUuid(text))
            ids.insert(*id);
    }
    return ids;
}

// Sorted as text, so that one set gives one stored list, whatever order QUuid itself sorts in.
void HotKeyManager::writeBoundUUIDs(const QString& key, const std::set<QUuid>& ids)
{
    QStringList texts;
    for (const QUuid& id : ids)
        texts.push_back(lowerUuidText(id));
    std::sort(texts.begin(), texts.end());
    m_defaults.setStringList(key, texts);
}

// Every action that may have a binding, built on first use and kept until m_candidateCache is
// reset. The reference dies with that reset, so a loop whose body can reach setBinding has to work
// on a copy. The order carries meaning, as it settles which action wins or is named when two share
// a binding.
const std::vector<HotKeyAction>& HotKeyManager::candidateActions()
{
    if (m_candidateCache)
        return *m_candidateCache;
    std::vector<HotKeyAction> list = HotKeyAction::builtInActions();
    for (const QString& id : m_defaults.stringList(boundListKey(Kind::app)).value_or(QStringList{}))
        list.push_back(HotKeyAction::app(id));
    for (const QString& id : m_defaults.stringList(boundListKey(Kind::settingsPane)).value_or(QStringList{}))
        list.push_back(HotKeyAction::settingsPane(id));
    for (Kind kind : kUuidListOrder) {
        for (const QUuid& id : storedIDs(boundListKey(kind)))
            list.push_back(HotKeyAction::withUuid(kind, id));
    }
    for (const QString& id : m_defaults.stringList(boundListKey(Kind::snippet)).value_or(QStringList{}))
        list.push_back(HotKeyAction::snippet(id));
    for (const QString& id : m_defaults.stringList(boundListKey(Kind::extensionCommand)).value_or(QStringList{}))
        list.push_back(HotKeyAction::extensionCommand(id));
    // These two tables enter whole, bound or not, since their kinds have no stored list to say
    // which are in use.
    for (const auto& item : hotkeys::systemActionTable())
        list.push_back(HotKeyAction::systemAction(QString::fromLatin1(item.id)));
    for (const auto& item : hotkeys::windowCommandTable())
        list.push_back(HotKeyAction::windowCommand(QString::fromLatin1(item.id)));
    m_candidateCache = std::move(list);
    return *m_candidateCache;
}

// Goes live once; further calls return at once. The flag has to be set before the loop, because
// registerAction does nothing while it is false. The monitor gets its callbacks before it is
// started and before refreshModifierTaps tells it which keys to watch.
void HotKeyManager::registerAll()
{
    if (m_active)
        return;
    m_active = true;
    const auto candidates = candidateActions();
    for (const auto& action : candidates)
        registerAction(action);
    std::weak_ptr<HotKeyManager*> self = m_self;
    m_monitor.onTrigger = [self](const HotKeyBinding& binding) {
        auto strong = self.lock();
        if (!strong || !*strong)
            return;
        HotKeyManager& manager = **strong;
        // The action is looked up at the moment of the tap, so a binding changed since then is
        // respected.
        auto it = manager.m_modifierTaps.find(binding);
        if (it != manager.m_modifierTaps.end()) {
            // Copied, because performing it may change bindings and rebuild m_modifierTaps, which
            // would leave the iterator dangling.
            const HotKeyAction action = it->second;
            manager.perform(action);
        }
    };
    // The press of a held key goes through perform and so through allowsAction. Release and cancel
    // go straight to their handlers, so a dictation that has begun can end even if it was
    // disallowed meanwhile.
    m_monitor.onHoldPressed = weak([](HotKeyManager& m) { m.perform(HotKeyAction::dictation()); });
    m_monitor.onHoldReleased = weak([](HotKeyManager& m) {
        if (m.onDictationReleased)
            m.onDictationReleased();
    });
    m_monitor.onHoldCancelled = weak([](HotKeyManager& m) {
        if (m.onDictationCancelled)
            m.onDictationCancelled();
    });
    m_monitor.startSessionObservers();
    m_monitor.refresh();
    refreshModifierTaps();
}

// Registers the current combination of an action with the center. It does nothing for an unbound
// action or a modifier-only binding, and it doesn't remove an earlier registration in those cases,
// so callers that change a binding unregister first.
void HotKeyManager::registerAction(const HotKeyAction& action)
{
    if (!m_active)
        return;
    auto it = m_bindings.find(action);
    if (it == m_bindings.end() || !it->second.isCombo())
        return;
    if (allowsAction && !allowsAction(action)) {
        // Remembered, so that applyAllowedActions can register the action once it is allowed.
        m_suppressed.insert(action);
        return;
    }
    m_suppressed.erase(action);
    std::weak_ptr<HotKeyManager*> self = m_self;
    auto down = [self, action](std::uint64_t) {
        if (auto strong = self.lock(); strong && *strong)
            (*strong)->perform(action);
    };
    HotKeyRegistering::KeyUp up;
    // Only dictation cares about the release; other actions are done with the press and get an
    // empty handler.
    if (action.kind() == Kind::dictation) {
        up = weak([](HotKeyManager& m) {
            if (m.onDictationReleased)
                m.onDictationReleased();
        });
    }
    m_center.registerKey(action.identifier(), it->second.shortcut(), std::move(down), std::move(up));
}

// Changes, or with no binding removes, the hotkey of an action in memory, in storage and at the
// center. When onBindingEdit is set it takes over the whole edit, and nothing is stored or
// registered here.
void HotKeyManager::setBinding(const std::optional<HotKeyBinding>& newBinding, const HotKeyAction& action)
{
    if (onBindingEdit) {
        onBindingEdit(action, newBinding);
        return;
    }
    const auto old = binding(action);
    // The old key is about to be unregistered and its release might never arrive, so a dictation
    // it started is ended now.
    if (action.kind() == Kind::dictation && old != newBinding && onDictationCancelled)
        onDictationCancelled();
    // Must be read before the binding is overwritten; the old kind decides below whether the taps
    // are rebuilt.
    const bool oldModifierOnly = old && old->isModifierOnly();
    // This also returns combinations to the actions they were borrowed from, so the edit starts
    // from the plain registrations.
    removeSecureInputEquivalents();
    if (newBinding) {
        m_bindings.insert_or_assign(action, *newBinding);
        m_defaults.setString(action.identifier(), QString::fromUtf8(newBinding->toJsonText()));
    } else {
        m_bindings.erase(action);
        m_defaults.remove(action.identifier());
    }
    ++m_revision;
    // Needed on its own, because registerAction does nothing when the new binding is empty or
    // modifier-only, and the old combination would stay grabbed.
    m_center.unregister(action.identifier());
    registerAction(action);
    updateBoundList(action, newBinding.has_value());
    // The bound list may have gained or lost this action. The reset comes before the steps below,
    // which read the candidates.
    m_candidateCache.reset();
    // Replacing one combination by another leaves the taps alone; a modifier-only binding on
    // either side requires the rebuild.
    if (oldModifierOnly || (newBinding && newBinding->isModifierOnly()))
        refreshModifierTaps();
    if (m_secureIncludeShift)
        installSecureInputEquivalents();
    notify();
}

void HotKeyManager::updateBoundList(const HotKeyAction& action, bool present)
{
    const QString key = boundListKey(action.kind());
    if (key.isEmpty())
        return;
    if (HotKeyAction::isUuidKind(action.kind())) {
        auto ids = storedIDs(key);
        if (present)
            ids.insert(action.uuid());
        else
            ids.erase(action.uuid());
        writeBoundUUIDs(key, ids);
        return;
    }
    // String lists keep their order so the candidate order of those kinds stays stable.
    QStringList list = m_defaults.stringList(key).value_or(QStringList{});
    // Removing first prevents duplicates. The other ids keep their places and the bound one goes
    // to the end: binding a again in [a, b] gives [b, a].
    list.removeAll(action.payload());
    if (present)
        list.push_back(action.payload());
    m_defaults.setStringList(key, list);
}

// Rebuilds the map from modifier-only bindings to actions and gives the monitor the bindings to
// watch, along with the key to treat as held for dictation, if there is one.
void HotKeyManager::refreshModifierTaps()
{
    if (!m_active)
        return;
    m_modifierTaps.clear();
    const auto dictationBinding = binding(HotKeyAction::dictation());
    std::optional<ModifierKey> hold;
    // Only a plain modifier or the Globe key can be held to talk. Any other binding leaves hold
    // empty, and dictation then gets no tap below.
    if (m_dictationHoldToTalk && dictationBinding) {
        if (dictationBinding->kind() == HotKeyBinding::Kind::modifier)
            hold = dictationBinding->modifierKey();
        else if (dictationBinding->kind() == HotKeyBinding::Kind::globe)
            hold = ModifierKey::globe;
    }
    const auto candidates = candidateActions();
    for (const auto& action : candidates) {
        auto b = binding(action);
        if (!b || b->isCombo())
            continue;
        if (action.kind() == Kind::dictation) {
            if (!m_dictationEnabled)
                continue;
            // While held, the key belongs to dictation alone, so a clash with another action takes
            // dictation out of the taps. The system is not asked, as there is no combination to
            // look up.
            if (m_dictationHoldToTalk && (!hold || conflictDescription(*b, action, false)))
                continue;
        }
        // When two actions share a binding, the later candidate replaces the earlier one.
        m_modifierTaps.insert_or_assign(*b, action);
    }
    std::set<HotKeyBinding> bound;
    for (const auto& [b, a] : m_modifierTaps)
        bound.insert(b);
    // The hold is passed on only if dictation really ended up with its binding: it may have been
    // skipped above, or a later candidate may have taken the entry.
    std::optional<ModifierKey> passHold;
    if (hold && dictationBinding) {
        auto it = m_modifierTaps.find(*dictationBinding);
        if (it != m_modifierTaps.end() && it->second.kind() == Kind::dictation)
            passHold = hold;
    }
    m_monitor.update(std::move(bound), passHold);
}

// Brings registrations in line with allowsAction after its answers changed. m_suppressed tells
// which are down for that reason, so only actions whose state differs are touched. Modifier-only
// bindings need nothing here, since perform asks again at each tap.
void HotKeyManager::applyAllowedActions()
{
    bool changed = false;
    const auto candidates = candidateActions();
    for (const auto& action : candidates) {
        auto b = binding(action);
        if (!b || !b->isCombo())
            continue;
        const bool allowed = !allowsAction || allowsAction(action);
        if (!allowed && !m_suppressed.contains(action)) {
            m_center.unregister(action.identifier());
            m_suppressed.insert(action);
            changed = true;
        } else if (allowed && m_suppressed.contains(action)) {
            // Also takes the action out of m_suppressed.
            registerAction(action);
            changed = true;
        }
    }
    // Equivalents are made for allowed actions only, so they change along with the permission.
    if (changed && m_secureIncludeShift)
        installSecureInputEquivalents();
    if (changed)
        notify();
}

void HotKeyManager::setRecording(const std::optional<HotKeyAction>& action)
{
    if (action)
        setRecordingValue(Recording{*action, ShortcutCaptureSession::Mode::field});
    else
        setRecordingValue(std::nullopt);
}

void HotKeyManager::setRecordingValue(const std::optional<Recording>& recording)
{
    const auto previous = m_recording;
    m_recording = recording;
    applyRecording(previous);
}

// Hotkeys are paused before the capture starts, so that keys pressed for the recording don't set
// off actions. Going from one recorded action to another starts the capture again without a stop
// in between.
void HotKeyManager::applyRecording(const std::optional<Recording>& previous)
{
    if (previous == m_recording)
        return;
    applyPause();
    if (!m_recording)
        m_capture->stop();
    else
        m_capture->start(m_recording->action, m_recording->mode,
                         m_capture->currentFlags ? m_capture->currentFlags() : 0, 0);
    notify();
}

// For a recording that runs without our capture session: it affects pausing but neither starts nor
// stops m_capture.
void HotKeyManager::setRecordingInSettings(bool recording)
{
    if (recording == m_recordingInSettings)
        return;
    m_recordingInSettings = recording;
    applyPause();
    notify();
}

// The center's own paused state is the reference, so center and monitor are switched together and
// only on a real change.
void HotKeyManager::applyPause()
{
    const bool pause = shouldPause();
    if (pause == m_center.isPaused())
        return;
    if (pause) {
        // The release of a held key can be missed during the pause, so a held dictation is
        // cancelled beforehand.
        if (m_dictationEnabled && m_dictationHoldToTalk && onDictationCancelled)
            onDictationCancelled();
        m_securePressed.clear();
    }
    m_center.setPaused(pause);
    m_monitor.setPaused(pause);
    // Building the equivalents anew gives them fresh pressed flags. A key held when the pause
    // began could otherwise still count as down.
    if (m_secureIncludeShift)
        installSecureInputEquivalents();
}

void HotKeyManager::setDictationEnabled(bool enabled)
{
    if (enabled == m_dictationEnabled)
        return;
    m_dictationEnabled = enabled;
    // Cancels only on switching off; switching on has nothing running to end.
    if (!enabled && onDictationCancelled)
        onDictationCancelled();
    refreshModifierTaps();
}

void HotKeyManager::setDictationHoldToTalk(bool holdToTalk)
{
    if (holdToTalk == m_dictationHoldToTalk)
        return;
    m_dictationHoldToTalk = holdToTalk;
    // A dictation begun in one mode would wait for an end that the other mode doesn't give, so it
    // is cancelled whichever way the setting changes.
    if (onDictationCancelled)
        onDictationCancelled();
    refreshModifierTaps();
}

// Gives the text to show beside a binding that can't work, or none if it works or the action is
// unbound. A key this desktop lacks is reported first, as no registration could help it. After
// that, combinations ask the center and modifier-only bindings the monitor.
std::optional<QString> HotKeyManager::bindingProblem(const HotKeyAction& action) const
{
    auto b = binding(action);
    if (!b)
        return std::nullopt;
    if (!b->canFireOnThisDesktop())
        return tr("This key doesn't exist on Linux keyboards, so this shortcut can't fire.");
    if (b->isCombo())
        return m_center.registrationProblem(action.identifier());
    if (m_monitor.needsAccessibility().value()) {
        // The monitor's own reason is more exact, so the general text is used only without one.
        if (auto reason = m_monitor.unavailableReason())
            return reason;
        return tr("Modifier-only hotkeys can't be observed on this desktop.");
    }
    return std::nullopt;
}

// The common gate for combinations, taps, holds and secure-input equivalents. It asks allowsAction
// even for registered keys, as taps are not filtered beforehand and the answer may have changed.
// When runHandler is set, the action happens only if it calls the function it receives, which it
// must do while this manager exists.
void HotKeyManager::perform(const HotKeyAction& action)
{
    if (allowsAction && !allowsAction(action))
        return;
    if (runHandler)
        runHandler(action, [this, action] { dispatch(action); });
    else
        dispatch(action);
}

// Hands the action to the handler of its kind, with the UUID or the payload where the kind has
// one. A handler that isn't set is skipped. The switch has no default, so a compiler can warn
// about a new kind without a case.
void HotKeyManager::dispatch(const HotKeyAction& action)
{
    auto call = [](const auto& handler, const auto& argument) {
        if (handler)
            handler(argument);
    };
    switch (action.kind()) {
    case Kind::command: call(onRunCommand, action.payload()); break;
    case Kind::app: call(onOpenApplication, action.payload()); break;
    case Kind::settingsPane: call(onOpenSettingsPane, action.payload()); break;
    case Kind::customCommand: call(onRunCustomCommand, action.uuid()); break;
    case Kind::systemAction: call(onRunSystemAction, action.payload()); break;
    case Kind::windowCommand: call(onRunWindowCommand, action.payload()); break;
    case Kind::windowLayout: call(onRunWindowLayout, action.uuid()); break;
    case Kind::windowRoom: call(onEnterRoom, action.uuid()); break;
    case Kind::customWindowSize: call(onRunCustomWindowSize, action.uuid()); break;
    case Kind::quicklink: call(onOpenQuicklink, action.uuid()); break;
    case Kind::quickAction: call(onRunQuickAction, action.uuid()); break;
    case Kind::appleShortcut: call(onRunAppleShortcut, action.uuid()); break;
    case Kind::snippet: call(onExpandSnippet, action.payload()); break;
    case Kind::extensionCommand: call(onRunExtensionCommand, action.payload()); break;
    case Kind::togglePalette:
        if (onTogglePalette)
            onTogglePalette();
        break;
    case Kind::dictation:
        if (onDictationPressed)
            onDictationPressed();
        break;
    }
}

QString HotKeyManager::title(const HotKeyAction& action) const
{
    // Asks displayName first, as these items carry names given elsewhere; the general word appears
    // when there is no callback or it knows no name.
    auto named = [&](const char* fallback) {
        if (displayName) {
            if (auto name = displayName(action))
                return *name;
        }
        return tr(fallback);
    };
    switch (action.kind()) {
    case Kind::command: return hotkeys::commandTitle(action.payload()).value_or(action.payload());
    case Kind::app:
    case Kind::settingsPane:
        // Apps and settings panes fall back to their identifier, which says more than a general
        // word would.
        if (displayName) {
            if (auto name = displayName(action))
                return *name;
        }
        return action.payload();
    case Kind::customCommand: return named("Custom Command");
    case Kind::systemAction: return hotkeys::systemActionName(action.payload()).value_or(action.payload());
    case Kind::windowCommand: return hotkeys::windowCommandName(action.payload()).value_or(tr("Window Command"));
    case Kind::windowLayout: return named("Window Layout");
    case Kind::windowRoom: return named("Room");
    case Kind::customWindowSize: return named("Custom Size");
    case Kind::quicklink: return named("Quicklink");
    case Kind::quickAction: return named("Quick Action");
    case Kind::appleShortcut: return named("Apple Shortcut");
    case Kind::snippet: return named("Snippet");
    case Kind::extensionCommand: return named("Extension Command");
    case Kind::togglePalette: return tr("App Launcher");
    case Kind::dictation: return tr("Dictation");
    }
    return {};
}

// Names whoever already uses a binding, or gives none if it is free. An equal binding clashes, and
// so do bindings that share a modifier key and have the same press count. Our own actions are
// checked first, in candidate order, and the system only for combinations and on request.
std::optional<QString> HotKeyManager::conflictDescription(const HotKeyBinding& b, const HotKeyAction& action,
                                                          bool checkSystem)
{
    auto isHoldGesture = [](const HotKeyBinding& x) {
        return x.kind() == HotKeyBinding::Kind::modifier || x.kind() == HotKeyBinding::Kind::globe;
    };
    const auto keys = b.modifierKeys();
    const auto candidates = candidateActions();
    for (const auto& other : candidates) {
        if (other == action)
            continue;
        auto bx = binding(other);
        if (!bx)
            continue;
        // True if either side is dictation held to talk. A hold begins with the first press, so it
        // clashes with a shared key at any press count: a hold with count 1 and a tap with count 2
        // on one key conflict here, though without the hold they would not.
        const bool hold = m_dictationHoldToTalk
                          && ((action.kind() == Kind::dictation && isHoldGesture(b))
                              || (other.kind() == Kind::dictation && isHoldGesture(*bx)));
        bool owner = *bx == b;
        if (!owner) {
            const auto otherKeys = bx->modifierKeys();
            const bool shared = std::any_of(keys.begin(), keys.end(),
                                            [&](ModifierKey k) { return otherKeys.contains(k); });
            if (shared)
                owner = hold || b.pressCount() == bx->pressCount();
        }
        if (owner)
            return title(other);
    }
    if (b.isCombo() && checkSystem
        && m_center.isSystemShortcut(b.shortcut().carbonKeyCode, b.shortcut().carbonModifiers))
        return tr("the desktop or another app");
    return std::nullopt;
}

// No value switches the equivalents off; a value says whether the hyper key includes Shift.
// Switching off works through the same call, since it removes the old ones before it looks at the
// setting.
void HotKeyManager::setSecureInputEquivalents(std::optional<bool> includeShift)
{
    if (includeShift == m_secureIncludeShift)
        return;
    m_secureIncludeShift = includeShift;
    installSecureInputEquivalents();
}

// Registers a second combination for each allowed action whose shortcut has an equivalent under
// the hyper modifiers. If another action already owns that combination, its registration gives way
// and the new handler serves both, telling them apart by the event flags. It starts from a clean
// removal, so it can be called again after any change.
void HotKeyManager::installSecureInputEquivalents()
{
    removeSecureInputEquivalents();
    if (!m_active || !m_secureIncludeShift)
        return;
    // Who holds which combination by their own binding; with two on the same one, the later
    // candidate is kept.
    std::map<KeyShortcut, HotKeyAction> owners;
    const auto candidates = candidateActions();
    for (const auto& action : candidates) {
        if (auto b = binding(action); b && b->isCombo())
            owners.insert_or_assign(b->shortcut(), action);
    }
    using namespace modflags;
    const std::uint64_t hyper = *m_secureIncludeShift ? (kShift | kControl | kOption | kCommand)
                                                       : (kControl | kOption | kCommand);
    for (const auto& action : candidates) {
        if (allowsAction && !allowsAction(action))
            continue;
        auto b = binding(action);
        if (!b || !b->isCombo())
            continue;
        const auto equivalent = b->shortcut().secureInputEquivalent(hyper);
        if (!equivalent)
            continue;
        std::optional<HotKeyAction> owner;
        if (auto it = owners.find(*equivalent); it != owners.end()) {
            owner = it->second;
            // The center sends a press to the oldest registration, so the owner's would win over
            // the equivalent. It is noted in m_secureReplaced, from which the removal puts it
            // back.
            m_center.unregister(owner->identifier());
            m_secureReplaced.push_back(*owner);
        }
        const QString id = QStringLiteral("secureInputEquivalent.") + action.identifier();
        // Shared by both handlers, so that the choice is made at the first key-down and kept until
        // the release. Further key-downs in between perform the same action again, even if their
        // flags differ.
        auto pressed = std::make_shared<bool>(false);
        std::weak_ptr<HotKeyManager*> self = m_self;
        auto down = [self, pressed, id, action, owner](std::uint64_t flags) {
            auto strong = self.lock();
            if (!strong || !*strong)
                return;
            HotKeyManager& m = **strong;
            if (!*pressed) {
                *pressed = true;
                // The remapped hyper key arrives as the right Control key.
                const std::optional<HotKeyAction> choice =
                    (flags & kRightControl) ? std::optional<HotKeyAction>(action) : owner;
                // Without the right Control flag and without an owner there is no choice, and the
                // press does nothing.
                if (choice)
                    m.m_securePressed.insert_or_assign(id, *choice);
            }
            if (auto it = m.m_securePressed.find(id); it != m.m_securePressed.end()) {
                // Copied, because performing it may clear m_securePressed.
                const HotKeyAction chosen = it->second;
                m.perform(chosen);
            }
        };
        auto up = [self, pressed, id] {
            *pressed = false;
            auto strong = self.lock();
            if (!strong || !*strong)
                return;
            HotKeyManager& m = **strong;
            auto it = m.m_securePressed.find(id);
            // No entry means that nothing was chosen or that the press was dropped by a pause or a
            // removal. No release is reported then.
            if (it == m.m_securePressed.end())
                return;
            const HotKeyAction removed = it->second;
            m.m_securePressed.erase(it);
            if (removed.kind() == Kind::dictation && m.onDictationReleased)
                m.onDictationReleased();
        };
        m_center.registerKey(id, *equivalent, std::move(down), std::move(up));
        m_secureIDs.push_back(id);
    }
}

// Takes down the equivalents and gives borrowed combinations back to their owners. A dictation
// held through one of them is cancelled, as the handler for its release goes away here.
void HotKeyManager::removeSecureInputEquivalents()
{
    const bool dictationHeld = std::any_of(m_securePressed.begin(), m_securePressed.end(), [](const auto& p) {
        return p.second.kind() == Kind::dictation;
    });
    if (dictationHeld && onDictationCancelled)
        onDictationCancelled();
    m_securePressed.clear();
    for (const QString& id : m_secureIDs)
        m_center.unregister(id);
    m_secureIDs.clear();
    // Emptied before the loop. registerAction reads the current binding and permission, so an
    // owner comes back only if both still call for it.
    const auto replaced = std::exchange(m_secureReplaced, {});
    for (const auto& action : replaced)
        registerAction(action);
}

// Works apart from the actions' bindings and from registerAll. A call with an unchanged hint
// returns early and keeps the handler given before.
void HotKeyManager::setSecureInputHint(const std::optional<KeyShortcut>& hint, std::function<void()> onPress)
{
    if (hint == m_secureHint)
        return;
    m_secureHint = hint;
    const QString id = QStringLiteral("secureInputHint");
    m_center.unregister(id);
    if (hint) {
        m_center.registerKey(id, *hint, [onPress](std::uint64_t) {
            if (onPress)
                onPress();
        });
    }
}

// Picks the actions whose stored binding differs from the one in memory, including those present
// on only one side.
std::set<HotKeyAction> HotKeyManager::changedActions(const std::set<HotKeyAction>& actions) const
{
    std::set<HotKeyAction> changed;
    for (const auto& action : actions) {
        if (storedBinding(action) != binding(action))
            changed.insert(action);
    }
    return changed;
}

// Leaves the recording of any other action running.
void HotKeyManager::endRecordingFor(const HotKeyAction& action)
{
    if (m_recording && m_recording->action == action)
        setRecordingValue(std::nullopt);
}

// Takes over bindings that were changed in storage behind this object. The cached candidates go
// first, because the stored lists may have changed too. Only differing actions are registered
// again, and observers are told once at the end.
void HotKeyManager::pruneStaleBindings()
{
    m_candidateCache.reset();
    // Both calls return the same cached vector, so the two iterators belong together.
    std::set<HotKeyAction> all(candidateActions().begin(), candidateActions().end());
    // Actions bound in memory but no longer listed must be compared as well, or they would keep a
    // binding that storage has dropped.
    for (const auto& [action, b] : m_bindings)
        all.insert(action);
    const auto changed = changedActions(all);
    if (changed.empty())
        return;
    removeSecureInputEquivalents();
    bool modifierOnly = false;
    for (const auto& action : changed) {
        const auto stored = storedBinding(action);
        if (action.kind() == Kind::dictation && onDictationCancelled)
            onDictationCancelled();
        endRecordingFor(action);
        const auto old = binding(action);
        // Needs the old binding, so it is worked out before m_bindings is overwritten.
        modifierOnly = modifierOnly || (old && old->isModifierOnly()) || (stored && stored->isModifierOnly());
        if (stored)
            m_bindings.insert_or_assign(action, *stored);
        else
            m_bindings.erase(action);
        m_center.unregister(action.identifier());
        registerAction(action);
    }
    ++m_revision;
    if (modifierOnly)
        refreshModifierTaps();
    if (m_secureIncludeShift)
        installSecureInputEquivalents();
    notify();
}

void HotKeyManager::pruneSnippetBindings(const std::optional<std::set<QString>>& existing)
{
    // A snippet store that failed to load knows nothing about which snippets exist.
    if (!existing)
        return;
    // A list of its own, since each setBinding below writes the stored one. With a, b and c listed
    // and only b existing, a and c lose their bindings.
    const QStringList listed = m_defaults.stringList(boundListKey(Kind::snippet)).value_or(QStringList{});
    for (const QString& id : listed) {
        if (existing->contains(id))
            continue;
        const auto action = HotKeyAction::snippet(id);
        endRecordingFor(action);
        setBinding(std::nullopt, action);
    }
}

// Removes stored bindings of items that their stores no longer know, then copies what is left in
// storage into m_bindings. Apple Shortcuts have a UUID list too but no set among these, so theirs
// stay.
void HotKeyManager::pruneDeletedItemBindings(const ExistingItems& existing)
{
    const std::pair<Kind, const std::optional<std::set<QUuid>>*> kinds[] = {
        {Kind::customCommand, &existing.customCommands},
        {Kind::quicklink, &existing.quicklinks},
        {Kind::windowLayout, &existing.windowLayouts},
        {Kind::windowRoom, &existing.rooms},
        {Kind::customWindowSize, &existing.customWindowSizes},
        {Kind::quickAction, &existing.quickActions},
    };
    // The stores hand their items in as they load, mostly with nothing to prune: then nothing
    // changed, and the lists built from the bindings (the palette's rows) stay as they are.
    const std::map<HotKeyAction, HotKeyBinding> bindingsBefore = m_bindings;
    // A copy, because the cache is reset below and the comparison at the end needs the former
    // list.
    const std::vector<HotKeyAction> candidatesBefore = candidateActions();
    for (const auto& [kind, items] : kinds) {
        if (!*items)
            continue; // the store failed to load: keep its bindings
        const QString key = boundListKey(kind);
        std::set<QUuid> kept;
        for (const QUuid& id : storedIDs(key)) {
            if ((*items)->contains(id))
                kept.insert(id);
            else
                m_defaults.remove(HotKeyAction::withUuid(kind, id).identifier());
        }
        // Written even if nothing was dropped, which also tidies the list into sorted, valid ids.
        writeBoundUUIDs(key, kept);
    }
    m_candidateCache.reset();
    // Actions that stopped being candidates lose their entry too.
    std::set<HotKeyAction> actions(candidateActions().begin(), candidateActions().end());
    for (const auto& [action, b] : m_bindings)
        actions.insert(action);
    for (const auto& action : actions) {
        if (auto stored = storedBinding(action))
            m_bindings.insert_or_assign(action, *stored);
        else
            m_bindings.erase(action);
    }
    // Both are compared, since an item can leave the candidates without any binding in memory
    // having changed.
    if (m_bindings == bindingsBefore && candidateActions() == candidatesBefore)
        return;
    ++m_revision;
    notify();
}

// Rewrites combinations after the hyper key gained or lost Shift. Each change goes through
// setBinding and is seen by the checks that follow, so if two actions arrive at one target, the
// first takes it and the second keeps its old combination.
void HotKeyManager::applyHyperShift(bool includesShift)
{
    const auto candidates = candidateActions();
    for (const auto& action : candidates) {
        auto b = binding(action);
        if (!b || !b->isCombo())
            continue;
        const KeyShortcut rewritten = b->shortcut().adjustingHyperShift(includesShift);
        if (rewritten == b->shortcut())
            continue;
        const auto target = HotKeyBinding::combo(rewritten);
        // Only other actions count as holders of the target.
        const bool taken = std::any_of(m_bindings.begin(), m_bindings.end(), [&](const auto& p) {
            return !(p.first == action) && p.second == target;
        });
        if (!taken)
            setBinding(target, action);
    }
}

// The predicate answers true for an app that is gone. Removal goes through setBinding, so the
// stored list, the registration and the observers follow, and a recording for that app ends first.
void HotKeyManager::dropMissingApplications(const std::function<bool(const QString&)>& isApplicationMissing)
{
    const QStringList listed = m_defaults.stringList(boundListKey(Kind::app)).value_or(QStringList{});
    for (const QString& bundleID : listed) {
        if (!isApplicationMissing(bundleID))
            continue;
        const auto action = HotKeyAction::app(bundleID);
        endRecordingFor(action);
        setBinding(std::nullopt, action);
    }
}

} // namespace kv
