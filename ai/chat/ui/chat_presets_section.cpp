/*
 * Shows the chat presets as rows in a settings form and drives adding, editing and deleting them.
 * The rows are a snapshot of the store: nothing here patches one in place, and a change in the
 * store queues a full rebuild. Editing puts a request in m_editing, which the panel modifier turns
 * into an open editor. Deleting runs in two steps, askToDelete holding the preset and showing the
 * question, and confirmDeletion taking the answer, with m_pendingDeletion and m_confirmation as
 * the state between them.
 */
#include "ai/chat/ui/chat_presets_section.h"

#include "ai/chat/chat_model_menu.h"
#include "palette/kit/menu_icons.h"
#include "settings/kit/ui/settings_form.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// Without a translation loaded for the "ChatPresets" context, Qt hands back the English text
// itself.
QString sectionText(const char* english) { return QCoreApplication::translate("ChatPresets", english); }

// Shared by the section and the title of its add row, so both lead to the same place in the
// settings.
SettingsAnchor presetsAnchor() { return SettingsAnchor::of(SettingsTab::ai, "Chat Presets"); }

// The system red of the window's light or dark appearance.
QColor redInk(const QWidget* widget) { return settingsIsDark(widget) ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30); }

// The symbol is painted once in the given colour, so a change of appearance needs a new button.
// The label serves as tooltip and accessible name because the button has no text. It is returned
// without a parent; the layout it is added to gives it one.
QToolButton* symbolButton(const QString& objectName, const QString& symbol, const QColor& color, const QString& label,
                          std::function<void()> action)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIcon(QIcon(QPixmap::fromImage(kit::symbolImage(symbol, color, 14))));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(label);
    button->setAccessibleName(label);
    QObject::connect(button, &QToolButton::clicked, button, std::move(action));
    return button;
}

// The preset's symbol, painted: a screen reader meets the row's name, not a nameless picture
// before it.
class PresetSymbol final : public QWidget {
public:
    explicit PresetSymbol(QImage symbol) : m_symbol(std::move(symbol))
    {
        setObjectName(QStringLiteral("chatPresetSymbol"));
        setFixedSize(20, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Centres the 14-point symbol: in the fixed 20 by 14 widget it starts at x = (20 - 14) / 2
        // = 3 and y = 0.
        const QRectF at((width() - 14) / 2.0, (height() - 14) / 2.0, 14, 14);
        painter.drawImage(at, m_symbol);
    }

private:
    QImage m_symbol;
};

} // namespace

// The row layout and the failure label must exist before rebuild() runs, since it empties the one
// and recolours the other. The form is kept by reference and the presenter by pointer, so both
// must outlive the list's use of them.
ChatPresetsList::ChatPresetsList(SettingsForm& form, ChatPresetsSectionEnvironment environment,
                                 SettingsEditorPresenter* presenter, QWidget* parent)
    : QWidget(parent), m_form(form), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("chatPresets"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    outer->addLayout(m_rows);

    auto* add = new QPushButton;
    add->setObjectName(QStringLiteral("addChatPreset"));
    add->setFlat(true);
    add->setCursor(Qt::PointingHandCursor);
    add->setAccessibleName(sectionText("Add Chat Preset"));
    auto* addLayout = new QHBoxLayout(add);
    addLayout->setContentsMargins(12, 8, 12, 8);
    addLayout->addWidget(makeSettingsRowTitle(form, presetsAnchor(), sectionText("Add Chat Preset")));
    addLayout->addStretch(1);
    // A QPushButton sizes itself from its own text and icon, and this one has neither, so its
    // height is taken from the layout inside it.
    add->setMinimumHeight(addLayout->sizeHint().height());
    connect(add, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
    outer->addWidget(add);

    // This process has no message pill of its own: a failed deletion says so here.
    m_failure = new QLabel;
    m_failure->setObjectName(QStringLiteral("chatPresetsFailure"));
    m_failure->setWordWrap(true);
    m_failure->setContentsMargins(12, 0, 12, 8);
    m_failure->hide();
    outer->addWidget(m_failure);

    ChatPresetEditorEnvironment editorEnvironment = m_env.editor;
    // The factory reads m_editor, so it can run only after this assignment. That holds because a
    // request first appears when edit() is called.
    m_editor = std::make_unique<ItemPanelModifier<ChatPresetEditRequest, QUuid>>(
        presenter, m_editing, [](const ChatPresetEditRequest& request) { return request.id; },
        [this, presenter, editorEnvironment](const ChatPresetEditRequest& request) -> QWidget* {
            return new ChatPresetEditorPanel(editorEnvironment, request, presenter->dismissAction(m_editor->presentationID()));
        });
    rebuild();
    if (m_env.editor.store)
        connect(m_env.editor.store, &ChatPresetStore::presetsChanged, this, [self = QPointer<ChatPresetsList>(this)] {
            // A row's own button may be what changed the store: it is replaced after its handler.
            QMetaObject::invokeMethod(self, [self] { if (self) self->rebuild(); }, Qt::QueuedConnection);
        });
}

ChatPresetsList::~ChatPresetsList()
{
    // The modifier goes first, while m_editing and the list its factory captures are still whole.
    // The confirmation belongs to the window, not to this list, so it has to be deleted here.
    m_editor.reset();
    if (m_confirmation)
        m_confirmation->deleteLater();
}

// No preset means a new one. Panels are told apart by the request's id, not the preset's, so
// reopening the same preset after a cancel gives a fresh editor.
void ChatPresetsList::edit(const std::optional<ChatPreset>& preset)
{
    m_failure->hide();
    ChatPresetEditRequest request;
    request.preset = preset;
    m_editing.set(request);
}

// Asking again while a question is open replaces both the pending preset and the box. The old
// box's handler then sees that it is no longer m_confirmation and does nothing.
void ChatPresetsList::askToDelete(const ChatPreset& preset)
{
    m_failure->hide();
    m_pendingDeletion = preset;
    if (m_confirmation)
        m_confirmation->deleteLater();
    m_confirmation = new QMessageBox(QMessageBox::Warning, sectionText("Delete \u201C%1\u201D?").arg(preset.name),
                                     sectionText("Chats it started keep their instructions."), QMessageBox::NoButton, window());
    m_confirmation->setObjectName(QStringLiteral("chatPresetDeleteConfirmation"));
    // The title bar may not show the title: the question is the dialog's text as well.
    m_confirmation->setText(m_confirmation->windowTitle());
    m_confirmation->setInformativeText(sectionText("Chats it started keep their instructions."));
    QPushButton* confirm = m_confirmation->addButton(sectionText("Delete"), QMessageBox::DestructiveRole);
    // Escape or closing the box counts as Cancel, so it ends in the same handler with a negative
    // answer.
    m_confirmation->addButton(QMessageBox::Cancel);
    QMessageBox* box = m_confirmation;
    connect(box, &QMessageBox::finished, this, [this, box, confirm](int) {
        if (box != m_confirmation)
            return;
        // Cleared first so that confirmDeletion does not handle the box a second time. The box is
        // still emitting its signal, so it is deleted later, which also keeps clickedButton()
        // valid below.
        m_confirmation = nullptr;
        box->deleteLater();
        confirmDeletion(box->clickedButton() == confirm);
    });
    // Returns at once; the answer arrives through the finished signal.
    box->open();
}

// Reached from the box's handler or called directly, in which case the box is still open and is
// put away here. The pending preset is taken out before anything else, so a second call finds none
// and deletes nothing.
void ChatPresetsList::confirmDeletion(bool confirmed)
{
    const std::optional<ChatPreset> pending = std::exchange(m_pendingDeletion, std::nullopt);
    if (m_confirmation) {
        QMessageBox* box = std::exchange(m_confirmation, nullptr);
        box->deleteLater();
        box->hide();
    }
    if (!confirmed || !pending)
        return;
    // The environment's own deletion comes first, then the store's. On success no row is removed
    // here: that follows from the store's change signal.
    std::optional<QString> failure;
    if (m_env.deletePreset)
        failure = m_env.deletePreset(pending->id);
    else if (!m_env.editor.store)
        failure = chatPresetErrorMessage(ChatPresetError::storageUnavailable);
    else if (auto removed = m_env.editor.store->remove(pending->id); !removed)
        failure = chatPresetErrorMessage(removed.error());
    if (failure) {
        m_failure->setText(*failure);
        m_failure->show();
    }
}

void ChatPresetsList::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The symbols are drawn in the text colour of the light or dark window.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

// Deletes every row at once and makes new ones, so no pointer to a row or its buttons may be kept
// across a call.
void ChatPresetsList::rebuild()
{
    // Done before the early return below, so the label has the right red even without a store.
    // Setting a child's palette sends no palette change back to the list, so changeEvent does not
    // loop.
    QPalette failure = m_failure->palette();
    failure.setColor(QPalette::WindowText, redInk(this));
    m_failure->setPalette(failure);
    // takeAt only detaches the item from the layout; the row widget and the item each need
    // deleting.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Without a usable store the list stays empty, while the add button remains.
    if (!m_env.editor.store || !m_env.editor.store->isAvailable())
        return;
    // Gathered once for all rows and used just to find model titles; without AI settings the list
    // is empty.
    const std::vector<AIModelOption> options = m_env.editor.aiSettings
        ? chatModelOptions(*m_env.editor.aiSettings, m_env.editor.agentOffers ? m_env.editor.agentOffers() : AIAgentOffers{})
        : std::vector<AIModelOption>{};
    const QColor ink = palette().color(QPalette::WindowText);
    for (const ChatPreset& preset : m_env.editor.store->presets()) {
        SettingsRow::Options row;
        row.title = preset.name;
        if (preset.model)
            row.subtitle = chatModelTitle(preset.model, options);
        row.subtitleLineLimit = 1;
        row.icon = new PresetSymbol(kit::symbolImage(preset.iconSymbol.value_or(QStringLiteral("text.bubble")), ink, 14));
        auto* trailing = new QWidget;
        auto* buttons = new QHBoxLayout(trailing);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(4);
        // Each button holds its own copy of the preset, since the loop's reference points into the
        // store's data, which can change before the click.
        buttons->addWidget(symbolButton(QStringLiteral("chatPresetEdit"), QStringLiteral("pencil"), ink,
                                        sectionText("Edit ") + preset.name, [this, preset] { edit(preset); }));
        buttons->addWidget(symbolButton(QStringLiteral("chatPresetDelete"), QStringLiteral("trash"), redInk(this),
                                        sectionText("Delete ") + preset.name, [this, preset] { askToDelete(preset); }));
        row.trailing = trailing;
        auto* widget = new SettingsRow(m_form, std::move(row));
        widget->setObjectName(QStringLiteral("chatPresetRow"));
        widget->setAccessibleName(preset.name);
        m_rows->addWidget(widget);
    }
}

// The environment is moved into the list, which is created without a parent and handed to the
// section as its single row.
SettingsFormSection* addChatPresetsSection(SettingsForm& form, ChatPresetsSectionEnvironment environment,
                                           SettingsEditorPresenter* presenter)
{
    SettingsFormSection* section = form.addSection(presetsAnchor());
    section->setObjectName(QStringLiteral("chatPresetsSection"));
    section->addRow(new ChatPresetsList(form, std::move(environment), presenter));
    section->setFooter(sectionText("A preset's instructions replace the system prompt in the chats it starts."));
    return section;
}

} // namespace kv
