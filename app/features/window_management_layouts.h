#pragma once
// Saved window layouts in the running program: their launcher rows (published while window
// management is on and layouts are shown in the launcher), running one from a row, a shortcut,
// a link or the settings window and telling the user what could not be done, and deleting,
// duplicating or replacing layouts together with everything that pointed at them. Main thread.

#include "launcher/apps/launcher_coordinator.h"
#include "platform/subscription.h"
#include "windows/window_layout_runner.h"

#include <QUuid>

#include <memory>
#include <vector>

namespace kv {

struct CoreServices;
class WindowFrames;
class WindowLayoutStore;
struct ApplicationIdentity;
class WindowSystem;

class AppWindowLayouts final : public WindowLayoutEntryRunner {
public:
    // Without window frames (no X11 desktop) a run places nothing and says so.
    AppWindowLayouts(CoreServices& services, WindowLayoutStore& layouts, WindowFrames* frames, WindowSystem& windows);
    ~AppWindowLayouts() override;

    // Publishes the rows now and again whenever the layouts or the two settings change.
    void start();
    void applySettings();

    // A layout's row ("window-layout:" and its identifier).
    void apply(const QString& id) override;
    // Starts a run and returns at once; a newer run cancels the older one's waiting.
    void apply(const QUuid& id);
    void deleteLayout(const QUuid& id);
    void duplicateLayout(const QUuid& id);
    // Makes `layouts` (cleaned) the saved list; answers how many were kept.
    int replaceLayouts(const std::vector<WindowLayout>& layouts);

    // The report of a finished run in words: skipped entries, then applications that did not
    // open, then those that could not; none when all went well.
    static std::optional<QString> problemSummary(const WindowLayoutRunReport& report);
    // "Captured Layout", or the first "Captured Layout N" (N from 2) no saved layout is named.
    static QString capturedLayoutName(const std::vector<WindowLayout>& saved);
    // What a capture found as a new layout under that name; none when it found no window.
    // The sentence that names the windows a capture left out; none when it left out none.
    static std::optional<QString> leftOutMessage(const std::vector<QString>& titles);
    static std::optional<WindowLayout> capturedLayout(const WindowLayoutRunner::Capture& captured,
                                                      const std::vector<WindowLayout>& saved);
    // The screens and the standard windows of other processes, each with the application it
    // belongs to among `identities` (the settings process captures with it too).
    static WindowLayoutRunner::Snapshot windowSnapshot(WindowFrames* frames, const std::vector<ApplicationIdentity>& identities,
                                                       bool requireMovable);

    // The settings window opens on the Window Management tab with the layout editor: empty for
    // a new layout, or filled with the windows on screen (unsaved until the user saves it).
    void createLayout();
    void captureLayout();

private:
    WindowLayoutRunner::Environment environment(WindowFrames* frames, WindowSystem& windows);
    void reportRun(const WindowLayoutRunReport& report, const WindowLayout& layout);
    void forgetLayouts(const std::vector<QUuid>& ids);
    void openEditor(const std::optional<WindowLayout>& layout, bool isCapture);

    CoreServices& m_services;
    WindowLayoutStore& m_layouts;
    WindowLayoutRunner m_runner;
    std::vector<std::shared_ptr<WindowLayoutRunner::Run>> m_runs;
    Subscription m_enabled;
    Subscription m_shown;
    Subscription m_stored;
};

} // namespace kv
