/*
 * A rig builds its stores, joins them in an environment, registers the panes and only then makes
 * the controller, all over one manual clock and one defaults store. A test calls `open` first,
 * since `nav`, `form` and `label` reach through the window that it brings up. After a change,
 * `settle` or `type` lets the outcome arrive before it is checked. Time moves only when the test
 * advances the scheduler.
 */
#pragma once
// The settings process's stores in memory, the window's environment over them with the four
// panes registered, and a window controller: what the window's tests and benchmark drive.
// Actions meant for the main application are recorded in `sent`.

#include "hotkeys/hot_key_services.h"
#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/visibility_store.h"
#include "palette/kit/kit_environment.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_input_sources.h"
#include "platform/memory/memory_key_event_source.h"
#include "platform/memory/memory_keyboard_layout.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_permission_probes.h"
#include "platform/memory/memory_user_defaults.h"
#include "settings/app_settings.h"
#include "settings_window/panes/settings_panes.h"
#include "settings_window/settings_window.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QTest>

namespace kv::testing {

inline HotKeyBackends memoryBackends()
{
    HotKeyBackends backends;
    backends.registrar = std::make_unique<MemoryHotKeyRegistrar>();
    backends.keyEvents = std::make_unique<MemoryKeyEventSource>();
    backends.layout = std::make_unique<MemoryKeyboardLayout>();
    backends.inputSources = std::make_unique<MemoryInputSources>();
    return backends;
}

// Members are built in the order they are declared and destroyed in reverse, and later ones are
// constructed from earlier ones, so reordering them can hand out references to objects not built
// yet.
struct SettingsWindowRig {
    TemporaryHome home;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    MemoryPermissionProbes permissions;
    HotKeyBackends backends = memoryBackends();
    HotKeyServices hotKeys{backends, defaults, scheduler};
    AppSettings settings{defaults, QStringLiteral("com.lornquist.kestrova"), login};
    LauncherRankingStore ranking{home.paths().applicationSupport() + QStringLiteral("/ranking.json"), clock};
    AliasStore aliases{defaults};
    VisibilityStore visibility{defaults};
    AppIndex index{ranking, aliases};
    std::vector<SettingsActionKind> sent;
    SettingsEnvironment environment{settings, scheduler, login, index, visibility, aliases, hotKeys.manager, permissions,
                                    kit::KitEnvironment::shared(), home.paths()};
    SettingsPaneRegistry registry;
    // Optional so that it can be made in the constructor's body, after the hook is set and the
    // panes are registered; it keeps references to both `environment` and `registry`.
    std::optional<SettingsWindowController> controller;

    SettingsWindowRig()
    {
        // Captures `this`, so the rig has to stay at its address.
        environment.performAction = [this](SettingsActionKind kind) { sent.push_back(kind); };
        registerSettingsWindowPanes(registry);
        controller.emplace(environment, registry, [] {});
    }
    // The controller goes first, while the stores its panes use still exist.
    ~SettingsWindowRig() { controller.reset(); }

    // Can be called again with another request. The returned reference is good only while that
    // window lives.
    SettingsWindow& open(SettingsRequest request = {})
    {
        controller->show(request);
        SettingsWindow* window = controller->window();
        window->setAttribute(Qt::WA_DontShowOnScreen);
        QApplication::processEvents();
        return *window;
    }
    SettingsNavigationState& nav() { return *controller->navigation(); }
    SettingsForm* form() { return controller->window()->detail()->form(); }
    void settle()
    {
        // Scheduled work runs first, so that Qt events it posts are delivered in the same call.
        scheduler.runDue();
        QApplication::processEvents();
    }
    void type(QWidget* widget, const QString& text)
    {
        QTest::keyClicks(widget, text);
        QApplication::processEvents();
    }
    SettingsTargetLabel* label(const SettingsTarget& target)
    {
        // Null when the target resolves to something other than a label, such as a whole row
        // standing in for a hidden section.
        return qobject_cast<SettingsTargetLabel*>(form()->elementOf(target));
    }
};

// Disabled and drawn at 45 % opacity, as a feature pane shows what waits for its switch.
inline bool dimmed(QWidget* widget)
{
    // Without an effect the cast gives null and the answer is false; a fade still at 0.46 fails
    // too.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return !widget->isEnabled() && effect && qFuzzyCompare(effect->opacity(), 0.45);
}

// The section of the form that holds `widget`.
inline QWidget* sectionOf(QWidget* widget)
{
    // Starts at `widget` itself, so a section returns itself; null comes back when no ancestor is
    // one.
    while (widget && !qobject_cast<SettingsFormSection*>(widget))
        widget = widget->parentWidget();
    return widget;
}

} // namespace kv::testing
