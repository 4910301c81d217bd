/*
 * Keeps the table of shortcuts by key and brings it in line with the grabs held at the registrar.
 * Each entry has an id that rises with every registration, a flag for a grab it holds and the last
 * failure. A press from the registrar goes to one entry, and the matching release finds it again
 * through the id noted in m_pressed. Pausing gives the grabs back but keeps the entries, so
 * resuming can acquire them again.
 */
#include "hotkeys/hot_key_center.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCenter, "com.kestrova.hotkeys")

namespace kv {
namespace {

KeyCombination combinationOf(const KeyShortcut& s)
{
    return KeyCombination{s.carbonKeyCode, s.carbonModifiers};
}

} // namespace

// The registrar holds callbacks that capture this, so the center must stay at its address until
// the destructor takes them back.
HotKeyCenter::HotKeyCenter(HotKeyRegistrar& registrar) : m_registrar(registrar)
{
    m_registrar.setHandlers([this](const KeyCombination& c, std::uint64_t f) { handlePress(c, f); },
                            [this](const KeyCombination& c) { handleRelease(c); });
    m_registrar.onGrabsRenewed = [this] { renew(); };
}

HotKeyCenter::~HotKeyCenter()
{
    // Callbacks go first, so that nothing the releases set off can reach an object half destroyed.
    // Only registered entries hold a grab to give back.
    m_registrar.setHandlers({}, {});
    m_registrar.onGrabsRenewed = {};
    for (auto& [key, entry] : m_entries) {
        if (entry.registered)
            m_registrar.release(combinationOf(entry.shortcut));
    }
}

void HotKeyCenter::registerKey(const QString& key, const KeyShortcut& shortcut, KeyDown onKeyDown,
                               KeyUp onKeyUp)
{
    // Needed for a key that is already present: emplace would leave the old entry in place, and
    // its grab has to be released. The new entry gets a new id, so after a change it ranks behind
    // older entries with the same combination.
    unregister(key);
    Entry entry{shortcut, std::move(onKeyDown), std::move(onKeyUp), ++m_nextID, false, std::nullopt};
    m_entries.emplace(key, std::move(entry));
    if (!m_paused)
        registerWithSystem(key);
}

void HotKeyCenter::unregister(const QString& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    const bool hadFailure = it->second.failure.has_value();
    if (it->second.registered)
        m_registrar.release(combinationOf(it->second.shortcut));
    // Forgets a press still held for this entry; the release that follows then finds nothing to
    // call.
    std::erase_if(m_pressed, [&](const auto& p) { return p.second == it->second.id; });
    m_entries.erase(it);
    if (hadFailure)
        m_problemsChanged.notify();
}

void HotKeyCenter::registerWithSystem(const QString& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second.registered)
        return;
    Entry& entry = it->second;
    const bool hadFailure = entry.failure.has_value();
    auto result = m_registrar.acquire(combinationOf(entry.shortcut));
    if (result) {
        entry.registered = true;
        entry.failure.reset();
        m_loggedFailures.erase(key);
    } else {
        entry.failure = result.error();
        const auto logged = m_loggedFailures.find(key);
        // Registration is tried again on each resume, so a failure is logged once and not every
        // time. An unavailable registrar is one flag for all keys; other errors are remembered by
        // key and logged again only if the error changes or a success came in between.
        const bool said = result.error() == GrabError::unavailable
            ? m_loggedUnavailable
            : logged != m_loggedFailures.end() && logged->second == result.error();
        if (!said && result.error() == GrabError::unavailable) {
            // The desktop's, for every key alike.
            qCWarning(lcCenter).noquote() << "Kestrova: no hotkey is registered:" << grabErrorMessage(result.error());
            m_loggedUnavailable = true;
        } else if (!said) {
            // Only the kind of action: payloads can be names the user gave (snippets, applications).
            qCWarning(lcCenter) << "Kestrova: could not register hotkey for" << key.section(QLatin1Char('.'), 0, 1)
                                << "(" << grabErrorMessage(result.error()) << ")";
            m_loggedFailures[key] = result.error();
        }
    }
    // Silent only when an entry without a failure succeeds. A repeated failure is announced too,
    // as its reason may differ.
    if (hadFailure != entry.failure.has_value() || entry.failure)
        m_problemsChanged.notify();
}

void HotKeyCenter::unregisterFromSystem(const QString& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end() || !it->second.registered)
        return;
    m_registrar.release(combinationOf(it->second.shortcut));
    it->second.registered = false;
}

void HotKeyCenter::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused) {
        // A key held down while pausing gets no key-up call afterwards.
        m_pressed.clear();
        // The called method looks the entry up and changes its flag but never erases it, so the
        // loop over the map stays valid.
        for (auto& [key, entry] : m_entries)
            unregisterFromSystem(key);
    } else {
        for (auto& [key, entry] : m_entries)
            registerWithSystem(key);
    }
    // Sent even if no entry changed, because registrationProblem() reports nothing while paused.
    m_problemsChanged.notify();
}

bool HotKeyCenter::isSystemShortcut(int keyCode, std::uint32_t modifiers)
{
    if (m_registrar.unavailableReason())
        return false;
    return m_registrar.isTakenByOthers(KeyCombination{keyCode, modifiers});
}

std::optional<QString> HotKeyCenter::registrationProblem(const QString& key) const
{
    auto it = m_entries.find(key);
    if (it == m_entries.end() || m_paused)
        return std::nullopt;
    // A reason that concerns the whole registrar comes before the failure of the single entry.
    if (auto reason = m_registrar.unavailableReason())
        return reason;
    if (it->second.failure)
        return grabErrorMessage(*it->second.failure);
    return std::nullopt;
}

bool HotKeyCenter::isRegisteredWithSystem(const QString& key) const
{
    auto it = m_entries.find(key);
    return it != m_entries.end() && it->second.registered;
}

std::optional<std::uint64_t> HotKeyCenter::registrationID(const QString& key) const
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second.id;
}

void HotKeyCenter::handlePress(const KeyCombination& combination, std::uint64_t flags)
{
    const Entry* first = nullptr;
    // Several entries may share a combination, and only the one registered first is called: of ids
    // 3 and 7 it is 3, whatever the order of their keys in the map.
    for (const auto& [key, entry] : m_entries) {
        if (entry.registered && combinationOf(entry.shortcut) == combination
            && (!first || entry.id < first->id))
            first = &entry;
    }
    if (!first)
        return;
    // Noted before the handler runs, so that a handler which unregisters its own entry also
    // removes this note.
    m_pressed[combination] = first->id;
    // The handler may unregister entries; keep our own copy.
    const KeyDown handler = first->onKeyDown;
    if (handler)
        handler(flags);
}

void HotKeyCenter::handleRelease(const KeyCombination& combination)
{
    auto pressed = m_pressed.find(combination);
    if (pressed == m_pressed.end())
        return;
    const std::uint64_t id = pressed->second;
    m_pressed.erase(pressed);
    // Searched by id and not by key: if the key was registered anew while held, the new entry must
    // not receive the old one's release.
    for (const auto& [key, entry] : m_entries) {
        if (entry.id == id) {
            const KeyUp handler = entry.onKeyUp;
            if (handler)
                handler();
            // The handler may have changed the map, so the loop must not go on.
            return;
        }
    }
}

void HotKeyCenter::renew()
{
    m_pressed.clear();
    for (auto& [key, entry] : m_entries) {
        if (!entry.registered)
            continue;
        if (!m_registrar.isGrabbed(combinationOf(entry.shortcut))) {
            // The grab is gone with the old keymap; give the reference back and try again.
            m_registrar.release(combinationOf(entry.shortcut));
            // Must be cleared first, as registerWithSystem() returns at once for an entry marked
            // as registered.
            entry.registered = false;
            registerWithSystem(key);
        }
    }
    m_problemsChanged.notify();
}

} // namespace kv
