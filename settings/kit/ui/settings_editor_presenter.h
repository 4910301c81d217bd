#pragma once
// Shows the editors of the settings panes as panels over the settings window: each panel sits
// centred over what it was opened from (the window, or the panel under it), which a dimming
// scrim blocks meanwhile. They are overlays inside the window rather than windows of their
// own, so they always move with it. Requests made before the window exists wait and open as a
// stack once it is attached. Main thread only.

#include "platform/observable.h"

#include <QFont>
#include <QFrame>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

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
    void fit(const Presentation& presentation);
    void layout(const Presentation& presentation);
    void closeTop(bool callOnDismiss);

    QPointer<QWidget> m_window;
    std::vector<Request> m_pending;
    std::vector<Presentation> m_presentations;
};

// A pane's panel while a flag is true: true opens it, false closes it. A dismissal from inside,
// of a panel under it, by the window closing or by this binding going away (its pane went) sets
// the flag to false. The content is built when the panel opens. Without a presenter (a pane
// shown outside the settings window) nothing opens. Declare it after the flag it watches.
class BooleanPanelModifier {
public:
    BooleanPanelModifier(SettingsEditorPresenter* presenter, Observable<bool>& isPresented,
                      std::function<QWidget*()> content);
    ~BooleanPanelModifier();
    BooleanPanelModifier(const BooleanPanelModifier&) = delete;
    BooleanPanelModifier& operator=(const BooleanPanelModifier&) = delete;
    const QUuid& presentationID() const { return m_id; }

private:
    void react(bool presented);

    QPointer<SettingsEditorPresenter> m_presenter;
    Observable<bool>& m_flag;
    std::function<QWidget*()> m_content;
    QUuid m_id = QUuid::createUuid();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Subscription m_watch;
};

// A pane's panel while an item is set: an item opens the panel `content` builds for it, an
// item of another identity replaces the panel, none closes it; a change of the same item's
// other fields leaves the panel as it is. A dismissal from inside, of a panel under it, by the
// window closing or by this binding going away clears the item, but only while it still holds
// an item of the identity shown. `identity` maps an item to what tells items apart.
template <typename Item, typename Identity>
class ItemPanelModifier {
public:
    ItemPanelModifier(SettingsEditorPresenter* presenter, Observable<std::optional<Item>>& item,
                      std::function<Identity(const Item&)> identity, std::function<QWidget*(const Item&)> content)
        : m_presenter(presenter), m_item(item), m_identity(std::move(identity)), m_content(std::move(content))
    {
        react(m_item.value());
        m_watch = m_item.observe([this](const std::optional<Item>& now) { react(now); });
    }
    ~ItemPanelModifier()
    {
        m_watch.reset();
        if (m_presenter)
            m_presenter->dismiss(m_id, true);
        *m_alive = false;
    }
    ItemPanelModifier(const ItemPanelModifier&) = delete;
    ItemPanelModifier& operator=(const ItemPanelModifier&) = delete;
    const QUuid& presentationID() const { return m_id; }

private:
    void react(const std::optional<Item>& now)
    {
        std::optional<Identity> identity;
        if (now)
            identity = m_identity(*now);
        if (identity == m_shown)
            return;
        m_shown = identity;
        if (!m_presenter)
            return;
        m_presenter->dismiss(m_id, false);
        if (!now)
            return;
        const Item shown = *now;
        std::weak_ptr<bool> alive = m_alive;
        m_presenter->present(
            m_id, [this, shown] { return m_content(shown); },
            [this, alive, identity] {
                if (!alive.lock())
                    return;
                const std::optional<Item>& current = m_item.value();
                if (current && m_identity(*current) == *identity)
                    m_item.set(std::nullopt);
            });
    }

    QPointer<SettingsEditorPresenter> m_presenter;
    Observable<std::optional<Item>>& m_item;
    std::function<Identity(const Item&)> m_identity;
    std::function<QWidget*(const Item&)> m_content;
    std::optional<Identity> m_shown;
    QUuid m_id = QUuid::createUuid();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Subscription m_watch;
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
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab and Shift+Tab go round the panel's own controls: what lies under it is blocked.
    bool focusNextPrevChild(bool next) override;

private:
    // Where a press on the empty background was, until it becomes a drag or ends.
    std::optional<QPointF> m_drag;
};

// The title block of an editor panel: the title in bold, then the subtitle dimmed, 6 apart.
QWidget* makeSettingsEditorHeader(const QString& title, const std::optional<QString>& subtitle = std::nullopt);
// A labelled line of an editor panel: the label (in `labelFont` when given), then `content`
// taking the rest of the width.
QWidget* makeSettingsEditorField(const QString& title, QWidget* content, const std::optional<QFont>& labelFont = std::nullopt);
// The look of an editor panel's text field: no frame of its own, 10 points of room at each
// side, 34 high, over a rounded (10, continuous corners) fill of overlay 0.1 / 0.08 that follows
// the appearance.
void styleSettingsEditorTextField(QLineEdit* field);
// The look of an editor panel's multi-line text field, `height` high: no frame or fill of its
// own, its text 6 points in on every side, over the same rounded fill as the text fields.
void styleSettingsEditorTextArea(QPlainTextEdit* area, int height);
// One section of an editor panel's grouped form: a rounded card (10) of overlay 0.05 / 0.03
// with a hairline edge, holding its rows in `rows`, 8 apart.
QFrame* makeSettingsEditorSection(QVBoxLayout*& rows, const QString& objectName);

} // namespace kv
