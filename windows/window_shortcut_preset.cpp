/*
 * Builds the two shortcut tables and puts a chosen one in force through the hot key manager.
 * apply() takes a snapshot of the current bindings and has plan() compare it with the table, then
 * either reports that nothing differs, goes straight to applyPlan(), or first asks about the
 * shortcuts that would be lost. The answer may arrive later, so the plan is made again from a new
 * snapshot before anything is written. The manager's bindings are the only state that changes;
 * plan() and matching() work on the maps they are given.
 */
#include "windows/window_shortcut_preset.h"

#include "hotkeys/hot_key_manager.h"

#include <QCoreApplication>
#include <QLocale>

#include <set>

namespace kv {

namespace {

// Placeholders such as %1 are filled in after the lookup, so a translation can move them around.
QString presetText(const char* english) { return QCoreApplication::translate("WindowShortcutPreset", english); }

// Each modifier is a bit of its own, so they combine with |: kCtrl | kOpt is 0x1800.
constexpr std::uint32_t kCmd = 0x100, kShift = 0x200, kOpt = 0x800, kCtrl = 0x1000;

HotKeyBinding key(int code, std::uint32_t modifiers) { return HotKeyBinding::combo(KeyShortcut{code, modifiers}); }

// A row whose name idFromRaw() does not know is left out without a report, so a misspelt name
// makes the preset shorter. The 22 bindings expected by the test guard the larger table against
// that.
std::vector<std::pair<WindowCommand::ID, HotKeyBinding>> table(std::initializer_list<std::pair<const char*, HotKeyBinding>> rows)
{
    std::vector<std::pair<WindowCommand::ID, HotKeyBinding>> out;
    for (const auto& [raw, binding] : rows)
        if (const auto id = WindowCommand::idFromRaw(QString::fromLatin1(raw)))
            out.emplace_back(*id, binding);
    // The rows below are grouped for reading. Sorting by command fixes the order in which plan()
    // lists changes and applyPlan() binds them, whatever the order of the rows.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

} // namespace

QString WindowShortcutPresets::title(WindowShortcutPreset preset)
{
    return preset == WindowShortcutPreset::rectangle ? presetText("Rectangle / Magnet") : presetText("Spectacle");
}

QString WindowShortcutPresets::rawValue(WindowShortcutPreset preset)
{
    return preset == WindowShortcutPreset::rectangle ? QStringLiteral("rectangle") : QStringLiteral("spectacle");
}

// The comparison is exact and case-sensitive: "spectacle" is found, "Spectacle" is not.
std::optional<WindowShortcutPreset> WindowShortcutPresets::fromRaw(const QString& text)
{
    for (WindowShortcutPreset preset : all())
        if (rawValue(preset) == text)
            return preset;
    return std::nullopt;
}

// Both tables are built on the first call and live until the program ends, so the returned
// reference can be kept.
const std::vector<std::pair<WindowCommand::ID, HotKeyBinding>>& WindowShortcutPresets::bindings(WindowShortcutPreset preset)
{
    // Key codes are the ANSI layout's virtual codes, which the hot key layer maps to X keys.
    static const auto rectangle = table({
        {"left-half", key(123, kCtrl | kOpt)},           {"right-half", key(124, kCtrl | kOpt)},
        {"top-half", key(126, kCtrl | kOpt)},            {"bottom-half", key(125, kCtrl | kOpt)},
        {"top-left-quarter", key(32, kCtrl | kOpt)},     {"top-right-quarter", key(34, kCtrl | kOpt)},
        {"bottom-left-quarter", key(38, kCtrl | kOpt)},  {"bottom-right-quarter", key(40, kCtrl | kOpt)},
        {"first-third", key(2, kCtrl | kOpt)},           {"center-third", key(3, kCtrl | kOpt)},
        {"last-third", key(5, kCtrl | kOpt)},            {"first-two-thirds", key(14, kCtrl | kOpt)},
        {"center-two-thirds", key(15, kCtrl | kOpt)},    {"last-two-thirds", key(17, kCtrl | kOpt)},
        {"maximize", key(36, kCtrl | kOpt)},             {"maximize-height", key(126, kCtrl | kOpt | kShift)},
        {"center", key(8, kCtrl | kOpt)},                {"make-larger", key(24, kCtrl | kOpt)},
        {"make-smaller", key(27, kCtrl | kOpt)},         {"restore", key(51, kCtrl | kOpt)},
        {"next-display", key(124, kCtrl | kOpt | kCmd)}, {"previous-display", key(123, kCtrl | kOpt | kCmd)},
    });
    // This table has 15 entries against 22 above: it has no thirds, two-thirds or maximize-height.
    // Commands without an entry keep their keys unless an entry takes them, so applying this
    // preset after the other leaves those seven bound.
    static const auto spectacle = table({
        {"left-half", key(123, kCmd | kOpt)},
        {"right-half", key(124, kCmd | kOpt)},
        {"top-half", key(126, kCmd | kOpt)},
        {"bottom-half", key(125, kCmd | kOpt)},
        {"top-left-quarter", key(123, kCmd | kCtrl)},
        {"top-right-quarter", key(124, kCmd | kCtrl)},
        {"bottom-left-quarter", key(123, kCmd | kCtrl | kShift)},
        {"bottom-right-quarter", key(124, kCmd | kCtrl | kShift)},
        {"maximize", key(3, kCmd | kOpt)},
        {"center", key(8, kCmd | kOpt)},
        {"make-larger", key(124, kCtrl | kOpt | kShift)},
        {"make-smaller", key(123, kCtrl | kOpt | kShift)},
        {"restore", key(6, kCmd | kOpt)},
        {"next-display", key(124, kCtrl | kOpt | kCmd)},
        {"previous-display", key(123, kCtrl | kOpt | kCmd)},
    });
    return preset == WindowShortcutPreset::rectangle ? rectangle : spectacle;
}

// An unbound command counts as a mismatch. At most one preset can match, since the tables give
// left-half different keys and the map holds one binding for each command.
std::optional<WindowShortcutPreset> WindowShortcutPresets::matching(const std::map<WindowCommand::ID, HotKeyBinding>& current)
{
    for (WindowShortcutPreset preset : all()) {
        const auto& entries = bindings(preset);
        if (std::all_of(entries.begin(), entries.end(), [&](const auto& entry) {
                const auto it = current.find(entry.first);
                return it != current.end() && it->second == entry.second;
            }))
            return preset;
    }
    return std::nullopt;
}

// Unbound commands get no entry, so finding a command in this map means that it has a key now.
// plan() and applyPlan() rely on that.
std::map<WindowCommand::ID, HotKeyBinding> WindowShortcutPresetCoordinator::currentBindings() const
{
    std::map<WindowCommand::ID, HotKeyBinding> current;
    for (const WindowCommand& command : WindowCommand::all()) {
        const std::string_view raw = WindowCommand::rawValue(command.id);
        // The length is passed along because a string_view need not end in a null character.
        if (auto binding = m_hotKeys.binding(HotKeyAction::windowCommand(QString::fromLatin1(raw.data(), qsizetype(raw.size())))))
            current.emplace(command.id, *binding);
    }
    return current;
}

// Works out the effect without touching the manager. Example: move-left holds Ctrl+Opt with key
// 123 and left-half has no key. For the rectangle preset left-half goes into changes, while
// move-left goes into both conflicts and replaced.
WindowShortcutPresetPlan WindowShortcutPresetCoordinator::plan(WindowShortcutPreset preset,
                                                               const std::map<WindowCommand::ID, HotKeyBinding>& current)
{
    WindowShortcutPresetPlan plan;
    std::set<WindowCommand::ID> changed;
    for (const auto& [id, binding] : WindowShortcutPresets::bindings(preset)) {
        const auto it = current.find(id);
        if (it == current.end() || !(it->second == binding)) {
            plan.changes.emplace_back(id, binding);
            changed.insert(id);
        }
    }
    // Looks only at keys about to be assigned. Entries already bound as the preset wants are not
    // in changes and take nothing from anyone.
    const auto assigned = [&](const HotKeyBinding& binding) {
        return std::any_of(plan.changes.begin(), plan.changes.end(), [&](const auto& change) { return change.second == binding; });
    };
    for (const WindowCommand& command : WindowCommand::all()) {
        const auto it = current.find(command.id);
        // A command that gets a new key itself is no conflict, even if another entry takes its old
        // key: it gives that key up anyway.
        if (!changed.contains(command.id) && it != current.end() && assigned(it->second))
            plan.conflicts.push_back(command.id);
    }
    // What the user loses: changed commands that had another key, plus the conflicts. Walking the
    // catalogue gives each command once and sets the order of names in the question. A changed
    // command that had no key loses nothing and is left out.
    for (const WindowCommand& command : WindowCommand::all()) {
        const bool bound = current.contains(command.id);
        if ((changed.contains(command.id) && bound)
            || std::find(plan.conflicts.begin(), plan.conflicts.end(), command.id) != plan.conflicts.end())
            plan.replaced.push_back(command.id);
    }
    return plan;
}

QString WindowShortcutPresetCoordinator::replacementMessage(const std::vector<WindowCommand::ID>& replaced, WindowShortcutPreset preset)
{
    QStringList titles;
    for (WindowCommand::ID id : replaced)
        titles << WindowCommand::byID(id).name;
    const QString title = WindowShortcutPresets::title(preset);
    // Up to three names are listed in full. With five, the first three are named and the rest
    // become "2 more".
    if (titles.size() < 4)
        return presetText("%1 will use the %2 keys instead of the ones you set.").arg(QLocale().createSeparatedList(titles), title);
    // Each arg() call fills the lowest-numbered placeholder left, so the calls must stay in the
    // order names, count, preset title.
    return presetText("%1 and %2 more will use the %3 keys instead of the ones you set.")
        .arg(titles.mid(0, 3).join(QStringLiteral(", ")))
        .arg(titles.size() - 3)
        .arg(title);
}

void WindowShortcutPresetCoordinator::apply(WindowShortcutPreset preset)
{
    const auto before = currentBindings();
    const WindowShortcutPresetPlan first = plan(preset, before);
    if (first.changes.empty()) {
        m_effects.report(presetText("%1 shortcuts already set").arg(WindowShortcutPresets::title(preset)), true);
        return;
    }
    if (first.replaced.empty()) {
        applyPlan(preset, first, before);
        return;
    }
    const QString title = presetText("Replace %1 shortcuts?").arg(first.replaced.size());
    // Copied into the callback because the plan is a local that is gone if the answer comes after
    // apply() returns. The callback also holds this, so the coordinator must still exist when the
    // answer arrives.
    const std::vector<WindowCommand::ID> confirmed = first.replaced;
    m_effects.confirm(title, replacementMessage(first.replaced, preset), [this, preset, confirmed](bool yes) {
        if (!yes)
            return;
        // The shortcuts may have changed while the question was open: replace nothing that
        // was not agreed to.
        const auto now = currentBindings();
        const WindowShortcutPresetPlan again = plan(preset, now);
        for (WindowCommand::ID id : again.replaced)
            if (std::find(confirmed.begin(), confirmed.end(), id) == confirmed.end()) {
                // Starts over with a new question that names the newly affected commands. If fewer
                // shortcuts would be lost than were agreed to, the earlier yes still covers them.
                apply(preset);
                return;
            }
        applyPlan(preset, again, now);
    });
}

// Expects a plan made from the same snapshot as before, which is also the only record of the old
// keys once they have been cleared.
void WindowShortcutPresetCoordinator::applyPlan(WindowShortcutPreset preset, const WindowShortcutPresetPlan& plan,
                                                const std::map<WindowCommand::ID, HotKeyBinding>& before)
{
    const auto action = [](WindowCommand::ID id) {
        const std::string_view raw = WindowCommand::rawValue(id);
        return HotKeyAction::windowCommand(QString::fromLatin1(raw.data(), qsizetype(raw.size())));
    };
    // All old keys are cleared before any new one is set, because an entry may want a key that
    // another changed command still holds. Binding one by one without this could find such a key
    // in use and skip the entry.
    for (WindowCommand::ID id : plan.conflicts)
        if (before.contains(id))
            m_hotKeys.setBinding(std::nullopt, action(id));
    for (const auto& [id, binding] : plan.changes)
        if (before.contains(id))
            m_hotKeys.setBinding(std::nullopt, action(id));
    std::vector<WindowCommand::ID> skipped;
    for (const auto& [id, binding] : plan.changes) {
        // The plan knows only window commands, so a key held by another kind of action, such as a
        // window layout, first shows up here. That holder keeps its key.
        if (m_hotKeys.conflictDescription(binding, action(id), false)) {
            skipped.push_back(id);
            continue;
        }
        m_hotKeys.setBinding(binding, action(id));
    }
    // Old keys come back only once the whole preset is in: an old key that a later preset entry
    // uses goes to that entry, not back to the skipped command.
    for (WindowCommand::ID id : skipped)
        if (const auto it = before.find(id); it != before.end() && !m_hotKeys.conflictDescription(it->second, action(id), false))
            m_hotKeys.setBinding(it->second, action(id));
    const QString title = WindowShortcutPresets::title(preset);
    // One skipped entry is enough to report the outcome as not successful, even though the other
    // entries are bound.
    if (skipped.empty())
        m_effects.report(presetText("Applied %1 shortcuts").arg(title), true);
    else
        m_effects.report(presetText("Applied %1 shortcuts — %2 skipped, keys in use").arg(title).arg(skipped.size()), false);
}

} // namespace kv
