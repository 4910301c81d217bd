// The Quicklinks tab: the feature switch, the feature's commands, the library with a filter and
// per-row controls, three behaviour switches, and import and export. Editing and creating go to
// the main application, which opens the palette's editor; switching a quicklink on or off,
// deleting, importing and exporting run here through this process's coordinator.

#include "settings_window/panes/settings_panes.h"

#include "core/localized_text.h"
#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/alias_store.h"
#include "settings_window/panes/launcher_item_controls.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/symbols.h"
#include "quicklinks/quicklink_coordinator.h"
#include "quicklinks/quicklink_store.h"
#include "settings/app_settings.h"
#include "settings/link/main_app_link.h"
#include "settings_window/panes/feature_commands_section.h"

#include <QCheckBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// The title goes in untranslated, so the anchor does not change with the interface language. A
// section and its rows that pass the same title, such as "Behaviour", get anchors built from
// identical values.
SettingsAnchor quicklinksAnchor(const char* title)
{
    return SettingsAnchor::of(SettingsTab::quicklinks, title);
}

// Only the look changes here: callers disable the widget separately with setEnabled. The opacity
// effect is found again through graphicsEffect() on later calls, so a widget gets at most one from
// here. Installing it makes the widget its owner and deletes whatever other kind of effect the
// widget carried before.
void setDimmed(QWidget* widget, bool dimmed)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    // Full strength is an opacity of 1.0 rather than removal of the effect, so switching back and
    // forth reuses the same object.
    effect->setOpacity(dimmed ? 0.45 : 1.0);
}

// The colour is baked into the pixmap, so a later palette change does not reach it; the symbol has
// to be drawn again.
QPixmap quicklinkRowSymbol(const QString& name, const QColor& color)
{
    return QPixmap::fromImage(kit::symbolImage(name, color, 14));
}

// Asks for the editor through a settings action. With an id the payload carries it in upper case
// without braces, so {6f9619ff-…} travels as 6F9619FF-…; with no id the payload stays empty, which
// is how "Add Quicklink" calls it.
void sendEdit(SettingsEnvironment& environment, const std::optional<QUuid>& id)
{
    QJsonObject payload;
    if (id)
        payload.insert(QStringLiteral("_0"), id->toString(QUuid::WithoutBraces).toUpper());
    settingsPerform(environment, SettingsAction::make(SettingsActionKind::editQuicklink, payload));
}

// Holds the rows, and has them made again when the desktop switches between light and dark:
// their symbols are drawn in the colours of the moment they are made.
class QuicklinkRowsBox : public QWidget {
public:
    // The callback may be empty; changeEvent tests it before each call.
    explicit QuicklinkRowsBox(std::function<void()> paletteChanged) : m_paletteChanged(std::move(paletteChanged)) {}

protected:
    void changeEvent(QEvent* event) override
    {
        // The base class handles the event first, so the callback runs only after QWidget has done
        // its own part.
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && m_paletteChanged)
            m_paletteChanged();
    }

private:
    std::function<void()> m_paletteChanged;
};

// The library section: the filter, the rows of the filtered quicklinks and "Add Quicklink",
// rebuilt whenever the store's list or the filter changes.
class QuicklinksLibrary : public QObject {
public:
    // The form is the QObject parent, so the pane can create this object without keeping a pointer
    // to it. The form and environment are held by reference and must outlive it, and
    // environment.quicklinks is dereferenced unchecked, so the caller has to rule out null
    // beforehand.
    QuicklinksLibrary(SettingsForm& form, SettingsEnvironment& environment, SettingsFormSection* section)
        : QObject(&form), m_form(form), m_environment(environment), m_section(section)
    {
        m_filter = new SettingsFilterField(tr("Search quicklinks…"));
        m_section->addRow(m_filter);
        // A palette event could arrive before the layout below exists; the null test on
        // m_rowsLayout keeps rebuild from running on a half-made object.
        m_rows = new QuicklinkRowsBox([this] {
            if (m_rowsLayout)
                rebuild();
        });
        m_rowsLayout = new QVBoxLayout(m_rows);
        m_rowsLayout->setContentsMargins(0, 0, 0, 0);
        m_section->addRow(m_rows);
        SettingsRow::Options add;
        add.title = tr("Add Quicklink");
        add.anchor = quicklinksAnchor("Quicklinks");
        auto* addButton = new QPushButton(tr("Add Quicklink"));
        addButton->setObjectName(QStringLiteral("addQuicklink"));
        add.trailing = addButton;
        // This row goes into the section itself, not into m_rows, so rebuild never removes it and
        // it stays available when the library is empty.
        m_section->addRow(new SettingsRow(form, std::move(add)));
        connect(addButton, &QPushButton::clicked, this, [this] { sendEdit(m_environment, std::nullopt); });
        connect(m_filter, &SettingsFilterField::queryChanged, this, [this](const QString&) { rebuild(); });
        form.keep(m_environment.quicklinks->quicklinks().observe([this](const auto&) { rebuild(); }));
        // The first fill is made explicitly, after the filter, the rows box and its layout are in
        // place, and so does not depend on observe reporting the current value.
        rebuild();
    }

    // The filtered rows: the whole library for a blank query, else name or link containing it.
    static std::vector<Quicklink> filtered(const std::vector<Quicklink>& library, const QString& query)
    {
        // Only spaces and tabs are cut from the ends; other white space counts as part of the
        // query. For "  Git " the size is 6, start moves to 2 and end to 5, and mid(2, 3) gives
        // "Git". A query of blanks alone lets start reach end and leaves an empty string.
        qsizetype start = 0, end = query.size();
        while (start < end && (query[start] == u' ' || query[start] == u'\t'))
            ++start;
        while (end > start && (query[end - 1] == u' ' || query[end - 1] == u'\t'))
            --end;
        const QString trimmed = query.mid(start, end - start);
        if (trimmed.isEmpty())
            return library;
        const QLocale locale;
        // Query and fields must be lowered by the same locale, since the rules differ: Turkish
        // lowers "I" to a dotless "ı". The query is then matched as plain text anywhere in the
        // name or link, without wildcards.
        const QString folded = locale.toLower(trimmed);
        std::vector<Quicklink> rows;
        for (const Quicklink& q : library)
            if (locale.toLower(q.name).contains(folded) || locale.toLower(q.link).contains(folded))
                rows.push_back(q);
        return rows;
    }

private:
    // Takes no argument and reads both the store's list and the filter afresh, so every trigger
    // (typing, a library change, a palette change) can call it alike. All rows are discarded and
    // made again, so nothing should keep a pointer to a row or its controls across a call.
    void rebuild()
    {
        // takeAt hands over the layout item but not its widget, so the two are disposed of
        // separately. Deleting the item alone would leave the widget behind as a child of the box.
        while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
            // Later, not now: the click that changed the library may come from this row.
            if (QWidget* widget = item->widget()) {
                // Until the deferred deletion runs, the old row is still a child of the box but no
                // longer in its layout; hidden, it cannot show among the new rows.
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        const auto& library = m_environment.quicklinks->list();
        // Hiding the field does not clear its text. A query can therefore still be set when the
        // library is empty, which is why the message below tests the library first.
        m_filter->setVisible(!library.empty());
        const QString query = m_filter->query();
        const auto rows = filtered(library, query);
        if (rows.empty()) {
            // A blank query returns the whole library, so the "no match" wording appears only with
            // a real query. It quotes the text as typed, including blanks at the ends.
            auto* empty = new QLabel(library.empty() ? tr("No quicklinks yet.") : tr("No quicklink matches “%1”.").arg(query));
            empty->setObjectName(QStringLiteral("quicklinksEmpty"));
            // Disabled only to get the palette's muted text colour.
            empty->setEnabled(false);
            // Inside the section's box, its words where the row titles start theirs.
            empty->setContentsMargins(18, 9, 18, 9);
            m_rowsLayout->addWidget(empty);
            return;
        }
        for (const Quicklink& q : rows)
            m_rowsLayout->addWidget(makeRow(q));
    }

    // Builds the controls at the row's right end first, from marks to checkbox in the order they
    // are added, then wraps them in a SettingsRow. The reference q points into a vector local to
    // rebuild, so nothing that runs later may capture it.
    QWidget* makeRow(const Quicklink& q)
    {
        auto* trailing = new QWidget;
        auto* layout = new QHBoxLayout(trailing);
        layout->setContentsMargins(0, 0, 0, 0);
        const QColor secondary = trailing->palette().color(QPalette::Disabled, QPalette::WindowText);
        // Captures by reference, which is fine only because it is called within makeRow and never
        // stored.
        const auto mark = [&](const char* symbol, const char* help) {
            auto* label = new QLabel;
            label->setPixmap(quicklinkRowSymbol(QString::fromLatin1(symbol), secondary));
            label->setToolTip(tr(help));
            layout->addWidget(label);
        };
        if (q.isPinned())
            mark("pin.fill", "Pinned to the top");
        if (!q.showsInRootSearch)
            mark("eye.slash", "Hidden from root search");
        // The alias matters only while the launcher lists the quicklink.
        const QString entryKey = QStringLiteral("quicklink:") + q.id.toString(QUuid::WithoutBraces).toLower();
        // The entry key holds the id in lower case without braces, for example
        // quicklink:6f9619ff-…, whereas sendEdit writes the same id in upper case. The two forms
        // are not interchangeable as strings.
        QLineEdit* alias = launcherAliasField(m_environment, entryKey, q.name, QStringLiteral("quicklinkAlias"));
        // The alias needs both flags, the shortcut recorder below only isEnabled. A quicklink that
        // is enabled but hidden from root search thus has a dimmed alias field and a working
        // recorder.
        const bool listed = q.isEnabled && q.showsInRootSearch;
        alias->setEnabled(listed);
        setDimmed(alias, !listed);
        layout->addWidget(alias);
        auto* recorder = new ShortcutRecorder(m_environment.hotKeys, HotKeyAction::quicklink(q.id));
        recorder->setEnabled(q.isEnabled);
        setDimmed(recorder, !q.isEnabled);
        layout->addWidget(recorder);
        auto* edit = new QToolButton;
        edit->setObjectName(QStringLiteral("editQuicklink"));
        edit->setAutoRaise(true);
        edit->setIcon(QIcon(quicklinkRowSymbol(QStringLiteral("pencil"), trailing->palette().color(QPalette::WindowText))));
        edit->setToolTip(tr("Edit Quicklink"));
        edit->setAccessibleName(tr("Edit %1").arg(q.name));
        layout->addWidget(edit);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("deleteQuicklink"));
        remove->setAutoRaise(true);
        // The system red of the appearance shown (the rows are made again at a switch).
        remove->setIcon(QIcon(quicklinkRowSymbol(
            QStringLiteral("trash"),
            kit::DesignTokens::systemRed().resolve(settingsIsDark(m_rows) ? kit::Appearance::dark : kit::Appearance::light))));
        remove->setToolTip(tr("Delete Quicklink"));
        remove->setAccessibleName(tr("Delete %1").arg(q.name));
        layout->addWidget(remove);
        auto* enabled = new QCheckBox;
        // Set before toggled is connected further down; in the other order, building a row for an
        // enabled quicklink would itself call the coordinator.
        enabled->setChecked(q.isEnabled);
        enabled->setToolTip(tr("Enabled"));
        enabled->setAccessibleName(tr("Enable %1").arg(q.name));
        layout->addWidget(enabled);
        // The handlers copy the id because they run long after q is gone.
        const QUuid id = q.id;
        connect(edit, &QToolButton::clicked, this, [this, id] { sendEdit(m_environment, id); });
        connect(remove, &QToolButton::clicked, this, [this, id] { m_environment.quicklinkCoordinator->remove(id, true); });
        connect(enabled, &QCheckBox::toggled, this, [this, id](bool on) { m_environment.quicklinkCoordinator->setEnabled(id, on); });

        SettingsRow::Options options;
        options.title = q.name;
        options.subtitleLineLimit = 1;
        options.icon = new SettingsSymbolTile(q.symbolName(m_environment.quicklinks->homeDirectory()), IconTint::blue,
                                              SettingsSymbolTile::Scale::row);
        options.trailing = trailing;
        auto* row = new SettingsRow(m_form, std::move(options));
        row->setObjectName(QStringLiteral("quicklinkRow"));
        return row;
    }

    SettingsForm& m_form;
    SettingsEnvironment& m_environment;
    SettingsFormSection* m_section;
    SettingsFilterField* m_filter = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
};

} // namespace

// Builds the pane from top to bottom and returns the form. The subscriptions made here are handed
// to the form with keep, and their callbacks refer to the settings and the store directly, so both
// must outlive it.
SettingsForm* makeQuicklinksSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    auto* form = new SettingsForm(context.navigation, SettingsTab::quicklinks, environment.scheduler);
    AppSettings& settings = environment.settings;
    FeatureSwitchBinding binding;
    binding.isEnabled = [&settings] { return settings.quicklinksEnabled.value(); };
    binding.setEnabled = [&settings](bool on) { settings.quicklinksEnabled.set(on); };
    binding.showsInLauncher = [&settings] { return settings.quicklinksShowInLauncher.value(); };
    binding.setShowsInLauncher = [&settings](bool on) { settings.quicklinksShowInLauncher.set(on); };
    // Both settings report through the same callback, which carries no value: the receiver reads
    // the state again through the getters above. The subscriptions are returned, so the caller
    // decides how long they last.
    binding.observe = [&settings](std::function<void()> changed) {
        std::vector<Subscription> subscriptions;
        subscriptions.push_back(settings.quicklinksEnabled.observe([changed](bool) { changed(); }));
        subscriptions.push_back(settings.quicklinksShowInLauncher.observe([changed](bool) { changed(); }));
        return subscriptions;
    };
    addFeatureSwitchSection(*form, quicklinksAnchor("Quicklinks"), tr("Enable quicklinks"),
                            tr("Open saved links and searches from the launcher."), std::move(binding), true, false);

    // Everything below the switch is one group, dimmed and inert while quicklinks are off.
    auto* group = new QWidget;
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    form->addWidget(group);
    // Each section made below has to pass through here. One left out would stay outside the group,
    // and would remain bright and usable while quicklinks are off.
    const auto place = [&](SettingsFormSection* section) {
        // Sections are made in the form; moved into the group in order.
        groupLayout->addWidget(section);
    };
    // Without a store or coordinator the pane ends after the switch section. All later code,
    // including QuicklinksLibrary, uses both pointers without testing them.
    if (!environment.quicklinks || !environment.quicklinkCoordinator)
        return form;
    QuicklinkStore& store = *environment.quicklinks;
    auto* warningSection = form->addSection(std::optional<SettingsAnchor>());
    // The sign is drawn beside the sentence, never a separate picture read before it.
    auto* warningRow = new SettingsStatusLine;
    warningRow->setObjectName(QStringLiteral("quicklinksStorageWarning"));
    warningRow->set(QStringLiteral("exclamationmark.triangle.fill"), SettingsStatusLine::problemColor(),
                    tr("Changes can't be saved: the database couldn't be opened. Its file is untouched."));
    warningSection->addRow(warningRow);
    place(warningSection);
    // Reads the store's state instead of taking it as an argument, so the direct call below and
    // the observer share one path.
    const auto showWarning = [warningSection, &store] { warningSection->setVisible(!store.available()); };
    showWarning();
    form->keep(store.isAvailable().observe([showWarning](bool) { showWarning(); }));

    place(addFeatureCommandsSection(*form, environment, SettingsTab::quicklinks, quicklinksAnchor("Commands")).section);

    auto* library = form->addSection(std::optional<SettingsAnchor>());
    // Not leaked: the object parents itself to the form in its constructor.
    new QuicklinksLibrary(*form, environment, library);
    place(library);

    auto* behaviour = form->addSection(quicklinksAnchor("Behaviour"));
    // The setting is a generic reference so that one helper serves all three switches, and the
    // rows share the section's anchor.
    const auto behaviourRow = [&](const char* title, const char* subtitle, auto& setting) {
        SettingsRow::Options options;
        options.title = tr(title);
        options.subtitle = tr(subtitle);
        options.anchor = quicklinksAnchor("Behaviour");
        options.trailing = boundSwitch(*form, setting);
        behaviour->addRow(new SettingsRow(*form, std::move(options)));
    };
    behaviourRow("Open in a new window", "Where the app supports it.", settings.quicklinkOpensNewWindow);
    behaviourRow("Pass selected text as argument", "Fills the first argument when a shortcut opens the quicklink.",
                 settings.quicklinkPassesSelectedText);
    behaviourRow("Confirm before deleting", "From the launcher's Actions menu.", settings.quicklinkConfirmsBeforeDelete);
    place(behaviour);

    auto* files = form->addSection(quicklinksAnchor("Import & Export"));
    // Copied to a local pointer so that the button handlers hold the coordinator itself and not a
    // reference to the environment.
    QuicklinkCoordinator* coordinator = environment.quicklinkCoordinator;
    const auto fileRow = [&](const char* title, const char* subtitle, const char* button, std::function<void()> action) {
        auto* push = new QPushButton(tr(button));
        // The button is also the connection's context object, so the handler goes away with it.
        QObject::connect(push, &QPushButton::clicked, push, std::move(action));
        SettingsRow::Options options;
        options.title = tr(title);
        options.subtitle = tr(subtitle);
        options.anchor = quicklinksAnchor("Import & Export");
        options.trailing = push;
        files->addRow(new SettingsRow(*form, std::move(options)));
        return push;
    };
    fileRow("Import quicklinks", "From a JSON file; duplicates are skipped.", "Import…", [coordinator] { coordinator->importFromFile(); });
    QPushButton* exportButton =
        fileRow("Export quicklinks", "To a JSON file.", "Export…", [coordinator] { coordinator->exportToFile(); });
    exportButton->setObjectName(QStringLiteral("quicklinksExport"));
    // Greyed without a word, the button would leave the user guessing why it does nothing.
    const auto syncExport = [exportButton, &store] {
        // Looks at the whole library, not the filtered rows, so a filter that matches nothing
        // leaves the button enabled. When the last quicklink is deleted the button turns grey and
        // gains its explanation; the next one added clears the tooltip with an empty string.
        const bool any = !store.list().empty();
        exportButton->setEnabled(any);
        exportButton->setToolTip(any ? QString() : tr("There are no quicklinks to export yet."));
    };
    syncExport();
    form->keep(store.quicklinks().observe([syncExport](const auto&) { syncExport(); }));
    place(files);

    // Disabling the group disables everything inside it. Qt remembers children that were disabled
    // explicitly, so when the feature comes back on, the recorder of a switched-off quicklink
    // stays disabled. The feature switch sits outside the group and so remains usable to turn it
    // on again.
    const auto syncGroup = [group, &settings] {
        group->setEnabled(settings.quicklinksEnabled.value());
        setDimmed(group, !settings.quicklinksEnabled.value());
    };
    syncGroup();
    form->keep(settings.quicklinksEnabled.observe([syncGroup](bool) { syncGroup(); }));
    // Takes up the spare height at the end, so the sections stay together at the top.
    form->addStretch();
    return form;
}

} // namespace kv
