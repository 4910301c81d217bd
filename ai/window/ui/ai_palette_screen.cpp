#include "ai/window/ui/ai_palette_screen.h"

#include "ai/chat/ai_chat_coordinator.h"
#include "ai/transcript/ui/chat_transcript_view.h"
#include "palette/core/palette_state.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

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
        auto* empty = new QWidget(this);
        auto* emptyLayout = new QVBoxLayout(empty);
        emptyLayout->addStretch(1);
        m_empty = new QLabel(empty);
        m_empty->setObjectName(QStringLiteral("AIEmptyState"));
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setWordWrap(true);
        emptyLayout->addWidget(m_empty);
        m_configure = new QToolButton(empty);
        m_configure->setText(screenText("Open AI Settings"));
        QObject::connect(m_configure, &QToolButton::clicked, this, [this] {
            if (m_services.openSettings)
                m_services.openSettings();
        });
        emptyLayout->addWidget(m_configure, 0, Qt::AlignHCenter);
        emptyLayout->addStretch(1);
        m_stack->addWidget(empty);
        m_transcript = new ChatTranscriptView(ChatSurface::palette, m_services.writeText, m_services.kit, this);
        m_transcript->setObjectName(QStringLiteral("ChatTranscriptView"));
        QObject::connect(m_transcript, &ChatTranscriptView::copyFailed, this, [this] {
            if (m_services.showFailure)
                m_services.showFailure(screenText("The text could not be copied."));
        });
        m_stack->addWidget(m_transcript);
        AIChatState& state = m_services.coordinator->chats().quickAI();
        for (auto signal : {&AIChatState::sessionChanged, &AIChatState::noticeChanged})
            QObject::connect(&state, signal, this, [this] { refresh(); });
        QObject::connect(&state, &AIChatState::streamingChanged, this, [this] { refresh(); });
        QObject::connect(&state, &AIChatState::thinkingChanged, this, [this] { refresh(); });
        refresh();
    }

private:
    void refresh()
    {
        AIChatState& state = m_services.coordinator->chats().quickAI();
        const ChatSession& session = state.session();
        if (session.messages.empty()) {
            std::optional<QString> message = state.notice();
            if (!message)
                message = m_services.coordinator->resolveProvider(state);
            m_empty->setText(message ? *message : screenText("Ask anything, then press Return."));
            m_configure->setVisible(message.has_value());
            m_stack->setCurrentIndex(0);
            return;
        }
        m_transcript->setMessages(session.messages, state.isThinking() ? std::optional(screenText("Thinking…")) : std::nullopt,
                                  state.lastUsage(), std::nullopt, false);
        m_stack->setCurrentIndex(1);
    }

    AIScreenServices m_services;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_empty = nullptr;
    QToolButton* m_configure = nullptr;
    ChatTranscriptView* m_transcript = nullptr;
};

} // namespace

AIScreen::AIScreen(AIScreenServices services) : m_services(std::move(services)) {}

AIChatState& AIScreen::chat() const
{
    return m_services.coordinator->chats().quickAI();
}

QString AIScreen::primaryActionTitle() const
{
    return chat().isStreaming() ? screenText("Stop") : screenText("Send");
}

Subscription AIScreen::observeFooter(std::function<void()> changed) const
{
    const QMetaObject::Connection connection =
        QObject::connect(&chat(), &AIChatState::streamingChanged, &chat(), [changed = std::move(changed)](bool) { changed(); });
    return Subscription([connection] { QObject::disconnect(connection); });
}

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

bool AIScreen::rowCommand(const PaletteRowCommand& command, std::int64_t)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord)
        return false;
    switch (*chord) {
    case PaletteChordCommand::commandY: m_services.palette->push(PaletteMode::aiHistory); return true;
    case PaletteChordCommand::commandJ:
        if (!m_services.continueInChatWindow)
            return false;
        m_services.continueInChatWindow();
        return true;
    case PaletteChordCommand::commandShiftC:
        if (!m_services.copyLastResponse || !m_services.coordinator || !m_services.coordinator->chats().quickAI().lastReplyText())
            return false;
        m_services.copyLastResponse();
        return true;
    default: return false;
    }
}

QWidget* AIScreen::content(QWidget* parent, std::int64_t, const ScrollIntent&)
{
    return new AIChatView(parent, m_services);
}

} // namespace kv
