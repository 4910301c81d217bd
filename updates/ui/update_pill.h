#pragma once
// The update pill beside the palette's menu button: what the update coordinator's stage is
// (an offered version, the download's progress, a failure, a staged update) with its one action
// and a close button. Hidden while there is nothing to say. What it shows is `pillContent`.

#include "updates/update_coordinator.h"

#include <QAbstractButton>
#include <QColor>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace kv::kit {
class KitEnvironment;
}

namespace kv::updates {

struct PillContent {
    enum class Tint { blue, red, green };
    enum class Glyph { symbol, ring, spinner };
    Tint tint = Tint::blue;
    Glyph glyph = Glyph::symbol;
    QString symbol;
    double fraction = 0; // ring
    QString title;
    std::optional<QString> detail;
    std::optional<QString> actionTitle;
    QString closeTitle;
    friend bool operator==(const PillContent&, const PillContent&) = default;
};
// The content's change of title runs on a spring of response 0.3 s and damping 0.8: how far it
// is `seconds` in, and how long it takes to settle.
double pillMorphProgress(double seconds);
double pillMorphDuration();
// None for `idle` and `checking`.
std::optional<PillContent> pillContent(const UpdateStage& stage);
// The width of a text in the pill's font, rounded up to a whole point.
double pillTextWidth(const kit::KitEnvironment& environment, const QString& text);
enum class PillButton { none, action, close };
// Draws a pill filling `bounds`; `spin` is the spinner's step (0 to 11), `hovered` the button
// lit under the pointer.
void paintPill(QPainter& painter, const QRectF& bounds, const PillContent& content, const kit::KitEnvironment& environment,
               int spin = 0, PillButton hovered = PillButton::none);

class UpdatePill final : public QWidget {
    Q_OBJECT
public:
    UpdatePill(UpdateCoordinator& coordinator, kit::KitEnvironment& environment, QWidget* parent = nullptr);

    const std::optional<PillContent>& content() const { return m_content; }
    QSize sizeHint() const override;
    // Where the action and the close button are, in the pill's coordinates: each a bar button's
    // frame, whose capsule takes the pointer. The close button's circle sits in its padding.
    QRectF actionRect() const;
    QRectF closeRect() const;
    QRectF closeCircle() const;
    PillButton hoveredButton() const { return m_hovered; }
    // What assistive technology meets for the action and the close button: named, pressed like
    // the painted buttons, never drawn and never in the pointer's way. The action is hidden
    // when the stage has none.
    QAbstractButton* accessibleAction() const { return m_actionProxy; }
    QAbstractButton* accessibleClose() const { return m_closeProxy; }
    // Whether the spinner's timer runs (only while a spinner is on screen).
    bool isSpinning() const;
    // 1 when fully shown, 0 when gone; in between while it fades and scales in or out.
    double presence() const { return m_presence; }
    // Whether a change of title is being animated (the old content fading into the new one).
    bool isMorphing() const { return m_morph.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void act();
    PillButton buttonAt(const QPointF& at) const;
    void setHovered(PillButton button);
    void describe();
    void follow(const UpdateStage& stage);
    void followSpinner();
    void animatePresence(double to);
    double contentWidth(const PillContent& content) const;
    double textWidth(const QString& text) const;

    UpdateCoordinator& m_coordinator;
    kit::KitEnvironment& m_environment;
    std::optional<PillContent> m_content;
    // What is drawn: the content, or the last one while the pill fades out.
    std::optional<PillContent> m_drawn;
    double m_presence = 0;
    QVariantAnimation m_appearance;
    // A new title: the old content and its width, blended into the new ones by `m_progress`.
    std::optional<PillContent> m_previous;
    double m_progress = 1;
    QVariantAnimation m_morph;
    Subscription m_subscription;
    int m_spin = 0;
    QTimer* m_spinner = nullptr;
    QAbstractButton* m_actionProxy = nullptr;
    QAbstractButton* m_closeProxy = nullptr;
    PillButton m_hovered = PillButton::none;
    PillButton m_pressed = PillButton::none;
};

} // namespace kv::updates
