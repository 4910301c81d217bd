#include "keyboard/hyper_key_manager.h"

#include "platform/key_codes.h"
#include "platform/termination_signals.h"
#include "platform/user_defaults.h"
#include "settings/app_settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace kv {
namespace {

Q_LOGGING_CATEGORY(lcHyperKey, "com.kestrova.hyperkey")

// The manager whose change of the keyboard is in place, and the thread it lives on: the exit
// handler gives the keyboard back only when exit() is called there, where no other call of the
// manager's can be under way meanwhile.
std::atomic<HyperKeyManager*> s_installed{nullptr};
std::atomic<std::thread::id> s_installedThread{};

// A give-back is a few round trips to the X server.
constexpr std::chrono::seconds kGiveBackAtExitBound{2};

} // namespace

void HyperKeyManager::giveBackAtExit(int status, void*)
{
    if (std::this_thread::get_id() != s_installedThread.load())
        return;
    if (HyperKeyManager* manager = s_installed.exchange(nullptr)) {
        qCWarning(lcHyperKey) << "the program is ending without its quit: the keyboard is given back now";
        // The record stays kept until the give-back has gone through.
        quitIsUnderWay(kGiveBackAtExitBound, status);
        manager->restoreRecord();
    }
}

HyperKeyManager::HyperKeyManager(AppSettings& settings, UserDefaults& defaults, HyperKeymap* keymap,
                                 std::function<QString()> bootID)
    : m_settings(settings), m_defaults(defaults), m_keymap(keymap), m_bootID(std::move(bootID))
{
    m_retry.setInterval(1000);
    QObject::connect(&m_retry, &QTimer::timeout, [this] {
        if (m_status.value() != Status::blocked || !m_lock)
            return;
        // Only the lock is looked at while another copy holds it: a full apply would give back
        // recorded keys (the holder's, in a shared record) and rewrite the record every second.
        if (!m_lock->acquire())
            return;
        m_lock->release();
        apply();
    });
}

HyperKeyManager::~HyperKeyManager() { stop(true); }

QString HyperKeyManager::systemBootID()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(64)).trimmed();
}

QString HyperKeyManager::bootSession() const
{
    // Keymaps live in the X server: the same boot and the same display is the same keymap.
    return (m_bootID ? m_bootID() : QString()) + u'|' + (m_keymap ? m_keymap->displayName() : QString());
}

void HyperKeyManager::start()
{
    restoreRecord();
    if (m_settingsSubscriptions.empty()) {
        m_settingsSubscriptions.push_back(m_settings.hyperKey.observe([this](const HyperKeyPhysicalKey&) { apply(); }));
        m_settingsSubscriptions.push_back(m_settings.hyperKeyQuickPress.observe([this](const HyperKeyQuickPress&) { apply(); }));
        m_settingsSubscriptions.push_back(m_settings.hyperKeyIncludesShift.observe([this](const bool&) { apply(); }));
    }
    apply();
}

void HyperKeyManager::release()
{
    HyperKeyManager* self = this;
    s_installed.compare_exchange_strong(self, nullptr);
    m_retry.stop();
    m_keys = {};
    m_keymapChanges = {};
    m_devices = {};
    setTap(std::nullopt, false);
    m_keycode.reset();
    restoreRecord();
    if (m_lock)
        m_lock->release();
}

void HyperKeyManager::stop(bool off)
{
    release();
    if (off)
        m_settingsSubscriptions.clear();
    m_status.set(Status::off);
}

void HyperKeyManager::restoreRecord()
{
    const std::optional<DefaultsValue> stored = m_defaults.value(QString::fromLatin1(recordKey));
    if (!stored)
        return;
    // Every copy of the user's shares the record: one without the lock would give back the
    // holder's keys and drop the record the holder needs after a crash.
    const bool wasHeld = m_lock && m_lock->isHeld();
    if (m_lock && !wasHeld && !m_lock->acquire())
        return;
    restoreHeldRecord(*stored);
    if (m_lock && !wasHeld)
        m_lock->release();
}

void HyperKeyManager::restoreHeldRecord(const DefaultsValue& stored)
{
    const QString* text = stored.asString();
    const QJsonObject record = text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
    if (record.value(QStringLiteral("session")).toString() == bootSession() && m_keymap) {
        const QByteArray keys = QJsonDocument(record.value(QStringLiteral("keys")).toArray()).toJson(QJsonDocument::Compact);
        if (auto restored = m_keymap->restore(keys); !restored) {
            qCWarning(lcHyperKey) << "the keyboard could not be fully given back:" << restored.error().message;
            // Without the record a key left changed could never be given back: it stays for
            // the next try, which passes over the keys already given back.
            if (restored.error().keysLeftChanged)
                return;
        }
    }
    // A record of another boot or another X server describes a keymap that no longer exists.
    m_defaults.removeValue(QString::fromLatin1(recordKey));
    (void)m_defaults.flush();
}

void HyperKeyManager::apply()
{
    release();
    m_lastError.reset();
    const HyperKeyPhysicalKey key = m_settings.hyperKey.value();
    const auto macKeyCode = hyperKeyMacKeyCode(key);
    if (!macKeyCode) {
        m_status.set(Status::off);
        return;
    }
    if (!m_pauseReasons.empty()) {
        m_status.set(Status::paused);
        return;
    }
    if (!m_keymap) {
        m_status.set(Status::needsAccessibility);
        m_lastError = QCoreApplication::translate("HyperKey", "The hyper key needs an X11 desktop; under Wayland keys keep their own meaning.");
        if (onProblem)
            onProblem(*m_lastError);
        return;
    }
    const auto keycode = keycodes::xKeycodeFromMacKeyCode(*macKeyCode);
    if (!keycode) {
        m_status.set(Status::remapUnavailable);
        return;
    }
    m_keycode = std::uint32_t(*keycode);
    install();
    if (m_status.value() != Status::running)
        return;
    setTap(m_keycode, key == HyperKeyPhysicalKey::capsLock);
    m_keys = m_keymap->observeKeys(
        [this](std::uint32_t code, bool down, double time, HyperKeymap::TapActions& actions) { onKey(code, down, time, actions); });
    // setxkbmap or a layout switch loads a keymap without the change: read it anew and change it again.
    // The record stays: a keyboard the new keymap did not reach still holds the change, and
    // only its recorded original can give it back.
    m_keymapChanges = m_keymap->observeKeymap([this] {
        if (m_keycode && m_status.value() == Status::running && !m_keymap->isInstalled(*m_keycode)) {
            {
                const std::lock_guard lock(m_tap.mutex);
                m_tap.engine.reset();
            }
            install();
        }
    });
    // A keyboard plugged in later brings its own keymap: changed too, its original added to the record.
    m_devices = m_keymap->observeDevices([this] {
        if (m_keycode && m_status.value() == Status::running)
            install();
    });
}

void HyperKeyManager::install()
{
    if (m_lock && !m_lock->acquire()) {
        // Only copies of this program take the lock, whichever process the file names.
        const QString holder = QStringLiteral("Kestrova");
        const bool reported = m_status.value() == Status::blocked && m_blockedBy == holder;
        m_blockedBy = holder;
        m_lastError = QCoreApplication::translate("HyperKey", "Quit %1 to use the Hyper Key").arg(holder);
        // Told once: the looks every second while it stays blocked say nothing new.
        if (!reported && onProblem)
            onProblem(*m_lastError);
        m_status.set(Status::blocked);
        m_retry.start();
        return;
    }
    const QString session = bootSession();
    auto installed = m_keymap->install(*m_keycode, m_settings.hyperKeyIncludesShift.value(), [this, &session](const QByteArray& keys) {
        // Keys already recorded in this session stay recorded beside the new ones. A key read
        // anew (a new keymap gave it back its own definition) is recorded with that definition,
        // the one the user now expects back, in place of the older one.
        const QJsonArray fresh = QJsonDocument::fromJson(keys).array();
        const auto sameKey = [](const QJsonValue& a, const QJsonValue& b) {
            return a[QLatin1StringView("device")] == b[QLatin1StringView("device")]
                   && a[QLatin1StringView("keycode")] == b[QLatin1StringView("keycode")];
        };
        QJsonArray all;
        if (const auto stored = m_defaults.stringValue(QString::fromLatin1(recordKey))) {
            const QJsonObject previous = QJsonDocument::fromJson(stored->toUtf8()).object();
            if (previous.value(QStringLiteral("session")).toString() == session)
                for (const QJsonValue& old : previous.value(QStringLiteral("keys")).toArray())
                    if (std::none_of(fresh.begin(), fresh.end(), [&](const QJsonValue& key) { return sameKey(key, old); }))
                        all.append(old);
        }
        for (const QJsonValue& key : fresh)
            all.append(key);
        const QJsonObject record{{QStringLiteral("session"), session}, {QStringLiteral("keys"), all}};
        m_defaults.setValue(QString::fromLatin1(recordKey),
                            DefaultsValue::string(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))));
        return m_defaults.flush().has_value();
    });
    if (!installed) {
        if (m_lock)
            m_lock->release();
        m_status.set(Status::remapUnavailable);
        m_lastError = installed.error();
        if (onProblem)
            onProblem(*m_lastError);
        return;
    }
    // Statics made after the handler's registration end before it runs: the category it logs
    // under is made first.
    static const bool handlerRegistered = ((void)lcHyperKey(), ::on_exit(&HyperKeyManager::giveBackAtExit, nullptr) == 0);
    if (handlerRegistered) {
        s_installedThread.store(std::this_thread::get_id());
        s_installed.store(this);
    }
    m_status.set(Status::running);
    // Caps Lock no longer locks once it is the hyper key: a lock left on would stay on. Only
    // now, with the key really changed, is the lock cleared.
    if (m_settings.hyperKey.value() == HyperKeyPhysicalKey::capsLock && m_keymap->capsLockOn())
        m_keymap->setCapsLock(false);
}

void HyperKeyManager::setTap(std::optional<std::uint32_t> keycode, bool reportsQuickPress)
{
    const std::lock_guard lock(m_tap.mutex);
    m_tap.engine.setKey(keycode, reportsQuickPress);
    m_tap.quickPress = m_settings.hyperKeyQuickPress.value();
    m_tap.switchesInputSource = static_cast<bool>(switchInputSource);
}

void HyperKeyManager::onKey(std::uint32_t keycode, bool down, double time, HyperKeymap::TapActions& actions)
{
    std::optional<double> heldFor;
    HyperKeyQuickPress quickPress;
    bool switchesInputSource = false;
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(m_tap.mutex);
        heldFor = m_tap.engine.handle(keycode, down, time);
        if (!heldFor || m_tap.secureInput)
            return;
        quickPress = m_tap.quickPress;
        switchesInputSource = m_tap.switchesInputSource;
        generation = m_tap.engine.generation();
    }
    // Only the original key's press depends on the lock and the layout options; an Escape goes
    // out without a round trip to the server first.
    bool capsLockOn = false, romanSwitch = false;
    if (quickPress == HyperKeyQuickPress::originalKey) {
        capsLockOn = actions.capsLockOn();
        // The hyper key took Caps Lock's place as the layout switch: its own tap keeps that job.
        romanSwitch = switchesInputSource && actions.xkbOptions().contains(QStringLiteral("grp:caps_toggle"));
    }
    switch (quickPressAction(quickPress, capsLockOn, romanSwitch, *heldFor)) {
    case QuickPressAction::escape:
        actions.postEscape();
        break;
    case QuickPressAction::capsLockOn:
        actions.setCapsLock(true);
        break;
    case QuickPressAction::capsLockOff:
        actions.setCapsLock(false);
        break;
    case QuickPressAction::switchInputSource:
        // The layouts are the main thread's. A stop, a restart or a new keymap in between
        // moves the generation on, and the press no longer counts.
        QMetaObject::invokeMethod(
            &m_mainThread,
            [this, generation] {
                {
                    const std::lock_guard lock(m_tap.mutex);
                    if (m_tap.engine.generation() != generation)
                        return;
                }
                if (switchInputSource)
                    switchInputSource();
            },
            Qt::QueuedConnection);
        break;
    case QuickPressAction::nothing:
        break;
    }
}

} // namespace kv

namespace kv {

QString HyperKeyManager::statusRawValue(Status status)
{
    switch (status) {
    case Status::off: return QStringLiteral("off");
    case Status::running: return QStringLiteral("active");
    case Status::needsAccessibility: return QStringLiteral("needsAccessibility");
    case Status::blocked: return QStringLiteral("blocked");
    case Status::remapUnavailable: return QStringLiteral("remapUnavailable");
    case Status::paused: return QStringLiteral("paused");
    }
    return QStringLiteral("off");
}

QJsonObject HyperKeyManager::statusObject() const
{
    const Status status = m_status.value();
    const QJsonObject details = status == Status::blocked ? QJsonObject{{QStringLiteral("appName"), m_blockedBy}} : QJsonObject();
    return QJsonObject{{statusRawValue(status), details}};
}

void HyperKeyManager::followSession(SessionStateSource& session)
{
    const auto follow = [this, &session] {
        const SessionState state = session.state();
        const std::pair<PauseReason, bool> reasons[] = {
            {PauseReason::asleep, state.asleep}, {PauseReason::screenLocked, state.locked}, {PauseReason::sessionInactive, !state.active}};
        for (const auto& [reason, present] : reasons)
            present ? pause(reason) : resume(reason);
    };
    m_session = session.observe(follow);
    follow();
}

// Before the start, and after a stop for good, the reasons are only noted.
void HyperKeyManager::pause(PauseReason reason)
{
    if (m_pauseReasons.insert(reason).second && !m_settingsSubscriptions.empty())
        apply();
}

void HyperKeyManager::resume(PauseReason reason)
{
    if (m_pauseReasons.erase(reason) > 0 && !m_settingsSubscriptions.empty())
        apply();
}

void HyperKeyManager::restart()
{
    release();
    m_status.set(Status::off);
    apply();
}

void HyperKeyManager::secureInputChanged(bool on)
{
    m_secureInput = on;
    const std::lock_guard lock(m_tap.mutex);
    m_tap.secureInput = on;
    if (m_status.value() == Status::running)
        m_tap.engine.reset();
}

HyperKeyDiagnostics HyperKeyManager::diagnoseConflicts() const
{
    const HyperKeyPhysicalKey key = m_settings.hyperKey.value();
    HyperKeyDiagnostics d;
    d.isActive = m_status.value() == Status::running;
    if (d.isActive) {
        d.activeKeyTitle = hyperKeyTitle(key);
        if (m_keymap && m_keycode)
            d.remappedKeyboards = m_keymap->remappedKeyboards(*m_keycode);
    }
    d.conflictingApps = HyperKeyConflicts::runningRemappers();
    if (key == HyperKeyPhysicalKey::capsLock && m_keymap)
        for (const QString& option : HyperKeyConflicts::capsLockOptions(m_keymap->xkbOptions()))
            d.capsLockMappingConflicts << QCoreApplication::translate("HyperKey", "All keyboards (%1)").arg(option);
    // The X server names no holder of a keyboard grab, and no program is known to hold one
    // always, so only the state itself is told.
    if (m_secureInput)
        d.secureInput = HyperKeyDiagnostics::SecureInput{};
    return d;
}

} // namespace kv
