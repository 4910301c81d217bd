#pragma once
// Carries out the system actions, all but "Set Volume…" and "Quit All Applications" (the
// coordinator's own). `run` blocks for the services it calls, so it runs off the main thread;
// the actions on other programs' windows run on the main thread through `WindowActions`.

#include "platform/system_services.h"
#include "system/audio_control.h"
#include "system/system_action.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <optional>

namespace kv {

struct SystemActionFailure {
    QString message;
    friend bool operator==(const SystemActionFailure&, const SystemActionFailure&) = default;
};

struct SystemActionOutcome {
    std::optional<QString> message;
    bool nothingToDo = false; // the message says there was nothing to do
    friend bool operator==(const SystemActionOutcome&, const SystemActionOutcome&) = default;
};

using SystemActionResult = std::expected<SystemActionOutcome, SystemActionFailure>;

// Other programs' windows, on the main thread.
class WindowActions {
public:
    virtual ~WindowActions() = default;
    virtual SystemActionResult showDesktop() = 0;
    // Minimises every other program's windows; `keepPid` (the program in front before the
    // palette showed) keeps its windows and is raised.
    virtual SystemActionResult hideOthers(std::optional<std::int64_t> keepPid) = 0;
    virtual SystemActionResult unhideAll() = 0;
};

class SystemActionRunner {
public:
    SystemActionRunner(SystemServices& services, AudioControl& audio);

    // Whether `run` must be called on the main thread with the window actions.
    static bool runsOnMainThread(SystemAction::ID id);
    static SystemActionResult runOnMain(SystemAction::ID id, WindowActions& windows, std::optional<std::int64_t> keepPid);
    // Blocking; any thread but the main one.
    SystemActionResult run(SystemAction::ID id);

    AudioControl& audio() { return m_audio; }

private:
    SystemServices& m_services;
    AudioControl& m_audio;
};

} // namespace kv
