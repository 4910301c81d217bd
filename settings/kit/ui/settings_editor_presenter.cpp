#include "settings/kit/ui/settings_editor_presenter.h"

#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/kit_widget.h"
#include "settings/kit/ui/settings_form.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMargins>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace kv {

namespace {

constexpr double kPanelRadius = 26;
// What a panel leaves of the window around it at least.
constexpr QMargins kPanelInset{8, 8, 8, 8};
// Where a panel's content keeps the minimum it was designed with while the window is smaller.
constexpr const char* kDesignedMinimum = "kestrovaDesignedMinimum";

// The panel comes to the front with its first control focused.
void focusFirstControl(QWidget* panel)
{
    if (!panel)
        return;
    panel->raise();
    for (QWidget* w = panel->nextInFocusChain(); w && w != panel; w = w->nextInFocusChain())
        if (panel->isAncestorOf(w) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    panel->setFocus(Qt::OtherFocusReason);
}

// A left-button drag that hands the window to the window manager to move. It starts only once
// the pointer has moved: a system move begun by a plain click can outlive the click (the button
// is already up when the window manager takes over) and then swallows the keys that follow.
struct WindowDrag {
    std::optional<QPointF> pressedAt;

    void press(const QMouseEvent* event)
    {
        pressedAt.reset();
        if (event->button() == Qt::LeftButton)
            pressedAt = event->globalPosition();
    }
    // True when the move began.
    bool move(QWidget* widget, const QMouseEvent* event)
    {
        if (!pressedAt || !(event->buttons() & Qt::LeftButton))
            return false;
        if ((event->globalPosition() - *pressedAt).manhattanLength() < QApplication::startDragDistance())
            return false;
        pressedAt.reset();
        QWindow* handle = widget->window()->windowHandle();
        return handle && handle->startSystemMove();
    }
    void release() { pressedAt.reset(); }
};

// The dimming scrim over what a panel was opened from (black at 34 % in light and dark); a
// click on it brings the panel back. It fades in as its panel opens and out as it closes,
// at once while animations are off.
class PanelBlocker : public QWidget {
public:
    static constexpr double kFadeInSeconds = 0.12;
    static constexpr double kFadeOutSeconds = 0.1;

    PanelBlocker(QWidget* parent, QWidget* target, double radius) : QWidget(parent), m_target(target), m_radius(radius)
    {
        setObjectName(QStringLiteral("settingsEditorBlocker"));
    }

    // The panels' own fades: ease-out (0, 0, 0.58, 1) in, ease-in (0.42, 0, 1, 1) out.
    void fadeIn() { fadeTo(1, kit::Motion::effectiveDuration(kFadeInSeconds), timing(0, 0, 0.58, 1), {}); }
    // Fades out, then deletes itself; it takes no clicks meanwhile.
    void fadeOutAndDelete()
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        fadeTo(0, kit::Motion::effectiveDuration(kFadeOutSeconds), timing(0.42, 0, 1, 1), [this] { deleteLater(); });
    }
    double level() const { return m_level; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, float(0.34 * m_level)));
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }
    // Either button brings the editor back; a drag with the left one moves the window from
    // here, as a drag of its background would.
    void mousePressEvent(QMouseEvent* event) override
    {
        focusFirstControl(m_target);
        m_drag.press(event);
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        m_drag.move(this, event);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_drag.release();
        event->accept();
    }

private:
    static QEasingCurve timing(double x1, double y1, double x2, double y2)
    {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
        return curve;
    }

    void fadeTo(double target, double seconds, const QEasingCurve& curve, std::function<void()> done)
    {
        delete m_fade;
        if (seconds <= 0) {
            m_level = target;
            update();
            if (done)
                done();
            return;
        }
        m_fade = new QVariantAnimation(this);
        m_fade->setEasingCurve(curve);
        m_fade->setDuration(int(seconds * 1000));
        m_fade->setStartValue(m_level);
        m_fade->setEndValue(target);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_level = value.toDouble();
            update();
        });
        if (done)
            connect(m_fade, &QVariantAnimation::finished, this, std::move(done));
        m_fade->start();
    }

    QPointer<QWidget> m_target;
    WindowDrag m_drag;
    double m_radius;
    double m_level = 0;
    QPointer<QVariantAnimation> m_fade;
};

} // namespace

SettingsEditorPanelSurface::SettingsEditorPanelSurface(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("settingsEditorPanel"));
    setFocusPolicy(Qt::StrongFocus);
}

void SettingsEditorPanelSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = settingsIsDark(this);
    QColor base = palette().color(QPalette::Window);
    painter.setPen(QPen(settingsOverlayColor(this, 0.14, 0.12), 1));
    painter.setBrush(base);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(shape, kPanelRadius, kPanelRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? QColor::fromRgbF(0, 0, 0, 0.4f) : QColor::fromRgbF(1, 1, 1, 0.55f));
    painter.drawRoundedRect(shape, kPanelRadius, kPanelRadius);
}

namespace {

// Whether a press on `widget` is a press on the panel's empty background: plain containers,
// the viewports of scroll areas and labels that take no clicks. A control that lets its press
// pass on (a segmented picker acts on release) is no background: moving the window from it
// would swallow the click and the keys that follow.
bool isPanelBackground(const QWidget* widget)
{
    if (!widget)
        return true;
    const QMetaObject* type = widget->metaObject();
    if (type == &QWidget::staticMetaObject || type == &QFrame::staticMetaObject)
        return true;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return type == &QLabel::staticMetaObject
            && !(label->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse));
    const auto* area = widget->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()) : nullptr;
    return area && area->viewport() == widget && qobject_cast<const QScrollArea*>(area);
}

} // namespace

// A drag on the panel's empty background moves the window under it, as the window's own would.
void SettingsEditorPanelSurface::mousePressEvent(QMouseEvent* event)
{
    m_drag.reset();
    if (event->button() == Qt::LeftButton && isPanelBackground(childAt(event->position().toPoint()))) {
        m_drag = event->globalPosition();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void SettingsEditorPanelSurface::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag && (event->buttons() & Qt::LeftButton)
        && (event->globalPosition() - *m_drag).manhattanLength() >= QApplication::startDragDistance()) {
        m_drag.reset();
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
    }
    QFrame::mouseMoveEvent(event);
}

void SettingsEditorPanelSurface::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.reset();
    QFrame::mouseReleaseEvent(event);
}

void SettingsEditorPanelSurface::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT escapePressed();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

bool SettingsEditorPanelSurface::focusNextPrevChild(bool next)
{
    QList<QWidget*> controls;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            controls.append(w);
    if (controls.isEmpty())
        return true;
    const qsizetype at = controls.indexOf(QApplication::focusWidget());
    const qsizetype count = controls.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    controls[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

namespace {

// Keeps a label in the overlay shade of the ground around it (white in a dark appearance, black
// in a light one, at the given opacities) as light and dark switch while it shows.
class OverlayShadeFollower final : public QObject {
public:
    OverlayShadeFollower(QLabel* label, double dark, double light) : QObject(label), m_label(label), m_dark(dark), m_light(light)
    {
        apply();
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_label && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        const QWidget* around = m_label->parentWidget() ? m_label->parentWidget() : m_label;
        const QColor shade = settingsOverlayColor(around, m_dark, m_light);
        if (m_label->palette().color(QPalette::WindowText) == shade)
            return;
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, shade);
        m_label->setPalette(palette);
    }

    QLabel* m_label;
    double m_dark;
    double m_light;
};

} // namespace

QWidget* makeSettingsEditorHeader(const QString& title, const std::optional<QString>& subtitle)
{
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = titleLabel->font();
    bold.setWeight(QFont::DemiBold);
    titleLabel->setFont(bold);
    column->addWidget(titleLabel);
    if (subtitle) {
        auto* subtitleLabel = new QLabel(*subtitle, header);
        subtitleLabel->setTextFormat(Qt::PlainText);
        subtitleLabel->setWordWrap(true);
        new OverlayShadeFollower(subtitleLabel, 0.6, 0.6);
        column->addWidget(subtitleLabel);
    }
    return header;
}

QWidget* makeSettingsEditorField(const QString& title, QWidget* content, const std::optional<QFont>& labelFont)
{
    auto* field = new QWidget;
    auto* line = new QHBoxLayout(field);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* label = new QLabel(title, field);
    label->setTextFormat(Qt::PlainText);
    if (labelFont)
        label->setFont(*labelFont);
    label->setBuddy(content);
    line->addWidget(label);
    line->addWidget(content, 1);
    return field;
}

namespace {

// Paints the field's rounded fill under its text, in the appearance of the moment.
class EditorTextFieldFill : public QObject {
public:
    explicit EditorTextFieldFill(QWidget* field) : QObject(field), m_field(field) { field->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_field && event->type() == QEvent::Paint) {
            QPainter painter(m_field);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(settingsOverlayColor(m_field, 0.1, 0.08));
            painter.drawPath(kit::roundedRectPath(QRectF(m_field->rect()), 10));
        }
        return false;
    }

private:
    QWidget* m_field;
};

class EditorSectionCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintSettingsCardGround(painter, this);
    }
};

} // namespace

QFrame* makeSettingsEditorSection(QVBoxLayout*& rows, const QString& objectName)
{
    auto* frame = new EditorSectionCard;
    frame->setObjectName(objectName);
    rows = new QVBoxLayout(frame);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(8);
    return frame;
}

void styleSettingsEditorTextField(QLineEdit* field)
{
    field->setFrame(false);
    field->setFixedHeight(34);
    // The field keeps 2 pixels of its own at each side: with these the text stands 10 in.
    field->setTextMargins(8, 0, 8, 0);
    // Its own base would cover the fill.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    new EditorTextFieldFill(field);
}

void styleSettingsEditorTextArea(QPlainTextEdit* area, int height)
{
    area->setFrameShape(QFrame::NoFrame);
    area->setFixedHeight(height);
    area->document()->setDocumentMargin(6);
    // The scroll area's own background and its viewport's would cover the fill.
    QPalette palette = area->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(palette);
    area->setBackgroundVisible(false);
    area->viewport()->setAutoFillBackground(false);
    new EditorTextFieldFill(area);
}

SettingsEditorPresenter::~SettingsEditorPresenter()
{
    for (Presentation& p : m_presentations) {
        delete p.panel;
        delete p.blocker;
    }
}

void SettingsEditorPresenter::attach(QWidget* window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    flushPending();
}

void SettingsEditorPresenter::present(const QUuid& id, Content content, std::function<void()> onDismiss)
{
    const auto same = [&](const auto& item) { return item.id == id; };
    if (std::any_of(m_pending.begin(), m_pending.end(), same)
        || std::any_of(m_presentations.begin(), m_presentations.end(), same))
        return;
    m_pending.push_back({id, std::move(content), std::move(onDismiss)});
    flushPending();
}

void SettingsEditorPresenter::flushPending()
{
    while (m_window && !m_pending.empty()) {
        Request request = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
        presentNow(std::move(request));
    }
}

void SettingsEditorPresenter::presentNow(Request request)
{
    QWidget* host = m_presentations.empty() ? m_window.data() : m_presentations.back().panel.data();
    if (!host || !m_window)
        return;
    auto* panel = new SettingsEditorPanelSurface(m_window);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(22, 22, 22, 22);
    if (QWidget* content = request.content ? request.content() : nullptr) {
        // An editor that names its own padding ("editorPadding") keeps it; the others get 22.
        if (const QVariant padding = content->property("editorPadding"); padding.isValid())
            layout->setContentsMargins(padding.toInt(), padding.toInt(), padding.toInt(), padding.toInt());
        layout->addWidget(content);
    }
    panel->adjustSize();
    const double radius = host == m_window.data() ? 10 : kPanelRadius;
    auto* blocker = new PanelBlocker(m_window, panel, radius);
    connect(panel, &SettingsEditorPanelSurface::escapePressed, this, [this, id = request.id] { dismiss(id, true); });
    panel->installEventFilter(this);
    m_presentations.push_back({request.id, host, panel, blocker, std::move(request.onDismiss)});
    layout->activate();
    fit(m_presentations.back());
    this->layout(m_presentations.back());
    blocker->show();
    blocker->raise();
    blocker->fadeIn();
    panel->show();
    panel->raise();
    focusFirstControl(panel);
}

void SettingsEditorPresenter::fit(const Presentation& presentation)
{
    QWidget* panel = presentation.panel;
    if (!panel || !m_window)
        return;
    // A large scale factor leaves a window smaller than a panel's design (a 560-point editor in
    // a window of 500): the panel is bounded by the window, its content's minimum by the room
    // left, so that its scrolling part gives up the difference and its buttons stay in view. The
    // designed minimum comes back when the window has room for it again.
    const QSize room = m_window->size().shrunkBy(kPanelInset).expandedTo(QSize(1, 1));
    if (QLayout* layout = panel->layout()) {
        const QSize contentRoom = room.shrunkBy(layout->contentsMargins()).expandedTo(QSize(1, 1));
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* content = layout->itemAt(i)->widget();
            if (!content)
                continue;
            const QVariant kept = content->property(kDesignedMinimum);
            const QSize designed = kept.isValid() ? kept.toSize() : content->minimumSize();
            const QSize bounded = designed.boundedTo(contentRoom);
            if (!kept.isValid()) {
                if (bounded == designed)
                    continue;
                content->setProperty(kDesignedMinimum, designed);
            }
            if (content->minimumSize() != bounded)
                content->setMinimumSize(bounded);
        }
    }
    panel->resize(panel->sizeHint().expandedTo(QSize(1, 1)).boundedTo(room));
}

void SettingsEditorPresenter::layout(const Presentation& presentation)
{
    if (!presentation.host || !presentation.panel || !m_window)
        return;
    QWidget* host = presentation.host;
    const QRect area = host == m_window.data() ? m_window->rect()
                                               : QRect(host->mapTo(m_window, QPoint(0, 0)), host->size());
    if (presentation.blocker)
        presentation.blocker->setGeometry(area);
    const QSize size = presentation.panel->size();
    int x = area.center().x() - size.width() / 2;
    int y = area.center().y() - size.height() / 2;
    // Wider or taller than the window: its left and top edges stay in view.
    const QRect visible = m_window->rect();
    x = qMax(qMin(x, visible.right() + 1 - size.width()), visible.left());
    y = qMax(qMin(y, visible.bottom() + 1 - size.height()), visible.top());
    presentation.panel->move(x, y);
}

void SettingsEditorPresenter::layoutAll()
{
    for (const Presentation& p : m_presentations)
        layout(p);
}

bool SettingsEditorPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        for (const Presentation& p : m_presentations)
            fit(p);
        layoutAll();
    }
    if (event->type() == QEvent::LayoutRequest)
        for (const Presentation& p : m_presentations)
            if (p.panel == watched) {
                fit(p);
                layoutAll();
                break;
            }
    return QObject::eventFilter(watched, event);
}

void SettingsEditorPresenter::dismiss(const QUuid& id, bool callOnDismiss)
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->id != id)
            continue;
        Request dropped = std::move(*it);
        m_pending.erase(it);
        if (callOnDismiss && dropped.onDismiss)
            dropped.onDismiss();
        return;
    }
    const auto at = std::find_if(m_presentations.begin(), m_presentations.end(), [&](const auto& p) { return p.id == id; });
    if (at == m_presentations.end())
        return;
    const std::size_t index = std::size_t(at - m_presentations.begin());
    while (m_presentations.size() > index)
        closeTop(m_presentations.back().id != id || callOnDismiss);
}

void SettingsEditorPresenter::closeTop(bool callOnDismiss)
{
    Presentation top = std::move(m_presentations.back());
    m_presentations.pop_back();
    if (top.panel)
        top.panel->removeEventFilter(this);
    if (auto* blocker = static_cast<PanelBlocker*>(top.blocker.data()))
        blocker->fadeOutAndDelete();
    delete top.panel;
    if (callOnDismiss && top.onDismiss)
        top.onDismiss();
    if (!m_presentations.empty())
        focusFirstControl(m_presentations.back().panel);
    else if (m_window)
        m_window->activateWindow();
}

void SettingsEditorPresenter::closeAll()
{
    std::vector<Request> pending = std::move(m_pending);
    m_pending.clear();
    for (Request& request : pending)
        if (request.onDismiss)
            request.onDismiss();
    while (!m_presentations.empty())
        closeTop(true);
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = nullptr;
}

std::function<void()> SettingsEditorPresenter::dismissAction(const QUuid& id)
{
    QPointer<SettingsEditorPresenter> self(this);
    return [self, id] {
        if (self)
            self->dismiss(id, true);
    };
}

BooleanPanelModifier::BooleanPanelModifier(SettingsEditorPresenter* presenter, Observable<bool>& isPresented,
                                     std::function<QWidget*()> content)
    : m_presenter(presenter), m_flag(isPresented), m_content(std::move(content))
{
    if (m_flag.value())
        react(true);
    m_watch = m_flag.observe([this](bool presented) { react(presented); });
}

BooleanPanelModifier::~BooleanPanelModifier()
{
    m_watch.reset();
    if (m_presenter)
        m_presenter->dismiss(m_id, true);
    *m_alive = false;
}

void BooleanPanelModifier::react(bool presented)
{
    if (!m_presenter)
        return;
    if (!presented) {
        m_presenter->dismiss(m_id, false);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_presenter->present(m_id, m_content, [this, alive] {
        if (alive.lock())
            m_flag.set(false);
    });
}

std::vector<QUuid> SettingsEditorPresenter::pendingIDs() const
{
    std::vector<QUuid> ids;
    for (const Request& r : m_pending)
        ids.push_back(r.id);
    return ids;
}

std::vector<QUuid> SettingsEditorPresenter::openIDs() const
{
    std::vector<QUuid> ids;
    for (const Presentation& p : m_presentations)
        ids.push_back(p.id);
    return ids;
}

QWidget* SettingsEditorPresenter::panel(const QUuid& id) const
{
    for (const Presentation& p : m_presentations)
        if (p.id == id)
            return p.panel;
    return nullptr;
}

QWidget* SettingsEditorPresenter::blocker(const QUuid& id) const
{
    for (const Presentation& p : m_presentations)
        if (p.id == id)
            return p.blocker;
    return nullptr;
}

} // namespace kv
