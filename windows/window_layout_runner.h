#pragma once
// Carries out a saved layout: puts the open windows the plan takes where the layout says, opens
// the applications (and links or files) it lacks, waits up to ten seconds for their windows and
// places them as they appear, then brings the layout's front window forward unless the user has
// gone to another program meanwhile. Also the inverse: the movable windows on screen as layout
// entries. Shows nothing itself; every outcome lands in the report. Main thread.

#include "platform/clock.h"
#include "platform/scheduler.h"
#include "windows/window_inventory.h"
#include "windows/window_layout.h"
#include "windows/window_layout_plan.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

struct WindowLayoutRunReport {
    int applied = 0;  // windows whose frame was written
    int launched = 0; // opens started
    std::vector<WindowLayoutPlan::Skipped> skipped;
    QStringList notOpened; // applications whose window never came, in plan order
    QStringList failed;    // an application not installed, or why an argument could not open
    bool needsAccessibility = false;
    QStringList unmoved; // why a window there could not be placed, a sentence each, in plan order
    friend bool operator==(const WindowLayoutRunReport&, const WindowLayoutRunReport&) = default;
};

class WindowLayoutRunner {
public:
    static constexpr Duration kWaitLimit = std::chrono::seconds(10);
    static constexpr Duration kPollInterval = std::chrono::milliseconds(200);

    struct Snapshot {
        std::vector<WindowLayoutScreen> screens;
        std::vector<WindowLayoutWindow> windows;
        std::map<int, WindowInventory::Element> elements; // by window handle
        // Titles of the windows on screen that no desktop entry names the program of.
        std::vector<QString> unknownApplications;
    };
    struct Frontmost {
        std::int64_t pid = 0;
        std::optional<QString> bundleID;
        std::optional<quintptr> window;
    };
    using OpenDone = std::function<void(std::optional<QString> error)>;

    // What a run reads and does on the desktop. Every member is needed except `trusted` (empty:
    // the desktop asks no permission to arrange windows).
    struct Environment {
        std::function<bool()> trusted;
        std::function<Snapshot(bool requireMovable)> snapshot;
        // Writes the placement's frame to the window; `done` hears false when the position write
        // failed, once the window manager has answered (the runner waits for it before the next),
        // with why in a sentence where that is known.
        using PlaceDone = std::function<void(bool placed, const QString& why)>;
        std::function<void(quintptr window, const WindowLayoutPlan::Placement& placement, PlaceDone done)> place;
        std::function<bool(const QString& bundleID)> installed;
        std::function<void(const QString& bundleID)> openApplication;
        // Opens a link or file with the application; `done` gets the error's text, if any.
        std::function<void(const QString& argument, const QString& bundleID, OpenDone done)> openArgument;
        std::function<std::optional<Frontmost>()> frontmost;
        std::function<void(const WindowInventory::Element& element)> raise;
        Scheduler* scheduler = nullptr;
        const Clock* clock = nullptr;
        // Time that goes on while the computer sleeps, so a wait that began before a suspend
        // ends on waking; without it the monotonic clock measures the wait.
        std::function<Duration()> continuousNow;
    };

    // A run in progress. Dropping the last reference or cancelling ends it: a cancelled run
    // stops waiting, skips the front window and still reports; a dropped one reports nothing.
    class Run {
    public:
        Run() = default;
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        ~Run();
        void cancel();
        bool isFinished() const { return m_finished; }

    private:
        friend class WindowLayoutRunner;
        struct State;
        std::shared_ptr<State> m_state;
        bool m_finished = false;
    };

    explicit WindowLayoutRunner(Environment environment) : m_environment(std::move(environment)) {}

    // `done` is called once, on the main thread, possibly before `run` returns.
    std::shared_ptr<Run> run(const WindowLayout& layout, double gap, std::function<void(WindowLayoutRunReport)> done);

    struct Capture {
        std::vector<WindowLayoutEntry> entries;
        std::optional<QUuid> frontmostEntryID;
        // Windows a layout cannot hold: it opens programs by their desktop entries.
        std::vector<QString> leftOut;
    };
    Capture capture() const;

private:
    Environment m_environment;
};

} // namespace kv
