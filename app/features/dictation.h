#pragma once
// Dictation in the running program: the first start step puts back a volume a dictation lowered
// in a run that died and takes the dictation keys, the hot-key settings follow the dictation
// switch and mode, the first shutdown step ends a dictation and gives the volume back, and the
// quit's asynchronous part waits for the volume's last transition and the speech worker. The
// ducker, the models and the coordinator live in AppDictation. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <memory>

namespace kv {

class AppDictation;
struct ChatComposerDictation;

class DictationFeature final : public FeatureModule {
public:
    explicit DictationFeature(CoreServices& services);
    ~DictationFeature() override;

    std::string_view name() const override { return "dictation"; }
    std::vector<FeatureStep> teardownSteps() override;
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void fillTables(FeatureTables& tables) override;
    void finishQuit(std::function<void()> done) override;

    // None before the start.
    AppDictation* dictation() const { return m_dictation.get(); }
    // Dictation into the chat window's composer, through the dictation coordinator, made on the
    // first click; nothing is dictated once dictation has been let go of.
    ChatComposerDictation composerDictation();
    // Lets go of dictation first in the core's teardown: it holds the injector, the hot keys and
    // the settings.
    void release();

private:
    void start();

    CoreServices& m_services;
    std::unique_ptr<AppDictation> m_dictation;
};

} // namespace kv
