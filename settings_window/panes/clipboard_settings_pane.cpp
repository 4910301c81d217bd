// The Clipboard tab: the history's switch, its commands, how long it keeps entries, text
// recognition, what Return does, the applications whose copies are ignored, and clearing the
// history. Every control writes its setting (the defaults mirror carries it to the main
// application, whose capture and store follow it); clearing is asked of the main application
// over the link, after a confirmation.

#include "settings_window/panes/settings_panes.h"

#include "clipboard/clipboard_item.h"
#include "palette/kit/design_tokens.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/disabled_applications.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/panes/feature_commands_section.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace kv {

namespace {

QString clipboardPaneText(const char* english) { return QCoreApplication::translate("ClipboardSettings", english); }

SettingsAnchor clipboardAnchor(const char* section) { return SettingsAnchor::of(SettingsTab::clipboard, section); }

// A destructive button's words in the system red of the appearance `appearanceOf` is shown in,
// again after a light/dark switch.
void inkDestructive(QPushButton* button, QWidget* appearanceOf)
{
    const auto ink = [button, appearanceOf] {
        const QColor red = kit::DesignTokens::systemRed().resolve(settingsIsDark(appearanceOf) ? kit::Appearance::dark : kit::Appearance::light);
        button->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
    };
    ink();
    onPaletteChange(appearanceOf, ink);
}

// Keeps the excluded-applications catalogue alive as long as the list that reads it.
class CatalogHolder : public QObject {
public:
    CatalogHolder(AppIndex& index, std::function<QPixmap(const AppEntry&, int)> icons) : catalog(index, std::move(icons)) {}
    AppIndexCatalog catalog;
};

void askToClear(SettingsEnvironment& environment, QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Warning, clipboardPaneText("Clear clipboard history?"),
                                clipboardClearConfirmationMessage(environment.settings), QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("clearClipboardConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The title bar may not show the title: it is the dialog's text as well.
    box->setText(clipboardPaneText("Clear clipboard history?"));
    box->setInformativeText(clipboardClearConfirmationMessage(environment.settings));
    QPushButton* clear = box->addButton(clipboardPaneText("Clear History"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("confirmClearClipboard"));
    inkDestructive(clear, box);
    QPushButton* cancel = box->addButton(clipboardPaneText("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box, [box, clear, &environment](int) {
        if (box->clickedButton() == clear)
            settingsPerform(environment, SettingsActionKind::clearClipboardHistory);
    });
    box->open();
}

} // namespace

bool clipboardHistoryIsSynced(const AppSettings& settings)
{
    // Clipboard data is opt-in: only the opted-in set counts for its two categories.
    const std::set<SyncCategory> optedIn = settings.iCloudSyncOptedInCategories.value();
    return settings.iCloudSyncEnabled.value()
           && (optedIn.contains(SyncCategory::clipboardText) || optedIn.contains(SyncCategory::clipboardImages));
}

QString clipboardClearConfirmationMessage(const AppSettings& settings)
{
    return clipboardHistoryIsSynced(settings) ? clipboardPaneText("This also clears your other computers and can't be undone.")
                                              : clipboardPaneText("This can't be undone.");
}

SettingsForm* makeClipboardSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    AppSettings& settings = environment.settings;
    auto* form = new SettingsForm(context.navigation, SettingsTab::clipboard, environment.scheduler);
    form->setObjectName(QStringLiteral("clipboardPane"));

    // 1. The feature's switch, without a "Show in launcher" row: the commands below carry that.
    addFeatureSwitchSection(*form, SettingsTab::clipboard, clipboardAnchor("Clipboard"), clipboardPaneText("Enable Clipboard History"),
                            clipboardPaneText("Keep copied items ready to reuse."), settings.clipboardEnabled,
                            QStringLiteral("clipboardEnabled"));

    // Where the desktop hides other programs' copies (a Wayland compositor without clipboard
    // control), the history keeps only Kestrova's own; the main application says why.
    auto* limitationSection = form->addSection(std::optional<SettingsAnchor>());
    auto* limitationBox = new QWidget;
    auto* limitationLines = new QVBoxLayout(limitationBox);
    limitationLines->setContentsMargins(0, 0, 0, 0);
    limitationLines->setSpacing(2);
    auto* limitation = new SettingsStatusLine;
    limitation->setObjectName(QStringLiteral("clipboardLimitation"));
    auto* limitationReason = new QLabel;
    limitationReason->setObjectName(QStringLiteral("clipboardLimitationReason"));
    limitationReason->setTextFormat(Qt::PlainText);
    limitationReason->setWordWrap(true);
    limitationLines->addWidget(limitation);
    limitationLines->addWidget(limitationReason);
    limitationSection->addRow(limitationBox);
    const auto syncLimitation = [limitationSection, limitation, limitationReason, &environment] {
        const std::optional<QString> reason = settingsStatus(environment).clipboardLimitation;
        if (reason) {
            limitation->set(QStringLiteral("exclamationmark.triangle.fill"), SettingsStatusLine::problemColor(),
                            clipboardPaneText("Only Kestrova's own copies are recorded"));
            limitationReason->setText(*reason);
        }
        limitationSection->setVisible(reason.has_value());
    };
    syncLimitation();
    form->keep(observeSettingsStatus(environment, syncLimitation));

    std::vector<QWidget*> dependent;
    // 2. The commands of the feature.
    dependent.push_back(addFeatureCommandsSection(*form, environment, SettingsTab::clipboard, clipboardAnchor("Commands")).section);

    // 3. History.
    const SettingsAnchor history = clipboardAnchor("History");
    SettingsFormSection* historySection = form->addSection(history);
    dependent.push_back(historySection);
    const auto historyRow = [&](const char* title, const char* subtitle, QWidget* control, const char* name) {
        control->setObjectName(QString::fromLatin1(name));
        SettingsRow::Options options;
        options.title = clipboardPaneText(title);
        if (subtitle)
            options.subtitle = clipboardPaneText(subtitle);
        options.anchor = history;
        options.trailing = control;
        historySection->addRow(new SettingsRow(*form, std::move(options)));
    };
    std::vector<std::pair<QString, ClipboardRetention>> retentions;
    for (const auto& [retention, raw] : RawEnum<ClipboardRetention>::cases)
        retentions.emplace_back(clipboardPaneText(clipboardRetentionTitle(retention).toUtf8().constData()), retention);
    historyRow("Keep history for", nullptr, boundPicker(*form, settings.clipboardRetention, std::move(retentions)),
               "clipboardRetention");
    historyRow("Search text in images and PDFs", "Recognized on this computer while idle.",
               boundSwitch(*form, settings.clipboardTextSearchEnabled), "clipboardTextSearch");
    std::vector<std::pair<QString, ClipboardDefaultAction>> actions;
    for (const auto& [action, raw] : RawEnum<ClipboardDefaultAction>::cases)
        actions.emplace_back(clipboardPaneText(clipboardActionTitle(action).toUtf8().constData()), action);
    historyRow("Default action", "↵ does this, and Paste takes its shortcut.",
               boundPicker(*form, settings.clipboardDefaultAction, std::move(actions)), "clipboardDefaultAction");

    // 4. The applications whose copies are not recorded.
    auto holder = std::make_unique<CatalogHolder>(environment.appIndex, environment.icons);
    SettingsFormSection* excluded =
        addDisabledApplicationsSection(*form, clipboardAnchor("Excluded Applications"),
                                       clipboardPaneText("Copies from these apps aren't recorded."),
                                       DisabledApplicationsBinding::of(settings.clipboardDisabledApps), holder->catalog);
    if (auto* list = excluded->findChild<DisabledApplicationsList*>())
        list->setObjectName(QStringLiteral("clipboardExcludedApplications"));
    // The list's popup goes before its children, so the catalogue outlives every reader.
    holder.release()->setParent(excluded->findChild<DisabledApplicationsList*>());
    dependent.push_back(excluded);

    // 5. Clearing, usable whether the history is on or off.
    SettingsFormSection* clearSection = form->addSection(std::optional<SettingsAnchor>());
    auto* clear = new QPushButton(clipboardPaneText("Clear…"));
    clear->setObjectName(QStringLiteral("clearClipboardHistory"));
    inkDestructive(clear, form);
    QObject::connect(clear, &QPushButton::clicked, form, [&environment, form] { askToClear(environment, form->window()); });
    SettingsRow::Options clearRow;
    clearRow.title = clipboardPaneText("Clear history");
    clearRow.subtitle = clipboardPaneText("Removes every item in the history.");
    clearRow.anchor = clipboardAnchor("Excluded Applications");
    clearRow.trailing = clear;
    clearSection->addRow(new SettingsRow(*form, std::move(clearRow)));

    const auto follow = [dependent, &settings] {
        for (QWidget* section : dependent)
            setSettingsSectionUsable(section, settings.clipboardEnabled.value());
    };
    follow();
    form->keep(settings.clipboardEnabled.observe([follow](const bool&) { follow(); }));
    form->addStretch();
    return form;
}

} // namespace kv
