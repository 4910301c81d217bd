/*
 * Builds and sizes the support window, whose column of mark, texts, button and checkbox sets the
 * window's height. show() records the ask and then calls showWindow(), which hands the window
 * controller a function that builds the content. The content watches its column for layout
 * requests and reports each new height to fitContentHeight(), which fixes the window at that size.
 * The button leads to openSupportPage(), and the checkbox writes straight to the setting that
 * picks the monthly or yearly rhythm.
 */
#include "app/features/support_window.h"

#include "app/features/support_reminder_store.h"
#include "palette/kit/brand_artwork.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "platform/clock.h"
#include "settings/app_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

QString supportText(const char* text)
{
    // The context name is part of the lookup key, so a text is found only in translations filed
    // under it. A %1 stays in the result for the caller to fill in.
    return QCoreApplication::translate("SupportWindow", text);
}

// The window's fixed width. The column's height is worked out for this same width, so the two must
// stay one constant.
constexpr int kSupportWidth = 460;

// The secondary text of the window: the kit's overlay colour at 0.6 in both appearances.
const kit::DynamicColor& supportSecondaryText()
{
    // Built on the first call and kept, which makes the returned reference valid for the rest of
    // the run.
    static const kit::DynamicColor color = kit::dynamicOverlayColor(0.6, 0.6);
    return color;
}

// The large-title and title-3 styles of the window's two texts.
constexpr kit::FontToken kLargeTitleFont{kit::TextStyle::body, QFont::Bold, false, 26};
constexpr kit::FontToken kTitleThreeFont{kit::TextStyle::body, QFont::Normal, false, 15};
// An extra-large control: the capsule's height.
constexpr int kSupportButtonHeight = 36;

// The prominent capsule of the support button: the accent fill, a white heart and title in the
// headline style, 8 points of margin on either side of the label.
class SupportButton final : public QPushButton {
public:
    SupportButton(kit::KitEnvironment& environment, const QString& title, QWidget* parent)
        : QPushButton(title, parent), m_environment(environment)
    {
        setFont(m_environment.font(kit::DesignTokens::headlineFont));
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint when the pointer enters or leaves; paintEvent() picks the hover fill
        // from underMouse() and would otherwise show it late.
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        const double label = kSymbolSide + kSymbolGap + metrics.horizontalAdvance(text());
        // The text's width plus 64: 14 for the heart, 6 for the gap and 22 on either side. A text
        // 100.3 wide gives 164.3, rounded up to 165 so that the label is not cut.
        return {int(std::ceil(label + 2 * (kLabelMargin + kBezelPadding))), kSupportButtonHeight};
    }
    // The same as the hint, so a layout cannot squeeze the button below its label.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QColor fill = m_environment.color(kit::DesignTokens::accentColor());
        // Pressed is tested before hover, because a pressed button usually has the pointer over it
        // as well.
        if (isDown())
            fill = fill.darker(115);
        else if (underMouse())
            fill = fill.lighter(108);
        QPainterPath capsule;
        // A radius of half the height turns both ends into half circles: 18 at the usual height of
        // 36.
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(capsule, fill);
        if (hasFocus()) {
            p.setPen(QPen(m_environment.color(kit::DesignTokens::accentColor().withAlpha(0.5)), 2));
            p.drawPath(capsule);
        }
        const QFontMetricsF metrics(font());
        const double label = kSymbolSide + kSymbolGap + metrics.horizontalAdvance(text());
        // The label is measured as in sizeHint() and centred, so a button wider than its hint
        // shares the extra space between both sides. A change to one sum belongs in the other.
        double x = (r.width() - label) / 2;
        kit::drawSymbol(p, QStringLiteral("heart.fill"), QRectF(x, (r.height() - kSymbolSide) / 2, kSymbolSide, kSymbolSide),
                        Qt::white);
        x += kSymbolSide + kSymbolGap;
        p.setPen(Qt::white);
        p.setFont(font());
        // The text's box runs to the button's right edge, not to the measured width, so rounding
        // cannot clip the last letter.
        p.drawText(QRectF(x, 0, r.width() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    static constexpr double kSymbolSide = 14;
    static constexpr double kSymbolGap = 6;
    static constexpr double kLabelMargin = 8;
    static constexpr double kBezelPadding = 14;
    kit::KitEnvironment& m_environment;
};

// The window's content: the brand atmosphere behind a column as tall as its items, which tells
// the coordinator its height whenever that changes.
class SupportContent final : public QWidget {
public:
    SupportContent(kit::KitEnvironment& environment, std::function<void(int)> heightChanged)
        : m_heightChanged(std::move(heightChanged))
    {
        m_atmosphere = new kit::BrandArtwork::Atmosphere(environment, this);
        // The atmosphere is in no layout: lowering it keeps it behind the column, and
        // resizeEvent() stretches it over the whole content.
        m_atmosphere->lower();
        m_column = new QWidget(this);
        // Qt sends the column a LayoutRequest when something in its layout changes size, which is
        // the moment eventFilter() measures again.
        m_column->installEventFilter(this);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        // Aligned to the top, the column keeps its own height and is not stretched to that of the
        // window.
        outer->addWidget(m_column, 0, Qt::AlignTop);
    }
    QWidget* column() const { return m_column; }
    int columnHeight() const
    {
        // The wrapped texts make the height depend on the width, so the layout is asked for the
        // real width. The size hint serves when there is no such layout.
        const QLayout* layout = m_column->layout();
        return layout && layout->hasHeightForWidth() ? layout->heightForWidth(kSupportWidth)
                                                     : m_column->sizeHint().height();
    }
    void tellHeight()
    {
        const int height = columnHeight();
        // An unchanged height is not reported again, so the layout requests that follow a resize
        // do not set off another one. The starting value of -1 lets the first height through.
        if (height == m_toldHeight)
            return;
        m_toldHeight = height;
        if (m_heightChanged)
            m_heightChanged(height);
    }

protected:
    void resizeEvent(QResizeEvent*) override { m_atmosphere->setGeometry(rect()); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_column && event->type() == QEvent::LayoutRequest)
            tellHeight();
        // The event is passed on, not swallowed, so that the column still lays itself out.
        return QWidget::eventFilter(watched, event);
    }

private:
    std::function<void(int)> m_heightChanged;
    QWidget* m_atmosphere;
    QWidget* m_column;
    int m_toldHeight = -1;
};

} // namespace

// The store, settings, clock, activation policy and kit are kept as references and must outlive
// the coordinator.
SupportCoordinator::SupportCoordinator(SupportReminderStore& store, AppSettings& settings, const Clock& clock,
                                       ActivationPolicy& activation, kit::KitEnvironment& environment,
                                       std::function<void(const QUrl&)> openURL)
    : m_store(store), m_settings(settings), m_clock(clock), m_activation(activation), m_environment(environment),
      m_openURL(std::move(openURL))
{
}

AppWindowController& SupportCoordinator::window()
{
    // Created on first use and kept after closing, so later showings go through the same
    // controller. The height of 400 is a starting value that gives way to the measured one.
    if (!m_window) {
        AppWindowSettings settings;
        settings.title = supportText("Support Kestrova");
        settings.contentSize = QSize(kSupportWidth, 400);
        settings.minimumSize = QSize(kSupportWidth, 400);
        settings.activation = &m_activation;
        m_window = std::make_unique<AppWindowController>(std::move(settings));
    }
    return *m_window;
}

void SupportCoordinator::show()
{
    // Recorded before the window appears, so a showing counts however the user leaves it.
    m_store.markAsked(m_clock.now());
    showWindow();
}

void SupportCoordinator::showWindow()
{
    const QString name = QApplication::applicationDisplayName();
    window().show([this, name] {
        kit::KitEnvironment& env = m_environment;
        auto* content = new SupportContent(env, [this](int height) { fitContentHeight(height); });
        auto* stack = new QVBoxLayout(content->column());
        stack->setSpacing(28);
        stack->setContentsMargins(28, 8, 28, 28);
        stack->setAlignment(Qt::AlignTop);

        auto* mark = new kit::BrandArtwork::Mark(64);
        mark->setFixedSize(64, 64);
        stack->addWidget(mark, 0, Qt::AlignHCenter);

        // Sets both text roles, as it serves a label and a checkbox and a style may draw either
        // with a different role.
        const auto secondary = [&env](QWidget* widget) {
            QPalette palette = widget->palette();
            palette.setColor(QPalette::WindowText, env.color(supportSecondaryText()));
            palette.setColor(QPalette::Text, env.color(supportSecondaryText()));
            widget->setPalette(palette);
        };

        auto* texts = new QVBoxLayout;
        texts->setSpacing(8);
        auto* title = new QLabel(supportText("Enjoying %1?").arg(name));
        title->setFont(env.font(kLargeTitleFont));
        {
            QPalette palette = title->palette();
            palette.setColor(QPalette::WindowText, env.color(kit::DesignTokens::primaryLabel()));
            title->setPalette(palette);
        }
        title->setAlignment(Qt::AlignHCenter);
        title->setWordWrap(true);
        title->setAccessibleName(title->text());
        texts->addWidget(title);
        auto* message = new QLabel(supportText("If it earns a place on your computer, consider supporting its development."));
        message->setFont(env.font(kTitleThreeFont));
        message->setWordWrap(true);
        // A fixed width settles where the lines break, and with that the height the column
        // reports.
        message->setFixedWidth(260);
        message->setAlignment(Qt::AlignHCenter);
        secondary(message);
        // Centred between stretches, not by the item's alignment: an aligned item's height
        // would not follow the lines the text wraps into.
        auto* messageRow = new QHBoxLayout;
        messageRow->addStretch(1);
        messageRow->addWidget(message);
        messageRow->addStretch(1);
        texts->addLayout(messageRow);
        stack->addLayout(texts);

        // Six more points above the button than between the other items.
        stack->addSpacing(6);
        auto* support = new SupportButton(env, supportText("Support %1").arg(name), nullptr);
        support->setDefault(true);
        // The button is also the connection's context, so the connection ends with it. The same
        // holds for the checkbox below.
        QObject::connect(support, &QPushButton::clicked, support, [this] { openSupportPage(); });
        stack->addWidget(support, 0, Qt::AlignHCenter);

        auto* remind = new QCheckBox(supportText("Remind me occasionally"));
        remind->setFont(env.font(kit::DesignTokens::calloutFont));
        secondary(remind);
        remind->setToolTip(supportText("About once a month. Turn this off and %1 asks at most once a year.").arg(name));
        // Set before the signal is connected, so that showing the stored value does not write it
        // back to the settings.
        remind->setChecked(m_settings.supportRemindersEnabled.value());
        QObject::connect(remind, &QCheckBox::toggled, remind, [this](bool on) { m_settings.supportRemindersEnabled.set(on); });
        stack->addWidget(remind, 0, Qt::AlignHCenter);
        return content;
    });
    if (auto* content = m_window->window() ? m_window->window()->findChild<SupportContent*>() : nullptr)
        content->tellHeight();
}

void SupportCoordinator::fitContentHeight(int height)
{
    QWidget* window = m_window ? m_window->window() : nullptr;
    if (!window || height <= 0)
        return;
    // The window manager draws the title bar outside the window, so the content is the window.
    const QSize wanted(kSupportWidth, height);
    // Equal minimum and maximum sizes are what setFixedSize() leaves behind, so the window already
    // has this height.
    if (window->minimumSize() == wanted && window->maximumSize() == wanted)
        return;
    // The corner is noted and restored around the resize, so the window grows or shrinks at its
    // bottom edge: from 400 to 440 points the top stays and the bottom moves down by 40.
    const QPoint topLeft = window->pos();
    window->setFixedSize(wanted);
    window->move(topLeft);
}

void SupportCoordinator::openSupportPage()
{
    // Without an opener no page is opened, but the window still closes.
    if (m_openURL)
        m_openURL(supportPageURL());
    if (m_window)
        m_window->close();
}

} // namespace kv
