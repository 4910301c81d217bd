#include "settings/link/ui/application_appearance.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QProxyStyle>

#include <utility>

namespace kv {

namespace {

QPalette standardAppearancePalette(bool dark)
{
    // Neutral greys close to the desktop's usual light and dark themes; the highlight stays the
    // same blue in both so that selections read alike.
    const QColor window = dark ? QColor(0x32, 0x32, 0x36) : QColor(0xef, 0xef, 0xf1);
    const QColor base = dark ? QColor(0x24, 0x24, 0x28) : QColor(0xff, 0xff, 0xff);
    const QColor alternate = dark ? QColor(0x2c, 0x2c, 0x30) : QColor(0xf5, 0xf5, 0xf7);
    const QColor text = dark ? QColor(0xec, 0xec, 0xee) : QColor(0x1d, 0x1d, 0x1f);
    const QColor button = dark ? QColor(0x3c, 0x3c, 0x41) : QColor(0xf8, 0xf8, 0xfa);
    const QColor disabledText = dark ? QColor(0x80, 0x80, 0x86) : QColor(0xa0, 0xa0, 0xa6);
    const QColor highlight(0x2f, 0x6f, 0xeb);

    QPalette p(button, window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, dark ? QColor(0x6a, 0x9e, 0xff) : QColor(0x1a, 0x5f, 0xd6));
    p.setColor(QPalette::LinkVisited, dark ? QColor(0xb0, 0x8c, 0xff) : QColor(0x6b, 0x3f, 0xc4));
    p.setColor(QPalette::Light, window.lighter(dark ? 160 : 110));
    p.setColor(QPalette::Midlight, window.lighter(dark ? 130 : 105));
    p.setColor(QPalette::Mid, window.darker(dark ? 120 : 130));
    p.setColor(QPalette::Dark, window.darker(dark ? 150 : 160));
    p.setColor(QPalette::Shadow, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, dark ? QColor(0x50, 0x50, 0x56) : QColor(0xc8, 0xc8, 0xcc));
    return p;
}

ApplicationAppearance::MessageBoxSymbols& programMessageBoxSymbols()
{
    static ApplicationAppearance::MessageBoxSymbols symbols;
    return symbols;
}

// The desktop's own style, with the tool-tip delay of the program and message box symbols sharp
// at every scale.
class LaunchTimingStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returned) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return ApplicationAppearance::kToolTipDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
    QIcon standardIcon(StandardPixmap kind, const QStyleOption* option, const QWidget* widget) const override
    {
        if (const auto& symbols = programMessageBoxSymbols()) {
            if (QIcon icon = symbols(kind); !icon.isNull())
                return icon;
        }
        return QProxyStyle::standardIcon(kind, option, widget);
    }
};

// A wheel turned over a picker or a number field that the user has not clicked into scrolls the
// form around it, as over a sentence, rather than change a setting the pointer passed over on
// its way down (a chat's MCP trust, the launcher's pop to root). Ignored, the wheel goes on to
// the widgets around it.
class WheelPastFields final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || !watched->isWidgetType())
            return false;
        const auto* widget = static_cast<QWidget*>(watched);
        if (widget->hasFocus() || !(qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)))
            return false;
        event->ignore();
        return true;
    }
};

void passWheelPastFields()
{
    static QPointer<WheelPastFields> filter;
    if (filter)
        return;
    filter = new WheelPastFields(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

void applyToolTipDelay()
{
    if (dynamic_cast<const LaunchTimingStyle*>(QApplication::style()))
        return;
    // The proxy takes the application's style over, so the toolkit does not delete it.
    QApplication::setStyle(new LaunchTimingStyle(QApplication::style()));
}

} // namespace

void ApplicationAppearance::setMessageBoxSymbols(MessageBoxSymbols symbols) { programMessageBoxSymbols() = std::move(symbols); }

bool ApplicationAppearance::isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QPalette ApplicationAppearance::paletteFor(bool dark, const QPalette& startPalette)
{
    if (isDarkPalette(startPalette) == dark)
        return startPalette;
    return standardAppearancePalette(dark);
}

ApplicationAppearance::ApplicationAppearance(Observable<bool>& isDark)
    // The style goes first: the palette read is then the one the style gives.
    : m_startPalette((applyToolTipDelay(), QApplication::palette()))
{
    passWheelPastFields();
    apply(isDark.value());
    m_subscription = isDark.observe([this](const bool& dark) { apply(dark); });
}

void ApplicationAppearance::apply(bool dark)
{
    const QPalette wanted = paletteFor(dark, m_startPalette);
    if (QApplication::palette() == wanted)
        return;
    // Every widget hears of the application palette and repaints, open windows included.
    QApplication::setPalette(wanted);
}

} // namespace kv
