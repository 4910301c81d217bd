#pragma once
// The settings window: the searchable sidebar of tabs, the detail view that holds the current
// tab's pane, Back and Forward, and its frame kept in a file of the settings process. The
// controller opens or raises it for a settings request. Main thread only.

#include "settings/link/settings_request.h"
#include "settings_window/settings_environment.h"
#include "settings_window/settings_search_index.h"

#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace kv {

class SettingsEditorPresenter;
class ShortcutRecorderPopover;
class SettingsForm;

// The window's position and size, kept in "SettingsWindow.frame.json" of the application
// support folder. Only this process writes it; a frame that does not fit on a screen any more
// is dropped so the window comes up centred.
class SettingsWindowFrameStore {
public:
    explicit SettingsWindowFrameStore(QString path) : m_path(std::move(path)) {}
    static QString defaultPath(const Paths& paths);
    std::optional<QRect> load() const;
    bool save(const QRect& frame) const;

private:
    QString m_path;
};

class SettingsSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t kResultLimit = 50;
    SettingsSidebar(SettingsNavigationState& navigation, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* tabList() const { return m_tabs; }
    QListWidget* resultList() const { return m_results; }
    QLabel* noResults() const { return m_noResults; }
    QLabel* resultsHeader() const { return m_resultsHeader; }
    bool showsResults() const;
    const std::vector<SettingsSearchEntry>& results() const { return m_entries; }
    // The id of the highlighted result; kept when the query is cleared.
    const std::optional<QString>& highlighted() const { return m_highlighted; }
    void focusSearch();
    // Where Tab from the results list goes: the control of the place just shown.
    std::function<QWidget*()> focusAfterResults;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queryChanged(const QString& query);
    void syncTabSelection();
    void resultSelected();

    SettingsNavigationState& m_navigation;
    QLineEdit* m_search;
    QListWidget* m_tabs;
    QListWidget* m_results;
    QLabel* m_noResults;
    QLabel* m_resultsHeader;
    QStackedWidget* m_stack;
    std::vector<SettingsSearchEntry> m_entries;
    std::optional<QString> m_highlighted;
    bool m_syncing = false;
    Subscription m_history;
};

class SettingsDetailView : public QWidget {
    Q_OBJECT
public:
    SettingsDetailView(SettingsPaneContext context, const SettingsPaneRegistry& registry, QWidget* parent = nullptr);
    QWidget* pane() const { return m_pane; }
    SettingsForm* form() const;
    ShortcutRecorderPopover* recorderHints() const { return m_recorderHints; }
    // True when the current tab has no pane yet and shows an empty form.
    bool showsEmptyForm() const { return m_empty; }

private:
    void rebuild();

    SettingsPaneContext m_context;
    const SettingsPaneRegistry& m_registry;
    QPointer<QWidget> m_pane;
    ShortcutRecorderPopover* m_recorderHints = nullptr;
    std::optional<SettingsTab> m_shownTab;
    bool m_empty = false;
    Subscription m_history;
};

class SettingsWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{900, 700};
    static constexpr int kSidebarWidth = 232;
    static constexpr int kDetailMinimumWidth = 420;

    SettingsWindow(SettingsPaneContext context, const SettingsPaneRegistry& registry, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    SettingsSidebar* sidebar() const { return m_sidebar; }
    SettingsDetailView* detail() const { return m_detail; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* forwardButton() const { return m_forward; }
    SettingsNavigationState& navigation() const { return m_navigation; }

Q_SIGNALS:
    void showRequested(const QString& tab); // empty: no particular tab
    void checkForUpdatesRequested();
    void frameChanged(const QRect& frame);
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void historyChanged();
    void paintNavigationSymbols();

    SettingsNavigationState& m_navigation;
    SettingsSidebar* m_sidebar;
    SettingsDetailView* m_detail;
    QToolButton* m_back;
    QToolButton* m_forward;
    QTimer m_frameSave;
    Subscription m_history;
};

// Opens the settings window for a request, or raises it and navigates it. The navigation
// state and the editor presenter belong to the window and end with it; a new window starts
// with a new history.
class SettingsWindowController {
public:
    SettingsWindowController(SettingsEnvironment& environment, const SettingsPaneRegistry& registry,
                             std::function<void()> didClose);
    ~SettingsWindowController();

    void show(const SettingsRequest& request);
    // Raises the window when there is one.
    bool bringForward();
    void close();
    // What the user typed for the window before it had the keyboard (in the palette that opened
    // it) comes after the show, and goes first: the keys typed into the window from the show on
    // wait for it (`awaitTypedAhead`), at most a couple of seconds. `typeAhead` types it, one key
    // per character to the window's focus of its moment (a field still on its way holds them in
    // order with what is typed there next), then the keys that waited; an Escape among them
    // (U+001B) is pressed as Escape, other characters that type nothing are left out, and an
    // empty text only lets the keys go. Text that comes while no
    // widget of the window has the keyboard yet waits for one to take it, within that limit.
    void awaitTypedAhead();
    void typeAhead(const QString& text);
    SettingsWindow* window() const { return m_window.data(); }
    SettingsNavigationState* navigation() const;
    SettingsEditorPresenter* editorPresenter() const { return m_presenter.get(); }
    // The hand-offs that panes of later features take over.
    const std::optional<SettingsHandoff>& pendingHandoff() const { return m_handoff; }
    // Offered each waiting hand-off once the window shows; true takes it (it is then cleared).
    std::function<bool(const SettingsHandoff&, SettingsEditorPresenter&)> takeHandoff;
    std::function<void()> onCheckForUpdates;

private:
    void build(SettingsTab tab, std::optional<SettingsTarget> target);
    void bringToFront();
    void offerHandoff();
    void typeAheadNow(const QString& text);

    SettingsEnvironment& m_environment;
    const SettingsPaneRegistry& m_registry;
    std::function<void()> m_didClose;
    SettingsWindowFrameStore m_frames;
    std::unique_ptr<SettingsNavigationState> m_navigation;
    std::unique_ptr<SettingsEditorPresenter> m_presenter;
    QPointer<SettingsWindow> m_window;
    std::optional<SettingsHandoff> m_handoff;
    class TypedAheadWait;
    std::unique_ptr<TypedAheadWait> m_typedAheadWait;
};

} // namespace kv
