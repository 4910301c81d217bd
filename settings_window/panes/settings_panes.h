#pragma once
// The panes of the settings window's own tabs (General, Applications, Permissions and About)
// and of the features' tabs that have one (File Search). Each is a new form built from the
// environment when its tab is shown.

#include "settings/link/main_app_status.h"
#include "settings_window/settings_environment.h"
#include "settings/kit/ui/settings_form.h"
#include "snippets/snippets_store.h"
#include "sync/cloud_sync_status.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QSignalBlocker>

#include <functional>

namespace kv {

// Registers every pane by its tab.
void registerSettingsWindowPanes(SettingsPaneRegistry& registry);

SettingsForm* makeGeneralSettingsPane(SettingsPaneContext& context);
SettingsForm* makeApplicationsSettingsPane(SettingsPaneContext& context);
SettingsForm* makePermissionsSettingsPane(SettingsPaneContext& context);
SettingsForm* makeAboutSettingsPane(SettingsPaneContext& context);
// Quicklinks: shown when the environment carries this process's library and coordinator.
SettingsForm* makeQuicklinksSettingsPane(SettingsPaneContext& context);
// Fallbacks: the rows under a typed search, in their order, each switched on or off; shown when
// the environment carries this process's store.
SettingsForm* makeFallbacksSettingsPane(SettingsPaneContext& context);
// Commands: the built-in commands, and the custom commands when the environment carries this
// process's store and coordinator.
SettingsForm* makeCommandsSettingsPane(SettingsPaneContext& context);
// Clipboard: the history's switch, retention, recognition, default action, excluded
// applications and clearing.
SettingsForm* makeClipboardSettingsPane(SettingsPaneContext& context);
// System actions: the kind's switch and the list of its rows.
SettingsForm* makeSystemActionsSettingsPane(SettingsPaneContext& context);
// System Settings: the kind's switch and the desktop's settings panes the launcher offers.
SettingsForm* makeSystemSettingsSettingsPane(SettingsPaneContext& context);
// AI: the switch, the default model, the API connections and their editor.
SettingsForm* makeAISettingsPane(SettingsPaneContext& context);
enum class InstalledAIKind;
// The Providers row's summary: Codex when the ChatGPT subscription is connected, the agents that
// are usable, the number of connections; "No external providers ready" when none.
QString aiProvidersSummaryText(bool codexConnected, std::size_t connections, const std::function<bool(InstalledAIKind)>& usable);
// Quick actions: the switch, the built-in and custom actions, the model and the language of
// Translate; the lists when the environment carries this process's stores.
SettingsForm* makeQuickActionsSettingsPane(SettingsPaneContext& context);
// Emoji: the feature's commands, the grid's column count and the skin tone.
SettingsForm* makeEmojiSettingsPane(SettingsPaneContext& context);
// Navigation: the switch of the window switcher and menu search, their commands, and the
// applications whose menus are never searched.
SettingsForm* makeNavigationSettingsPane(SettingsPaneContext& context);
// Calendar: the feature's switch, meetings in the launcher, where calendar files go, joining.
SettingsForm* makeCalendarSettingsPane(SettingsPaneContext& context);
// Whether clearing the history reaches other computers too (sync on and clipboard data opted in),
// and the confirmation's message that says so.
bool clipboardHistoryIsSynced(const AppSettings& settings);
QString clipboardClearConfirmationMessage(const AppSettings& settings);
// Snippets: the feature, its default action and commands, the library and its folder, and
// what went wrong loading it.
SettingsForm* makeSnippetsSettingsPane(SettingsPaneContext& context);
struct SnippetsPaneStatus {
    QString title;
    QString detail;
    bool offersRetry = false;
    bool isError = false; // red; the others orange
    QString retryHint;    // what "Retry" does here, for assistive technology
    friend bool operator==(const SnippetsPaneStatus&, const SnippetsPaneStatus&) = default;
};
std::vector<SnippetsPaneStatus> snippetsPaneStatuses(const SnippetsStoreState& state, const std::vector<SnippetIssue>& issues,
                                                     const std::optional<QString>& operationError);
// By name, case and accents folded as the locale compares them; equal names keep their order.
std::vector<StoredSnippet> snippetsPaneRows(const std::vector<StoredSnippet>& library);
// The keyword (trimmed) and the file's name, or the file's name alone.
QString snippetsPaneSubtitle(const StoredSnippet& record);
// Notes: the switch, the editor options, the tray item, the notes folder and the commands.
// A path inside the home folder as panes show it, "~/…"; any other path cleaned.
QString settingsHomeShortPath(const QString& path, const QString& home);
SettingsForm* makeNotesSettingsPane(SettingsPaneContext& context);
// The notes folder as the pane shows it (the home folder as "~"), and the setting a folder
// chosen in the dialog is stored as (none for the default folder).
QString notesFolderDisplayPath(const std::optional<QString>& setting, const Paths& paths);
std::optional<QString> notesFolderSetting(const QString& chosen, const Paths& paths);
// --- Dictation: the switch (the main program asks first), the shortcut, the model and its
// download, memory, the microphone and where the text goes.
SettingsForm* makeDictationSettingsPane(SettingsPaneContext& context);
// The model row under the menus: what it says and which button it offers.
struct DictationModelRow {
    enum class Button { download, remove };
    bool showsProgress = false;   // the download view instead of the row
    QString state;                // "Installed", "Not installed" or "Incomplete"
    Button button = Button::download;
    bool buttonEnabled = true;
    friend bool operator==(const DictationModelRow&, const DictationModelRow&) = default;
};
DictationModelRow dictationModelRow(const MainAppStatus::DictationModels& status, const QString& model);
// "Preparing download…", "Downloading model…" or "Finishing download…".
QString dictationDownloadStatusText(const MainAppStatus::DictationModels& status);
// --- end dictation ---
// --- Cloud sync: the switch, the status line and the sync server's account ---
SettingsForm* makeCloudSyncSettingsPane(SettingsPaneContext& context);
// What the status line shows: a symbol, a sentence, whether "Retry" is offered, and its tone.
struct CloudSyncStatusLine {
    enum class Tone { secondary, green, orange };
    QString symbol;
    QString text; // empty: nothing is shown
    bool offersRetry = false;
    Tone tone = Tone::secondary;
    friend bool operator==(const CloudSyncStatusLine&, const CloudSyncStatusLine&) = default;
};
// `now` in seconds since 2001-01-01.
CloudSyncStatusLine cloudSyncStatusLine(const CloudSyncStatus& status, const std::optional<CloudSyncStopReason>& stopReason, double now);
// How long ago something happened, in words ("2 hours ago", "yesterday"), for any pane.
QString settingsRelativeTime(qint64 secondsAgo);
// What arrived from the other computers and waits on this one, a sentence per category with
// why and how to let it in; empty when nothing waits.
QString cloudSyncHeldBackText(const MainAppStatus::CloudSync& sync, std::optional<SyncCategory> only = std::nullopt);
// Everything said beside the status per category: what waits (as above), edits made on two
// computers at once whose other side was kept as a copy, and items on this computer that a
// switched-off feature does not show; empty when there is nothing to say.
QString cloudSyncNoticeText(const MainAppStatus::CloudSync& sync, std::optional<SyncCategory> only = std::nullopt);
// --- end cloud sync ---
// The second line of the update row.
QString aboutUpdateStatusText(const MainAppStatus::Updates& updates, const QDateTime& now);

// A section that depends on a feature's switch: usable, or inert and drawn at 0.45 opacity.
inline void setSettingsSectionUsable(QWidget* section, bool usable)
{
    section->setEnabled(usable);
    if (usable) {
        section->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(section);
    effect->setOpacity(0.45);
    section->setGraphicsEffect(effect);
}

// A switch bound to a boolean setting: it shows the setting and writes it when toggled. With
// `request`, a toggle only asks for the change (the main application decides, and its answer
// comes back through the mirror) and the switch goes on showing the setting.
template <typename Setting>
SettingsSwitch* boundSwitch(SettingsForm& form, Setting& setting, std::function<void(bool)> request = {})
{
    auto* toggle = new SettingsSwitch;
    toggle->setChecked(setting.value());
    QObject::connect(toggle, &QAbstractButton::toggled, toggle, [&setting, toggle, request](bool on) {
        if (on == setting.value())
            return;
        if (!request) {
            setting.set(on);
            return;
        }
        request(on);
        const QSignalBlocker block(toggle);
        toggle->setChecked(setting.value());
    });
    form.keep(setting.observe([toggle](const bool& on) { toggle->setChecked(on); }));
    return toggle;
}

// The first section of a feature's pane: the feature's switch, with the tab's icon and a bold
// title, registered as the section target of `anchor` (or, with `showsHeader`, under a header
// of the anchor's title that is that target). The switch carries `objectName`; `request` is as
// for `boundSwitch`.
template <typename Setting>
SettingsFormSection* addFeatureSwitchSection(SettingsForm& form, SettingsTab tab, const SettingsAnchor& anchor, const QString& title,
                                             const QString& subtitle, Setting& setting, const QString& objectName,
                                             std::function<void(bool)> request = {}, bool showsHeader = false)
{
    SettingsFormSection* section = form.addSection(showsHeader ? std::optional(anchor) : std::nullopt);
    if (!showsHeader)
        form.registerTarget(SettingsTarget::section(anchor), section);
    SettingsRow::Options enable;
    enable.title = title;
    enable.subtitle = subtitle;
    enable.anchor = anchor;
    enable.icon = SettingsSymbolTile::tabIcon(tab, 30);
    SettingsSwitch* enableSwitch = boundSwitch(form, setting, std::move(request));
    enableSwitch->setObjectName(objectName);
    enable.trailing = enableSwitch;
    auto* row = new SettingsRow(form, std::move(enable));
    QFont bold = row->titleLabel()->font();
    bold.setWeight(QFont::DemiBold);
    row->titleLabel()->setFont(bold);
    section->addRow(row);
    return section;
}

// A picker over `options` bound to a setting of the options' type.
template <typename Setting, typename T>
QComboBox* boundPicker(SettingsForm& form, Setting& setting, std::vector<std::pair<QString, T>> options)
{
    auto* picker = new QComboBox;
    picker->setFocusPolicy(Qt::StrongFocus);
    for (const auto& [title, value] : options)
        picker->addItem(title);
    auto select = [picker, options](const T& value) {
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i].second == value)
                picker->setCurrentIndex(int(i));
    };
    select(setting.value());
    QObject::connect(picker, &QComboBox::activated, picker, [&setting, options](int index) {
        if (index >= 0 && std::size_t(index) < options.size())
            setting.set(options[std::size_t(index)].second);
    });
    form.keep(setting.observe([select](const T& value) { select(value); }));
    return picker;
}

} // namespace kv
