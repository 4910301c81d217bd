/*
 * Builds the parts of dictation on demand and joins them to the program's services. The first call
 * for the models makes the store with its worker factory; the first call for the coordinator makes
 * that store too, then the microphone, keys, injector, cues and panel, and links them through a
 * table of callbacks. Hot-key presses go to the coordinator, while the settings actions work on
 * the store and report through the status observers. Both sides share the one store, so a download
 * started by either shows in the same status. Stopping gives the volume back at once; the
 * asynchronous finish then waits for the ducker before it shuts the store down.
 */
#include "app/features/dictation_app.h"

#include "app/features/file_search_app.h"
#include "app/kernel/app_core_environment.h"
#include "app/kernel/core_confirmations.h"
#include "app/kernel/core_services.h"
#include "dictation/dictation_caret_context.h"
#include "dictation/dictation_catalogue.h"
#include "dictation/dictation_ducker_outputs.h"
#include "dictation/dictation_worker_process.h"
#include "hotkeys/hot_key_manager.h"
#include "hotkeys/hot_key_services.h"
#include "palette/core/palette_state.h"
#include "palette/kit/ui/kit_widget.h"
#include "platform/audio_backend.h"
#include "platform/callback_answer.h"
#include "platform/reduce_motion.h"
#include "platform/user_defaults.h"
#include "settings/app_settings.h"
#include "settings/link/settings_request.h"

#include <QCoroFuture>

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWindow>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcAppDictation, "com.kestrova.dictation")

QString dictationText(const char* english) { return QCoreApplication::translate("Dictation", english); }

// The path is taken from the executable's folder, so an installation may sit under any prefix:
// /opt/k/bin gives /opt/k/lib/kestrova/libkestrova-microphone.so. cleanPath folds the ".." as text
// only; whether the file exists is not checked here.
QString modulePath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kestrova/libkestrova-microphone.so"));
}

// The freedesktop sound theme's file for `name`, WAV first (QSoundEffect plays it directly).
QString themeSound(const QString& name)
{
    // The suffix is the outer choice and the data folder the inner one: a .wav in a system folder
    // wins over an .oga in the user's own, because locate() goes through the folders for one
    // suffix before the next is tried.
    for (const QString& suffix : {QStringLiteral(".wav"), QStringLiteral(".oga"), QStringLiteral(".ogg")}) {
        const QString found =
            QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("sounds/freedesktop/stereo/") + name + suffix);
        if (!found.isEmpty())
            return found;
    }
    // Empty when the theme has no such file; coordinator() then leaves that cue without a sound.
    return {};
}

// The inverse of rawText(), by exact and case-sensitive comparison. Text that names no model gives
// nullopt, which the settings actions must handle, since they receive the model as plain text.
std::optional<DictationModel> modelFromRaw(const QString& raw)
{
    for (DictationModel model : allCases<DictationModel>()) {
        const auto value = rawValue(model);
        if (raw == QString::fromLatin1(value.data(), qsizetype(value.size())))
            return model;
    }
    return std::nullopt;
}

QString rawText(DictationModel model)
{
    const auto value = rawValue(model);
    // The length is passed along, so the conversion does not depend on a terminating null after
    // the characters.
    return QString::fromLatin1(value.data(), qsizetype(value.size()));
}

// Answers true when the time has passed and false when the token was cancelled, so the caller can
// tell a finished wait from an abandoned one. Cancelling does not stop the timer: its later call
// finds the answer already given.
QCoro::Task<bool> sleepFor(Duration duration, CancellationToken token)
{
    // A token cancelled beforehand ends the wait here, before a timer is armed.
    if (token.isCancelled())
        co_return false;
    CallbackAnswer<bool> answer;
    const auto settle = answer.filler();
    // The cast drops fractions of a millisecond, so 1.9 ms waits as 1 ms. With qApp as context the
    // callback does not run once the application object is gone.
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(duration), qApp, [settle] { settle(true); });
    // Cancellation happens on the main thread, like everything in the coordinator.
    token.onCancel([settle] { settle(false); });
    co_return co_await answer;
}

} // namespace

// Fits the microphone capture to the interface the coordinator works with. The only thing it
// changes is the failure of a start, which becomes a sentence that can be shown.
class AppDictation::Capture final : public DictationCapturing {
public:
    explicit Capture(MicrophoneSource& source) : capture(source) {}
    QCoro::Task<std::expected<void, QString>> start(std::optional<QString> microphoneID) override
    {
        QCoro::Task<std::expected<void, DictationCapture::Failure>> starting = capture.start(std::move(microphoneID));
        std::expected<void, DictationCapture::Failure> started = co_await std::move(starting);
        if (!started)
            co_return std::unexpected(DictationCapture::description(started.error()));
        co_return std::expected<void, QString>();
    }
    QCoro::Task<std::vector<float>> stop() override
    {
        QCoro::Task<std::vector<float>> stopping = capture.stop();
        std::vector<float> samples = co_await std::move(stopping);
        co_return samples;
    }
    std::vector<float> currentSamples() const override { return capture.currentSamples(); }
    bool isBluetooth() const override { return capture.isBluetooth(); }

    // Public because coordinator() sets the limit and level callbacks on it directly; the
    // interface has no place for them.
    DictationCapture capture;
};

// Return, keypad Enter and Escape on the desktop while the panel shows, except while a window of
// this program has the keyboard (the palette shown over the panel, the notes window or the AI
// chat composer being dictated into, a dialog): the keys are that window's then (a
// command chosen with Return runs, Escape closes the palette, Return breaks the note's line), as
// they would be in a window of another program the user brought forward over the panel. The
// grabs come back as the keyboard goes to another program.
class AppDictation::Keys final : public DictationPanelKeys {
public:
    // Two events can change who has the keyboard without a call from the panel: the palette
    // showing or hiding, and the focus moving between windows. Both lead to follow(), and both are
    // ignored while no grab is wanted.
    Keys(HotKeyRegistering& center, PaletteState& palette) : m_center(center), m_palette(palette)
    {
        m_paletteShown = m_palette.observeChanges([this](const PaletteState::Changes& changes) {
            if (changes.contains(PaletteState::Property::isVisible) && m_wanted)
                follow();
        });
        if (qGuiApp)
            QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &m_focusWatch, [this] {
                if (m_wanted)
                    follow();
            });
    }
    // The registered key handlers capture this object, so they have to leave the hot-key center
    // before it goes.
    ~Keys() override { release(); }
    void grab(std::function<void()> onAccept, std::function<void()> onCancel) override
    {
        // Drops an earlier grab with its callbacks first, so that a second grab() without a
        // release() between them starts from the ungrabbed state and follow() registers the keys
        // anew.
        release();
        m_onAccept = std::move(onAccept);
        m_onCancel = std::move(onCancel);
        m_wanted = true;
        follow();
    }
    void release() override
    {
        // The wish is cleared before follow(), which then unregisters whatever is held. The
        // callbacks are emptied last, when no key can lead to them any more.
        m_wanted = false;
        follow();
        m_onAccept = {};
        m_onCancel = {};
    }

private:
    // Brings the registered keys in line with the present state. It can be called at any event and
    // any number of times, since it acts only when the outcome differs from what is registered.
    void follow()
    {
        // A hidden window is no window with the keyboard: the toolkit can keep one it hid while
        // it had the keyboard as its focus window until news of the focus comes, which a hide
        // right before a shortcut's dictation may not bring at once.
        const QWindow* focus = qGuiApp ? QGuiApplication::focusWindow() : nullptr;
        // All three conditions must hold. When the palette opens during a dictation, m_wanted
        // stays true but the result turns false, so the three keys are unregistered; when it
        // closes and no visible window of this program has the focus, the result is true again and
        // they come back with the same callbacks.
        const bool grab = m_wanted && !m_palette.isVisible() && !(focus && focus->isVisible());
        if (grab == m_grabbed)
            return;
        m_grabbed = grab;
        if (!grab) {
            for (const char* key : {"dictationPanel.return", "dictationPanel.enter", "dictationPanel.escape"})
                m_center.unregister(QString::fromLatin1(key));
            return;
        }
        const auto accept = [this](std::uint64_t) {
            // Called through a copy: accepting can end in release(), which empties m_onAccept, and
            // a function must not be destroyed while it runs. The handler reads the member at the
            // press, not at registration. Escape below does the same.
            if (const auto onAccept = m_onAccept)
                onAccept();
        };
        // Return and the keypad's Enter are separate keys with separate codes, so each needs its
        // own registration; they share one handler.
        m_center.registerKey(QStringLiteral("dictationPanel.return"), KeyShortcut{36, 0}, accept);
        m_center.registerKey(QStringLiteral("dictationPanel.enter"), KeyShortcut{76, 0}, accept);
        m_center.registerKey(QStringLiteral("dictationPanel.escape"), KeyShortcut{53, 0}, [this](std::uint64_t) {
            if (const auto onCancel = m_onCancel)
                onCancel();
        });
    }

    HotKeyRegistering& m_center;
    PaletteState& m_palette;
    Subscription m_paletteShown;
    // Serves only as the context of the focus connection, which Qt ends when this member is
    // destroyed.
    QObject m_focusWatch;
    std::function<void()> m_onAccept;
    std::function<void()> m_onCancel;
    // What the panel asked for, against what is registered at the moment in m_grabbed. The two
    // differ while the palette or another visible window of this program has the keyboard.
    bool m_wanted = false;
    bool m_grabbed = false;
};

// Lets the coordinator reach the text injector and the window system through one narrow interface.
// A target counts as running when its window id is not 0 and that window is mapped; the process
// behind it is not looked at.
class AppDictation::Injector final : public DictationInjecting {
public:
    Injector(TextInjector& injector, WindowSystem& windows) : m_injector(injector), m_windows(windows) {}
    bool isRunning(const DesktopWindow& application) override { return application.id != 0 && m_windows.isWindowMapped(application.id); }
    void activate(const DesktopWindow& application) override { m_windows.activateWindow(application.id); }
    bool canInject(const DesktopWindow& application) override { return m_injector.canInject(application); }
    bool isTrusted() override { return m_injector.isTrusted(); }
    void enqueue(DeliveryRequest request) override { m_injector.enqueue(std::move(request), false); }
    void afterQueued(std::function<void()> then) override { m_injector.deliveryQueue().afterQueued(std::move(then)); }

private:
    TextInjector& m_injector;
    WindowSystem& m_windows;
};

// Delegates so that the outputs are made once: the private constructor needs the one structure in
// two places, as it moves the default output and the resolver into the ducker separately.
AppDictation::AppDictation(CoreServices& services) : AppDictation(services, duckerOutputs(std::shared_ptr<AudioBackend>(AudioBackend::pulse()))) {}

AppDictation::AppDictation(CoreServices& services, DictationDuckerOutputs outputs)
    : ducker(dictationVolumeFile(services.environment.paths), std::move(outputs.defaultOutput), std::move(outputs.resolveOutput)),
      m_services(services)
{
}

// The coordinator was given references to the capture, panel, injector and cues, and the panel one
// to the keys. Users therefore go before what they use, and both go while the remaining members
// still stand.
AppDictation::~AppDictation()
{
    m_coordinator.reset();
    m_panel.reset();
}

// No value means no problem. A missing file is not executable either, so the one sentence covers
// both an absent worker and one without the execute permission.
std::optional<QString> AppDictation::workerProblem(const QString& executable)
{
    if (QFileInfo(executable).isExecutable())
        return std::nullopt;
    return dictationText("Dictation needs the speech worker, which is not installed (%1).").arg(QDir::toNativeSeparators(executable));
}

// Makes the store at the first call and returns the same one afterwards. Code that must not bring
// a store into being, such as status() and cancelDownload(), looks at m_models instead.
DictationModelStore& AppDictation::models()
{
    if (m_models)
        return *m_models;
    CoreServices& core = m_services;
    UserDefaults& defaults = core.environment.defaults;
    // The download source: a mirror of model folders that the packager or the user set, else
    // the public checkpoints on the hub, converted after the download.
    DictationModelStore::HubSource hub = [&defaults] {
        // Read each time the source is asked for and not once at construction, so a changed
        // address counts from the next call. An address that is unset and one that is empty both
        // lead to the public hub.
        const QString mirror = defaults.stringValue(QStringLiteral("dictationHubAddress")).value_or(QString());
        if (mirror.isEmpty())
            return publicDictationHub();
        DictationHub source;
        source.converter = defaultSpeechConverter();
        source.baseAddress = QUrl(mirror);
        // Every model has its own pair of keys, formed from a fixed prefix and its raw name: a
        // model with the raw name "abc" reads dictationHubRepository.abc and
        // dictationHubRevision.abc. A key that is not set becomes an empty string.
        for (DictationModel model : allCases<DictationModel>()) {
            const QString raw = rawText(model);
            source.models[model] = {defaults.stringValue(QStringLiteral("dictationHubRepository.") + raw).value_or(QString()),
                                    defaults.stringValue(QStringLiteral("dictationHubRevision.") + raw).value_or(QString())};
        }
        source.tokenizer = {defaults.stringValue(QStringLiteral("dictationHubTokenizerRepository")).value_or(QString()),
                            defaults.stringValue(QStringLiteral("dictationHubTokenizerRevision")).value_or(QString())};
        return source;
    };
    MakeDictationWorker makeWorker = []() -> std::expected<std::unique_ptr<DictationWorker>, QString> {
        const QString executable = workerExecutablePath(QStringLiteral("voxscribe"));
        auto launched = DictationWorkerProcess::launch(executable, {}, {});
        // The path goes in front of the launch error, so the message says which program did not
        // start.
        if (!launched)
            return std::unexpected(QDir::toNativeSeparators(executable) + QStringLiteral(": ") + launched.error());
        return std::unique_ptr<DictationWorker>(std::move(*launched));
    };
    m_models = std::make_unique<DictationModelStore>(core.settings.dictationIdleRelease.value(),
                                                     DictationModelStore::defaultRoot(core.environment.paths), std::move(hub),
                                                     std::move(makeWorker), core.environment.scheduler);
    DictationModelStore& store = *m_models;
    store.setClock(core.environment.clock);
    // One observer serves values of different types, hence the generic parameter, which it
    // ignores. Listeners are told only that something changed and call status() for the whole
    // picture.
    const auto changed = [this](const auto&) { noteStatusChanged(); };
    m_subscriptions.push_back(store.downloading.observe(changed));
    m_subscriptions.push_back(store.removing.observe(changed));
    m_subscriptions.push_back(store.transcribing.observe(changed));
    m_subscriptions.push_back(store.installedModels.observe(changed));
    m_subscriptions.push_back(store.incompleteModels.observe(changed));
    m_subscriptions.push_back(store.observeDownloadProgress(changed));
    // The constructor above took the setting as it stood at that moment; later changes reach the
    // store here.
    m_subscriptions.push_back(core.settings.dictationIdleRelease.observe([this](const DictationIdleRelease& release) {
        if (m_models)
            m_models->updateIdleRelease(release);
    }));
    // Comes after the observers are attached, so that what it finds on disk reaches the listeners
    // of the status.
    store.refreshInstalled();
    return store;
}

// Null until coordinator() has run for the first time.
DictationPanelKeys* AppDictation::panelKeys() const
{
    return m_keys.get();
}

// Each part takes references to parts made before it: the capture to the microphone, the panel to
// the keys, the coordinator to the capture, panel, injector and cues. The order of construction
// follows from that. m_coordinator is set only near the end, so hasCoordinator() is true only when
// all the others exist.
DictationCoordinator& AppDictation::coordinator()
{
    if (m_coordinator)
        return *m_coordinator;
    CoreServices& core = m_services;
    // Several callbacks below capture this reference, so the store has to outlive the coordinator;
    // the destructor sees to that by resetting the coordinator first.
    DictationModelStore& store = models();
    // The same library provides the microphone and, further down, the cue sounds.
    m_microphone = loadMicrophoneSource(modulePath());
    m_capture = std::make_unique<Capture>(*m_microphone);
    m_keys = std::make_unique<Keys>(core.hotKeys.center, core.palette);
    m_injector = std::make_unique<Injector>(core.textInjector, core.environment.windows);
    m_cues = std::make_unique<DictationCueRunner>();
    // Each pair joins the address of a runner's sound slot with a name from the sound theme, so
    // the loop body fills the slot itself. A name without a file leaves its slot as it was.
    for (const auto& [sound, name] : {std::pair{&m_cues->startSound, QStringLiteral("message-new-instant")},
                                      std::pair{&m_cues->stopSound, QStringLiteral("complete")}}) {
        const QString file = themeSound(name);
        if (!file.isEmpty())
            sound->reset(static_cast<DictationCueRunner::Sound*>(loadModuleSound(modulePath(), file)));
    }
    DictationPanelController::Services panelServices;
    panelServices.screenFrame = [] { return kit::screenUnderPointer(); };
    // An environment that cannot tell about reduced motion counts as one that allows motion.
    panelServices.reduceMotion = [&core] { return core.environment.reduceMotion && core.environment.reduceMotion->reducesMotion(); };
    if (core.environment.keyboardFreeNotice) {
        // The panel's services get copies of the two functions only. The notice itself stays a
        // member, declared before the panel, so it is still there for as long as the panel can
        // call them.
        m_notice = core.environment.keyboardFreeNotice();
        panelServices.showNotice = m_notice->show;
        panelServices.dismissNotice = m_notice->dismiss;
    }
    m_panel = std::make_unique<DictationPanelController>(std::move(panelServices), *m_keys, core.environment.kit);

    DictationCoordinator::Services s;
    AppSettings& settings = core.settings;
    // Gives a snapshot: the values are copied out at each call, so the result does not change
    // under its user and a changed setting is seen at the next call.
    s.settings = [&settings] {
        DictationSettingsValues v;
        v.enabled = settings.dictationEnabled.value();
        v.mode = settings.dictationMode.value();
        v.model = settings.dictationModel.value();
        v.microphone = settings.dictationMicrophone.value();
        v.destination = settings.dictationDestination.value();
        v.adaptsCapitalization = settings.dictationAdaptsCapitalization.value();
        v.liveInsertion = settings.dictationLiveInsertion.value();
        v.playsSounds = settings.dictationPlaysSounds.value();
        v.language = settings.dictationLanguage.value();
        return v;
    };
    s.writeEnabled = [&settings](bool on) { settings.dictationEnabled.set(on); };
    HotKeyManager& manager = core.hotKeys.manager;
    // Looked up at each call, so a newly chosen shortcut counts without anything being told.
    // Combinations, single modifiers and the globe key can be held down; every other kind is
    // reported as not holdable.
    s.binding = [&manager] {
        const std::optional<HotKeyBinding> binding = manager.binding(HotKeyAction::dictation());
        if (!binding)
            return DictationCoordinator::Binding::none;
        switch (binding->kind()) {
        case HotKeyBinding::Kind::combo:
        case HotKeyBinding::Kind::modifier:
        case HotKeyBinding::Kind::globe: return DictationCoordinator::Binding::holdable;
        default: return DictationCoordinator::Binding::notHoldable;
        }
    };
    s.shortcutConflict = [&manager]() -> std::optional<QString> {
        const std::optional<HotKeyBinding> binding = manager.binding(HotKeyAction::dictation());
        if (!binding)
            return std::nullopt;
        return manager.conflictDescription(*binding, HotKeyAction::dictation(), false);
    };
    // Without a check in the environment the answer is yes. Only a check that is present and
    // returns false makes it no.
    s.detectableAutoRepeat = [&core] { return !core.environment.detectableAutoRepeat || core.environment.detectableAutoRepeat(); };
    s.isInstalled = [&store](DictationModel model) { return store.installedModels.value().contains(model); };
    s.unavailableReason = [] { return workerProblem(workerExecutablePath(QStringLiteral("voxscribe"))); };
    s.transcribe = [&store](std::vector<float> samples, DictationModel model, std::optional<QString> language,
                            CancellationToken token) -> QCoro::Task<std::expected<QString, QString>> {
        // The cancel callback stays with the token and may run when the store is already gone, so
        // it holds a guarded pointer and not the reference.
        QPointer<DictationModelStore> guard(&store);
        // Abandoning the dictation ends the worker: the user does not wait for text nobody wants.
        token.onCancel([guard] {
            if (guard)
                guard->endTranscription();
        });
        auto text = co_await store.transcribe(std::move(samples), model, std::move(language));
        if (!text)
            co_return std::unexpected(DictationModelStore::description(text.error()));
        co_return *text;
    };
    s.cancelAndRelease = [&store]() -> QCoro::Task<void> { co_await store.shutdown(); };
    s.terminateModels = [&store] { store.terminate(); };
    // The answer is the sentence to show, so nullopt stands for two outcomes: the model was
    // downloaded, or the download was cancelled, which is no failure to report.
    s.download = [&store](DictationModel model) -> QCoro::Task<std::optional<QString>> {
        auto done = co_await store.download(model);
        if (done)
            co_return std::nullopt;
        if (const auto* failure = std::get_if<DictationModelDownloader::Error>(&done.error());
            failure && failure->kind == DictationModelDownloader::Error::Kind::cancelled)
            co_return std::nullopt;
        co_return DictationModelStore::description(done.error());
    };
    s.currentTarget = [&core] { return core.currentInjectionTarget(); };
    s.caretContext = [&core](const std::optional<InjectionTarget>& target) {
        return caretContext(target, core.environment.accessibleText);
    };
    // Through the desktop's clipboard as the history knows it, not the toolkit's: the dictation
    // panel takes no keyboard, and a Wayland compositor takes a new clipboard from the toolkit
    // only while one of its windows has it. A refused copy is said: the dictated text is nowhere
    // else.
    s.copyText = [&core](const QString& text) { copyPlainText(core, text); };
    s.wait = sleepFor;
    s.showMessage = [&core](const QString& message) {
        // The program's own sentences (never what the user said), so a failed start is in the log too.
        qCWarning(lcAppDictation).noquote() << "Dictation:" << message;
        core.showFailure(message);
    };
    s.openModelSettings = [&core] { core.showSettings(SettingsRequest{QStringLiteral("dictation"), {}, {}}); };
    s.confirmEnable = [&core](std::function<void(bool)> answer) {
        // The dialog answers with the index of a button, which is turned into yes or no here.
        core.presentDialog(confirmations::enableDictation(),
                                      [answer = std::move(answer)](int index) { answer(confirmations::confirmed(index)); });
    };
    s.duck = [this] { ducker.duck(); };
    // Touches the volume only when there is something to undo, a saved volume or a change still
    // under way. Otherwise the present volume is the user's own and is left alone.
    s.restore = [this] {
        if (ducker.holdsSnapshot() || ducker.hasTransition())
            ducker.restore();
    };
    s.restoreNow = [this] { ducker.restoreNow(); };
    m_coordinator = std::make_unique<DictationCoordinator>(std::move(s), *m_capture, *m_panel, *m_injector, *m_cues);

    // The panel and the capture keep these callbacks and live longer than the coordinator, which
    // goes first in the destructor. A guarded pointer turns a late call into nothing.
    QPointer<DictationCoordinator> weak(m_coordinator.get());
    m_panel->onAccept = [weak] {
        if (weak)
            weak->finish();
    };
    m_panel->onCancel = [weak] {
        if (weak)
            weak->cancel();
    };
    // Reaching the recording limit takes the same way as the panel's accept, not as its cancel.
    m_capture->capture.onLimit = [weak] {
        if (weak)
            weak->finish();
    };
    m_capture->capture.onLevels = [weak](const AudioCollector::Levels& levels) {
        if (weak)
            weak->handleLevels(std::vector<float>(levels.begin(), levels.end()));
    };
    return *m_coordinator;
}

void AppDictation::pressed() { coordinator().hotKeyPressed(); }
void AppDictation::released() { coordinator().hotKeyReleased(); }
void AppDictation::cancelled() { coordinator().cancel(); }

// Before the first use it returns the default status and makes no store, so asking is free of side
// effects.
MainAppStatus::DictationModels AppDictation::status() const
{
    MainAppStatus::DictationModels status;
    if (!m_models)
        return status;
    for (DictationModel model : m_models->installedModels.value())
        status.installed.insert(rawText(model));
    for (DictationModel model : m_models->incompleteModels.value())
        status.incomplete.insert(rawText(model));
    if (m_models->downloading.value())
        status.downloading = rawText(*m_models->downloading.value());
    if (m_models->removing.value())
        status.removing = rawText(*m_models->removing.value());
    if (const auto& progress = m_models->downloadProgress()) {
        status.received = progress->received;
        status.total = progress->total;
    }
    status.transcribing = m_models->transcribing.value();
    // A failure stays in the status until the next download() clears it.
    if (m_downloadFailure) {
        status.failedModel = m_downloadFailure->first;
        status.failure = m_downloadFailure->second;
    }
    return status;
}

void AppDictation::download(const QString& raw)
{
    const std::optional<DictationModel> model = modelFromRaw(raw);
    if (!model)
        return;
    // The coordinator reports a failed download; it exists only where dictation was used, so
    // a download from the pane reports through the store's own sentence.
    models();
    // The old failure goes, and the listeners hear of it, before the new attempt begins; otherwise
    // the previous sentence would stand beside a running download.
    m_downloadFailure.reset();
    noteStatusChanged();
    QPointer<AppDictation> self(this);
    // The pointer and the model are parameters and not captures: parameters are copied into the
    // coroutine's frame, whereas captures belong to the lambda, a temporary that is gone after
    // this statement while the download still runs.
    [](QPointer<AppDictation> owner, DictationModel wanted) -> QCoro::Task<void> {
        auto done = co_await owner->models().download(wanted);
        // This object may have been destroyed during the wait, so the pointer is checked before
        // any member is touched.
        if (!owner || done)
            co_return;
        if (const auto* failure = std::get_if<DictationModelDownloader::Error>(&done.error());
            failure && failure->kind == DictationModelDownloader::Error::Kind::cancelled)
            co_return;
        // Said where the user pressed Download, and where the program shows failures.
        owner->m_downloadFailure = std::pair(rawText(wanted), DictationModelStore::description(done.error()));
        owner->noteStatusChanged();
        owner->m_services.showFailure(DictationModelStore::description(done.error()));
    }(self, *model);
}

// The answer is nullopt for success and otherwise the reason. A name that fits no model is
// answered with nullopt at once, since there is nothing to remove.
void AppDictation::remove(const QString& raw, std::function<void(std::optional<QString>)> done)
{
    const std::optional<DictationModel> model = modelFromRaw(raw);
    if (!model) {
        if (done)
            done(std::nullopt);
        return;
    }
    QPointer<AppDictation> self(this);
    [](QPointer<AppDictation> owner, DictationModel wanted, std::function<void(std::optional<QString>)> answer) -> QCoro::Task<void> {
        auto removed = co_await owner->models().remove(wanted);
        // If this object went away during the removal, the answer is not given at all.
        if (!owner || !answer)
            co_return;
        answer(removed ? std::nullopt : std::optional<QString>(DictationModelStore::description(removed.error())));
    }(self, *model, std::move(done));
}

void AppDictation::cancelDownload()
{
    if (m_models)
        m_models->cancelDownload();
}

void AppDictation::refresh()
{
    models().refreshInstalled();
    // Sent even if the look at the disk found nothing new, so that whoever asked for the refresh
    // gets a status in any case.
    noteStatusChanged();
}

void AppDictation::stop()
{
    if (m_services.settings.dictationEnabled.value() && m_coordinator)
        m_coordinator->shutdown();
    // Stands apart from the switch above: if dictation was turned off while the volume was still
    // on its way back, the coordinator is skipped but hasTransition() is true, and the volume is
    // still put back at once.
    if (ducker.holdsSnapshot() || ducker.hasTransition())
        ducker.restoreNow();
}

void AppDictation::finishQuit(std::function<void()> done)
{
    (void)runFinishQuit(std::move(done));
}

// The wait for the volume comes first and the store's shutdown second; each is skipped when there
// is nothing to wait for. With neither a transition nor a store, `done` is called before this
// function returns.
QCoro::Task<void> AppDictation::runFinishQuit(std::function<void()> done)
{
    // `done` reaches into the core: once the core has let dictation go (it is being destroyed),
    // nothing is left to finish and nothing may be called.
    QPointer<AppDictation> self(this);
    if (ducker.hasTransition())
        co_await ducker.waitForTransitions();
    if (!self)
        co_return;
    if (m_models)
        co_await m_models->shutdown();
    // Checked again because the shutdown was a second wait in which this object may have gone.
    if (self && done)
        done();
}

} // namespace kv
