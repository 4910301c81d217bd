/*
 * Builds the form that creates or edits a chat preset and writes the result to the store. Name and
 * instructions live in their widgets until saving, while the icon, model and tool scope are kept
 * in members that the pickers and checkboxes update. The refresh methods push those members and
 * the palette back into the widgets. Return and the Save button both end in save(), which
 * dismisses the panel only after the preset has been accepted and otherwise shows the failure in
 * place.
 */
#include "ai/chat/ui/chat_preset_editor_panel.h"

#include "ai/chat/chat_model_menu.h"
#include "ai/window/pickers/ai_model_selection_rows.h"
#include "emoji/ui/symbol_picker.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/modal_action_button.h"
#include "settings/kit/ui/settings_form.h"

#include "settings/kit/ui/settings_editor_presenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

QString editorText(const char* english) { return QCoreApplication::translate("ChatPresetEditor", english); }

// Drawn when the preset has no symbol of its own; the preset itself then keeps nullopt, not this
// name.
const QString kFallbackSymbol = QStringLiteral("text.bubble");

// The callout size of the body font (12 against 13 points).
QFont calloutFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 12 / 13);
    return font;
}

QLabel* fieldLabel(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = calloutFont(label->font());
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

// The layout comes back without a parent. The caller must add it to the panel's layout, which then
// gives the panel ownership of the label and of the widgets added later.
QVBoxLayout* fieldColumn(const QString& title)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(fieldLabel(title));
    return column;
}

bool isBlankField(const QString& text) { return text.trimmed().isEmpty(); }

// The icon choice as the other editors draw theirs: in the text field's fill and height, the
// preset's symbol and its label, then the chevron that says a menu opens, at the trailing end
// in 60 % of the text colour.
class PresetIconButton final : public QToolButton {
public:
    PresetIconButton()
    {
        setFixedHeight(34);
        setCursor(Qt::PointingHandCursor);
        // StrongFocus also takes focus on a click, so the ring in paintEvent appears for mouse
        // users as well as for Tab.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(settingsOverlayColor(this, isDown() ? 0.16 : 0.1, isDown() ? 0.13 : 0.08));
        painter.drawPath(kit::roundedRectPath(area, 10));
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            // The pen is 2 wide and centred on its path, so the path is inset by 1 to keep the
            // ring inside the widget. The radius shrinks from 10 to 9 to stay parallel to the
            // fill.
            painter.drawPath(kit::roundedRectPath(area.adjusted(1, 1, -1, -1), 9));
        }
        QColor ink = palette().color(QPalette::ButtonText);
        if (!isEnabled())
            ink.setAlphaF(0.5f);
        double x = 10;
        if (!icon().isNull()) {
            icon().paint(&painter, QRect(int(x), int(area.center().y() - 7), 14, 14));
            x += 14 + 6;
        }
        const double chevronSide = 10;
        const QRectF chevron(area.right() - 10 - chevronSide, area.center().y() - chevronSide / 2, chevronSide, chevronSide);
        QColor dim = ink;
        // Multiplies the ink's own alpha, so a disabled button's chevron ends at 0.5 * 0.6 = 0.3.
        dim.setAlphaF(ink.alphaF() * 0.6f);
        kit::drawSymbol(painter, QStringLiteral("chevron.down"), chevron, dim, QFont::DemiBold);
        // At the width of 120 the panel sets, the chevron starts at 100 and the text after an icon
        // at 30, leaving 100 - 6 - 30 = 64 for the label. The lower bound of 0 covers a button too
        // narrow for any text.
        const double textWidth = std::max(0.0, chevron.left() - 6 - x);
        painter.setPen(ink);
        painter.drawText(QRectF(x, area.top(), textWidth, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, int(textWidth)));
    }
};

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QStringList& chatPresetSymbols()
{
    static const QStringList symbols = {
        QStringLiteral("text.bubble"), QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("person.crop.circle"),
        QStringLiteral("brain"), QStringLiteral("lightbulb"), QStringLiteral("sparkles"), QStringLiteral("graduationcap"),
        QStringLiteral("book"), QStringLiteral("doc.text"), QStringLiteral("pencil.and.outline"), QStringLiteral("magnifyingglass"),
        QStringLiteral("chart.bar"), QStringLiteral("globe"), QStringLiteral("character.bubble"), QStringLiteral("curlybraces"),
        QStringLiteral("terminal"), QStringLiteral("ladybug"), QStringLiteral("hammer"), QStringLiteral("paintbrush"),
        QStringLiteral("megaphone"), QStringLiteral("envelope"), QStringLiteral("briefcase"), QStringLiteral("cart"),
        QStringLiteral("heart"), QStringLiteral("star"), QStringLiteral("flag"), QStringLiteral("leaf"), QStringLiteral("bolt")};
    return symbols;
}

ChatPresetEditorPanel::ChatPresetEditorPanel(ChatPresetEditorEnvironment environment, const ChatPresetEditRequest& request,
                                             std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)), m_dismiss(std::move(dismiss)), m_existing(request.preset)
{
    setObjectName(QStringLiteral("chatPresetEditor"));
    // A new preset keeps the members' initial values. Name and instructions are not copied here,
    // because their widgets are filled directly below.
    if (m_existing) {
        m_iconSymbol = m_existing->iconSymbol;
        m_selection = m_existing->model;
        m_toolScope = m_existing->toolScope;
    }
    setFixedWidth(480);
    // 18 on every side of the panel, where other editors take the presenter's 22.
    setProperty("editorPadding", 18);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(makeSettingsEditorHeader(
        m_existing ? editorText("Edit ") + m_existing->name : editorText("New Chat Preset"),
        editorText("Chats started from this preset use its instructions, model and tools.")));

    // Name and icon, aligned at their bottoms.
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    nameRow->setAlignment(Qt::AlignBottom);
    QVBoxLayout* nameColumn = fieldColumn(editorText("Name"));
    m_name = new QLineEdit(m_existing ? m_existing->name : QString());
    m_name->setObjectName(QStringLiteral("chatPresetName"));
    m_name->setPlaceholderText(editorText("Writing Assistant"));
    m_name->setAccessibleName(editorText("Name"));
    styleSettingsEditorTextField(m_name);
    // Connected after the initial text is set, here and for the instructions, because refreshSave
    // needs m_save, which is created near the end of the constructor.
    connect(m_name, &QLineEdit::textChanged, this, [this] { refreshSave(); });
    nameColumn->addWidget(m_name);
    nameRow->addLayout(nameColumn, 1);
    QVBoxLayout* iconColumn = fieldColumn(editorText("Icon"));
    m_icon = new PresetIconButton;
    m_icon->setObjectName(QStringLiteral("chatPresetIcon"));
    m_icon->setFixedWidth(120);
    m_icon->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_icon->setIconSize(QSize(14, 14));
    m_icon->setAccessibleName(editorText("Icon"));
    m_icon->setToolTip(editorText("Choose an icon"));
    connect(m_icon, &QToolButton::clicked, this, [this] { openIconPicker(); });
    iconColumn->addWidget(m_icon);
    nameRow->addLayout(iconColumn);
    column->addLayout(nameRow);

    // Instructions.
    QVBoxLayout* instructionsColumn = fieldColumn(editorText("Instructions"));
    m_instructions = new QPlainTextEdit;
    m_instructions->setObjectName(QStringLiteral("chatPresetInstructions"));
    styleSettingsEditorTextArea(m_instructions, 240);
    m_instructions->setPlaceholderText(editorText("Describe the role, tone and format the model should follow in these chats."));
    m_instructions->setPlainText(m_existing ? m_existing->instructions : QString());
    m_instructions->setAccessibleName(editorText("Instructions"));
    connect(m_instructions, &QPlainTextEdit::textChanged, this, [this] { refreshSave(); });
    instructionsColumn->addWidget(m_instructions);
    auto* caption = new QLabel(editorText("Sent even when the system prompt is off, but never to the local model."));
    caption->setWordWrap(true);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    caption->setForegroundRole(QPalette::PlaceholderText);
    instructionsColumn->addWidget(caption);
    column->addLayout(instructionsColumn);

    // Model and effort: the rows every model choice shares, with "Same as AI Chat" standing for
    // no model of the preset's own; presets never run on the local model.
    QVBoxLayout* modelColumn = fieldColumn(editorText("Model"));
    // Without AI settings only the column's title is shown, and save() writes back the model the
    // preset already had.
    if (m_env.aiSettings) {
        AIModelSelectionRows::Options options;
        options.inheritedTitle = editorText("Same as AI Chat");
        options.excludesOnDevice = true;
        // The choice is stored for save() and then handed back to the rows so that they show it;
        // nullopt is the inherited entry.
        options.select = [this](const std::optional<AIModelSelection>& selection) {
            m_selection = selection;
            m_modelRows->setSelection(m_selection);
        };
        options.agentOffers = m_env.agentOffers;
        m_modelRows = new AIModelSelectionRows(*m_env.aiSettings, std::move(options));
        m_modelRows->setObjectName(QStringLiteral("chatPresetModelRows"));
        m_modelRows->modelPicker()->setObjectName(QStringLiteral("chatPresetModel"));
        m_modelRows->effortPicker()->setObjectName(QStringLiteral("chatPresetEffort"));
        m_modelRows->setSelection(m_selection);
        // Observed only once m_modelRows exists, since the callback uses it. Changed settings or
        // agent offers can alter which models the rows have to list while the panel is open.
        m_settingsChanges = m_env.aiSettings->observe([this](AISettingsProperty) { m_modelRows->reload(); });
        if (m_env.observeAgentOffers)
            m_offerChanges = m_env.observeAgentOffers([this] { m_modelRows->reload(); });
        modelColumn->addWidget(m_modelRows);
    }
    column->addLayout(modelColumn);

    // Tools, while there are tool servers to choose from.
    const std::vector<ChatToolServerChoice> servers = m_env.toolServers ? m_env.toolServers() : std::vector<ChatToolServerChoice>{};
    // The servers are read once, when the panel is built. With none, the section is left out and
    // an existing preset's tool scope is saved as it was.
    if (!servers.empty()) {
        auto* tools = new QVBoxLayout;
        tools->setSpacing(6);
        m_useTools = new QCheckBox(editorText("Use Tools"));
        m_useTools->setObjectName(QStringLiteral("chatPresetUseTools"));
        QFont toolsFont = calloutFont(m_useTools->font());
        toolsFont.setWeight(QFont::Medium);
        m_useTools->setFont(toolsFont);
        connect(m_useTools, &QCheckBox::toggled, this, [this](bool on) {
            m_toolScope.isEnabled = on;
            refreshTools();
        });
        tools->addWidget(m_useTools);
        for (const ChatToolServerChoice& server : servers) {
            auto* box = new QCheckBox(server.name.isEmpty() ? server.slug : server.name);
            box->setObjectName(QStringLiteral("chatPresetServer"));
            const QString slug = server.slug;
            // Listens to clicked, not toggled, because refreshTools unticks the boxes when tools
            // are turned off. With toggled, that would put each unticked server into the excluded
            // set and lose the user's selection. The set holds exclusions, so a server the preset
            // has not seen before starts out included.
            connect(box, &QCheckBox::clicked, this, [this, slug](bool on) {
                if (on)
                    m_toolScope.excluded.erase(slug);
                else
                    m_toolScope.excluded.insert(slug);
            });
            m_serverBoxes.emplace_back(box, slug);
            tools->addWidget(box);
        }
        column->addLayout(tools);
        refreshTools();
    }

    m_failure = new QLabel;
    m_failure->setObjectName(QStringLiteral("chatPresetFailure"));
    m_failure->setWordWrap(true);
    m_failure->setFont(calloutFont(m_failure->font()));
    m_failure->hide();
    column->addWidget(m_failure);

    // The kit's capsule buttons of editor panels, sharing the width; Return saves (keyPressEvent)
    // and the presenter closes the panel on Escape.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    kit::KitEnvironment& kitEnvironment = m_env.kit ? *m_env.kit : kit::KitEnvironment::shared();
    m_cancel = new kit::ModalActionButton(editorText("Cancel"), kit::ModalButtonRole::cancel, kitEnvironment);
    m_cancel->setObjectName(QStringLiteral("chatPresetCancel"));
    m_save = new kit::ModalActionButton(editorText("Save"), kit::ModalButtonRole::primary, kitEnvironment);
    m_save->setObjectName(QStringLiteral("chatPresetSave"));
    for (kit::ModalActionButton* button : {m_cancel, m_save}) {
        button->setFillsWidth(true);
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    // Both calls have to come last: refreshColours uses the icon button and the failure label, and
    // refreshSave uses the Save button.
    refreshColours();
    refreshSave();
}

void ChatPresetEditorPanel::keyPressEvent(QKeyEvent* event)
{
    // Return saves, except inside the instructions, where it starts a new line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_instructions->hasFocus()) {
        if (canSave())
            save();
        // The key is consumed even when saving is not possible, so an incomplete form does not
        // pass Return on to a parent widget.
        return;
    }
    QWidget::keyPressEvent(event);
}

// Blank means nothing but whitespace. The text is only tested, not trimmed, so save() stores the
// fields exactly as typed.
bool ChatPresetEditorPanel::canSave() const
{
    return !isBlankField(m_name->text()) && !isBlankField(m_instructions->toPlainText());
}

// Tests canSave() itself, so the rule holds whichever way the call arrives. Each storage route
// reports through the same optional text, and a failure leaves the panel open with all input
// intact.
void ChatPresetEditorPanel::save()
{
    if (!canSave())
        return;
    ChatPreset preset;
    // An edited preset keeps its id and creation time, so it replaces the stored entry instead of
    // becoming another one. Only a new preset gets a fresh id and the present time, from the
    // environment's clock if it has one.
    preset.id = m_existing ? m_existing->id : QUuid::createUuid();
    preset.name = m_name->text();
    preset.iconSymbol = m_iconSymbol;
    preset.instructions = m_instructions->toPlainText();
    preset.model = m_selection;
    preset.toolScope = m_toolScope;
    preset.createdAt = m_existing ? m_existing->createdAt : (m_env.now ? m_env.now() : QDateTime::currentDateTimeUtc());
    std::optional<QString> failure;
    if (!m_env.store) {
        failure = chatPresetErrorMessage(ChatPresetError::storageUnavailable);
    } else if (!m_existing) {
        if (auto added = m_env.store->add(preset); !added)
            failure = chatPresetErrorMessage(added.error());
    } else if (m_env.saveEdited) {
        // When provided, this callback takes the place of the store's own update and returns its
        // failure text ready to show.
        failure = m_env.saveEdited(preset);
    } else if (auto updated = m_env.store->update(preset); !updated) {
        failure = chatPresetErrorMessage(updated.error());
    }
    if (failure) {
        m_failure->setText(*failure);
        m_failure->show();
        return;
    }
    if (m_dismiss)
        m_dismiss();
}

void ChatPresetEditorPanel::setIconSymbol(const std::optional<QString>& symbol)
{
    m_iconSymbol = symbol;
    refreshIcon();
}

// Each opening builds a fresh popup that deletes itself on closing, together with the kit
// environment and picker it owns. The picker reads and writes m_iconSymbol through the callbacks,
// so the panel's button changes at once and no result is collected afterwards.
void ChatPresetEditorPanel::openIconPicker()
{
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("chatPresetIconPicker"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    // A separate environment, so that setting the appearance for this popup does not change the
    // one the panel's buttons use.
    auto* kit = new kit::KitEnvironment(popover);
    kit->setAppearance(settingsIsDark(this) ? kit::Appearance::dark : kit::Appearance::light);
    auto* picker = new SymbolPicker(*kit, kFallbackSymbol, chatPresetSymbols(), popover);
    picker->selection = [this] { return m_iconSymbol; };
    picker->setSelection = [this](std::optional<QString> symbol) { setIconSymbol(symbol); };
    picker->onPick = [popover] { popover->close(); };
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(picker);
    // The size must be settled before the move, which uses the width to centre the popup under the
    // button. With a button 120 wide and a popup 200 wide, the left edge lands at 60 - 100 = -40
    // from the button's own.
    popover->adjustSize();
    const QPoint below = m_icon->mapToGlobal(QPoint(m_icon->width() / 2, m_icon->height()));
    popover->move(below.x() - popover->width() / 2, below.y());
    popover->show();
}

// The symbol is rendered into a pixmap in the current text colour, so it has to be drawn again
// after a palette change as well as after a new choice.
void ChatPresetEditorPanel::refreshIcon()
{
    const QColor ink = palette().color(QPalette::ButtonText);
    m_icon->setIcon(QIcon(QPixmap::fromImage(kit::symbolImage(m_iconSymbol.value_or(kFallbackSymbol), ink, 14))));
    m_icon->setText(m_iconSymbol ? editorText("Custom") : editorText("Automatic"));
    m_icon->setAccessibleDescription(m_icon->text());
}

// Collects what does not follow the palette by itself: the rendered icon and the fixed reds of the
// failure text, one for dark and one for light.
void ChatPresetEditorPanel::refreshColours()
{
    refreshIcon();
    QPalette red = m_failure->palette();
    red.setColor(QPalette::WindowText, settingsIsDark(this) ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30));
    m_failure->setPalette(red);
}

void ChatPresetEditorPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The desktop switched between light and dark while the panel is open.
    if (event->type() == QEvent::PaletteChange && m_failure)
        refreshColours();
}

// Shows m_toolScope in the checkboxes without changing it. Turning tools off unticks and disables
// the server boxes but leaves the excluded set alone, so turning them on again brings back the
// earlier selection.
void ChatPresetEditorPanel::refreshTools()
{
    if (!m_useTools)
        return;
    {
        // Keeps setChecked from emitting toggled, whose handler would call this method again.
        const QSignalBlocker block(m_useTools);
        m_useTools->setChecked(m_toolScope.isEnabled);
    }
    for (auto& [box, slug] : m_serverBoxes) {
        box->setChecked(m_toolScope.isEnabled && !m_toolScope.excluded.contains(slug));
        box->setEnabled(m_toolScope.isEnabled);
    }
}

void ChatPresetEditorPanel::refreshSave() { m_save->setEnabled(canSave()); }

} // namespace kv
