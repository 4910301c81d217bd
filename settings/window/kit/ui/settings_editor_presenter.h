#pragma once
// Shows the editors of the settings panes as panels over the settings window: each panel sits
// centred over what it was opened from (the window, or the panel under it), which a dimming
// scrim blocks meanwhile. They are overlays inside the window rather than windows of their
// own, so they always move with it. Requests made before the window exists wait and open as a
// stack once it is attached. Main thread only.

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

class SettingsEditorPresenter : public QObject {
    Q_OBJECT
public:
    using Content = std::function<QWidget*()>;

    SettingsEditorPresenter() = default;
    ~SettingsEditorPresenter() override;

    // From now on requests show at once; waiting ones open in request order.
    void attach(QWidget* window);
    bool isAttached() const { return m_window != nullptr; }

    // A request whose id is already waiting or open is ignored (its content is not built).
    void present(const QUuid& id, Content content, std::function<void()> onDismiss);
    // Closes the panel of `id` and every panel stacked on it (each of those with its
    // onDismiss); the panel's own onDismiss runs only when `callOnDismiss`.
    void dismiss(const QUuid& id, bool callOnDismiss);
    // The window is closing: waiting requests, then open panels from the top, all dismissed.
    void closeAll();
    // What an editor calls to close its own panel; does nothing once the presenter is gone.
    std::function<void()> dismissAction(const QUuid& id);

    std::vector<QUuid> pendingIDs() const;
    std::vector<QUuid> openIDs() const;
    QWidget* panel(const QUuid& id) const;
    QWidget* blocker(const QUuid& id) const;
    // Places every panel again, bottom first.
    void layoutAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Request {
        QUuid id;
        Content content;
        std::function<void()> onDismiss;
    };
    struct Presentation {
        QUuid id;
        QPointer<QWidget> host;
        QPointer<QWidget> panel;
        QPointer<QWidget> blocker;
        std::function<void()> onDismiss;
    };
    void flushPending();
    void presentNow(Request request);
    void layout(const Presentation& presentation);
    void closeTop(bool callOnDismiss);

    QPointer<QWidget> m_window;
    std::vector<Request> m_pending;
    std::vector<Presentation> m_presentations;
};

// The surface of an editor panel: rounded 26-point corners, tinted black 40 % on dark and
// white 55 % on light over the window's own colour.
class SettingsEditorPanelSurface : public QFrame {
    Q_OBJECT
public:
    explicit SettingsEditorPanelSurface(QWidget* parent = nullptr);

Q_SIGNALS:
    void escapePressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The title block of an editor panel: the title in bold, then the subtitle dimmed, 6 apart.
QWidget* makeSettingsEditorHeader(const QString& title, const std::optional<QString>& subtitle = std::nullopt);
// A labelled line of an editor panel: the label, then `content` taking the rest of the width.
QWidget* makeSettingsEditorField(const QString& title, QWidget* content);

} // namespace kv
