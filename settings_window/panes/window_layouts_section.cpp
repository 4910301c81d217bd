/*
 * Builds the form section for saved window layouts and turns clicks in it into store calls, editor
 * requests or settings actions. addWindowLayoutsSection wraps one WindowLayoutsList, which makes a
 * WindowLayoutRow for each layout that passes filteredWindowLayouts. Rows are never updated in
 * place: a change to the layout store, the launcher visibility or the launcher setting queues a
 * rebuild that deletes them and makes new ones. Run and delete leave as actions, duplicate goes
 * straight to the store, and edit and capture open the editor through the presenter. The list
 * keeps references to form, environment and store, so these have to outlive it.
 */
#include "settings_window/panes/window_layouts_section.h"

#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/alias_store.h"
#include "launcher/app_entry.h"
#include "launcher/visibility_store.h"
#include "palette/kit/menu_icons.h"
#include "settings/app_settings.h"
#include "settings/link/main_app_link.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/panes/launcher_item_controls.h"
#include "settings_window/panes/settings_panes.h"
#include "settings_window/settings_environment.h"
#include "windows/editor/window_layout_editor_panel.h"
#include "windows/window_layout_store.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

QString layoutsText(const char* english) { return QCoreApplication::translate("WindowLayoutsSettings", english); }

// The switch row and both button targets use this one anchor, the same that heads the section, so
// a search result for them resolves to this section.
SettingsAnchor layoutsAnchor() { return SettingsAnchor::of(SettingsTab::windowManagement, "Window Layouts"); }

// The search field appears from this many saved layouts on: with 6 it is hidden, with 7 it shows.
constexpr int kSearchFrom = 7;

// One saved layout: icon, name and summary, then alias, shortcut, run, edit, duplicate, delete
// and whether the launcher lists it.
class WindowLayoutRow : public QWidget {
public:
    // Reads the layout only while constructing; what the buttons need later is captured by value,
    // since the caller's layout is gone by the time of a click.
    WindowLayoutRow(SettingsForm& form, SettingsEnvironment& environment, const WindowLayout& layout,
                    std::function<void()> onEdit, std::function<void()> onDuplicate, std::function<void()> onDelete)
    {
        const AppEntry entry = AppEntry::windowLayoutEntry(layout.id, layout.name, layout.iconSymbol);
        // The alias controls and the launcher checkbox both take this key, so they speak of the
        // same launcher item.
        const QString key = entry.itemKey();
        const auto [trailing, controls, alias] = launcherRowControls(environment, key, layout.name, QStringLiteral("windowLayoutAlias"),
                                                                     HotKeyAction::windowLayout(layout.id));

        const auto ink = RowSymbolInk::text;
        const QUuid id = layout.id;
        controls->addWidget(rowSymbolButton(QStringLiteral("windowLayoutRun"), QStringLiteral("play"), ink, layoutsText("Run this layout"),
                                            layoutsText("Run %1").arg(layout.name), [&environment, id] {
            QJsonObject payload;
            // QUuid writes its hex digits in lower case, so they are raised here: an id ending in
            // 3f9a is sent ending in 3F9A, without braces. confirmDelete builds its payload the
            // same way; keep the two alike.
            payload.insert(QStringLiteral("_0"), id.toString(QUuid::WithoutBraces).toUpper());
            settingsPerform(environment, SettingsAction::make(SettingsActionKind::runWindowLayout, payload));
        }));
        controls->addWidget(rowSymbolButton(QStringLiteral("windowLayoutEdit"), QStringLiteral("pencil"), ink, layoutsText("Edit"),
                                            layoutsText("Edit %1").arg(layout.name), std::move(onEdit)));
        controls->addWidget(rowSymbolButton(QStringLiteral("windowLayoutDuplicate"), QStringLiteral("plus.square.on.square"), ink,
                                            layoutsText("Duplicate"), layoutsText("Duplicate %1").arg(layout.name),
                                            std::move(onDuplicate)));
        controls->addWidget(rowSymbolButton(QStringLiteral("windowLayoutDelete"), QStringLiteral("trash"), RowSymbolInk::destructive,
                                            layoutsText("Delete"), layoutsText("Delete %1").arg(layout.name),
                                            std::move(onDelete)));

        QCheckBox* shown = launcherShownBox(environment, key, layout.name, QStringLiteral("windowLayoutShown"));
        controls->addWidget(shown);
        const bool visible = shown->isChecked();
        // The alias field is usable only if this layout is ticked and the switch for all layouts
        // is on. It is worked out once, here; a later change of either reaches the field through
        // the list's rebuild, which makes a new row.
        setSettingsSectionUsable(alias, visible && environment.settings.windowLayoutsShowInLauncher.value());

        SettingsRow::Options options;
        options.title = layout.name;
        options.subtitle = layout.summary();
        options.subtitleLineLimit = 1;
        options.icon = new SettingsSymbolTile(layout.iconSymbol.value_or(WindowLayout::defaultSymbol()), IconTint::mint,
                                              SettingsSymbolTile::Scale::row);
        options.trailing = trailing;
        auto* row = new SettingsRow(form, std::move(options));
        auto* layoutBox = new QVBoxLayout(this);
        layoutBox->setContentsMargins(0, 0, 0, 0);
        layoutBox->addWidget(row);
        setObjectName(QStringLiteral("windowLayoutRow"));
        setAccessibleName(layout.name);
    }
};

// The section's content: switch, search, rows, buttons and notice. Everything but the rows is made
// once and survives a rebuild, so the search field keeps its text and focus while the rows beneath
// it are replaced.
class WindowLayoutsList : public QWidget {
public:
    // Needs a store in the environment, as the initialiser dereferences the pointer;
    // addWindowLayoutsSection checks that first. The presenter may be null, in which case
    // openEditor does nothing beyond hiding the notice.
    WindowLayoutsList(SettingsForm& form, SettingsEnvironment& environment, SettingsEditorPresenter* presenter)
        : m_form(form), m_environment(environment), m_store(*environment.windowLayouts), m_presenter(presenter)
    {
        setObjectName(QStringLiteral("windowLayouts"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);

        // The switch's title is the row a settings search for it lands on.
        m_shown = new SettingsSwitch;
        m_shown->setObjectName(QStringLiteral("windowLayoutsShowInLauncher"));
        connect(m_shown, &QAbstractButton::toggled, this,
                [this](bool on) { m_environment.settings.windowLayoutsShowInLauncher.set(on); });
        SettingsRow::Options switchOptions;
        switchOptions.title = layoutsText("Show layouts in launcher");
        switchOptions.anchor = layoutsAnchor();
        switchOptions.trailing = m_shown;
        outer->addWidget(new SettingsRow(form, std::move(switchOptions)));

        m_searchBox = new SettingsFilterField(layoutsText("Search layouts\u2026"));
        m_search = m_searchBox->field();
        m_search->setObjectName(QStringLiteral("windowLayoutsSearch"));
        // Rebuilds at once, not queued: the signal comes from the search field, which is not among
        // the widgets a rebuild deletes.
        connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
        auto* searchRow = new QHBoxLayout;
        searchRow->setContentsMargins(12, 4, 12, 4);
        searchRow->addWidget(m_searchBox);
        outer->addLayout(searchRow);

        // Holds the layout rows or the empty message and nothing else, which is what lets rebuild
        // empty it without looking at what it takes out.
        m_rows = new QVBoxLayout;
        m_rows->setContentsMargins(0, 0, 0, 0);
        m_rows->setSpacing(0);
        outer->addLayout(m_rows);

        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(12, 8, 12, 8);
        buttons->setSpacing(8);
        auto* add = new QPushButton(layoutsText("New Layout"));
        add->setObjectName(QStringLiteral("windowLayoutsNew"));
        connect(add, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
        buttons->addWidget(add);
        auto* capture = new QPushButton(layoutsText("Create Layout from Current Windows"));
        capture->setObjectName(QStringLiteral("windowLayoutsCapture"));
        connect(capture, &QPushButton::clicked, this, [this] { captureWindows(); });
        buttons->addWidget(capture);
        buttons->addStretch();
        // Each button is where a settings search for its title lands.
        form.registerTarget(SettingsTarget::row(layoutsAnchor(), layoutsText("New Layout")), add, add);
        form.registerTarget(SettingsTarget::row(layoutsAnchor(), layoutsText("Create Layout from Current Windows")), capture, capture);
        outer->addLayout(buttons);
        // This process has no message pill of its own: what the capture has to say shows here.
        m_notice = new QLabel;
        m_notice->setObjectName(QStringLiteral("windowLayoutsNotice"));
        m_notice->setForegroundRole(QPalette::PlaceholderText);
        m_notice->setContentsMargins(12, 0, 12, 8);
        m_notice->hide();
        outer->addWidget(m_notice);

        // The first fill comes after all the widgets exist, because rebuild uses the switch, the
        // search field and the row layout.
        rebuild();
        // Shared by the three observers below. Every queued call reads the store and settings when
        // it runs, so after several quick changes the last rebuild shows the final state.
        const auto rebuildLater = [self = QPointer<WindowLayoutsList>(this)] {
            // A row's own control may be what changed the store: it is replaced after its handler.
            QMetaObject::invokeMethod(self, [self] { if (self) self->rebuild(); }, Qt::QueuedConnection);
        };
        form.keep(m_store.observe([rebuildLater](const std::vector<WindowLayout>&) { rebuildLater(); }));
        form.keep(environment.visibility.observeRevision([rebuildLater](const std::int64_t&) { rebuildLater(); }));
        form.keep(environment.settings.windowLayoutsShowInLauncher.observe([rebuildLater](const bool&) { rebuildLater(); }));
    }

    // Nothing is stored until the user saves in the editor.
    void captureWindows()
    {
        // The capture can fill this in whether or not it answers a layout: without one it is added
        // to the "No windows to capture" line, with one it is shown alone beside the opened
        // editor. An environment with no capture function counts as no layout.
        QString leftOut;
        const auto captured = m_environment.captureWindowLayout ? m_environment.captureWindowLayout(&leftOut) : std::nullopt;
        if (!captured) {
            m_notice->setText(leftOut.isEmpty() ? layoutsText("No windows to capture") : layoutsText("No windows to capture") + u' ' + leftOut);
            m_notice->show();
            return;
        }
        openEditor(*captured, true);
        // Has to follow openEditor, which hides the notice first; set before it, this text would
        // vanish at once.
        if (!leftOut.isEmpty()) {
            m_notice->setText(leftOut);
            m_notice->show();
        }
    }

    // No layout means a new one, a stored layout means editing it, and isCapture marks one made
    // from the windows on screen that is not in the store yet.
    void openEditor(const std::optional<WindowLayout>& layout, bool isCapture = false)
    {
        m_notice->hide();
        // The presenter is held by a QPointer, so this also covers one destroyed since the list
        // was made.
        if (!m_presenter || !m_environment.windowLayoutEditor)
            return;
        const WindowLayoutEditRequest request = makeWindowLayoutEditRequest(layout, isCapture);
        // The same request id is used to present and to dismiss, so the action handed to the
        // editor closes exactly the one opened here.
        auto dismiss = m_presenter->dismissAction(request.id);
        // A copy of the factory, so that the function given to the presenter holds all it needs
        // and does not reach back into this list.
        auto make = m_environment.windowLayoutEditor;
        m_presenter->present(request.id, [make, request, dismiss] { return make(request, dismiss); }, [] {});
    }

private:
    // Brings the switch, the search field's visibility and the rows in line with settings and
    // store. It deletes the old rows on the spot, so it must not be called from inside a row's own
    // handler; the observers queue it for that reason.
    void rebuild()
    {
        {
            // Without the blocker, setChecked would emit toggled and write the setting again while
            // it is only being shown.
            const QSignalBlocker block(m_shown);
            m_shown->setChecked(m_environment.settings.windowLayoutsShowInLauncher.value());
        }
        // takeAt hands over the layout item, which does not own its widget: both have to be
        // deleted, or the old row would stay on screen as a child of the list.
        while (QLayoutItem* item = m_rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const auto& saved = m_store.layouts();
        // Counts the saved layouts, not the listed ones; otherwise a query matching a single
        // layout would hide the field it was typed in.
        m_searchBox->setVisible(saved.size() >= kSearchFrom);
        const auto listed = filteredWindowLayouts(saved, m_search->text());
        for (const WindowLayout& layout : listed) {
            const QUuid id = layout.id;
            // The vector being walked ends with this method, so the callbacks take copies. Edit
            // carries the whole layout as it stood at this rebuild, while duplicate and delete
            // carry the id and let the store find the layout at the click.
            m_rows->addWidget(new WindowLayoutRow(
                m_form, m_environment, layout, [this, layout] { openEditor(layout); }, [this, id] { duplicate(id); },
                [this, id] { confirmDelete(id); }));
        }
        if (listed.empty()) {
            auto* empty = new QLabel(windowLayoutsEmptyMessage(!saved.empty(), m_search->text()));
            empty->setObjectName(QStringLiteral("windowLayoutsEmpty"));
            empty->setForegroundRole(QPalette::PlaceholderText);
            empty->setContentsMargins(12, 8, 12, 8);
            empty->setWordWrap(true);
            m_rows->addWidget(empty);
        }
    }

    // Does nothing more on success, since the store's observer is what refreshes the rows; only a
    // failure needs a word, and its reason comes from the store's error.
    void duplicate(const QUuid& id)
    {
        const auto copy = m_store.duplicate(id);
        if (copy)
            return;
        // The title bar may not show the title: it is the dialog's text as well.
        const QString title = layoutsText("Couldn't Save the Layout");
        auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, window());
        box->setObjectName(QStringLiteral("layoutDuplicateFailure"));
        box->setInformativeText(errorDescription(copy.error()));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open returns at once and leaves the event loop running, so the box is on the heap and
        // deletes itself on closing.
        box->open();
    }

    // Asks first and deletes only on a clear yes. The pointer from the store is used for the title
    // alone; the handler, which runs after the user has answered, takes the id. A layout already
    // gone ends it without a question.
    void confirmDelete(const QUuid& id)
    {
        const WindowLayout* layout = m_store.layout(id);
        if (!layout)
            return;
        const QString title = layoutsText("Delete \u201C%1\u201D?").arg(layout->name);
        auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, window());
        box->setObjectName(QStringLiteral("layoutDeleteConfirmation"));
        box->setInformativeText(layoutsText("Its global shortcut and launcher references go with it."));
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton* confirm = box->addButton(layoutsText("Delete"), QMessageBox::DestructiveRole);
        box->addButton(layoutsText("Cancel"), QMessageBox::RejectRole);
        // Enter takes Delete. Escape takes Cancel, the one button with the reject role.
        box->setDefaultButton(confirm);
        // The handler belongs to the box and captures the environment instead of this list, so it
        // does not depend on the list still being there when the answer comes.
        SettingsEnvironment& environment = m_environment;
        connect(box, &QMessageBox::finished, box, [box, confirm, id, &environment](int) {
            // With custom buttons the result code does not tell which was pressed, so the button
            // itself is compared. Closing the box in another way counts as Cancel.
            if (box->clickedButton() != confirm)
                return;
            QJsonObject payload;
            payload.insert(QStringLiteral("_0"), id.toString(QUuid::WithoutBraces).toUpper());
            // The store is not touched here: the row stays until the store reports the change and
            // the list is rebuilt.
            settingsPerform(environment, SettingsAction::make(SettingsActionKind::deleteWindowLayout, payload));
        });
        box->open();
    }

    SettingsForm& m_form;
    SettingsEnvironment& m_environment;
    WindowLayoutStore& m_store;
    // Guarded, because the presenter is not owned here and may go before the list does.
    QPointer<SettingsEditorPresenter> m_presenter;
    SettingsSwitch* m_shown;
    SettingsFilterField* m_searchBox;
    QLineEdit* m_search;
    QVBoxLayout* m_rows;
    QLabel* m_notice;
};

} // namespace

// Finds the query anywhere in the name, not just at its start: "WORK" becomes "work" and finds
// "Homework". Spaces in the query count, as nothing is trimmed. The result holds copies,
// independent of the store's vector.
std::vector<WindowLayout> filteredWindowLayouts(const std::vector<WindowLayout>& layouts, const QString& query)
{
    if (query.isEmpty())
        return layouts;
    // The user's language decides what a letter's other case is (a Turkish İ is an i).
    const QLocale locale;
    // The query and every name go through the same two steps, lower case and then case folding;
    // changing one side alone would make equal letters differ.
    const QString folded = locale.toLower(query).toCaseFolded();
    std::vector<WindowLayout> found;
    for (const WindowLayout& layout : layouts)
        if (locale.toLower(layout.name).toCaseFolded().contains(folded))
            found.push_back(layout);
    return found;
}

// Meant for an empty list, where anySaved tells the two causes apart: layouts exist but none
// match, or there are none yet. The query is used only in the first case.
QString windowLayoutsEmptyMessage(bool anySaved, const QString& query)
{
    if (anySaved)
        return layoutsText("No layout matches \u201C%1\u201D.").arg(query);
    return layoutsText("Save an arrangement, then restore it with one shortcut.");
}

QWidget* addWindowLayoutsSection(SettingsForm& form, SettingsEnvironment& environment, SettingsEditorPresenter* presenter)
{
    if (!environment.windowLayouts)
        return nullptr;
    SettingsFormSection* section = form.addSection(layoutsAnchor());
    section->addRow(new WindowLayoutsList(form, environment, presenter));
    return section;
}

} // namespace kv
