#pragma once
// The painted pieces of the onboarding window: texts coloured by the kit's tokens, the footer
// with its capsule buttons and page dots, the close button, the circled page symbol and the
// permission capsule, the file card of the import page, the feature carousel, the large keys
// and the notice card of the last page.

#include "onboarding/onboarding_keys.h"
#include "onboarding/onboarding_layout.h"
#include "palette/kit/design_tokens.h"
#include "platform/async.h"
#include "platform/subscription.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QUrl>
#include <QWidget>

#include <array>

#include <functional>
#include <optional>

namespace kv::kit {
class KitEnvironment;
}

namespace kv::onboarding_parts {

QFont boldFont(kit::KitEnvironment& env, double pixels);
QFont titleThreeFont(kit::KitEnvironment& env);

// A centred, wrapping text in a token's colour that follows the appearance.
class TokenLabel : public QLabel {
public:
    TokenLabel(kit::KitEnvironment& env, const QString& text, const QFont& font, const kit::DynamicColor& token,
               QWidget* parent);
    void setToken(const kit::DynamicColor& token);

private:
    void applyColor();
    kit::KitEnvironment& m_env;
    kit::DynamicColor m_token;
};

// Marks a page title as a heading for assistive technology, which otherwise reads it as plain
// text among the others.
void markAsHeading(QLabel* label);

// A painted button that knows whether the pointer is over it; it never takes the keyboard focus.
class HoverButton : public QAbstractButton {
public:
    explicit HoverButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    bool hovered() const { return m_hovered; }
    void enterEvent(QEnterEvent*) override
    {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent*) override
    {
        m_hovered = false;
        update();
    }

private:
    bool m_hovered = false;
};

// A capsule button of the footer: primary (accent, white text, the Return cap) or secondary.
class FooterButton : public HoverButton {
public:
    FooterButton(kit::KitEnvironment& env, QWidget* parent);
    void setLook(const QString& title, const QString& symbol, bool primary);
    // How far a button that came with a new page has faded in.
    void setFade(double fade);
    double fade() const { return m_fade; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    kit::KitEnvironment& m_env;
    QString m_symbol;
    bool m_primary = false;
    double m_fade = 1;
};

class Footer : public QWidget {
public:
    Footer(kit::KitEnvironment& env, QWidget* parent);
    void setState(const onboarding::OnboardingFooter& state, int step);
    // Before a step change that slides: the buttons shown now, which fade out if the new step
    // has no place for them.
    void prepareSlide();
    // The dots `amount` of the way from step `from` to the current one, told by the slide; the
    // buttons the new step brought fade in and those it took away fade out alike.
    void setDotMotion(int from, double amount);
    std::pair<int, double> dotMotion() const { return {m_dotsFrom, m_dotsAmount}; }
    std::function<void()> onBack, onSkip, onPrimary;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    kit::KitEnvironment& m_env;
    FooterButton* m_back;
    FooterButton* m_skip;
    FooterButton* m_primary;
    QTimer m_spin;
    bool m_progress = false;
    int m_step = 0;
    int m_dotsFrom = 0;
    double m_dotsAmount = 1;
    struct Ghost {
        FooterButton* button;
        QPixmap image;
        QPoint at;
    };
    std::vector<Ghost> m_before, m_ghosts;
    std::vector<FooterButton*> m_appearing;
};

class CloseDot : public HoverButton {
public:
    CloseDot(kit::KitEnvironment& env, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    kit::KitEnvironment& m_env;
};

// A symbol on a circle of the accent colour, 60 points (36 compact).
class CircledSymbol : public QWidget {
public:
    CircledSymbol(kit::KitEnvironment& env, QString symbol, double glyphScale, QWidget* parent);
    void setCompact(bool compact);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    kit::KitEnvironment& m_env;
    QString m_symbol;
    double m_glyphScale;
};

// "Accessibility · Granted" or "· Not granted", or "· Asked at first paste" where the desktop
// asks the user itself before keys reach other apps.
class StatusCapsule : public QWidget {
public:
    StatusCapsule(kit::KitEnvironment& env, QWidget* parent);
    void setTrusted(bool trusted, bool askedAtFirstUse = false);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    kit::KitEnvironment& m_env;
    bool m_trusted = false;
    bool m_asked = false;
    QString stateText() const;
};

// The import page's card: choose (the whole first row) or drop one file, remove it. A footer
// (the passphrase row) can sit inside the card under a divider.
class FileCard : public QWidget {
public:
    FileCard(kit::KitEnvironment& env, QWidget* parent);
    void setState(std::optional<QString> fileName, bool isExport, bool compact);
    // `footer` becomes the card's child; it is shown only while `setFooterVisible(true)`.
    void setFooter(QWidget* footer);
    void setFooterVisible(bool visible);
    std::function<void()> onChoose, onRemove;
    std::function<void(const QList<QUrl>&)> onDrop;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    double rowHeight() const;
    void updateHeight();
    QRectF removeRect() const;
    kit::KitEnvironment& m_env;
    // Buttons of their own, so each has its own name and tooltip.
    QAbstractButton* m_choose;
    QAbstractButton* m_remove;
    QWidget* m_footer = nullptr;
    bool m_footerVisible = false;
    std::optional<QString> m_fileName;
    bool m_isExport = false;
    bool m_compact = false;
    bool m_targeted = false;
};

// Two rows of feature symbols drifting apart, faded at both edges.
class FeatureCarousel : public QWidget {
public:
    FeatureCarousel(kit::KitEnvironment& env, bool animates, QWidget* parent);
    QSize sizeHint() const override { return {576, 80}; }
    // The rows drift only while their window is on screen: covered by nothing that unmaps it,
    // not minimized, not on another workspace.
    bool isDrifting() const { return m_frames.isActive(); }
    // Asked at every frame and whenever the window shows again: the desktop's wish for less
    // motion can arrive or change after the rows were made, and they then rest.
    void setMotionAllowed(std::function<bool()> allowed) { m_motionAllowed = std::move(allowed); }
    // Where the desktop tells whether other windows hide the whole window: the toolkit still
    // reports a covered window as exposed. Watched from the window's first show.
    using CoverageWatch = std::function<Subscription(quintptr windowId, std::function<void(bool covered)>)>;
    void setCoverageWatch(CoverageWatch watch) { m_coverageWatch = std::move(watch); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One row's tiles, drawn once per device pixel ratio and appearance.
    const QImage& strip(int row);

    bool moves() const { return m_animates && (!m_motionAllowed || m_motionAllowed()); }

    kit::KitEnvironment& m_env;
    bool m_animates;
    std::function<bool()> m_motionAllowed;
    CoverageWatch m_coverageWatch;
    Subscription m_coverage;
    quintptr m_coverageWindow = 0;
    bool m_covered = false;
    void setCovered(bool covered);
    QTimer m_frames;
    QPointer<QWindow> m_watched; // the window whose exposure restarts the frames
    QElapsedTimer m_clock;
    QImage m_strips[2];
    std::pair<double, bool> m_stripsDrawnFor{0, false};
    WorkAhead<std::array<QImage, 2>, std::pair<double, bool>> m_stripsAhead;
    QImage m_layer;
};

// The launcher shortcut as large keys.
class KeyRowView : public QWidget {
public:
    KeyRowView(kit::KitEnvironment& env, QWidget* parent);
    // A key goes down with a short ease-out and comes back up on a spring, while `allowed` says
    // motion is allowed; otherwise it switches at once.
    void setMotionAllowed(std::function<bool()> allowed) { m_motionAllowed = std::move(allowed); }
    void setRow(const onboarding::KeyRow& row);
    const onboarding::KeyRow& row() const { return m_row; }
    void setUnit(double unit);
    // How far key `index` is down now: 0 at rest, 1 pressed (a release may overshoot).
    double pressAmount(std::size_t index) const;
    bool isAnimating() const { return m_tick.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct KeyMotion {
        double from = 0;
        double to = 0;
        double start = 0; // seconds on m_clock
    };
    double now() const { return m_clock.isValid() ? m_clock.nsecsElapsed() / 1e9 : 0; }
    kit::KitEnvironment& m_env;
    onboarding::KeyRow m_row;
    double m_unit = 92;
    std::vector<KeyMotion> m_motion;
    std::function<bool()> m_motionAllowed;
    QElapsedTimer m_clock;
    QTimer m_tick;
};

// One notice of the last page, with an optional button at a fixed place.
class NoticeCard : public QWidget {
public:
    struct Content {
        bool visible = false;
        QString title; // rich text
        QString detail;
        bool warning = false;
        std::optional<QString> button;
    };
    NoticeCard(kit::KitEnvironment& env, QWidget* parent);
    void setNotice(const Content& content);
    void placeButton(const QRect& rect);
    std::function<void()> onAction;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    kit::KitEnvironment& m_env;
    Content m_content;
    TokenLabel* m_title;
    TokenLabel* m_detail;
    class NoticeButton* m_button;
    QRect m_buttonRect;
};

} // namespace kv::onboarding_parts
