#include "settings/link/ui/application_appearance.h"

#include "palette/kit/ui/message_box_symbols.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPixmap>
#include <QProxyStyle>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

namespace kv {
namespace {

QPalette paletteOf(const QColor& window, const QColor& text)
{
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    return p;
}

bool windowPaintsDark(const QWidget& window)
{
    // Widgets hear of a new application palette through a posted event.
    QCoreApplication::processEvents();
    return ApplicationAppearance::isDarkPalette(window.palette());
}

TEST(ApplicationAppearance, KeepsTheStartPaletteWhenItsLightnessIsTheOneWanted)
{
    const QPalette light = paletteOf(QColor(0xe0, 0xe0, 0xe0), Qt::black);
    const QPalette dark = paletteOf(QColor(0x20, 0x20, 0x20), Qt::white);
    struct Case {
        const QPalette& start;
        bool wantDark;
        bool keepsStart;
    } cases[] = {{light, false, true}, {light, true, false}, {dark, true, true}, {dark, false, false}};
    for (const Case& c : cases) {
        const QPalette result = ApplicationAppearance::paletteFor(c.wantDark, c.start);
        EXPECT_EQ(result == c.start, c.keepsStart) << "dark wanted: " << c.wantDark;
        EXPECT_EQ(ApplicationAppearance::isDarkPalette(result), c.wantDark);
        for (auto [text, ground] : {std::pair{QPalette::WindowText, QPalette::Window}, std::pair{QPalette::Text, QPalette::Base},
                                    std::pair{QPalette::ButtonText, QPalette::Button}}) {
            EXPECT_GT(std::abs(result.color(text).lightness() - result.color(ground).lightness()), 100)
                << "unreadable text, dark wanted: " << c.wantDark;
        }
    }
}

TEST(ApplicationAppearance, OpenWindowsFollowEveryChange)
{
    const QPalette before = QApplication::palette();
    const bool startsDark = ApplicationAppearance::isDarkPalette(before);
    QWidget window;
    window.show();
    {
        Observable<bool> isDark(!startsDark);
        ApplicationAppearance appearance(isDark);
        EXPECT_EQ(windowPaintsDark(window), !startsDark);
        isDark.set(startsDark);
        EXPECT_EQ(windowPaintsDark(window), startsDark);
        EXPECT_TRUE(QApplication::palette() == before) << "back to the desktop's own palette";
        isDark.set(!startsDark);
        EXPECT_EQ(windowPaintsDark(window), !startsDark);
    }
    QApplication::setPalette(before);
}

TEST(ApplicationAppearance, ToolTipsShowAfterAQuarterOfASecondInEveryWidget)
{
    // An earlier appearance in this process has already put its proxy over the desktop's style.
    const auto* proxyBefore = qobject_cast<const QProxyStyle*>(QApplication::style());
    const QString styleBefore = proxyBefore ? proxyBefore->baseStyle()->name() : QApplication::style()->name();
    Observable<bool> isDark(ApplicationAppearance::isDarkPalette(QApplication::palette()));
    ApplicationAppearance appearance(isDark);
    ApplicationAppearance again(isDark);
    QWidget widget;
    EXPECT_EQ(widget.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &widget), 250);
    // The desktop's own style still draws: only the delay changed, and only once.
    const auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->baseStyle()->name(), styleBefore);
    EXPECT_EQ(qobject_cast<const QProxyStyle*>(proxy->baseStyle()), nullptr);
}

// A question's or a warning's symbol in a message box is drawn at the screen's density: at a scale
// of 2 or 3 it has that many device pixels a side, not a small picture stretched and blurred.
TEST(ApplicationAppearance, MessageBoxSymbolsAreSharpAtEveryScale)
{
    ApplicationAppearance::setMessageBoxSymbols(kit::messageBoxSymbol);
    Observable<bool> isDark(ApplicationAppearance::isDarkPalette(QApplication::palette()));
    ApplicationAppearance appearance(isDark);
    QMessageBox box;
    const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    for (QStyle::StandardPixmap kind : {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning,
                                        QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxQuestion}) {
        const QIcon icon = box.style()->standardIcon(kind, nullptr, &box);
        for (qreal scale : {1.0, 2.0, 3.0}) {
            const QPixmap pixmap = icon.pixmap(QSize(side, side), scale);
            EXPECT_EQ(pixmap.size(), QSize(side, side) * scale) << "symbol " << int(kind) << " at scale " << scale;
            EXPECT_EQ(pixmap.devicePixelRatio(), scale);
            const QImage image = pixmap.toImage();
            int inked = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    inked += qAlpha(image.pixel(x, y)) > 128;
            }
            EXPECT_GT(inked, image.width() * image.height() / 4) << "hardly anything drawn, symbol " << int(kind);
        }
    }
    ApplicationAppearance::setMessageBoxSymbols({});
}

// A wheel turned over a picker in a scrolled form scrolls the form and leaves the choice as it was.
TEST(ApplicationAppearance, TheWheelScrollsPastAPickerWithoutChangingIt)
{
    Observable<bool> isDark(ApplicationAppearance::isDarkPalette(QApplication::palette()));
    ApplicationAppearance appearance(isDark);
    QScrollArea area;
    auto* form = new QWidget;
    auto* rows = new QVBoxLayout(form);
    auto* picker = new QComboBox;
    picker->addItems({QStringLiteral("Ask Each Chat"), QStringLiteral("Always Allow"), QStringLiteral("Never Allow")});
    rows->addWidget(picker);
    rows->addSpacing(2000);
    area.setWidget(form);
    area.resize(300, 200);
    area.show();
    QCoreApplication::processEvents();
    // Only passed over by the pointer: the keyboard is elsewhere.
    picker->clearFocus();
    const QPointF at(picker->width() / 2.0, picker->height() / 2.0);
    QWheelEvent wheel(at, picker->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(picker, &wheel);
    EXPECT_EQ(picker->currentIndex(), 0);
    // Left unaccepted, a wheel of the pointer goes on to the scroll area around the picker.
    EXPECT_FALSE(wheel.isAccepted());
}

} // namespace
} // namespace kv
