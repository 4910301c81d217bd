// The Snippets tab: the feature switch, the default action, the feature's commands, the library
// with a shortcut recorder, an edit and a delete button per snippet, the folder row and the
// library's problems. Editing and creating go to the main application, which opens the
// palette's editor; switching on, deleting and choosing the folder happen here.

#include "settings_window/panes/settings_panes.h"

#include "core/localized_text.h"
#include "hotkeys/ui/shortcut_recorder.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/symbols.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/settings_form.h"
#include "settings/link/main_app_link.h"
#include "settings_window/panes/feature_commands_section.h"
#include "settings_window/panes/launcher_item_controls.h"
#include "snippets/snippets_store.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

// The title doubles as the key of a section, so each place that means the same section must pass
// the same text. "Library" is given for the section header and again for the New Snippet and
// Snippets Folder rows.
SettingsAnchor snippetsAnchor(const char* title)
{
    return SettingsAnchor::of(SettingsTab::snippets, title);
}

// A notice of the pane: its symbol drawn beside the title in the title's colour (never a typed
// sign, never a separate picture read first), the detail under it in the secondary colour.
struct NoticeLines {
    QWidget* box = nullptr;
    SettingsStatusLine* title = nullptr;
    QLabel* detail = nullptr;
    // Rewrites both lines in place. It is const because only the pointers belong to the struct, so
    // a copy captured in a lambda still updates the same widgets.
    void set(const QString& symbol, const QColor& color, const QString& heading, const QString& text) const
    {
        title->set(symbol, color, heading);
        detail->setText(text);
    }
};

// Builds an empty notice; the caller fills it through set(). The box has no parent until the
// caller puts it in a layout or row, which then owns it along with both labels. The detail label
// is named after the title, so "snippetsPaused" gives "snippetsPausedDetail".
NoticeLines noticeLines(const QString& name)
{
    NoticeLines lines;
    lines.box = new QWidget;
    auto* layout = new QVBoxLayout(lines.box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    lines.title = new SettingsStatusLine(lines.box);
    lines.title->setObjectName(name);
    lines.detail = new QLabel(lines.box);
    lines.detail->setObjectName(name + QStringLiteral("Detail"));
    // Details can carry file names and error messages, so a "<" in them must show as typed and not
    // be read as rich text.
    lines.detail->setTextFormat(Qt::PlainText);
    lines.detail->setWordWrap(true);
    // The settings window's secondary text, of the appearance shown now and again after a
    // light/dark switch (the box itself keeps the window's palette).
    const auto ink = [box = lines.box, detail = lines.detail] {
        // The colour is read from the box, not from the label: the label's own WindowText is
        // overridden below, so reading it back would keep the old ink after a light/dark switch.
        QPalette palette = detail->palette();
        QColor secondary = box->palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.6);
        palette.setColor(QPalette::WindowText, secondary);
        detail->setPalette(palette);
    };
    // Run once by hand, since the registration on the next line only serves later palette changes.
    ink();
    onPaletteChange(lines.box, ink);
    layout->addWidget(lines.title);
    layout->addWidget(lines.detail);
    return lines;
}

// Fades a widget without touching its enabled state; callers set that separately. The effect is
// created on the first call and reused afterwards, going back to 1.0 instead of being removed.
void dimSnippetWidget(QWidget* widget, bool dimmed)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        // The widget takes ownership of the effect and deletes any earlier one, so an effect of
        // another kind on this widget would be replaced here.
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(dimmed ? 0.45 : 1.0);
}

// One action serves both editing and creating: with an id the payload names the snippet, and with
// nullopt it stays empty, which is what the Add button sends.
void sendSnippetEdit(SettingsEnvironment& environment, const std::optional<QString>& id)
{
    QJsonObject payload;
    if (id)
        payload.insert(QStringLiteral("_0"), *id);
    // Dropped without a word while the link to the main application is closed.
    settingsPerform(environment, SettingsAction::make(SettingsActionKind::editSnippet, payload));
}

// A question in a message box over the settings window; `answer` hears whether it was confirmed.
void askInSettings(const QString& title, const QString& message, const QString& confirmTitle, bool destructive,
                   std::function<void(bool)> answer)
{
    // The question itself is the box's text: not every window manager shows a window title.
    auto* box = new QMessageBox(QMessageBox::Question, title, title, QMessageBox::NoButton, QApplication::activeWindow());
    box->setInformativeText(message);
    // The box frees itself once closed, so nobody holds a pointer to it after the answer has been
    // given.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = box->addButton(confirmTitle, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // The answer compares the clicked button with the confirm button instead of reading the result
    // code. Cancel, Escape and closing the box therefore all report false.
    QObject::connect(box, &QMessageBox::finished, box, [box, confirm, answer](int) { answer(box->clickedButton() == confirm); });
    // open() returns at once, so code after askInSettings runs before the user has answered.
    // Whatever depends on the answer has to happen inside the callback, and what the callback
    // refers to must still exist by then.
    box->open();
}

// Secondary look by way of the disabled state: the label takes the palette's disabled text colour,
// so it follows the appearance without a colour of its own.
QLabel* secondaryText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setEnabled(false);
    return label;
}

} // namespace

// Turns the store's three sources of trouble into notices, in a fixed order: library load failure,
// unreadable files, failed operation. They are independent, so up to three can show together, and
// a healthy store gives an empty list. The first two offer a retry with a hint; a failed operation
// offers none and is marked as an error instead.
std::vector<SnippetsPaneStatus> snippetsPaneStatuses(const SnippetsStoreState& state, const std::vector<SnippetIssue>& issues,
                                                     const std::optional<QString>& operationError)
{
    std::vector<SnippetsPaneStatus> statuses;
    if (state.kind == SnippetsStoreState::Kind::failed)
        statuses.push_back({tr("Couldn’t load the snippet library"), state.message, true, false, tr("Tries to load the snippet library again.")});
    if (!issues.empty()) {
        // Only the first issue is spelled out, by file name without its folder; the others are
        // merely counted.
        const QString first = QFileInfo(issues.front().filePath).fileName() + QStringLiteral(": ") + issues.front().message;
        // Sentences of the catalogue around their counts, so each language gives its plural forms.
        // Counted apart: the catalogue tool's parser never finishes an expression inside a
        // function-style cast in a translate() call.
        const int more = int(issues.size()) - 1;
        // With one issue the detail is that issue alone. With three, more is 2 and the text ends
        // in "Plus 2 more." The count is filled in by translate() before arg() inserts the issue
        // text, so a "%n" inside a message is left as it is.
        const QString detail = issues.size() == 1 ? first : QCoreApplication::translate("Kestrova", "%1 Plus %n more.", nullptr, more).arg(first);
        statuses.push_back({QCoreApplication::translate("Kestrova", "%n snippet files couldn’t be loaded", nullptr, int(issues.size())), detail, true, false,
                            tr("Reloads snippet files after you fix them on disk.")});
    }
    if (operationError)
        statuses.push_back({tr("The snippet operation failed"), *operationError, false, true});
    return statuses;
}

// Sorts a copy for display and leaves the store's own order alone. Case is folded before the
// locale's comparison, so "Address" and "address" count as equal, and the stable sort keeps such
// names in library order instead of letting them swap between rebuilds.
std::vector<StoredSnippet> snippetsPaneRows(const std::vector<StoredSnippet>& library)
{
    std::vector<StoredSnippet> rows = library;
    std::stable_sort(rows.begin(), rows.end(), [](const StoredSnippet& a, const StoredSnippet& b) {
        return QString::localeAwareCompare(a.snippet.name.toCaseFolded(), b.snippet.name.toCaseFolded()) < 0;
    });
    return rows;
}

// Keyword and file name for the row's second line: keyword "sig" in a file "mail.txt" gives "sig ·
// mail.txt". A missing keyword and one of spaces only both leave just the file name, with no stray
// separator.
QString snippetsPaneSubtitle(const StoredSnippet& record)
{
    const QString file = QFileInfo(record.filePath).fileName();
    const QString keyword = record.snippet.keyword.value_or(QString()).trimmed();
    return keyword.isEmpty() ? file : keyword + QStringLiteral(" · ") + file;
}

// Builds the tab from top to bottom. Each changing part follows one pattern: a sync or rebuild
// lambda is run once for the first display, then again from observers whose subscriptions are
// handed to form->keep. The lambdas hold references to the environment and settings and a plain
// pointer to the store, so these must outlive the form. The store may be null, and each use has to
// allow for that.
SettingsForm* makeSnippetsSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    auto* form = new SettingsForm(context.navigation, SettingsTab::snippets, environment.scheduler);
    AppSettings& settings = environment.settings;
    FeatureSwitchBinding binding;
    binding.isEnabled = [&settings] { return settings.snippetsEnabled.value(); };
    // Off at once; on only after the user agrees that typed keys are watched.
    binding.setEnabled = [&settings](bool on) {
        // A request equal to the stored value ends here. Without this, setting the switch again to
        // what is already on would open the question once more.
        if (on == settings.snippetsEnabled.value())
            return;
        if (!on) {
            settings.snippetsEnabled.set(false);
            return;
        }
        // The setting stays off while the question is open, and only a confirmed answer writes it.
        // A refusal writes nothing, so no observer fires.
        askInSettings(tr("Enable snippets?"), tr("Keyword expansion watches the keys you type. Keystrokes stay on this computer."),
                      tr("Continue"), false, [&settings](bool confirmed) {
                          if (confirmed)
                              settings.snippetsEnabled.set(true);
                      });
    };
    binding.showsInLauncher = [&settings] { return settings.snippetsShowInLauncher.value(); };
    binding.setShowsInLauncher = [&settings](bool on) { settings.snippetsShowInLauncher.set(on); };
    // Both settings report through the one callback, which carries no value: the receiver reads
    // them again through isEnabled and showsInLauncher. The subscriptions go to the caller to
    // hold.
    binding.observe = [&settings](std::function<void()> changed) {
        std::vector<Subscription> subscriptions;
        subscriptions.push_back(settings.snippetsEnabled.observe([changed](bool) { changed(); }));
        subscriptions.push_back(settings.snippetsShowInLauncher.observe([changed](bool) { changed(); }));
        return subscriptions;
    };
    const FeatureSwitchWidgets feature = addFeatureSwitchSection(*form, snippetsAnchor("Snippets"), tr("Enable snippets"),
                                                                 tr("Expand templates from the launcher or by keyword."), std::move(binding),
                                                                 true, false);
    feature.enable->setObjectName(QStringLiteral("snippetsEnable"));
    // A refused switch-on leaves the switch showing the setting.
    QObject::connect(feature.enable, &QAbstractButton::toggled, feature.enable, [toggle = feature.enable, &settings](bool) {
        // Queued so that the other handlers of this toggle finish first. When the user switches
        // on, the setting is still off while the question is open, so the switch falls back to
        // off. That fallback toggles once more, but the next setChecked changes nothing and emits
        // no signal, which ends the round. With the toggle as context, a pending call is dropped
        // if the switch is destroyed.
        QMetaObject::invokeMethod(toggle, [toggle, &settings] { toggle->setChecked(settings.snippetsEnabled.value()); },
                                  Qt::QueuedConnection);
    });

    // Where keys cannot be watched (a Wayland session), keywords do not expand; the main
    // application reports it.
    auto* warningSection = form->addSection(std::optional<SettingsAnchor>());
    const NoticeLines warning = noticeLines(QStringLiteral("snippetsKeysWarning"));
    warning.set(QStringLiteral("exclamationmark.triangle.fill"), SettingsStatusLine::problemColor(),
                tr("Keyword expansion needs an X11 session"),
                tr("This desktop doesn't let programs see the keys typed in other windows. To expand keywords, log in to an "
                   "X11 session instead (on the login screen, choose one such as \"GNOME on Xorg\"). Launcher search "
                   "still works."));
    warningSection->addRow(warning.box);
    // Shown only when both hold: the feature is on and the main application reports the need.
    // Either can change alone, so the status and the setting are each observed below.
    const auto syncWarning = [warningSection, &environment, &settings] {
        warningSection->setVisible(settings.snippetsEnabled.value() && settingsStatus(environment).snippetsNeedAccessibility);
    };
    syncWarning();
    form->keep(observeSettingsStatus(environment, syncWarning));
    form->keep(settings.snippetsEnabled.observe([syncWarning](bool) { syncWarning(); }));

    // Typed keywords held off for now (a password field has the keyboard, the screen is
    // locked): said here with why and since when, so a keyword that stays as typed is explained.
    auto* pausedSection = form->addSection(std::optional<SettingsAnchor>());
    const NoticeLines paused = noticeLines(QStringLiteral("snippetsPaused"));
    pausedSection->addRow(paused.box);
    const auto syncPaused = [pausedSection, paused, &environment, &settings] {
        const MainAppStatus& status = settingsStatus(environment);
        // Computed once and used as the guard for the rest: past the early return the reason is
        // known to be present, which the dereference further down relies on.
        const bool shown = settings.snippetsEnabled.value() && status.snippetsPausedReason.has_value();
        pausedSection->setVisible(shown);
        if (!shown)
            return;
        // The reported moment is turned into local time and written in the user's short format, so
        // the same instant may read 14:05 or 2:05 PM.
        const QString since = status.snippetsPausedSince
                                  ? QLocale().toString(status.snippetsPausedSince->toLocalTime().time(), QLocale::ShortFormat)
                                  : QString();
        // Only "screenLocked" is told apart. Any other reason falls to the password field text, so
        // a new kind of pause needs its own branch here.
        const bool locked = *status.snippetsPausedReason == QStringLiteral("screenLocked");
        const QString why = locked ? tr("The screen has been locked since %1. Keywords expand again once you unlock it.").arg(since)
                                   : tr("A password field has had the keyboard since %1, and what is typed there is never "
                                        "matched. Keywords expand again once you leave the field.")
                                         .arg(since);
        paused.set(QStringLiteral("pause.circle"), SettingsStatusLine::problemColor(), tr("Keywords are paused"), why);
    };
    syncPaused();
    form->keep(observeSettingsStatus(environment, syncPaused));
    form->keep(settings.snippetsEnabled.observe([syncPaused](bool) { syncPaused(); }));

    // Holds what depends on the feature: default action, commands, library and problems. The
    // switch, the warning and the paused notice stay outside, so they remain usable and readable
    // when syncGroup disables and dims this widget.
    auto* group = new QWidget;
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    form->addWidget(group);

    auto* defaults = form->addSection(std::optional<SettingsAnchor>());
    {
        // A row of the form's own kind sizes its hint to the text, where a wrapped label
        // beside the picker was cut off.
        auto* picker = boundPicker(*form, settings.snippetDefaultAction,
                                   std::vector<std::pair<QString, SnippetDefaultAction>>{{tr("Paste"), SnippetDefaultAction::paste},
                                                                                          {tr("Copy to Clipboard"), SnippetDefaultAction::copy}});
        picker->setObjectName(QStringLiteral("snippetDefaultAction"));
        SettingsRow::Options options;
        options.title = tr("Default action");
        options.subtitle = tr("↵ does this, and Paste takes its shortcut.");
        options.subtitleLineLimit = 2;
        options.anchor = snippetsAnchor("Snippets");
        options.trailing = picker;
        auto* row = new SettingsRow(*form, std::move(options));
        defaults->addRow(row);
    }
    // Adding the section to this layout makes it a child of group, which is how it comes to follow
    // the group's enabled state and opacity. The commands and library sections are moved in the
    // same way.
    groupLayout->addWidget(defaults);
    groupLayout->addWidget(addFeatureCommandsSection(*form, environment, SettingsTab::snippets, snippetsAnchor("Commands")).section);

    auto* library = form->addSection(makeSettingsSectionHeader(*form, snippetsAnchor("Library")));
    groupLayout->addWidget(library);
    // The snippet rows get a container of their own, so a rebuild can clear them without touching
    // the New Snippet and folder rows that follow in the same section.
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    library->addRow(rows);
    SnippetsStore* store = environment.snippets;
    // Throws away all rows and builds them anew from the store's present contents; no row is
    // updated in place. It is called for the first display and on each change of the snippets or
    // the store's state.
    const auto rebuild = [form, rows, rowsLayout, store, &environment] {
        // takeAt hands over the layout item, and deleting that item does not delete its widget, so
        // the two are released separately.
        while (QLayoutItem* item = rowsLayout->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                // Hidden at once because deleteLater only acts when control is back in the event
                // loop; until then the old rows would show among the new ones.
                widget->hide();
                widget->deleteLater(); // the click that changed the library may come from this row
            }
            delete item;
        }
        const std::vector<StoredSnippet> records = store ? snippetsPaneRows(*store->snippets) : std::vector<StoredSnippet>{};
        // The placeholder tells three cases apart: loading, failed, and anything else, which reads
        // as an empty library. Without a store the kind counts as idle, so that case also says
        // there are no snippets yet.
        if (records.empty()) {
            const SnippetsStoreState::Kind kind = store ? store->state->kind : SnippetsStoreState::Kind::idle;
            QString text = tr("No snippets yet.");
            if (kind == SnippetsStoreState::Kind::loading)
                text = tr("Loading snippets…");
            else if (kind == SnippetsStoreState::Kind::failed) // not an empty library: one that could not be read
                text = tr("The snippet library couldn’t be loaded: see why below, then click Retry.");
            auto* empty = secondaryText(text);
            empty->setContentsMargins(12, 7, 12, 7); // as the form's own rows
            empty->setObjectName(QStringLiteral("snippetsEmpty"));
            rowsLayout->addWidget(empty);
            return;
        }
        for (const StoredSnippet& record : records) {
            auto* trailing = new QWidget;
            auto* layout = new QHBoxLayout(trailing);
            layout->setContentsMargins(0, 0, 0, 0);
            // Each recorder is bound to the snippet's id, not to its name or place in the list, so
            // sorting and renaming do not move a shortcut to another snippet.
            auto* recorder = new ShortcutRecorder(environment.hotKeys, HotKeyAction::snippet(record.id()));
            // A disabled snippet loses only its recorder; the edit and delete buttons of the row
            // stay usable.
            recorder->setEnabled(record.snippet.isEnabled);
            dimSnippetWidget(recorder, !record.snippet.isEnabled);
            layout->addWidget(recorder);
            // Copied out of the record because the button handlers run long after this function
            // has returned and its list of records is gone.
            const QString id = record.id();
            const QString name = record.snippet.name;
            const QString file = QFileInfo(record.filePath).fileName();
            // Inked in the appearance they are drawn in, also after a light/dark switch.
            layout->addWidget(rowSymbolButton(QStringLiteral("editSnippet"), QStringLiteral("pencil"), RowSymbolInk::text,
                                              tr("Edit Snippet"), tr("Edit ") + name,
                                              [&environment, id] { sendSnippetEdit(environment, id); }));
            // Uses the store without a null check: rows are only built from a store's snippets, so
            // there is one whenever this button exists.
            const auto remove = [store, id, name, file] {
                askInSettings(tr("Delete “") + name + tr("”?"), tr("This removes ") + file + tr(" from your snippets folder."), tr("Delete"),
                              true, [store, id, name](bool confirmed) {
                                  if (!confirmed)
                                      return;
                                  // The outcome arrives through a callback, and only a failure is
                                  // reported here. On success the row disappears when the store's
                                  // snippets change and rebuild runs.
                                  store->remove(id, [name](SnippetResult<void> result) {
                                      if (result)
                                          return;
                                      QMessageBox::warning(QApplication::activeWindow(), tr("Couldn’t Delete “") + name + tr("”"),
                                                           result.error().description());
                                  });
                              });
            };
            layout->addWidget(rowSymbolButton(QStringLiteral("deleteSnippet"), QStringLiteral("trash"), RowSymbolInk::destructive,
                                              tr("Delete Snippet"), tr("Delete ") + name, remove));
            SettingsRow::Options options;
            options.title = record.snippet.name;
            options.subtitle = snippetsPaneSubtitle(record);
            options.subtitleLineLimit = 1;
            options.icon = new SettingsSymbolTile(QStringLiteral("text.quote"), IconTint::brown, SettingsSymbolTile::Scale::row);
            options.trailing = trailing;
            auto* row = new SettingsRow(*form, std::move(options));
            // A name of any length keeps to the room beside the row's recorder and buttons: a
            // long one otherwise widens the pane past the window and pushes every row's controls
            // out of sight.
            elideToFit(row->titleLabel(), record.snippet.name, Qt::ElideRight);
            row->setObjectName(QStringLiteral("snippetRow"));
            rowsLayout->addWidget(row);
        }
    };
    rebuild();
    if (store) {
        // The snippets and the state are observed apart: going from loading to failed may leave
        // the list empty all along, and then only the state tells that the placeholder must
        // change.
        form->keep(store->snippets.observe([rebuild](const std::vector<StoredSnippet>&) { rebuild(); }));
        form->keep(store->state.observe([rebuild](const SnippetsStoreState&) { rebuild(); }));
    }

    {
        auto* add = new QPushButton(tr("Add…"));
        add->setObjectName(QStringLiteral("addSnippet"));
        QObject::connect(add, &QPushButton::clicked, add, [&environment] { sendSnippetEdit(environment, std::nullopt); });
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 7, 12, 7); // as the form's own rows
        layout->addWidget(makeSettingsRowTitle(*form, snippetsAnchor("Library"), tr("New Snippet")), 1);
        layout->addWidget(add);
        library->addRow(row);
    }
    {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 7, 12, 7);
        auto* labels = new QVBoxLayout;
        labels->addWidget(makeSettingsRowTitle(*form, snippetsAnchor("Library"), tr("Snippets Folder")));
        auto* path = secondaryText(QString());
        path->setObjectName(QStringLiteral("snippetsFolderPath"));
        labels->addWidget(path);
        layout->addLayout(labels, 1);
        auto* useDefault = new QPushButton(localized("snippets-use-default-folder", QStringLiteral("Use Default")));
        auto* choose = new QPushButton(tr("Choose…"));
        auto* open = new QPushButton(tr("Open Folder"));
        open->setAccessibleDescription(tr("Reveals the snippets folder in the file manager."));
        layout->addWidget(useDefault);
        layout->addWidget(choose);
        layout->addWidget(open);
        library->addRow(row);
        // Home and default folder are worked out once, when the pane is built. canonicalFilePath
        // resolves symbolic links but gives an empty string for a folder that does not exist, so
        // defaultFolder may be empty; the choice handler checks for that.
        const QString home = environment.paths.home();
        const QString defaultFolder = QFileInfo(environment.paths.applicationSupport() + QStringLiteral("/Snippets")).canonicalFilePath();
        // The path shown is the folder the store is using, falling back to the default location
        // without a store. Use Default appears only while a folder of the user's own is set. The
        // two values come from different places, so both are observed.
        const auto sync = [path, useDefault, store, &settings, home, &environment] {
            const QString folder = store ? *store->snippetsDirectory
                                         : environment.paths.applicationSupport() + QStringLiteral("/Snippets");
            path->setText(settingsHomeShortPath(folder, home));
            useDefault->setVisible(settings.snippetsFolder.value().has_value());
        };
        sync();
        form->keep(settings.snippetsFolder.observe([sync](const std::optional<QString>&) { sync(); }));
        if (store)
            form->keep(store->snippetsDirectory.observe([sync](const QString&) { sync(); }));
        QObject::connect(useDefault, &QPushButton::clicked, useDefault, [&settings] {
            if (settings.snippetsFolder.value())
                settings.snippetsFolder.set(std::nullopt);
        });
        QObject::connect(choose, &QPushButton::clicked, choose, [&environment, &settings, choose, home, defaultFolder, store] {
            // The panel opens where the snippets are kept now.
            const QString current = store ? *store->snippetsDirectory : QString();
            const QString chosen = settingsChooseFolder(environment, tr("Choose the folder your snippets are kept in."), current, choose->window());
            // No folder chosen: the setting stays as it was.
            if (chosen.isEmpty())
                return;
            const QFileInfo info(QDir::cleanPath(chosen));
            // Links are resolved so the comparison with the default folder works on real paths. A
            // path that cannot be resolved gives an empty string, and its absolute form is used
            // instead.
            const QString resolved = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
            // Picking the default folder by hand, even through a link, clears the setting instead
            // of storing its path, so the pane counts it as the default and hides the Use Default
            // button. Another folder is stored in short form: "/home/ann/Notes" with home
            // "/home/ann" becomes "~/Notes".
            if (!defaultFolder.isEmpty() && resolved == defaultFolder)
                settings.snippetsFolder.set(std::nullopt);
            else
                settings.snippetsFolder.set(settingsHomeShortPath(resolved, home));
        });
        // The folder is read at the time of the click, so it follows a change made after the pane
        // was built.
        QObject::connect(open, &QPushButton::clicked, open, [store, &environment, open] {
            const QString folder = store ? *store->snippetsDirectory
                                         : environment.paths.applicationSupport() + QStringLiteral("/Snippets");
            showFolderInFileManager(folder, open->window());
        });
    }

    // The library's problems, each with its way out.
    auto* statusHolder = new QWidget;
    auto* statusLayout = new QVBoxLayout(statusHolder);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->addWidget(statusHolder);
    // Clears and rebuilds the notices the same way as the snippet rows. Deletion is deferred here
    // too, since a Retry click can change the store's state and so remove the very button that was
    // clicked.
    const auto syncStatus = [form, statusLayout, store] {
        while (QLayoutItem* item = statusLayout->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        if (!store)
            return;
        // The three values are read together on each run, so it does not matter which of the
        // observers below triggered it. The list is a temporary, so the tint lambda keeps its own
        // copy of the status.
        for (const SnippetsPaneStatus& status : snippetsPaneStatuses(*store->state, *store->issues, *store->operationError)) {
            auto* section = new QWidget;
            section->setObjectName(QStringLiteral("snippetsStatus"));
            auto* layout = new QHBoxLayout(section);
            const NoticeLines text = noticeLines(QStringLiteral("snippetsStatusTitle"));
            // A failed operation in the system red of the appearance shown, again after a switch.
            const auto tint = [text, status] {
                text.set(QStringLiteral("exclamationmark.triangle"),
                         status.isError ? kit::DesignTokens::systemRed().resolve(settingsIsDark(text.box) ? kit::Appearance::dark
                                                                                                          : kit::Appearance::light)
                                        : SettingsStatusLine::problemColor(),
                         status.title, status.detail);
            };
            tint();
            // Only the error colour is picked by hand for light or dark, so only an error notice
            // is registered for a repaint. The registration is tied to the box, which goes away
            // with its notice at the next run.
            if (status.isError)
                onPaletteChange(text.box, tint);
            layout->addWidget(text.box, 1);
            // Title and detail are joined into one name, so a screen reader can read the whole
            // problem from the section.
            section->setAccessibleName(status.title + QStringLiteral(". ") + status.detail);
            if (status.offersRetry) {
                auto* retry = new QPushButton(tr("Retry"));
                retry->setObjectName(QStringLiteral("snippetsRetry"));
                retry->setAccessibleDescription(status.retryHint);
                QObject::connect(retry, &QPushButton::clicked, retry, [store] {
                    // A retry before the store has been started does nothing. Otherwise the reload
                    // is asked for with no delay.
                    if (*store->isStarted)
                        store->scheduleReload(Duration::zero(), true);
                });
                layout->addWidget(retry);
            }
            statusLayout->addWidget(section);
        }
        (void)form;
    };
    syncStatus();
    // Without a store there is nothing to watch, and syncStatus has left the holder empty.
    if (store) {
        form->keep(store->state.observe([syncStatus](const SnippetsStoreState&) { syncStatus(); }));
        form->keep(store->issues.observe([syncStatus](const std::vector<SnippetIssue>&) { syncStatus(); }));
        form->keep(store->operationError.observe([syncStatus](const std::optional<QString>&) { syncStatus(); }));
    }

    const auto syncGroup = [group, &settings] {
        // Disabling the group disables everything inside it. Widgets disabled on their own, such
        // as the recorder of a disabled snippet, stay disabled when the group is enabled again.
        group->setEnabled(settings.snippetsEnabled.value());
        dimSnippetWidget(group, !settings.snippetsEnabled.value());
    };
    syncGroup();
    form->keep(settings.snippetsEnabled.observe([syncGroup](bool) { syncGroup(); }));
    // Comes last so that spare height collects below the sections instead of spreading them apart.
    form->addStretch();
    return form;
}

// Shortens a path under the home folder to begin with "~" and returns any other path merely
// cleaned. Home is compared as given, so it should come without a trailing slash; an empty home
// turns the shortening off. The result serves both for display and as the stored folder setting.
QString settingsHomeShortPath(const QString& path, const QString& home)
{
    const QString clean = QDir::cleanPath(path);
    // The slash in the prefix test keeps a neighbour apart: with home "/home/ann",
    // "/home/ann/Snippets" becomes "~/Snippets" while "/home/anna" stays whole. Home itself has no
    // such slash, hence the separate equality test, and gives plain "~".
    if (!home.isEmpty() && (clean == home || clean.startsWith(home + u'/')))
        return QStringLiteral("~") + clean.mid(home.size());
    return clean;
}

} // namespace kv
