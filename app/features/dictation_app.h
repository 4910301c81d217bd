#pragma once
// Dictation in the running program: the ducker (whose saved volume is put back first thing at
// start), and, made on first use, the model store with its speech worker, the microphone, the
// cues, the panel and the coordinator. Main thread only.

#include "dictation/dictation_audio_ducker.h"
#include "dictation/dictation_capture.h"
#include "dictation/dictation_coordinator.h"
#include "dictation/dictation_ducker_outputs.h"
#include "dictation/dictation_model_store.h"
#include "app/kernel/app_core_environment.h"
#include "dictation/ui/dictation_panel.h"
#include "platform/observable.h"
#include "settings/link/main_app_status.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace kv {

struct CoreServices;

class AppDictation : public QObject {
public:
    explicit AppDictation(CoreServices& services);
    ~AppDictation() override;

    DictationAudioDucker ducker;

    DictationModelStore& models();
    bool hasModels() const { return m_models != nullptr; }
    DictationCoordinator& coordinator();
    bool hasCoordinator() const { return m_coordinator != nullptr; }
    // The panel's Return, Enter and Escape grabs, made with the coordinator.
    DictationPanelKeys* panelKeys() const;

    // The hot keys, through the core's hot-key kinds, which create the coordinator at the first press.
    void pressed();
    void released();
    void cancelled();

    // Why no dictation can start here, or none.
    static std::optional<QString> workerProblem(const QString& executable);

    // The models' part of the settings window's status, and its changes.
    MainAppStatus::DictationModels status() const;
    [[nodiscard]] Subscription observeStatus(std::function<void()> changed) { return m_statusObservers.add([changed](const bool&) { changed(); }); }

    // Settings actions.
    void download(const QString& model);
    void remove(const QString& model, std::function<void(std::optional<QString>)> done);
    void cancelDownload();
    void refresh();

    // The quit, first step: the coordinator ends any dictation (only when dictation is on) and
    // the volume comes back at once.
    void stop();
    // The quit, later: the volume's last transition ends, then downloads end and the speech
    // worker goes. `done` runs once, on the main thread.
    void finishQuit(std::function<void()> done);

private:
    AppDictation(CoreServices& services, DictationDuckerOutputs outputs);
    class Capture;
    class Keys;
    class Injector;
    QCoro::Task<void> runFinishQuit(std::function<void()> done);
    void noteStatusChanged() { m_statusObservers.notify(true); }

    CoreServices& m_services;
    std::unique_ptr<MicrophoneSource> m_microphone;
    std::unique_ptr<Capture> m_capture;
    std::unique_ptr<Keys> m_keys;
    std::unique_ptr<Injector> m_injector;
    std::unique_ptr<DictationCueRunner> m_cues;
    // The desktop's notification that stands for the panel where the panel would take the keyboard.
    std::unique_ptr<AppCoreEnvironment::KeyboardFreeNotice> m_notice;
    std::unique_ptr<DictationPanelController> m_panel;
    std::unique_ptr<DictationModelStore> m_models;
    std::unique_ptr<DictationCoordinator> m_coordinator;
    std::vector<Subscription> m_subscriptions;
    // The last failed download (model, sentence), shown by the settings pane.
    std::optional<std::pair<QString, QString>> m_downloadFailure;
    ObserverList<bool> m_statusObservers;
};

} // namespace kv
