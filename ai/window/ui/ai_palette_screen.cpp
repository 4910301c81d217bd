/*
 * Turns the palette's query and key chords into calls on the chat coordinator, and the chat's
 * state back into widgets, menus and header items. AIScreen looks the chat up on each call, so a
 * copy of it works as well as the first one; the longer-lived AIChatView listens to the chat's
 * signals and redraws itself. Both share the services struct, whose chatView slot lets a later
 * screen find the view an earlier one made. Attachments and an addressed server travel through
 * headerAccessory(), which announces a width first and builds the widgets later, so both steps
 * must use the same measures.
 */
#include "ai/window/ui/ai_palette_screen.h"

#include "ai/transcript/ui/composer_chips.h"

#include "ai/window/menu_icon_image.h"
#include "ai/window/ui/ai_empty_state.h"

#include "ai/chat/ai_chat_coordinator.h"
#include "ai/transcript/ui/chat_transcript_view.h"
#include "palette/core/palette_state.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "platform/scheduler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// Looks every string up under the one context "AIScreen", so the helper classes here, which have
// no translation context of their own, share the screen's catalogue entries.
QString screenText(const char* text)
{
    return QCoreApplication::translate("AIScreen", text);
}

// The palette chat: its transcript, or the empty state, following the chat as it changes.
class AIChatView final : public QWidget {
public:
    AIChatView(QWidget* parent, const AIScreenServices& services) : QWidget(parent), m_services(services)
    {
        setObjectName(QStringLiteral("AIChatView"));
        m_stack = new QStackedLayout(this);
        auto* empty = new AIEmptyState(this);
        m_empty = empty;
        QObject::connect(empty, &AIEmptyState::configureRequested, this, [this] {
            if (m_services.openSettings)
                m_services.openSettings();
        });
        // The order of the two addWidget() calls is what refresh() relies on: the empty state
        // becomes index 0 and the transcript index 1.
        m_stack->addWidget(empty);
        m_transcript = new ChatTranscriptView(ChatSurface::palette, m_services.writeText, *m_services.kit, this);
        m_transcript->setObjectName(QStringLiteral("ChatTranscriptView"));
        // Read once, when the view is made; refresh() does not read it again, unlike the suggested
        // replies' setting, which it reads on each pass.
        if (m_services.coordinator)
            m_transcript->setExpandsReasoning(m_services.coordinator->aiSettings().expandsReasoning());
        QObject::connect(m_transcript, &ChatTranscriptView::copyFailed, this, [this] {
            if (m_services.showFailure)
                m_services.showFailure(screenText("The text could not be copied."));
        });
        // A suggested reply picked under the last answer is sent as if typed.
        QObject::connect(m_transcript, &ChatTranscriptView::choiceChosen, this, [this](const QString& choice) {
            // The chat is looked up at the click and not captured, so the reply goes to whichever
            // chat is the palette's at that moment.
            m_services.coordinator->send(choice, m_services.coordinator->chats().quickAI());
        });
        m_stack->addWidget(m_transcript);
        // Handing the palette chat to the window gives the palette a new chat state: the view
        // follows that one, not the chat that now answers in the window.
        QObject::connect(&m_services.coordinator->chats(), &AIChatSurfacesState::surfacesChanged, this, [this] { bind(); });
        // The palette keeps this view between showings: the empty state takes a light/dark
        // switch and an interface size change as they come.
        if (m_services.kit)
            kit::followEnvironment(this, *m_services.kit, [this] { refresh(); });
        bind();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (m_services.onAppear)
            m_services.onAppear();
    }

private:
    // Points the view at the current palette chat, then redraws. When the chat is still the same
    // object the connections stay as they are, so a repeated call does not make refresh() run
    // twice for one signal.
    void bind()
    {
        AIChatState& state = m_services.coordinator->chats().quickAI();
        // m_bound is a QPointer and turns null when its chat is destroyed. A new chat that happens
        // to get the old one's address therefore still counts as new and is connected.
        if (m_bound != &state) {
            // The former chat can live on in the window; without this its signals would go on
            // redrawing the palette. Disconnecting a connection whose sender is already gone does
            // nothing.
            for (const auto& connection : m_connections)
                QObject::disconnect(connection);
            m_connections.clear();
            m_bound = &state;
            // The braced list compiles only while both signals have the same pointer type, so a
            // signal with other parameters needs a connect of its own.
            for (auto signal : {&AIChatState::sessionChanged, &AIChatState::noticeChanged})
                m_connections << QObject::connect(&state, signal, this, [this] { refresh(); });
            m_connections << QObject::connect(&state, &AIChatState::streamingChanged, this, [this] { refresh(); });
            m_connections << QObject::connect(&state, &AIChatState::thinkingChanged, this, [this] { refresh(); });
            // Staged files appear in the palette's header and not in this view, so the header is
            // asked to update and refresh() is left out.
            m_connections << QObject::connect(&state, &AIChatState::attachmentsChanged, this, [this] {
                if (m_services.refreshHeader)
                    m_services.refreshHeader();
            });
        }
        refresh();
    }

    // Rebuilds the shown page from the chat's state, with nothing carried over from the previous
    // pass, so any signal may call it in any order.
    void refresh()
    {
        AIChatState& state = m_services.coordinator->chats().quickAI();
        const ChatSession& session = state.session();
        if (session.messages.empty()) {
            // A notice in the chat wins over the provider's own message; the provider is asked
            // only when there is no notice. With neither, the message stays empty and the page
            // shows the send hint.
            std::optional<QString> message = state.notice();
            if (!message)
                message = m_services.coordinator->resolveProvider(state);
            if (m_services.kit) {
                // The symbol tertiary, the title secondary, the message and the hint muted.
                m_empty->setColors(m_services.kit->color(kit::DesignTokens::textTertiary()),
                                   m_services.kit->color(kit::dynamicOverlayColor(0.6, 0.55)),
                                   m_services.kit->color(kit::dynamicOverlayColor(0.40, 0.42)), m_services.kit->isDark());
                m_empty->setMetrics(m_services.kit->metrics());
            }
            // The settings button needs both a message to explain it and a callback to run. A
            // provider message without a notice gets the button but, through the next call, not
            // the look of a refused send.
            m_empty->setMessage(message, message.has_value() && m_services.openSettings != nullptr);
            // A notice on an empty chat is a refused send, whose reason the page already shows.
            m_empty->setRefused(state.notice().has_value());
            m_stack->setCurrentIndex(0);
            return;
        }
        // The "Thinking…" line is passed only while the chat reports thinking. Suggested replies
        // need the setting on and no reply streaming, so an answer still being written offers
        // none.
        m_transcript->setMessages(session.messages, state.isThinking() ? std::optional(screenText("Thinking…")) : std::nullopt,
                                  state.lastUsage(), std::nullopt, false,
                                  !state.isStreaming() && m_services.coordinator->aiSettings().choicesEnabled());
        m_stack->setCurrentIndex(1);
    }

    // A copy, because this view outlives the screen that made it. The chatView slot inside it
    // holds a QPointer, which owns nothing, so the view does not keep itself alive.
    AIScreenServices m_services;
    QPointer<AIChatState> m_bound;
    // Holds the connections to the bound chat alone; those to the surfaces, the transcript and the
    // empty state last as long as the view and must not be added here.
    QList<QMetaObject::Connection> m_connections;
    QStackedLayout* m_stack = nullptr;
    AIEmptyState* m_empty = nullptr;
    ChatTranscriptView* m_transcript = nullptr;
};

} // namespace

AIScreen::AIScreen(AIScreenServices services) : m_services(std::move(services)) {}

// Needs the coordinator to be set. The palette can be given a new chat state, so callers fetch the
// reference anew and do not store it.
AIChatState& AIScreen::chat() const
{
    return m_services.coordinator->chats().quickAI();
}

QString AIScreen::primaryActionTitle() const
{
    return chat().isStreaming() ? screenText("Stop") : screenText("Send");
}

// Watches the chat that is current at the time of the call, not one that replaces it later. That
// chat is also the connection's context, so the connection ends with it even if the Subscription
// is still held.
Subscription AIScreen::observeFooter(std::function<void()> changed) const
{
    const QMetaObject::Connection connection =
        QObject::connect(&chat(), &AIChatState::streamingChanged, &chat(), [changed = std::move(changed)](bool) { changed(); });
    return Subscription([connection] { QObject::disconnect(connection); });
}

// While a reply streams, the press stops it and leaves the typed text alone. Otherwise the query
// is sent and cleared only if send() accepts it, so a refused question stays in the field to be
// sent again.
void AIScreen::activate(std::int64_t)
{
    AIChatState& state = chat();
    if (state.isStreaming()) {
        state.stopReply();
        return;
    }
    if (m_services.coordinator->send(m_services.palette->query(), state))
        m_services.palette->setQuery(QString());
}

// True for an idle chat that ends in an answer: user, assistant gives true, while a lone user
// message gives false. The empty test must come before back(), which is undefined on an empty
// list.
bool AIScreen::canRegenerate() const
{
    const AIChatState& state = chat();
    const auto& messages = state.session().messages;
    return !state.isStreaming() && !messages.empty() && messages.back().role == ChatMessage::Role::assistant;
}

// Const, like startNewChat(), because it changes the chat and not the screen. The menu's lambdas
// hold a const copy of the screen and could not call it otherwise.
void AIScreen::stopReply() const
{
    chat().stopReply();
}

// The running reply is stopped first, while the state still holds the chat it belongs to; then the
// chat is replaced, and last the palette is switched to the AI mode and its reset token raised.
void AIScreen::startNewChat() const
{
    AIChatState& state = chat();
    state.stopReply();
    state.newChat();
    m_services.palette->switchTo(PaletteMode::ai);
    m_services.palette->bumpResetToken();
}

// Returns true when the chord was acted on and false when it had nothing to do, such as a stop
// with no reply streaming or a callback that is not set. The row index is ignored, as the screen
// has one row.
bool AIScreen::rowCommand(const PaletteRowCommand& command, std::int64_t)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord)
        return false;
    switch (*chord) {
    case PaletteChordCommand::commandY: m_services.palette->push(PaletteMode::aiHistory); return true;
    case PaletteChordCommand::commandPeriod:
        if (!chat().isStreaming())
            return false;
        stopReply();
        return true;
    case PaletteChordCommand::commandN: startNewChat(); return true;
    case PaletteChordCommand::commandR:
        if (!canRegenerate())
            return false;
        m_services.coordinator->regenerate(chat());
        return true;
    case PaletteChordCommand::commandOptionComma:
        if (!m_services.openSettings)
            return false;
        m_services.openSettings();
        return true;
    case PaletteChordCommand::commandJ:
        if (!m_services.continueInChatWindow)
            return false;
        m_services.continueInChatWindow();
        return true;
    // Needs a reply to copy as well as the callback; the same reply test decides whether the menu
    // lists its copy row.
    case PaletteChordCommand::commandShiftC:
        if (!m_services.copyLastResponse || !chat().lastReplyText())
            return false;
        m_services.copyLastResponse();
        return true;
    default: return false;
    }
}

// Builds the rows from the chat as it is now. The actions capture copies of the screen or of
// single services, never `this`, because they run later, when the screen that built the menu may
// be gone.
std::optional<PopoverMenuContent> AIScreen::actionMenuModel(std::int64_t) const
{
    using kit::PopoverMenuIcon;
    const AIChatState& state = chat();
    PopoverMenuContent menu;
    menu.header = m_services.coordinator->chatTitle(state);
    // Each action reads the chat when it runs; the copy of the screen it holds owns nothing.
    const AIScreen self(m_services);
    // The returned reference points into menu.items and is good only until the next add(), which
    // may move the vector's storage. That is why startsSection is set in the same statement.
    const auto add = [&menu](const char* title, const char* symbol, std::optional<QString> shortcut,
                             std::function<void()> action) -> PopoverMenuItem& {
        PopoverMenuItem item;
        item.title = screenText(title);
        item.icon = PopoverMenuIcon::symbol(QString::fromUtf8(symbol));
        item.shortcut = std::move(shortcut);
        item.action = std::move(action);
        menu.items.push_back(std::move(item));
        return menu.items.back();
    };
    if (state.isStreaming())
        add("Stop Response", "stop.fill", QStringLiteral("Ctrl ."), [self] { self.stopReply(); });
    add(state.session().messages.empty() ? "Open AI Chat" : "Continue in AI Chat", "bubble.left.and.bubble.right",
        QStringLiteral("Ctrl J"), [continueInChatWindow = m_services.continueInChatWindow] {
            if (continueInChatWindow)
                continueInChatWindow();
        });
    add("New Chat", "plus.bubble", QStringLiteral("Ctrl N"), [self] { self.startNewChat(); });
    // Tested here to decide on the row and again inside its action, since the chat may have
    // changed while the menu was open.
    if (canRegenerate())
        add("Regenerate Response", "arrow.clockwise", QStringLiteral("Ctrl R"), [self, coordinator = m_services.coordinator] {
            if (self.canRegenerate())
                coordinator->regenerate(self.chat());
        });
    const bool copies = state.lastReplyText().has_value();
    if (copies)
        add("Copy Last Response", "doc.on.doc", QStringLiteral("Ctrl Shift C"), [copy = m_services.copyLastResponse] {
            if (copy)
                copy();
        }).startsSection = true;
    // Shares a section with the copy row. With a reply to copy, that row has already opened the
    // section and this one joins it; without one, this row opens it.
    if (!state.pendingAttachments().empty())
        add("Remove Attachments", "paperclip", std::nullopt, [self] { self.chat().clearAttachments(); }).startsSection = !copies;
    add("Chat History", "clock.arrow.circlepath", QStringLiteral("Ctrl Y"), [palette = m_services.palette] {
        palette->push(PaletteMode::aiHistory);
    }).startsSection = true;
    add("AI Settings", "slider.horizontal.3", QStringLiteral("Ctrl Alt ,"), [openSettings = m_services.openSettings] {
        if (openSettings)
            openSettings();
    });
    return menu;
}

// The width is worked out before any widget exists, so it has to add up the same parts the view
// lays out: lead, chip, spacing, pill. One file and no server at the standard size gives 8 + 24 =
// 32.
std::optional<PaletteHeaderAccessory> AIScreen::headerAccessory(std::int64_t, const std::optional<QString>&) const
{
    const std::vector<ChatAttachment> attachments = chat().pendingAttachments();
    // The tool server the query addresses, then the attachments: 6 apart, 8 after the query.
    const std::optional<QString> addressed = m_services.coordinator->addressedServer(m_services.palette->query());
    if (attachments.empty() && !addressed)
        return std::nullopt;
    PaletteHeaderAccessory accessory;
    accessory.placement = PaletteHeaderAccessory::Placement::afterQuery;
    kit::KitEnvironment* kit = m_services.kit;
    const kit::InterfaceMetrics metrics = kit ? kit->metrics() : kit::InterfaceMetrics{};
    const int spacing = metrics.scaledInt(6);
    const int lead = metrics.scaledInt(8);
    // Also tells the view whether a server is addressed: an addressed one has at least the "@", so
    // an empty label means none.
    const QString label = addressed ? QStringLiteral("@") + *addressed : QString();
    int width = lead;
    if (addressed)
        width += ComposerChip::widthFor(metrics);
    if (!attachments.empty())
        width += (addressed ? spacing : 0) + AttachmentsPill::widthFor(attachments, metrics);
    accessory.width = width;
    accessory.optionsMenu = [](const QString&) { return std::optional<PopoverMenuContent>(); };
    const bool dark = kit && kit->isDark();
    // Everything is captured by value, as the view is built after this call has returned. The kit
    // is a plain pointer and must outlive the accessory.
    accessory.view = [attachments, dark, kit, metrics, label, lead, spacing, open = m_services.openAttachments](QWidget* parent) -> QWidget* {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(lead, 0, 0, 0);
        layout->setSpacing(spacing);
        if (!label.isEmpty() && kit)
            layout->addWidget(new ComposerChip(QStringLiteral("wrench.and.screwdriver"), label, *kit, row), 0, Qt::AlignVCenter);
        if (!attachments.empty())
            layout->addWidget(new AttachmentsPill(attachments, dark, metrics, open, row, kit), 0, Qt::AlignVCenter);
        return row;
    };
    return accessory;
}

// The list must hold at least one file, because the glyph comes from attachments.back();
// headerAccessory() builds a pill only for a list that is not empty.
AttachmentsPill::AttachmentsPill(const std::vector<ChatAttachment>& attachments, bool dark, const kit::InterfaceMetrics& metrics,
                                 std::function<void()> onOpen, QWidget* parent, kit::KitEnvironment* kit)
    : QAbstractButton(parent), m_dark(dark), m_metrics(metrics), m_onOpen(std::move(onOpen))
{
    // The search field keeps the keyboard; the pill takes the pointer and assistive technology.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onOpen)
            m_onOpen();
    });
    setFont(kit::InterfaceMetrics::scaledFont(kit::TextStyle::callout, metrics.scale));
    setObjectName(QStringLiteral("AttachmentsPill"));
    m_symbol = glyphSymbol(attachments.back());
    // The glyph stands for the last file and the text counts the rest: three files give "+2", a
    // single file no text.
    if (attachments.size() >= 2)
        m_more = QStringLiteral("+%1").arg(attachments.size() - 1);
    QStringList names;
    for (const ChatAttachment& attachment : attachments)
        names << attachment.name;
    m_names = names.join(u'\n');
    if (kit) {
        m_scheduler = std::make_unique<QtScheduler>(this);
        kit::attachTooltip(this, kit::TooltipLabel::text(m_names), kit::TooltipAlignment::center, kit::TooltipEdge::bottom, false,
                           *kit, *m_scheduler);
    } else {
        setToolTip(m_names);
    }
    setAccessibleName(attachments.size() == 1 ? screenText("Attached %1").arg(attachments.front().name)
                                              // One sentence with its plural forms for the count.
                                              : QCoreApplication::translate("AIScreen", "%n files attached", nullptr,
                                                                            int(attachments.size())));
    setCursor(Qt::PointingHandCursor);
    // Uses the same widthFor() as headerAccessory(), so the pill fills exactly the room the header
    // reserved for it.
    setFixedSize(widthFor(attachments, metrics), metrics.scaledInt(18) + 2 * metrics.scaledInt(3));
}

// Defined here and not in the header, where QtScheduler is only declared: the unique_ptr needs the
// full type to destroy it.
AttachmentsPill::~AttachmentsPill()
{
    // The tooltip's timers live on the scheduler, which goes with the members, before the children.
    qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
}

// An image is tested first, then a PDF by its exact MIME type. Whatever remains, including an
// attachment with neither an image nor a document, gets the plain text glyph.
QString AttachmentsPill::glyphSymbol(const ChatAttachment& attachment)
{
    if (attachment.image)
        return QStringLiteral("photo");
    if (attachment.document && attachment.document->mimeType == QLatin1String("application/pdf"))
        return QStringLiteral("doc.richtext");
    return QStringLiteral("doc.plaintext");
}

// At the standard size one file takes 18 + 2 × 3 = 24. Three files add 2 × 4 and the advance of
// "+2", so 32 plus the text. The font measured must stay the one the constructor sets, or the
// count would not fit.
int AttachmentsPill::widthFor(const std::vector<ChatAttachment>& attachments, const kit::InterfaceMetrics& metrics)
{
    int width = metrics.scaledInt(18) + 2 * metrics.scaledInt(3);
    if (attachments.size() >= 2) {
        const QFont callout = kit::InterfaceMetrics::scaledFont(kit::TextStyle::callout, metrics.scale);
        width += 2 * metrics.scaledInt(4) + QFontMetrics(callout).horizontalAdvance(QStringLiteral("+%1").arg(attachments.size() - 1));
    }
    return width;
}

void AttachmentsPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dark ? QColor(255, 255, 255, int(0.1 * 255)) : QColor(0, 0, 0, int(0.08 * 255)));
    const qreal radius = m_metrics.scaled(8);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const QColor glyph = m_dark ? QColor(255, 255, 255, int(0.6 * 255)) : QColor(0, 0, 0, int(0.6 * 255));
    const int inset = m_metrics.scaledInt(3);
    const int side = m_metrics.scaledInt(18);
    const QRect glyphRect(inset, (height() - side) / 2, side, side);
    kit::symbolIcon(m_symbol, glyph, m_metrics.scaledInt(14)).paint(&painter, glyphRect);
    if (!m_more.isEmpty()) {
        const int gap = m_metrics.scaledInt(4);
        // The pen was switched off so that the background has no outline; text is drawn with the
        // pen, so it has to be set again.
        painter.setPen(glyph);
        // QRect::right() is the last pixel inside, hence the + 1. At the standard size the glyph
        // covers 3 to 20, so the text starts at 20 + 1 + 4 = 25.
        painter.drawText(QRect(glyphRect.right() + 1 + gap, 0, width() - glyphRect.right() - 1 - gap, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, m_more);
    }
}


namespace {

// The two header buttons of the AI screen, made once and updated on every render.
class AIHeaderButtons final : public QWidget {
public:
    AIHeaderButtons(kit::KitEnvironment& kit, const AIScreenServices& services, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("AIHeaderButtons"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(int(kit.scaled(8)), 0, 0, 0);
        layout->setSpacing(int(kit.scaled(8)));
        model = new kit::HeaderMenuButton(kit, this);
        model->setObjectName(QStringLiteral("AIModelButton"));
        model->setHelp(screenText("Switch AI model  Ctrl+P"));
        model->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        reasoning = new kit::HeaderMenuButton(kit, this);
        reasoning->setObjectName(QStringLiteral("AIReasoningButton"));
        reasoning->setIcon(kit::PopoverMenuIcon::symbol(QStringLiteral("brain")), 12);
        reasoning->setHelp(screenText("Change reasoning effort"));
        reasoning->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(model);
        layout->addWidget(reasoning);
        // Copies the callback out of the services, so the buttons do not depend on the screen that
        // made them. Buttons kept for later renders go on calling this same copy.
        const auto toggle = [toggleMenu = services.toggleMenu](OpenMenu::Kind kind) {
            if (toggleMenu)
                toggleMenu(kind);
        };
        QObject::connect(model, &QAbstractButton::clicked, this, [toggle] { toggle(OpenMenu::Kind::aiModel); });
        QObject::connect(reasoning, &QAbstractButton::clicked, this, [toggle] { toggle(OpenMenu::Kind::aiReasoning); });
    }

    kit::HeaderMenuButton* model = nullptr;
    kit::HeaderMenuButton* reasoning = nullptr;
};

} // namespace

// Reuses the kept buttons when they are this screen's own and makes new ones otherwise, then
// brings titles, icon and open state up to date in both cases. Without a kit or a coordinator
// there is no control.
QWidget* AIScreen::headerControl(QWidget* parent, QWidget* kept) const
{
    if (!m_services.kit || !m_services.coordinator)
        return nullptr;
    // The object name serves as the type check: AIHeaderButtons has no Q_OBJECT, so qobject_cast
    // cannot be used. No other widget passed in as `kept` may carry this name, or the static_cast
    // would be wrong.
    auto* buttons = kept && kept->objectName() == QLatin1String("AIHeaderButtons") ? static_cast<AIHeaderButtons*>(kept) : nullptr;
    if (!buttons)
        buttons = new AIHeaderButtons(*m_services.kit, m_services, parent);
    AIChatCoordinator& coordinator = *m_services.coordinator;
    const AIChatState& state = chat();
    const auto current = coordinator.currentModel(state);
    const bool reduceMotion = !kit::Motion::animationsEnabled();
    const auto isOpen = [this](OpenMenu::Kind kind) { return m_services.isMenuOpen && m_services.isMenuOpen(kind); };
    buttons->model->setTitle(coordinator.modelTitle(current, coordinator.modelOptions()));
    buttons->model->setIcon(menuIconShown(coordinator.modelIcon(current)), 14);
    buttons->model->setOpen(isOpen(OpenMenu::Kind::aiModel), reduceMotion);
    // A model without effort options hides the reasoning button, whose old title then stays unseen
    // until a model with options sets it again.
    const bool efforts = !coordinator.effortOptions(state).empty();
    buttons->reasoning->setVisible(efforts);
    if (efforts) {
        buttons->reasoning->setTitle(coordinator.effortTitle(state));
        buttons->reasoning->setOpen(isOpen(OpenMenu::Kind::aiReasoning), reduceMotion);
    }
    buttons->model->update();
    buttons->reasoning->update();
    // New titles and a shown or hidden button change the size the row needs; a kept row would
    // otherwise stay at its former size.
    buttons->adjustSize();
    return buttons;
}

QWidget* AIScreen::content(QWidget* parent, std::int64_t, const ScrollIntent&)
{
    // A kept view the palette let go of is hidden on its way out: never handed back.
    if (m_services.chatView && *m_services.chatView && (*m_services.chatView)->parentWidget() == parent &&
        !(*m_services.chatView)->isHidden())
        return *m_services.chatView;
    // The parent owns the view and the slot merely refers to it, so the slot turns null by itself
    // once the view is deleted and the next render makes a new one.
    auto* view = new AIChatView(parent, m_services);
    if (m_services.chatView)
        *m_services.chatView = view;
    return view;
}

// Returns false when there is no view or no reply has a selection; otherwise the result is that of
// the chosen reply's own copy.
bool AIScreen::copyBodySelection()
{
    if (!m_services.chatView || !*m_services.chatView)
        return false;
    // The reply that has the keyboard, else the one with a selection: each reply selects alone.
    const auto views = (*m_services.chatView)->findChildren<ChatSelectableTextView*>();
    // The first reply with a selection is taken, and a later one replaces it only if it has the
    // focus. With selections in the first and third reply, the third wins when focused, else the
    // first. A focused reply with nothing selected is passed over.
    ChatSelectableTextView* chosen = nullptr;
    for (ChatSelectableTextView* view : views) {
        if (!view->textCursor().hasSelection())
            continue;
        if (!chosen || view->hasFocus())
            chosen = view;
    }
    return chosen && chosen->copySelection();
}

} // namespace kv
