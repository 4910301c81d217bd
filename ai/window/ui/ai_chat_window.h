#pragma once
// The AI Chat window's content and chrome: a tool bar (sidebar, new chat, find field, actions),
// a splitter with the sidebar of stored chats (240–340 wide) and the detail (at least 440): the
// transcript or the empty state, the find counter and the composer. The chrome's key table is
// an application event filter that acts only on this window's own key presses while it is
// active, skips repeats and reads keys through a Latin layout. Every action reads the window's
// chat state anew, so a new chat or another opened conversation is always the one acted on.
// Main thread.

#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "ai/transcript/chat_find.h"
#include "ai/providers/model_menu.h"
#include "ai/window/chat_palette_menus.h"
#include "ai/window/chat_window_model.h"
#include "ai/chat/chat_preset_store.h"
#include "platform/subscription.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QGraphicsOpacityEffect;
class QVariantAnimation;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace kv {

class AIChatCoordinator;
class AIChatState;
class AISettingsStore;
class ChatComposerTextView;
class ChatTranscriptView;
class FindCounter;
class InjectableTextView;

// Dictation into the composer, through the program's dictation coordinator.
struct ChatComposerDictation {
    enum class State { idle, listening, transcribing };
    std::function<bool()> enabled;
    std::function<bool()> modelInstalled;
    // The state of a dictation into `view`: idle when none runs, or one runs into another place.
    std::function<State(const InjectableTextView& view)> state;
    // Starts a dictation into `view`, or ends the one running into it.
    std::function<void(InjectableTextView& view)> toggle;
    // Ends a dictation into `view` without inserting anything.
    std::function<void(const InjectableTextView& view)> cancelInto;
    std::function<void()> openSettings;
    std::function<Subscription(std::function<void()>)> observe;
    // The composer's text view as the dictation coordinator takes it; made once per composer.
    std::function<std::shared_ptr<InjectableTextView>(QPlainTextEdit& text)> viewFor;
};

struct AIChatWindowEnvironment {
    AIChatCoordinator& coordinator;
    AISettingsStore& aiSettings;
    kit::KitEnvironment& kit;
    // Writes text to the clipboard; false when the write did not take.
    ChatTextWriter writeText;
    // Reads the clipboard off the main thread and answers on it with the local files it holds
    // and else its text, if any.
    std::function<void(std::function<void(const QStringList& files, const std::optional<QString>& text)>)> readClipboard;
    std::function<void()> openSettings;
    std::function<void(const QUuid&)> confirmDelete;
    std::function<void()> confirmDeleteAll;
    std::function<void(const QString&)> showFailure;
    std::function<void(const QString&)> showSuccess;
    std::function<void()> closeWindow;
    // The splitter's saved state under "AIChatSplitView".
    std::function<QByteArray()> loadSplit;
    std::function<void(const QByteArray&)> saveSplit;
    // The time the sidebar's recency sections are measured from.
    std::function<QDateTime()> now;
    // The installed agents' models that can be picked now; none when empty.
    std::function<AIAgentOffers()> agentOffers;
    // The MCP servers a chat may use, in the user's order; none while AI or MCP is off.
    std::function<std::vector<AIToolServerEntry>()> toolServers;
    // The chat presets in the store's order, and the settings section that edits them.
    std::function<std::vector<ChatPreset>()> presets;
    std::function<void()> openPresetSettings;
    std::optional<ChatComposerDictation> dictation;
};

class AIChatSidebar;
class AIEmptyState;
class ChatSuggestionChips;
class AIChatDetailView;

class AIChatWindowContent : public QWidget {
    Q_OBJECT
public:
    explicit AIChatWindowContent(AIChatWindowEnvironment environment, QWidget* parent = nullptr);
    ~AIChatWindowContent() override;

    ChatFindState& find() { return m_find; }
    AIChatSidebar* sidebar() const { return m_sidebar; }
    AIChatDetailView* detail() const { return m_detail; }
    QToolBar* toolBar() const { return m_toolBar; }
    QLineEdit* findField() const { return m_findField; }
    QSplitter* splitter() const { return m_splitter; }

    // Acts on a key of this window; true when the key is taken.
    bool handleKey(const ChatWindowKey& key);
    void runCommand(ChatMenuAction action);
    // The actions menu as it would open now.
    std::vector<ChatMenuEntry> actionsMenuEntries() const;
    void showActions();
    void toggleSidebar();
    void beginFind();
    void stepFind(int direction);
    bool copyLastResponse();
    // The title the window shows now.
    QString title() const;
    // Draws the symbols and colours again in the kit's appearance (light or dark).
    void applyAppearance();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AIChatState& chat() const;
    void followTitle();
    void scheduleTitle();
    void updateTitle();
    bool pasteFiles();

    AIChatWindowEnvironment m_env;
    ChatFindState m_find;
    QToolBar* m_toolBar = nullptr;
    QLineEdit* m_findField = nullptr;
    QToolButton* m_actionsButton = nullptr;
    QSplitter* m_splitter = nullptr;
    AIChatSidebar* m_sidebar = nullptr;
    AIChatDetailView* m_detail = nullptr;
    bool m_titleQueued = false;
    // The sidebar is hidden because the window is too narrow for it, not by the user.
    bool m_sidebarFoldedForWidth = false;
    QMetaObject::Connection m_titleSession;
};

// The sidebar's list of chats. Assistive technology reads it through a reading of its own, made
// for this class alone: section titles as headings, chats as list items with their state, and an
// open rename field inside its row.
class AIChatSidebarList final : public QListWidget {
    Q_OBJECT
public:
    explicit AIChatSidebarList(QWidget* parent = nullptr);
};

class AIChatSidebar : public QWidget {
    Q_OBJECT
public:
    AIChatSidebar(AIChatWindowEnvironment& environment, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QAction* clearSearchAction() const { return m_clearSearch; }
    QListWidget* list() const { return m_list; }
    QLabel* placeholder() const { return m_placeholder; }
    const std::vector<ChatSection>& sections() const { return m_sections; }
    void reload();
    // The search field's symbols and the rows in the kit's appearance.
    void applyAppearance();
    void startRename(const QUuid& id);
    QMenu* contextMenu(const QUuid& id);
    // Whether the answering rows' spinner is turning.
    bool spinnerTurns() const { return m_spinner.isActive(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The search field's capsule, behind the field.
    void paintEvent(QPaintEvent* event) override;

private:
    void selectionMoved();
    void commitRename(QListWidgetItem* item);

    AIChatWindowEnvironment& m_env;
    QLineEdit* m_search = nullptr;
    QAction* m_clearSearch = nullptr;
    QAction* m_searchSymbol = nullptr;
    QStackedWidget* m_stack = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_placeholder = nullptr;
    QWidget* m_placeholderPage = nullptr;
    QWidget* m_placeholderSymbol = nullptr;
    std::vector<ChatSection> m_sections;
    std::optional<QUuid> m_renaming;
    bool m_reloading = false;
    QTimer m_spinner;
    QElapsedTimer m_spinnerClock;
};

// The composer's context gauge: a 14-point ring in a 28-point frame, its arc from the top,
// clockwise, as full as the context and tinted past 0.8 and 1.0. It takes no clicks.
class ContextRing : public QWidget {
    Q_OBJECT
public:
    explicit ContextRing(kit::KitEnvironment& kit, QWidget* parent = nullptr);
    void setRing(double fill, QColor tint, QColor track);
    double fill() const { return m_fill; }
    QColor tint() const { return m_tint; }
    QSize sizeHint() const override { return {28, 28}; }
    // How lit the composer's hover chrome behind the ring is, 0 to 1.
    double hoverAmount() const { return m_hovered; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    kit::KitEnvironment& m_kit;
    double m_fill = 0;
    QColor m_tint;
    QColor m_track;
    double m_hovered = 0;
    QVariantAnimation* m_hover = nullptr;
};

class AIChatDetailView : public QWidget {
    Q_OBJECT
public:
    AIChatDetailView(AIChatWindowEnvironment& environment, ChatFindState& find, QWidget* parent = nullptr);

    ChatTranscriptView* transcript() const { return m_transcript; }
    ChatComposerTextView* composer() const { return m_text; }
    QToolButton* sendButton() const { return m_send; }
    AIEmptyState* emptyState() const { return m_emptyPage; }
    QLabel* noticeLine() const { return m_notice; }
    QLabel* noticeSymbol() const { return m_noticeSymbol; }
    FindCounter* findCounter() const { return m_findBox; }
    ContextRing* contextGauge() const { return m_gauge; }
    QToolButton* modelPicker() const { return m_model; }
    QToolButton* reasoningPicker() const { return m_reasoning; }
    QToolButton* addMenu() const { return m_add; }
    QToolButton* presetPicker() const { return m_preset; }
    QToolButton* webSearchPill() const { return m_webSearch; }
    // How far the web-search pill has entered, 0 to 1 (its spring may pass 1).
    double webSearchPresence() const { return m_webSearchProgress; }
    QToolButton* dictationButton() const { return m_dictate; }
    ChatSuggestionChips* suggestions() const { return m_suggestions; }
    QWidget* contextCard() const { return m_card; }
    void setContextCardShown(bool shown);
    // Rebinds to the window's chat after the surfaces changed.
    void bindChat();
    void refresh();
    void send();
    // The colours set when the view was made, again in the kit's appearance, then a refresh.
    void applyAppearance();

Q_SIGNALS:
    // The window's chat started or stopped answering.
    void streamingChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshComposer();
    // The pill's "Search" shows while the full controls row fits the composer.
    void fitControls();
    void fillAddMenu(QMenu* menu);
    void fillPresetMenu(QMenu* menu);
    void refreshDictation();
    void dictationClicked();
    void fillContextCard();
    void placeOverlays();
    void setDropTargeted(bool targeted);

    AIChatWindowEnvironment& m_env;
    ChatFindState& m_find;
    QPointer<AIChatState> m_bound;
    QList<QMetaObject::Connection> m_connections;
    QStackedWidget* m_area = nullptr;
    AIEmptyState* m_emptyPage = nullptr;
    ChatTranscriptView* m_transcript = nullptr;
    QUuid m_transcriptFor;
    FindCounter* m_findBox = nullptr;
    QWidget* m_card = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QWidget* m_cardBody = nullptr;
    QWidget* m_composer = nullptr;
    QLabel* m_notice = nullptr;
    QWidget* m_noticeRow = nullptr;
    QLabel* m_noticeSymbol = nullptr;
    QWidget* m_chips = nullptr;
    QHBoxLayout* m_chipsLayout = nullptr;
    // What the chip row shows now.
    std::optional<QString> m_chipsAddressed;
    QList<QUuid> m_chipsAttachments;
    QLabel* m_placeholderText = nullptr;
    ChatComposerTextView* m_text = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_preset = nullptr;
    QToolButton* m_webSearch = nullptr;
    QHBoxLayout* m_controls = nullptr;
    QToolButton* m_model = nullptr;
    QToolButton* m_dictate = nullptr;
    // The composer as the dictation coordinator sees it: one object for the composer's life, so
    // that a dictation into it is recognised as one.
    std::shared_ptr<InjectableTextView> m_dictationView;
    QUuid m_dictationSession;
    Subscription m_dictationSubscription;
    QToolButton* m_reasoning = nullptr;
    ContextRing* m_gauge = nullptr;
    ChatSuggestionChips* m_suggestions = nullptr;
    QToolButton* m_send = nullptr;
    bool m_dropTargeted = false;
    bool m_writingDraft = false;
    Subscription m_settingsSubscription;
    // The suggestions row comes and goes on the input area's spring (its height and opacity
    // follow `m_suggestionsProgress`, 0 gone, 1 shown); the context card fades.
    void setSuggestionsShown(bool shown);
    void applySuggestionsProgress(double progress);
    QVariantAnimation* m_inputSpring = nullptr;
    QGraphicsOpacityEffect* m_suggestionsOpacity = nullptr;
    bool m_suggestionsTarget = false;
    bool m_suggestionsMoving = false;
    double m_suggestionsProgress = 0;
    QVariantAnimation* m_cardFade = nullptr;
    // The send button's look, 0 idle, 1 able to send or stop.
    void paintSendButton(double active);
    QVariantAnimation* m_sendFade = nullptr;
    QVariantAnimation* m_webSearchSpring = nullptr;
    bool m_webSearchShown = false;
    double m_webSearchProgress = 0;
    double m_sendLook = 0;
    QString m_sendSymbol;
    // The replace effect between the send button's two symbols: the old one shrinks away, the
    // new one grows in.
    QVariantAnimation* m_sendReplace = nullptr;
    QString m_sendOldSymbol;
    double m_sendReplaceProgress = 1;
    QGraphicsOpacityEffect* m_cardOpacity = nullptr;
};

} // namespace kv
