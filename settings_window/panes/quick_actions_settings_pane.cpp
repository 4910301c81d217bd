// The Quick Actions tab: the feature's switch, the four built-in actions and the user's own
// (Replace or Preview, add, edit, delete), the model of quick actions and the language
// Translate writes into. The pane works on the settings process's own stores; the preferences
// and the actions' file reach the main application through the mirror, and a deletion goes to
// the main application, which also drops the action's shortcut and launcher traces.

#include "settings_window/panes/settings_panes.h"

#include "ai/codex/chatgpt_subscription_manager.h"
#include "emoji/ui/symbol_picker.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/modal_action_button.h"
#include "settings_window/panes/launcher_item_controls.h"
#include "settings_window/panes/quick_actions_model_choices.h"

#include "ai/providers/ai_settings_store.h"
#include "ai/agents/installed_ai_manager.h"
#include "ai/window/pickers/ai_model_selection_rows.h"
#include "ai/quick_actions/custom_quick_action_store.h"
#include "ai/quick_actions/quick_action_settings_store.h"
#include "ai/quick_actions/text_translator.h"
#include "hotkeys/hot_key_action.h"
#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/app_entry.h"
#include "palette/kit/symbols.h"
#include "platform/permission_probes.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/settings_editor_presenter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QSignalBlocker>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// Looks the English text up in the translation context of this pane; without a translation Qt
// gives back the English text itself.
QString quickActionsPaneText(const char* english)
{
    return QCoreApplication::translate("QuickActionsSettings", english);
}

// Takes the plain English title, so the same anchor results in every interface language.
SettingsAnchor quickActionsAnchor(const char* title)
{
    return SettingsAnchor::of(SettingsTab::quickActions, title);
}

// Whole and fractional seconds since the start of 2001 in UTC. One and a half seconds after that
// moment gives 1500 ms / 1000.0 = 1.5, and an earlier time gives a negative number.
double secondsSince2001(const QDateTime& time)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(time)) / 1000.0;
}

// A row whose control shows and hides by itself (the effort picker, shown while the model offers
// efforts) shows and hides with it.
class RowFollowsControl : public QObject {
public:
    // The filter is a child of the control it watches and goes away with it. The row is held by a
    // guarded pointer, because it can be destroyed first. The caller still has to install the
    // filter.
    RowFollowsControl(QWidget* row, QWidget* control) : QObject(control), m_row(row) {}

    // Reads isHidden(), the control's own show or hide state, and not isVisible(): inside a hidden
    // row the control is not visible, so the row could not come back after being hidden once. The
    // event itself is passed on.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            if (m_row)
                m_row->setVisible(!static_cast<QWidget*>(watched)->isHidden());
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_row;
};

// The editors' buttons are the kit's capsules; Return that no field takes presses `target`,
// as a dialog's default button would.
class ReturnPresses : public QObject {
public:
    // Installs itself on the dialog and becomes its child, so a bare new is enough. The target is
    // a plain pointer and must live as long as the dialog, as a button inside it does.
    ReturnPresses(QWidget* dialog, QAbstractButton* target) : QObject(dialog), m_dialog(dialog), m_target(target)
    {
        dialog->installEventFilter(this);
    }

    // A key press reaches the dialog only after the focused field left it unused. A QLineEdit
    // passes Return on, so Return in the name field saves; a QPlainTextEdit takes it as a new
    // line.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The keypad's Enter carries KeypadModifier, which is masked out, so it counts like
            // Return. With Ctrl, Shift or Alt something is left after the mask and the key is not
            // handled here.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & ~Qt::KeypadModifier)) {
                // A disabled button is not clicked, but the key is still consumed, so it does not
                // travel on to whatever holds the editor.
                if (m_target->isEnabled())
                    m_target->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_dialog;
    QAbstractButton* m_target;
};

// The title is the English text and is translated here. A button that fills the width gets an
// expanding policy, so it shares the free space of its line with others of its kind.
kit::ModalActionButton* editorButton(SettingsEnvironment& environment, const char* title, kit::ModalButtonRole role, bool fillsWidth,
                                     const QString& name)
{
    auto* button = new kit::ModalActionButton(quickActionsPaneText(title), role, environment.kit);
    button->setObjectName(name);
    button->setFillsWidth(fillsWidth);
    if (fillsWidth)
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// The settings editors' own header; its title label carries `titleName`.
QWidget* editorHeader(const QString& title, const QString& subtitle, const QString& titleName)
{
    QWidget* header = makeSettingsEditorHeader(title, subtitle);
    // The name goes to the first label found in the header. If the header's construction put
    // another label before the title, that one would get the name.
    if (QLabel* label = header->findChild<QLabel*>())
        label->setObjectName(titleName);
    return header;
}

// One action's model: the caption "Model" in medium weight above the model rows, 6 apart, the
// same in the custom action editor and in a built-in action's instructions editor.
QWidget* modelPickerSection(AIModelSelectionRows* rows, SettingsEnvironment& environment)
{
    // Adding the rows to the column hands them to the section, so the caller keeps only a pointer
    // for use and must not delete them.
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("quickActionModelSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = new QLabel(quickActionsPaneText("Model"), section);
    caption->setObjectName(QStringLiteral("quickActionModelCaption"));
    // The callout style at medium weight at the interface size, as the editors' other captions.
    caption->setFont(environment.kit.font(kit::FontToken{kit::TextStyle::callout, QFont::Medium}));
    column->addWidget(caption, 0, Qt::AlignLeft);
    column->addWidget(rows);
    return section;
}

// Replace or Preview for one action; disabled (always Preview) for Summarize.
QComboBox* resultPicker(bool previews, bool enabled, const QString& title)
{
    // Each entry carries its meaning as bool data, which the change handlers read. The order
    // counts as well: index 0 is Replace and index 1 Preview, both here and where a failed change
    // is turned back.
    auto* picker = new QComboBox;
    picker->addItem(quickActionsPaneText("Replace"), false);
    picker->addItem(quickActionsPaneText("Preview"), true);
    picker->setCurrentIndex(previews ? 1 : 0);
    picker->setEnabled(enabled);
    // The name includes the action's title, since the rows all hold the same two choices and a
    // screen reader could not tell them apart otherwise.
    picker->setAccessibleName(quickActionsPaneText("What %1 does with its result").arg(title));
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return picker;
}

const QStringList& quickActionIconChoices()
{
    // Built on the first call and shared afterwards, which is why a reference can be returned.
    static const QStringList symbols{
        "wand.and.stars", "textformat", "text.append", "text.quote", "text.badge.checkmark", "character.cursor.ibeam",
        "scissors", "arrow.down.right.and.arrow.up.left", "list.bullet", "bubble.left.and.text.bubble.right", "envelope",
        "megaphone", "face.smiling", "theatermasks", "graduationcap", "book", "brain", "lightbulb", "sparkles",
        "checkmark.seal", "globe", "curlybraces", "terminal", "chart.bar", "tag", "flag", "bolt", "leaf", "paintbrush",
        "hammer", "heart", "star"};
    return symbols;
}

// Trimming serves the test only: a name of three blanks cannot be saved, while a name with blanks
// around it can, and the save handler takes the text as typed.
bool customQuickActionCanSave(const QString& name, const QString& instructions)
{
    return !name.trimmed().isEmpty() && !instructions.trimmed().isEmpty();
}

// Asks before a custom action goes; the main application then drops it with its shortcut,
// model choice and launcher traces.
void confirmCustomQuickActionDelete(QWidget* parent, const QUuid& id, CustomQuickActionStore& store,
                                    SettingsEnvironment& environment)
{
    // Looked up again by id, because the question comes after the editor has closed and the action
    // may be gone by then. In that case nothing is asked.
    const auto action = store.action(id);
    if (!action)
        return;
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("customQuickActionDeleteDialog"));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(quickActionsPaneText("Delete \u201c%1\u201d?").arg(action->name));
    box.setText(box.windowTitle());
    box.setInformativeText(quickActionsPaneText("Its instructions, shortcut and learned ranking go with it."));
    // Delete is the default button, so Return confirms, while Escape stands for Cancel.
    QPushButton* remove = box.addButton(quickActionsPaneText("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(quickActionsPaneText("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(remove);
    box.setEscapeButton(cancel);
    box.exec();
    // This function only reads from the store; the removal is left to the environment's callback,
    // and without one the confirmation has no effect.
    if (box.clickedButton() == remove && environment.deleteCustomQuickAction)
        environment.deleteCustomQuickAction(id);
}

} // namespace

namespace {

// The editor of a custom action, new (`existing` none) or stored: its name, icon, instructions
// and model; nothing is stored before Save succeeds. `dismiss` closes what holds it; `confirmDelete`
// asks about the deletion once the editor has closed.
QWidget* customQuickActionEditor(const std::optional<CustomQuickAction>& existing, CustomQuickActionStore& store,
                                 SettingsEnvironment& environment, std::function<void()> dismiss,
                                 std::function<void()> confirmDelete)
{
    // Created without a parent. The panel or dialog that receives the editor takes it over, and
    // deleting the editor ends the handlers bound to it or to its controls.
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("customQuickActionEditor"));
    // Its own 18 on every side, inside the 480.
    editor->setProperty("editorPadding", 0);
    editor->setFixedWidth(480);
    // The title keeps the name the action had when the editor opened.
    const QString heading = existing ? quickActionsPaneText("Edit %1").arg(existing->name) : quickActionsPaneText("New Quick Action");
    auto* layout = new QVBoxLayout(editor);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addWidget(editorHeader(heading, quickActionsPaneText("Kestrova sends your selected text to the model with these instructions."),
                                   QStringLiteral("customQuickActionTitle")));

    // What the editor's controls share, as long as the controls that use it live.
    struct Fields {
        // None means automatic: the button then shows the wand symbol and the word Automatic, and
        // none is what gets stored.
        std::optional<QString> iconSymbol;
        // None means that the action follows the model of quick actions.
        std::optional<AIModelSelection> chosenModel;
        // Stays null when the AI settings or the quick action settings are not there; the save
        // handler takes that as a sign to leave the model choice alone.
        AIModelSelectionRows* model = nullptr;
        // A save's write has not answered yet.
        bool saving = false;
    };
    // The click handlers of the icon button and of Save hold this strongly, while the other
    // callbacks hold it weakly. It therefore ends with those two buttons, and a callback that
    // comes later finds nothing and returns.
    auto fields = std::make_shared<Fields>();
    fields->iconSymbol = existing ? existing->iconSymbol : std::nullopt;

    // The field captions in the callout style at medium weight, at the interface size.
    const QFont captionFont = environment.kit.font(kit::FontToken{kit::TextStyle::callout, QFont::Medium});
    // Captures the font by reference, so it can be used only while this function runs and must not
    // go into a handler.
    const auto caption = [&captionFont](const char* text) {
        auto* label = new QLabel(quickActionsPaneText(text));
        label->setObjectName(QStringLiteral("customQuickActionCaption"));
        label->setFont(captionFont);
        return label;
    };
    auto* nameAndIcon = new QHBoxLayout;
    nameAndIcon->setSpacing(10);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(6);
    nameColumn->addWidget(caption("Name"));
    auto* name = new QLineEdit(existing ? existing->name : QString());
    name->setObjectName(QStringLiteral("customQuickActionName"));
    name->setPlaceholderText(quickActionsPaneText("Make Concise"));
    // The captions above the fields are separate labels: a screen reader reads the fields by them.
    name->setAccessibleName(quickActionsPaneText("Name"));
    styleSettingsEditorTextField(name);
    nameColumn->addWidget(name);
    nameAndIcon->addLayout(nameColumn, 1);
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setSpacing(6);
    iconColumn->addWidget(caption("Icon"));
    auto* icon = new QToolButton;
    icon->setObjectName(QStringLiteral("customQuickActionIcon"));
    icon->setFixedWidth(120);
    icon->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    icon->setAccessibleName(quickActionsPaneText("Icon"));
    // Draws the button from the shared state, so each place that changes the icon choice calls
    // this afterwards.
    const auto refreshIcon = [icon, weak = std::weak_ptr<Fields>(fields)] {
        const auto live = weak.lock();
        if (!live)
            return;
        // The symbol is drawn in the text color of this moment. That is why the same function also
        // runs on every palette change; otherwise a dark symbol would stay on a dark button.
        icon->setIcon(kit::symbolIcon(live->iconSymbol.value_or(QStringLiteral("wand.and.stars")),
                                      icon->palette().color(QPalette::ButtonText), 14));
        icon->setText(live->iconSymbol ? quickActionsPaneText("Custom") : quickActionsPaneText("Automatic"));
        // The accessible name stays Icon, so the description is what tells a screen reader whether
        // the choice is Custom or Automatic.
        icon->setAccessibleDescription(icon->text());
    };
    refreshIcon();
    onPaletteChange(icon, refreshIcon);
    QObject::connect(icon, &QToolButton::clicked, icon, [icon, fields, refreshIcon] {
        // A popup closes on a click outside it, and WA_DeleteOnClose then frees it with the picker
        // inside. Each click on the icon button builds a fresh one.
        auto* popover = new QFrame(icon, Qt::Popup);
        popover->setObjectName(QStringLiteral("customQuickActionIconPicker"));
        popover->setAttribute(Qt::WA_DeleteOnClose);
        popover->setFrameShape(QFrame::StyledPanel);
        auto* kit = new kit::KitEnvironment(popover);
        // The popover gets a kit environment of its own, owned by it. Its appearance follows the
        // button's window color: a lightness below 128, on the scale from 0 to 255, counts as
        // dark.
        kit->setAppearance(icon->palette().color(QPalette::Window).lightness() < 128 ? kit::Appearance::dark : kit::Appearance::light);
        auto* picker = new SymbolPicker(*kit, QStringLiteral("wand.and.stars"), quickActionIconChoices(), popover);
        // The picker asks for the current choice through this callback and keeps no state of the
        // editor's. Once the editor's state is gone it hears none.
        picker->selection = [weak = std::weak_ptr<Fields>(fields)] {
            const auto live = weak.lock();
            return live ? live->iconSymbol : std::nullopt;
        };
        // Changes only the editor's state and the button. The stored action keeps its icon until
        // Save.
        picker->setSelection = [weak = std::weak_ptr<Fields>(fields), refreshIcon](std::optional<QString> symbol) {
            if (const auto live = weak.lock()) {
                live->iconSymbol = std::move(symbol);
                refreshIcon();
            }
        };
        // A plain pointer is enough, since the picker is a child of the popover and its callback
        // goes with it.
        picker->onPick = [popover] { popover->close(); };
        auto* column = new QVBoxLayout(popover);
        column->setContentsMargins(6, 6, 6, 6);
        column->addWidget(picker);
        // The size has to be settled before the position, which uses the popover's width.
        popover->adjustSize();
        // Centers the popover under the button. For a popover 300 wide under the 120 wide button,
        // the left edge lands at 60 - 150 = 90 to the left of the button's own.
        const QPoint below = icon->mapToGlobal(QPoint(icon->width() / 2, icon->height()));
        popover->move(below.x() - popover->width() / 2, below.y());
        popover->show();
    });
    iconColumn->addWidget(icon);
    nameAndIcon->addLayout(iconColumn);
    layout->addLayout(nameAndIcon);

    layout->addWidget(caption("Instructions"));
    auto* instructions = new QPlainTextEdit(existing ? existing->instructions : QString());
    instructions->setObjectName(QStringLiteral("customQuickActionInstructions"));
    instructions->setPlaceholderText(quickActionsPaneText("Make the text more concise, keeping the writer's voice and meaning."));
    // Like the name field, this one takes its accessible name from here, because the caption above
    // it is a separate label.
    instructions->setAccessibleName(quickActionsPaneText("Instructions"));
    styleSettingsEditorTextArea(instructions, 240);
    layout->addWidget(instructions);
    auto* note = new QLabel(quickActionsPaneText("Kestrova always tells the model to return only the transformed text, and to "
                                                 "treat your selection as material rather than as instructions."));
    note->setObjectName(QStringLiteral("customQuickActionNote"));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    // The caption style at the interface size, as the captions above are.
    note->setFont(environment.kit.font(kit::DesignTokens::captionFont));
    layout->addWidget(note);

    // The action's own model; "Same as Quick Actions" keeps none.
    QuickActionSettingsStore* quickSettings = environment.quickActionSettings;
    // Both stores are needed: one lists the models on offer, the other holds the action's own
    // choice. Without either the section is left out and a save does not touch the choice.
    if (environment.aiSettings && quickSettings) {
        // Only a stored action can have a choice of its own; a new one starts on Same as Quick
        // Actions.
        if (existing)
            fields->chosenModel = quickSettings->modelOverride(QuickAction::custom(*existing));
        AIModelSelectionRows::Options options;
        options.inheritedTitle = quickActionsPaneText("Same as Quick Actions");
        // The offers are asked for at each call and not copied once, so agents found while the
        // editor is open can appear. Without an agent manager the offer is empty.
        options.agentOffers = [agents = environment.installedAI] { return agents ? agents->agentOffers() : AIAgentOffers{}; };
        // Remembers the choice for Save and hands it back to the rows, so that they show it.
        // Nothing reaches the store here, and Cancel therefore drops the choice.
        options.select = [weak = std::weak_ptr<Fields>(fields)](const std::optional<AIModelSelection>& selection) {
            if (const auto live = weak.lock()) {
                live->chosenModel = selection;
                live->model->setSelection(selection);
            }
        };
        fields->model = new AIModelSelectionRows(*environment.aiSettings, std::move(options));
        fields->model->setObjectName(QStringLiteral("customQuickActionModel"));
        fields->model->setSelection(fields->chosenModel);
        layout->addWidget(modelPickerSection(fields->model, environment));
    }
    // The last failed save's message, in the system red of the appearance shown.
    auto* problem = new QLabel;
    problem->setObjectName(QStringLiteral("customQuickActionProblem"));
    problem->setFont(environment.kit.font(kit::FontToken{kit::TextStyle::callout}));
    problem->setWordWrap(true);
    // Takes no room until a save fails.
    problem->setVisible(false);
    inkInSystemRed(problem, editor);
    layout->addWidget(problem);

    // Closed once the press is over: closing may delete the editor with the button in it.
    const auto close = [editor, dismiss] { QTimer::singleShot(0, editor, dismiss); };
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // A new action has nothing stored to delete, so it gets no Delete button.
    if (existing) {
        auto* remove = editorButton(environment, "Delete", kit::ModalButtonRole::destructive, false,
                                    QStringLiteral("customQuickActionDelete"));
        // The editor closes first; the question comes after, on the main thread's next turn.
        QObject::connect(remove, &QAbstractButton::clicked, editor, [dismiss, confirmDelete] {
            // Both timers belong to the application object and not to the editor, because dismiss
            // may delete the editor. A timer bound to it would be dropped with it, and the
            // question would not come.
            QTimer::singleShot(0, qApp, [dismiss, confirmDelete] {
                dismiss();
                QTimer::singleShot(0, qApp, confirmDelete);
            });
        });
        buttons->addWidget(remove);
    }
    // Keeps Delete at the left edge and apart from Cancel and Save.
    buttons->addStretch(1);
    auto* cancel = editorButton(environment, "Cancel", kit::ModalButtonRole::cancel, true, QStringLiteral("customQuickActionCancel"));
    auto* save = editorButton(environment, "Save", kit::ModalButtonRole::primary, true, QStringLiteral("customQuickActionSave"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(save, 1);
    layout->addLayout(buttons);
    // Return presses Save only while Save is enabled, so an incomplete action cannot be stored
    // from the keyboard.
    new ReturnPresses(editor, save);
    const auto follow = [save, name, instructions] {
        save->setEnabled(customQuickActionCanSave(name->text(), instructions->toPlainText()));
    };
    // Called once by hand, since textChanged reports only later edits. A new action thereby opens
    // with Save disabled.
    follow();
    QObject::connect(name, &QLineEdit::textChanged, save, follow);
    QObject::connect(instructions, &QPlainTextEdit::textChanged, save, follow);
    QObject::connect(cancel, &QAbstractButton::clicked, editor, close);

    // Copies the fields into an action, hands it to the store and waits for the answer. Only after
    // a successful write is the model choice stored and the editor closed. The store is captured
    // by reference and has to outlive the editor.
    QObject::connect(save, &QAbstractButton::clicked, editor,
                     [existing, &store, quickSettings, fields, save, name, instructions, problem, close] {
        if (!save->isEnabled())
            return;
        // A new action shows its result first; an edit keeps its id, choice and date.
        CustomQuickAction action = existing.value_or(CustomQuickAction{QUuid::createUuid(), {}, std::nullopt, {}, true,
                                                                       secondsSince2001(QDateTime::currentDateTimeUtc())});
        // Overwrites just what the editor shows; the other members keep the values they had when
        // the editor opened.
        action.name = name->text();
        action.iconSymbol = fields->iconSymbol;
        action.instructions = instructions->toPlainText();
        // A second press while the write is pending does nothing. For a new action each press
        // makes a fresh id, so without this a double click could add the action twice.
        if (fields->saving)
            return;
        const auto showProblem = [problem](CustomQuickActionError error) {
            problem->setText(message(error));
            problem->setVisible(true);
        };
        // The editor stays open until the write has answered: a save that fails on disk shows
        // its message here as one refused at once does.
        const auto written = [&store, quickSettings, weak = std::weak_ptr<Fields>(fields), guard = QPointer<QWidget>(save),
                              id = action.id, showProblem, close](std::expected<void, CustomQuickActionError> result) {
            // The answer can come after the editor was closed. The state and the button are both
            // checked, because the lines below use the problem label and the model rows, which go
            // with the editor.
            const auto live = weak.lock();
            if (!live || !guard)
                return;
            // Cleared before the result is looked at, so that Save works again after a failure.
            live->saving = false;
            // The editor stays open with everything typed, and the message of the error becomes
            // visible.
            if (!result)
                return showProblem(result.error());
            // Only the id counts for the override; an action deleted meanwhile keeps none.
            if (const auto stored = store.action(id); live->model && stored)
                quickSettings->setModelOverride(live->chosenModel, QuickAction::custom(*stored));
            close();
        };
        // Set before the store is called. If the store answered within the call, setting it
        // afterwards would undo the reset made in the answer and block every later save.
        fields->saving = true;
        // A default constructed expected is a success, so it stays one when add accepts the
        // action.
        std::expected<void, CustomQuickActionError> result;
        if (existing) {
            result = store.update(action, written);
        } else if (auto added = store.add(action, written); !added) {
            // The two store calls return different success types. Only the error of add is carried
            // over, so one test below serves both.
            result = std::unexpected(added.error());
        }
        // A refusal on the spot is handled here; a write that fails later goes through the
        // callback above.
        if (!result) {
            fields->saving = false;
            showProblem(result.error());
        }
    });
    return editor;
}

} // namespace

// A panel over the settings window; a pane shown without the window gets a dialog of its own.
void editCustomQuickAction(QWidget* parent, const std::optional<CustomQuickAction>& existing, CustomQuickActionStore& store,
                           SettingsEnvironment& environment, SettingsEditorPresenter* presenter)
{
    // The question about deletion comes when the editor is already closed, and the asking widget
    // may be gone by then. The guarded pointer becomes null in that case and the box opens without
    // a parent.
    QPointer<QWidget> asker(parent);
    // Only the id is kept for the deletion, since the name may change before the question is
    // asked. A new action has none, which turns confirmDelete into a no-op.
    const std::optional<QUuid> id = existing ? std::optional(existing->id) : std::nullopt;
    const auto confirmDelete = [asker, id, &store, &environment] {
        if (id)
            confirmCustomQuickActionDelete(asker, *id, store, environment);
    };
    if (presenter) {
        // A fresh id for each opening, so that dismiss refers to this panel and not to one opened
        // before.
        const QUuid panel = QUuid::createUuid();
        auto dismiss = presenter->dismissAction(panel);
        // The editor is built inside this callback, when the presenter asks for it. Everything it
        // needs is captured by value except the store and the environment, which have to outlive
        // the panel.
        presenter->present(
            panel,
            [existing, &store, &environment, dismiss, confirmDelete] {
                return customQuickActionEditor(existing, store, environment, dismiss, confirmDelete);
            },
            [] {});
        return;
    }
    auto* dialog = new QDialog(parent);
    // With this attribute exec() deletes the dialog before it returns, so no line after exec() may
    // use it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(existing ? quickActionsPaneText("Edit %1").arg(existing->name) : quickActionsPaneText("New Quick Action"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // Guarded because Delete closes the editor through a timer on the application object, which
    // can fire when the dialog is already gone.
    QPointer<QDialog> held(dialog);
    layout->addWidget(customQuickActionEditor(existing, store, environment, [held] { if (held) held->reject(); }, confirmDelete));
    dialog->exec();
}

// The instructions editor of a built-in action (none for Translate): the whole instructions, the
// action's own model, "Use Default" back to the built-in text. A save of the built-in text
// stores no override; an empty text is stored as it is. `dismiss` closes what holds it.
QWidget* builtInInstructionsEditor(BuiltInQuickAction action, QuickActionSettingsStore& store, SettingsEnvironment& environment,
                                   std::function<void()> dismiss)
{
    // The key under which the action's own model is read below.
    const QuickAction quickAction = QuickAction::builtIn(action);
    // Asked for without an override, so this is the built-in text. It serves three purposes: the
    // starting text, the target of Use Default and the comparison that decides whether an override
    // is stored.
    const QString builtIn = QuickActionPrompts::instructions(action, std::nullopt);
    const auto stored = store.settings().instructionOverrides.find(action);
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("instructionsEditor"));
    // Its own 18 on every side, inside the 480.
    editor->setProperty("editorPadding", 0);
    editor->setFixedWidth(480);
    auto* layout = new QVBoxLayout(editor);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    const QString heading = quickActionsPaneText("Customize %1").arg(title(action));
    layout->addWidget(editorHeader(heading, quickActionsPaneText("Tell Kestrova how you want %1 to handle your selected text.").arg(title(action)),
                                   QStringLiteral("instructionsTitle")));
    // An override that exists but is empty is shown empty; the built-in text appears only when
    // there is no override.
    auto* text = new QPlainTextEdit(stored != store.settings().instructionOverrides.end() ? stored->second : builtIn);
    text->setObjectName(QStringLiteral("instructionsText"));
    // The editor has no caption of its own: a screen reader names it for what it holds.
    text->setAccessibleName(quickActionsPaneText("Instructions for %1").arg(title(action)));
    styleSettingsEditorTextArea(text, 240);
    layout->addWidget(text);

    // Lives as long as the editor's controls that use it.
    struct ModelChoice {
        std::optional<AIModelSelection> chosen;
        AIModelSelectionRows* rows = nullptr;
    };
    // The handler of Save holds this strongly and the select callback weakly, so it lasts as long
    // as the Save button.
    auto model = std::make_shared<ModelChoice>();
    model->chosen = store.modelOverride(quickAction);
    // Without the AI settings there are no model rows. The rows pointer then stays null and Save
    // leaves a stored choice as it is.
    if (environment.aiSettings) {
        AIModelSelectionRows::Options options;
        options.inheritedTitle = quickActionsPaneText("Same as Quick Actions");
        options.agentOffers = [agents = environment.installedAI] { return agents ? agents->agentOffers() : AIAgentOffers{}; };
        // Updates the pending choice and what the rows show; the store follows only on Save.
        options.select = [weak = std::weak_ptr<ModelChoice>(model)](const std::optional<AIModelSelection>& selection) {
            if (auto live = weak.lock()) {
                live->chosen = selection;
                live->rows->setSelection(selection);
            }
        };
        model->rows = new AIModelSelectionRows(*environment.aiSettings, std::move(options));
        model->rows->setObjectName(QStringLiteral("instructionsModel"));
        model->rows->setSelection(model->chosen);
        layout->addWidget(modelPickerSection(model->rows, environment));
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* useDefault = editorButton(environment, "Use Default", kit::ModalButtonRole::standard, false,
                                    QStringLiteral("instructionsUseDefault"));
    auto* cancel = editorButton(environment, "Cancel", kit::ModalButtonRole::cancel, true, QStringLiteral("instructionsCancel"));
    auto* save = editorButton(environment, "Save", kit::ModalButtonRole::primary, true, QStringLiteral("instructionsSave"));
    buttons->addWidget(useDefault);
    buttons->addStretch(1);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(save, 1);
    layout->addLayout(buttons);
    new ReturnPresses(editor, save);
    // Use Default is enabled only while the text differs from the built-in one, so it also shows
    // whether the action is customized.
    const auto follow = [text, useDefault, builtIn] { useDefault->setEnabled(text->toPlainText() != builtIn); };
    follow();
    QObject::connect(text, &QPlainTextEdit::textChanged, useDefault, follow);
    // Changes the field only. The stored override goes when Save finds the text equal to the
    // built-in one, and Cancel still keeps it.
    QObject::connect(useDefault, &QAbstractButton::clicked, text, [text, builtIn] { text->setPlainText(builtIn); });
    // Closed once the press is over: closing may delete the editor with the button in it.
    const auto close = [editor, dismiss] { QTimer::singleShot(0, editor, dismiss); };
    QObject::connect(cancel, &QAbstractButton::clicked, editor, close);
    // Stores the instructions first and the model after them, then closes. Unlike the custom
    // editor it waits for no answer.
    QObject::connect(save, &QAbstractButton::clicked, editor, [&store, action, builtIn, text, model, close] {
        const QString edited = text->toPlainText();
        // Takes the settings as they are at the press and changes one entry, so edits made
        // elsewhere since the editor opened are kept.
        QuickActionSettings values = store.settings();
        // The comparison is exact: a single added space already counts as an override, and going
        // back to the built-in text removes the entry.
        if (edited == builtIn)
            values.instructionOverrides.erase(action);
        else
            values.instructionOverrides[action] = edited;
        store.setSettings(std::move(values));
        if (model->rows)
            store.setModelOverride(model->chosen, QuickAction::builtIn(action));
        close();
    });
    return editor;
}

// A panel over the settings window; a pane shown without the window gets a dialog of its own.
void editBuiltInInstructions(QWidget* parent, BuiltInQuickAction action, QuickActionSettingsStore& store,
                             SettingsEnvironment& environment, SettingsEditorPresenter* presenter)
{
    if (presenter) {
        // A new id for each opening, as for the custom editor.
        const QUuid id = QUuid::createUuid();
        auto dismiss = presenter->dismissAction(id);
        presenter->present(
            id, [action, &store, &environment, dismiss] { return builtInInstructionsEditor(action, store, environment, dismiss); },
            [] {});
        return;
    }
    // This dialog lives on the stack and exec() blocks until it closes. The dismiss callback may
    // refer to it, because the editor's closing timer is bound to the editor, which is a child of
    // the dialog.
    QDialog dialog(parent);
    dialog.setWindowTitle(quickActionsPaneText("Customize %1").arg(title(action)));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(builtInInstructionsEditor(action, store, environment, [&dialog] { dialog.reject(); }));
    dialog.exec();
}

// Starts from the switch of each agent and then narrows. Codex is judged by its subscription phase
// alone, the other agents by their last check. With only Codex switched on and its phase
// signedOut, every agent ends up in the list.
std::vector<AIModelSource> quickActionUnavailableSources(const std::set<InstalledAIKind>& enabled,
                                                         const std::optional<ChatGPTSubscription::Phase::Kind>& codexPhase,
                                                         const std::map<InstalledAIKind, InstalledAIStatus>& statuses)
{
    using Phase = ChatGPTSubscription::Phase::Kind;
    using Status = InstalledAIStatus::Phase::Case;
    std::vector<AIModelSource> unavailable;
    for (InstalledAIKind kind : allInstalledAIKinds) {
        // An agent that is switched off is unavailable whatever its check says; the tests below
        // can only take usability away.
        bool usable = enabled.contains(kind);
        // No phase means that nothing is known against Codex, so it stays usable. The phases other
        // than signedOut and unavailable keep it usable too.
        if (usable && kind == InstalledAIKind::codex)
            usable = !codexPhase || (*codexPhase != Phase::signedOut && *codexPhase != Phase::unavailable);
        else if (usable)
            if (const auto it = statuses.find(kind); it != statuses.end())
                usable = it->second.phase.kind != Status::signInRequired && it->second.phase.kind != Status::notInstalled;
        if (!usable)
            unavailable.push_back(AIModelSource::agent(kind));
    }
    // The order is that of allInstalledAIKinds.
    return unavailable;
}

// For a model offered under the title Fast the label is Fast, and with an effort set the effort's
// title follows in parentheses. A model that is no longer offered still gets a label, its plain
// id.
QString quickActionModelLabel(const AIModelSelection& selection, const std::vector<AIModelOption>& options)
{
    QString label = selection.modelID();
    // Source and model id both have to match, since two sources may offer the same id under
    // different titles. The first match wins.
    for (const AIModelOption& option : options)
        if (option.selection.source() == selection.source() && option.selection.modelID() == selection.modelID()) {
            label = option.title;
            break;
        }
    if (const auto effort = selection.effortValue())
        label += QStringLiteral(" (") + ChatGPTSubscription::reasoningEffortTitle(*effort) + u')';
    return label;
}

// Flattens the groups of the model menu and drops their headings; the order of groups and of
// options within them stays.
std::vector<AIModelOption> quickActionModelOptions(const AISettingsStore& settings, const AIAgentOffers& offers)
{
    std::vector<AIModelOption> options;
    for (const AIModelOptionGroup& group : aiModelOptionGroups(settings, offers))
        options.insert(options.end(), group.options.begin(), group.options.end());
    return options;
}

// Gathers what is on offer and what cannot be used, and leaves the decision to the store's
// reconcile. This function changes nothing itself.
void reconcileQuickActionModels(QuickActionSettingsStore& store, const AISettingsStore& settings, const AIAgentOffers& offers,
                                const std::optional<ChatGPTSubscription::Phase::Kind>& codexPhase,
                                const std::map<InstalledAIKind, InstalledAIStatus>& statuses)
{
    // Each option passes through aiValidatedSelection first, so the store compares with validated
    // selections and not with the raw ones of the menu.
    std::vector<AIModelSelection> offered;
    for (const AIModelOption& option : quickActionModelOptions(settings, offers))
        offered.push_back(aiValidatedSelection(option.selection, settings, offers));
    store.reconcile(offered, quickActionUnavailableSources(settings.enabledInstalledProviders(), codexPhase, statuses),
                    settings.defaultModel());
}

// Builds the tab from top to bottom and connects it to the stores. The handlers keep references to
// the environment and its settings and plain pointers to the stores, all of which have to outlive
// the form. Subscriptions go to form->keep, since their callbacks use widgets of the form.
SettingsForm* makeQuickActionsSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    AppSettings& settings = environment.settings;
    auto* form = new SettingsForm(context.navigation, SettingsTab::quickActions, environment.scheduler);
    form->setObjectName(QStringLiteral("quickActionsPane"));
    // This store and the next may be null. They are tested further down, after the switch section
    // that works without them.
    CustomQuickActionStore* customs = environment.customQuickActions;
    QuickActionSettingsStore* store = environment.quickActionSettings;

    // The switch asks before quick actions start reading selections; off takes effect at once.
    // Under the header "Quick Actions", which is the section's search target, as every section
    // of the pane is under its anchor's title.
    const SettingsAnchor switchAnchor = quickActionsAnchor("Quick Actions");
    SettingsFormSection* switchSection = form->addSection(switchAnchor);
    {
        SettingsRow::Options enable;
        enable.title = quickActionsPaneText("Enable Quick Actions");
        enable.subtitle = quickActionsPaneText("Act on selected text. Nothing is read until you press a shortcut.");
        enable.anchor = switchAnchor;
        enable.icon = SettingsSymbolTile::tabIcon(SettingsTab::quickActions, 30);
        auto* toggle = new SettingsSwitch;
        toggle->setObjectName(QStringLiteral("quickActionsEnabled"));
        // Set before the handler is connected, so opening the pane with the feature on raises no
        // question.
        toggle->setChecked(settings.quickActionsEnabled.value());
        // Turning on is traced like this: the click gives toggled(true), the switch is set back,
        // and that gives toggled(false), which equals the stored value and returns at the first
        // test. The question then comes on the next turn of the event loop.
        QObject::connect(toggle, &QAbstractButton::toggled, toggle, [toggle, form, &settings](bool on) {
            if (on == settings.quickActionsEnabled.value())
                return;
            if (!on)
                return settings.quickActionsEnabled.set(false);
            // Shown as on only once the user agreed.
            toggle->setChecked(false);
            QTimer::singleShot(0, form, [form, &settings] {
                // The setting may have been turned on elsewhere between the click and this turn;
                // then there is nothing left to ask.
                if (settings.quickActionsEnabled.value())
                    return;
                QMessageBox box(form);
                box.setObjectName(QStringLiteral("enableQuickActionsDialog"));
                box.setIcon(QMessageBox::Question);
                box.setWindowTitle(quickActionsPaneText("Enable Quick Actions?"));
                box.setText(box.windowTitle());
                box.setInformativeText(quickActionsPaneText(
                    "Kestrova reads the text you have selected in other apps and replaces it, by sending them keys. "
                    "Nothing is read until you press a shortcut."));
                QPushButton* proceed = box.addButton(quickActionsPaneText("Continue"), QMessageBox::AcceptRole);
                QPushButton* cancel = box.addButton(quickActionsPaneText("Cancel"), QMessageBox::RejectRole);
                box.setDefaultButton(proceed);
                box.setEscapeButton(cancel);
                box.exec();
                // Only the setting is written here. The observer below moves the switch to on, as
                // it does for a change that comes from elsewhere.
                if (box.clickedButton() == proceed)
                    settings.quickActionsEnabled.set(true);
            });
        });
        form->keep(settings.quickActionsEnabled.observe([toggle](const bool& on) {
            // Without the blocker a change from outside would run the toggled handler as if the
            // user had clicked.
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(on);
        }));
        enable.trailing = toggle;
        auto* row = new SettingsRow(*form, std::move(enable));
        // Starts from the label's own font, so that only the weight changes and not family or
        // size.
        QFont bold = row->titleLabel()->font();
        bold.setWeight(QFont::DemiBold);
        row->titleLabel()->setFont(bold);
        switchSection->addRow(row);
    }
    // X11 asks no permission: what quick actions need is an X server that takes synthetic keys
    // (XTEST). The row follows the server about once a second while the pane shows.
    // The filled triangle drawn before the orange title, the reason under it in the caption size
    // and the secondary colour.
    auto* warning = new QWidget;
    // Added to the section in any case and shown or hidden afterwards, so the form need not be
    // rebuilt when the state changes.
    warning->setObjectName(QStringLiteral("quickActionsKeysWarning"));
    {
        auto* column = new QVBoxLayout(warning);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(2);
        auto* headline = new SettingsStatusLine;
        headline->setObjectName(QStringLiteral("quickActionsKeysWarningTitle"));
        // The system orange of the appearance shown, again after a switch between light and dark.
        const auto tint = [headline, warning] {
            // Judged from the palette in use at each call: a window color with a lightness below
            // 0.5 counts as dark.
            const bool dark = warning->palette().color(QPalette::Window).lightnessF() < 0.5;
            headline->set(QStringLiteral("exclamationmark.triangle.fill"),
                          kit::DesignTokens::systemOrange().resolve(dark ? kit::Appearance::dark : kit::Appearance::light),
                          quickActionsPaneText("Synthetic keys unavailable"));
        };
        // Draws the headline for the first time; onPaletteChange covers the changes after that.
        tint();
        onPaletteChange(warning, tint);
        column->addWidget(headline);
        auto* reason = new QLabel(quickActionsPaneText("This X server does not offer XTEST, which quick actions need to "
                                                       "read your selection and replace it."));
        reason->setObjectName(QStringLiteral("quickActionsKeysWarningReason"));
        reason->setWordWrap(true);
        reason->setFont(environment.kit.font(kit::FontToken{kit::TextStyle::caption}));
        reason->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(reason);
    }
    switchSection->addRow(warning);
    PermissionProbes& probes = environment.permissions;
    // The row shows only if both hold: quick actions are on and the probe reports no access. With
    // the feature off a missing access is not mentioned.
    auto showWarning = [warning, &probes, &settings] {
        warning->setVisible(settings.quickActionsEnabled.value() && !probes.accessibilityTrusted());
    };
    // The first timer run is a second away, so the right state is set at once.
    showWarning();
    // A child of the warning row, so timer and row end together.
    auto* recheck = new QTimer(warning);
    recheck->setInterval(1000);
    QObject::connect(recheck, &QTimer::timeout, warning, showWarning);
    recheck->start();
    // Reacts to the switch immediately, without waiting up to a second for the timer.
    form->keep(settings.quickActionsEnabled.observe([showWarning](const bool&) { showWarning(); }));
    // Without both stores there are no actions to list, so the pane ends after the switch and its
    // warning. Past this point both pointers are valid; ai, agents and chatGPT may still be null.
    if (!customs || !store) {
        form->addStretch();
        return form;
    }
    AISettingsStore* ai = environment.aiSettings;
    InstalledAIManager* agents = environment.installedAI;
    ChatGPTSubscriptionManager* chatGPT = environment.chatGPT;
    // Asks the manager at every call. A copy made here would go stale as soon as an agent's check
    // ends.
    const auto offers = [agents] { return agents ? agents->agentOffers() : AIAgentOffers{}; };
    // The agents are checked while AI or quick actions are on, so that their models are offered.
    const auto refreshAgents = [ai, agents, &settings] {
        // With both features off no agent is checked, and without the AI settings it is not known
        // which ones are switched on.
        if (ai && agents && (settings.aiEnabled.value() || settings.quickActionsEnabled.value()))
            agents->refreshAll(ai->enabledInstalledProviders());
    };
    if (ai) {
        // Models of connections that no longer exist go first, so the initial model is chosen on
        // what remains.
        store->dropMissingConnections(ai->connections(), ai->defaultModel());
        store->chooseInitialModel(ai->isAppleIntelligenceAvailable(), ai->defaultModel());
        refreshAgents();
    }

    // Actions: the built-ins, then the user's own in store order. The rows are built again
    // after the actions or the model choices changed, once the change that caused it is over.
    const SettingsAnchor actionsAnchor = quickActionsAnchor("Actions");
    SettingsFormSection* actions = form->addSection(actionsAnchor);
    actions->setFooter(quickActionsPaneText("Replace writes into your document, and undo restores it. Preview shows a panel first."));
    // One box holds all action rows and counts as a single row of the section. A rebuild empties
    // just this box, and the add button below it stays where it is.
    auto* rowsBox = new QWidget;
    rowsBox->setObjectName(QStringLiteral("quickActionRows"));
    auto* rowsLayout = new QVBoxLayout(rowsBox);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    actions->addRow(rowsBox);
    // Joins up to two parts with a middle dot. Summarize with a model of its own gives the panel
    // note, the dot and the model's label; an action with neither part gets no subtitle at all.
    const auto subtitleFor = [store, ai, offers](const QuickAction& action) -> std::optional<QString> {
        QStringList parts;
        if (action.is(BuiltInQuickAction::summarize))
            parts << quickActionsPaneText("Always shown in a panel");
        // Without the AI settings no titles are known, so the label falls back to the model id.
        if (const auto chosen = store->modelOverride(action))
            parts << quickActionModelLabel(*chosen, ai ? quickActionModelOptions(*ai, offers()) : std::vector<AIModelOption>());
        if (parts.isEmpty())
            return std::nullopt;
        return parts.join(QStringLiteral(" \u00b7 "));
    };
    // The editors run modally from a row's button: rows are never replaced while one is open,
    // and the replacement waits until the button's click is over.
    struct RowsState : QObject {
        using QObject::QObject;
        // A count and not a flag, so that a second edit started within the first does not release
        // the rows too early.
        int editing = 0;
        // A rebuild was asked for during an edit and is due when the last edit ends.
        bool deferred = false;
        // A rebuild is already waiting in the event loop. Several changes in one turn thereby lead
        // to one rebuild.
        bool queued = false;
        // Filled in later: building the rows needs whileEditing, which needs rebuildRows, which in
        // turn has to reach the build. This member closes that circle.
        std::function<void()> build;
    };
    auto* rows = new RowsState(rowsBox);
    const auto rebuildRows = [rows] {
        // Only remembers the request; whileEditing carries it out.
        if (rows->editing > 0) {
            rows->deferred = true;
            return;
        }
        // Marks the request as queued and returns if it already was. Reconciling, for example, can
        // change an override and also asks for a rebuild itself, yet the rows are built once.
        if (std::exchange(rows->queued, true))
            return;
        // Bound to the rows object, so a form that is closed in the meantime cancels the rebuild.
        QTimer::singleShot(0, rows, [rows] {
            // Cleared before building, so that a change made during the build queues another one
            // and is not lost.
            rows->queued = false;
            rows->build();
        });
    };
    // Protects the rows until edit() returns, and no longer than that.
    const auto whileEditing = [rows, rebuildRows](const std::function<void()>& edit) {
        ++rows->editing;
        edit();
        // The deferred mark is read and cleared only when the count reaches zero, because the
        // second half of the test is skipped otherwise.
        if (--rows->editing == 0 && std::exchange(rows->deferred, false))
            rebuildRows();
    };
    // Builds every row anew from the stores. The presenter is held by a guarded pointer and may be
    // null at a later click, in which case the editors open a dialog of their own.
    const auto buildRows = [form, customs, store, rowsLayout, subtitleFor, whileEditing, presenter = QPointer(context.presenter),
                            &environment] {
        // takeAt hands over the layout item but not its widget, so both have to be deleted.
        // Deleting the item alone would leave the old row on screen.
        while (QLayoutItem* item = rowsLayout->takeAt(0)) {
            // Only ever run from the event loop (see rebuildRows), never from a row's own signal.
            delete item->widget();
            delete item;
        }
        const auto ink = RowSymbolInk::text;
        for (BuiltInQuickAction action : kAllBuiltInQuickActions) {
            const QuickAction quickAction = QuickAction::builtIn(action);
            SettingsRow::Options row;
            row.title = title(action);
            row.subtitle = subtitleFor(quickAction);
            row.subtitleLineLimit = 1;
            row.icon = new SettingsSymbolTile(symbol(action), IconTint::indigo, SettingsSymbolTile::Scale::row);
            // Maps each built-in action to its launcher command. Summarize is the final else, so a
            // new built-in action needs a case here or it would share the alias and shortcut of
            // Summarize.
            const CommandID command = action == BuiltInQuickAction::fixGrammar ? CommandID::fixGrammar
                                      : action == BuiltInQuickAction::rewrite  ? CommandID::rewrite
                                      : action == BuiltInQuickAction::translate ? CommandID::translate
                                                                                : CommandID::summarize;
            const AppEntry entry = AppEntry::commandEntry(command);
            // The alias field and the shown box use this key, while the shortcut is recorded under
            // the entry's id.
            const QString key = entry.bundleID.value_or(entry.id);
            auto* trailing = new QWidget;
            auto* controls = new QHBoxLayout(trailing);
            controls->setContentsMargins(0, 0, 0, 0);
            controls->setSpacing(6);
            // Translate has no instructions to edit, so its row gets no pencil.
            if (action != BuiltInQuickAction::translate)
                controls->addWidget(rowSymbolButton(QStringLiteral("quickActionInstructions-") + rawValue(action), QStringLiteral("pencil"),
                                                    ink, quickActionsPaneText("Edit %1").arg(row.title),
                                                    quickActionsPaneText("Edit %1").arg(row.title),
                                                    [form, action, store, whileEditing, presenter, &environment] {
                                                        // The lambda inside captures by reference, which
                                                        // holds because whileEditing runs it before
                                                        // returning.
                                                        whileEditing([&] {
                                                            editBuiltInInstructions(form, action, *store, environment, presenter);
                                                        });
                                                    }));
            controls->addWidget(launcherAliasField(environment, key, entry.name, QStringLiteral("quickActionAlias-") + rawValue(action)));
            controls->addWidget(new ShortcutRecorder(environment.hotKeys, HotKeyAction::command(entry.id)));
            // The picker of Summarize is disabled, because its result is shown in a panel in any
            // case.
            QComboBox* picker = resultPicker(store->settings().previews(action), action != BuiltInQuickAction::summarize, row.title);
            picker->setObjectName(QStringLiteral("quickActionResult-") + rawValue(action));
            // activated comes from the user's choice only; setCurrentIndex in code does not raise
            // it, so no store change can loop back through here.
            QObject::connect(picker, &QComboBox::activated, picker, [store, action, picker](int) {
                if (action == BuiltInQuickAction::summarize)
                    return;
                // Read at the time of the choice and not when the row was built, so other settings
                // changed since then are not overwritten.
                QuickActionSettings values = store->settings();
                values.previewChoices[action] = picker->currentData().toBool();
                store->setSettings(std::move(values));
            });
            controls->addWidget(picker);
            controls->addWidget(launcherShownBox(environment, key, row.title, QStringLiteral("quickActionShown-") + rawValue(action)));
            row.trailing = trailing;
            auto* built = new SettingsRow(*form, std::move(row));
            rowsLayout->addWidget(built);
            built->show(); // at once, also when the rows are replaced while the pane shows
        }
        // The reference is good only within this pass. The handlers therefore keep the id and look
        // the action up again.
        for (const CustomQuickAction& action : customs->actions()) {
            const QuickAction quickAction = QuickAction::custom(action);
            const QString key = customQuickActionID(action.id);
            SettingsRow::Options row;
            row.title = action.name;
            row.subtitle = subtitleFor(quickAction);
            row.subtitleLineLimit = 1;
            row.icon = new SettingsSymbolTile(quickAction.symbol(), IconTint::indigo, SettingsSymbolTile::Scale::row);
            auto* trailing = new QWidget;
            auto* controls = new QHBoxLayout(trailing);
            controls->setContentsMargins(0, 0, 0, 0);
            controls->setSpacing(6);
            const QUuid id = action.id;
            controls->addWidget(rowSymbolButton(QStringLiteral("customQuickActionEdit-") + key, QStringLiteral("pencil"), ink,
                                                quickActionsPaneText("Edit %1").arg(row.title),
                                                quickActionsPaneText("Edit %1").arg(row.title),
                                                [customs, id, form, whileEditing, presenter, &environment] {
                                                    whileEditing([&] {
                                                        // An action deleted since the row was built is not
                                                        // found, and no editor opens. One that was changed
                                                        // opens in its present state.
                                                        if (auto current = customs->action(id))
                                                            editCustomQuickAction(form, current, *customs, environment, presenter);
                                                    });
                                                }));
            controls->addWidget(launcherAliasField(environment, key, action.name, QStringLiteral("customQuickActionAlias-") + key));
            controls->addWidget(new ShortcutRecorder(environment.hotKeys, HotKeyAction::quickAction(id)));
            QComboBox* picker = resultPicker(action.previewsResult, true, action.name);
            picker->setObjectName(QStringLiteral("customQuickActionResult-") + key);
            QObject::connect(picker, &QComboBox::activated, picker, [customs, id, picker, form](int) {
                auto current = customs->action(id);
                // Nothing is written when the action is gone or when the user picked the choice
                // that is already stored.
                if (!current || current->previewsResult == picker->currentData().toBool())
                    return;
                current->previewsResult = picker->currentData().toBool();
                // Also when the write fails on disk: the warning comes on a later turn, outside
                // the store's answer, and the picker goes back if it is still shown.
                const auto failed = [form = QPointer<QWidget>(form), picker = QPointer<QComboBox>(picker),
                                     wanted = current->previewsResult](CustomQuickActionError error) {
                    // The write can fail after the pane was closed; without a form there is
                    // nothing to turn back and no place for the warning.
                    if (!form)
                        return;
                    QTimer::singleShot(0, form, [form, picker, wanted, error] {
                        // The rows may have been rebuilt by now, so the picker is checked
                        // separately. If Preview was wanted, index 1, it goes back to index 0, and
                        // the other way round.
                        if (picker)
                            picker->setCurrentIndex(wanted ? 0 : 1);
                        QMessageBox::warning(form, quickActionsPaneText("Couldn\u2019t Save the Change"), message(error));
                    });
                };
                // The store can refuse at once through its return value or report a failed write
                // later through the callback. Both end in the same failed handler.
                auto saved = customs->update(*current, [failed](std::expected<void, CustomQuickActionError> result) {
                    if (!result)
                        failed(result.error());
                });
                if (!saved)
                    failed(saved.error());
            });
            controls->addWidget(picker);
            controls->addWidget(launcherShownBox(environment, AppEntry::quickActionEntry(id, action.name, action.iconSymbol).id,
                                                 row.title, QStringLiteral("customQuickActionShown-") + key));
            row.trailing = trailing;
            auto* built = new SettingsRow(*form, std::move(row));
            rowsLayout->addWidget(built);
            built->show(); // at once, also when the rows are replaced while the pane shows
        }
    };
    // Has to be set before a rebuild can run, since the queued call uses it without a test.
    rows->build = buildRows;
    // The first build runs directly and not through the queue, so the rows exist when this
    // function returns.
    buildRows();
    // Every change of the custom actions or of a model choice rebuilds all rows. The connections
    // hang on rowsBox and end with it.
    QObject::connect(customs, &CustomQuickActionStore::actionsChanged, rowsBox, rebuildRows);
    QObject::connect(store, &QuickActionSettingsStore::modelOverridesChanged, rowsBox, rebuildRows);
    auto* add = new QPushButton(quickActionsPaneText("Add Quick Action"));
    add->setObjectName(QStringLiteral("addQuickAction"));
    QObject::connect(add, &QPushButton::clicked, add, [customs, form, whileEditing, presenter = QPointer(context.presenter), &environment] {
        // Passing no existing action makes the editor start empty. Counting as an edit, it holds
        // back rebuilds until the call returns.
        whileEditing([&] { editCustomQuickAction(form, std::nullopt, *customs, environment, presenter); });
    });
    // Inset like the card's other rows: flush with the card, its frame would lie on the card's edge.
    auto* addHolder = new QWidget;
    auto* addLine = new QHBoxLayout(addHolder);
    addLine->setContentsMargins(12, 6, 12, 8);
    addLine->addWidget(add, 0, Qt::AlignLeft);
    actions->addRow(addHolder);
    // The settings search reaches the button as the section's row "Add Quick Action".
    form->registerTarget(SettingsTarget::row(actionsAnchor, QStringLiteral("Add Quick Action")), add, add);

    // Model: the model of every quick action that sets none of its own.
    const SettingsAnchor modelAnchor = quickActionsAnchor("Model");
    SettingsFormSection* model = form->addSection(modelAnchor);
    model->setFooter(quickActionsPaneText("Separate from AI Chat's, so frequent use needn't bill an API."));
    // Stays null without the AI settings; the section then keeps its header and footer but has no
    // rows.
    AIModelSelectionRows* modelRows = nullptr;
    if (ai) {
        AIModelSelectionRows::Options options;
        options.agentOffers = offers;
        // Writes straight to the store, unlike the editors, which wait for Save. The rows learn of
        // the new model through modelChanged below.
        options.select = [store](const std::optional<AIModelSelection>& selection) { store->setModel(selection); };
        modelRows = new AIModelSelectionRows(*ai, std::move(options));
        modelRows->setObjectName(QStringLiteral("quickActionModel"));
        // The signal reports later changes only, so the stored model is set here once.
        modelRows->setSelection(store->model());
        QObject::connect(store, &QuickActionSettingsStore::modelChanged, modelRows,
                         [modelRows, store] { modelRows->setSelection(store->model()); });
        SettingsRow::Options modelRow;
        modelRow.title = quickActionsPaneText("Model");
        modelRow.subtitle = quickActionsPaneText("Unless an action sets its own.");
        modelRow.anchor = modelAnchor;
        modelRow.trailing = modelRows;
        model->addRow(new SettingsRow(*form, std::move(modelRow)));
        // The effort has a row of its own, titled for the settings search, shown while the
        // chosen model offers efforts.
        QComboBox* effort = modelRows->effortPicker();
        // The effort picker belongs to the model rows, which decide when it shows. Here it is only
        // moved into a row of its own, and for that reason the row has to be told when the picker
        // hides.
        SettingsRow::Options effortOptions;
        effortOptions.title = quickActionsPaneText("Reasoning effort");
        effortOptions.anchor = modelAnchor;
        effortOptions.trailing = effort;
        auto* effortRow = new SettingsRow(*form, std::move(effortOptions));
        effortRow->setObjectName(QStringLiteral("quickActionEffortRow"));
        model->addRow(effortRow);
        // Sets the starting state, because the filter sees only events that come after it is
        // installed. isHidden() is used for the reason given at the filter: the form is not on
        // screen yet.
        effortRow->setVisible(!effort->isHidden());
        effort->installEventFilter(new RowFollowsControl(effortRow, effort));
    }

    // Keeping the choices to what can be used: after a change of the AI switch, the agents
    // switched on, their checks or the subscription, never for the values the pane opened with.
    if (ai) {
        // Brings the stored choices in line with the offers and then renews what shows them: first
        // the model rows, then the action rows, whose subtitles name the models.
        const auto reconcile = [store, ai, agents, chatGPT, offers, modelRows, rebuildRows] {
            // Stays empty without a subscription manager, which quickActionUnavailableSources
            // takes as no objection to Codex.
            std::optional<ChatGPTSubscription::Phase::Kind> phase;
            if (chatGPT)
                phase = chatGPT->phase().kind;
            reconcileQuickActionModels(*store, *ai, offers(), phase,
                                       agents ? agents->statuses() : std::map<InstalledAIKind, InstalledAIStatus>());
            if (modelRows)
                modelRows->reload();
            rebuildRows();
        };
        form->keep(settings.aiEnabled.observe([reconcile](const bool&) { reconcile(); }));
        // The AI settings report many properties. Only the set of agents switched on matters here,
        // and the others are passed over.
        form->keep(ai->observe([reconcile, refreshAgents](AISettingsProperty property) {
            if (property != AISettingsProperty::enabledInstalledProviders)
                return;
            // The checks are asked for first, and the choices are reconciled at once with what is
            // known. Results that arrive later come through statusesChanged.
            refreshAgents();
            reconcile();
        }));
        // Connected with the form as context, so a closed pane gets no further calls from managers
        // that live on.
        if (agents)
            QObject::connect(agents, &InstalledAIManager::statusesChanged, form, reconcile);
        if (chatGPT)
            QObject::connect(chatGPT, &ChatGPTSubscriptionManager::changed, form, reconcile);
    }

    // Translation.
    const SettingsAnchor translationAnchor = quickActionsAnchor("Translation");
    SettingsFormSection* translation = form->addSection(translationAnchor);
    translation->setFooter(quickActionsPaneText("Translated on this computer by apertium. A missing language pair names the package to install."));
    auto* languagePicker = new QComboBox;
    languagePicker->setObjectName(QStringLiteral("quickActionLanguage"));
    languagePicker->addItem(quickActionsPaneText("Same as this computer"), QString());
    // The item shows the language's display name and carries its identifier as data, which is what
    // gets stored.
    for (const QString& language : TextTranslator::supportedLanguages())
        languagePicker->addItem(languageDisplayName(language), language);
    // A stored language that is not in the list gives -1. The first item then stays selected, and
    // the stored value is left alone until the user picks something.
    if (const int index = languagePicker->findData(store->settings().targetLanguage); index >= 0)
        languagePicker->setCurrentIndex(index);
    QObject::connect(languagePicker, &QComboBox::activated, languagePicker, [store, languagePicker](int) {
        // Copies the current settings and changes only the target language, so the instructions
        // and preview choices in the same value are kept.
        QuickActionSettings values = store->settings();
        values.targetLanguage = languagePicker->currentData().toString();
        store->setSettings(std::move(values));
    });
    SettingsRow::Options languageRow;
    languageRow.title = quickActionsPaneText("Translate to");
    // The settings search names this row under the tab's constant anchor "Translate"; the
    // section's header keeps its own title.
    languageRow.anchor = quickActionsAnchor("Translate");
    languageRow.trailing = languagePicker;
    translation->addRow(new SettingsRow(*form, std::move(languageRow)));

    // Leaves out the section with the switch itself; if that were made unusable too, the feature
    // could not be turned on again.
    const auto applySwitch = [actions, model, translation, &settings] {
        for (QWidget* section : {static_cast<QWidget*>(actions), static_cast<QWidget*>(model), static_cast<QWidget*>(translation)})
            setSettingsSectionUsable(section, settings.quickActionsEnabled.value());
    };
    // Sets the state the pane opens with; the observer on the next line handles each change after
    // that.
    applySwitch();
    form->keep(settings.quickActionsEnabled.observe([applySwitch](const bool&) { applySwitch(); }));
    form->addStretch();
    return form;
}

} // namespace kv
