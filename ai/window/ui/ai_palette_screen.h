#pragma once
// The palette's AI screen (Quick AI): the search field is the question, Return sends it (or
// stops the reply while one streams), and the content is the palette chat's transcript, or the
// empty state while it has no message. The screen holds no state of its own: the chat is the
// surfaces' Quick AI state and the question is the palette's query. Main thread.

#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "ai/chat/ai_chat_state.h"
#include "palette/core/palette_screen.h"
#include "palette/core/root_palette_controller.h"
#include "palette/kit/interface_metrics.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <memory>

namespace kv {

class QtScheduler;

class AIChatCoordinator;
class AIChatState;
class PaletteState;

struct AIScreenServices {
    AIChatCoordinator* coordinator = nullptr;
    PaletteState* palette = nullptr;
    kit::KitEnvironment* kit = nullptr;
    ChatTextWriter writeText;
    std::function<void()> openSettings;
    std::function<void(const QString&)> showFailure;
    // Quick AI's hand-over to the chat window (⌘J) and its copy of the last answer (⇧⌘C).
    std::function<void()> continueInChatWindow;
    std::function<void()> copyLastResponse;
    // The attachments pill opens (or closes) the menu of the staged files.
    std::function<void()> openAttachments;
    // The staged files changed: the header shows them again.
    std::function<void()> refreshHeader;
    // The palette's header menus: whether one is open, and opening or closing one (the model
    // menu's opening checks the installed agents again, as Ctrl+P does).
    std::function<bool(OpenMenu::Kind)> isMenuOpen;
    std::function<void(OpenMenu::Kind)> toggleMenu;
    // Where the chat view the palette shows is kept between renders (the screen itself is made
    // afresh for each): a render hands back the same view, so a selection in a reply and the
    // keyboard of a clicked reply survive it, and Ctrl+C reaches that selection. Without it every
    // render makes a new view.
    std::shared_ptr<QPointer<QWidget>> chatView;
    // Each time the chat view is shown: the back ends the chat's model needs are looked at and
    // the tool servers that stopped are started again.
    std::function<void()> onAppear;
};

// The staged files of the palette chat after the question: the last one's glyph and "+N" for
// the others; its tooltip names them all. A click opens their menu.
// A button, so assistive technology can press it as well as read it.
class AttachmentsPill final : public QAbstractButton {
public:
    // With `kit`, the names show in the kit's bubble centred under the pill (a press leaves it).
    AttachmentsPill(const std::vector<ChatAttachment>& attachments, bool dark, const kit::InterfaceMetrics& metrics,
                    std::function<void()> onOpen, QWidget* parent = nullptr, kit::KitEnvironment* kit = nullptr);
    ~AttachmentsPill() override;
    // The names, one per line, as the tooltip shows them.
    const QString& names() const { return m_names; }
    // The width the header gives it: 24 for one file at the standard size, more with "+N" and
    // at the larger interface sizes.
    static int widthFor(const std::vector<ChatAttachment>& attachments, const kit::InterfaceMetrics& metrics);
    static QString glyphSymbol(const ChatAttachment& attachment);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_more;
    QString m_names;
    bool m_dark;
    kit::InterfaceMetrics m_metrics;
    std::function<void()> m_onOpen;
    std::unique_ptr<QtScheduler> m_scheduler;
};

class AIScreen final : public PaletteScreen {
public:
    explicit AIScreen(AIScreenServices services);

    std::int64_t rowCount() const override { return 1; }
    QString primaryActionTitle() const override;
    // The screen-wide action menu: its rows follow the chat each time the palette asks.
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    // "Send" turns into "Stop" and back as a reply starts and ends.
    [[nodiscard]] Subscription observeFooter(std::function<void()> changed) const override;
    void activate(std::int64_t index) override;
    // Ctrl+Y opens the chat history on the back stack, so going back returns here; Ctrl+. stops,
    // Ctrl+N starts afresh, Ctrl+R regenerates, Ctrl+J hands over, Ctrl+Shift+C copies and
    // Ctrl+Alt+, opens the AI settings.
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;
    // The text selected in a reply, each formula as its TeX.
    bool copyBodySelection() override;
    // After the question, the staged files' pill; none while nothing is staged.
    std::optional<PaletteHeaderAccessory> headerAccessory(std::int64_t index, const std::optional<QString>& focus) const override;
    // At the header's end the model button and, when the model has efforts to choose from, the
    // reasoning button; each opens its menu.
    QWidget* headerControl(QWidget* parent, QWidget* kept) const override;

private:
    AIChatState& chat() const;
    bool canRegenerate() const;
    void stopReply() const;
    void startNewChat() const;
    AIScreenServices m_services;
};

} // namespace kv
