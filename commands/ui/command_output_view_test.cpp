#include "commands/ui/command_output_view.h"

#include "commands/command_output_presenter.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"

#include <QImage>
#include <QTextBlock>

#include "testing/event_loop.h"
#include "testing/screenshots.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>

#include <cmath>
#include <map>
#include <QRegularExpression>

#include "palette/kit/ui/tooltip_bubble.h"
#include "testing/manual_clock.h"
#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(FormatRunDuration, TenthsThenSecondsThenMinutes)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1000000);
    EXPECT_EQ(formatRunDuration(start, start.addMSecs(3400)), "3.4s");
    EXPECT_EQ(formatRunDuration(start, start.addMSecs(42900)), "42s");
    EXPECT_EQ(formatRunDuration(start, start.addSecs(125)), "2m 5s");
    EXPECT_EQ(formatRunDuration(start, start.addSecs(3660)), "61m 0s");
    EXPECT_EQ(formatRunDuration(start, start.addSecs(-5)), "0.0s");
    // The units come from the catalogue, so a language writes its own narrow units.
    class Units final : public QTranslator {
    public:
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            if (QLatin1String(context) != QLatin1String("CommandOutput"))
                return {};
            if (QLatin1String(source) == QLatin1String("%1s"))
                return QStringLiteral("%1 с");
            if (QLatin1String(source) == QLatin1String("%1m %2s"))
                return QStringLiteral("%1 мин %2 с");
            return {};
        }
        bool isEmpty() const override { return false; }
    } units;
    QCoreApplication::installTranslator(&units);
    const QString seconds = formatRunDuration(start, start.addMSecs(42900));
    const QString minutes = formatRunDuration(start, start.addSecs(125));
    QCoreApplication::removeTranslator(&units);
    EXPECT_EQ(seconds, QString::fromUtf8("42 с"));
    EXPECT_EQ(minutes, QString::fromUtf8("2 мин 5 с"));
}

class OutputView : public ::testing::Test {
protected:
    OutputView()
    {
        run.id = QUuid::createUuid();
        run.commandID = QUuid::createUuid();
        run.name = QStringLiteral("Greet");
        run.commandText = QStringLiteral("printf 'hello \\033[31mred\\033[0m\\n'; echo \"$1\"");
        run.symbol = QStringLiteral("terminal");
        run.startedAt = QDateTime::currentDateTime().addMSecs(-3400);
        presenter.setRun(run);
        view.resize(720, 460);
    }

    // The view draws a burst of changes once per frame.
    void drawn() { testing::spinFor(std::chrono::milliseconds(40)); }

    QImage shot()
    {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        view.render(&image);
        return image;
    }

    kit::KitEnvironment kit;
    CommandRun run;
    int settingsOpened = 0;
    CommandOutputPresenter presenter{{}, {}, [this] { ++settingsOpened; }};
    QString copied;
    CommandOutputView view{presenter, kit, [this](const QString& text) { copied = text; }};
};

// The buttons' help is the kit's tooltip above each button and centred on it, and a press
// leaves it up.
TEST_F(OutputView, TheButtonsHelpIsTheKitsTooltipAboveThem)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    view.useKitTooltips(scheduler);
    view.show();
    auto* copy = view.findChild<QAbstractButton*>(QStringLiteral("commandOutputCopy"));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->toolTip().isEmpty()) << "not the desktop's tooltip at the pointer";
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy Output"));
    kit::TooltipController* tooltip = kit::tooltipControllerOf(copy);
    ASSERT_TRUE(tooltip);
    tooltip->pointerEntered();
    scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(tooltip->isVisible());
    kit::TooltipBubble* bubble = kit::tooltipBubbleOf(copy);
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(kv::testing::waitUntil([&] { return bubble->isVisible(); }));
    const QRect button(copy->mapToGlobal(QPoint(0, 0)), copy->size());
    EXPECT_LE(bubble->geometry().bottom(), button.top());
    EXPECT_NEAR(bubble->geometry().center().x(), button.center().x(), 1);
    tooltip->pressed();
    EXPECT_TRUE(tooltip->isVisible()) << "a press keeps it";
    tooltip->pointerLeft();
}

TEST_F(OutputView, AppendsChunksAndRedrawsOnlyWhenItMust)
{
    TerminalLogView& log = *view.log();
    const int first = log.redrawCount();
    presenter.append(QStringLiteral("hello \x1b[31mred\x1b[0m\r\n"), run.id);
    presenter.append(QStringLiteral("50%\r100%\r\n"), run.id);
    drawn();
    EXPECT_EQ(log.redrawCount(), first);
    EXPECT_EQ(log.toPlainText(), "hello red\n100%\n");
    // The word in red is drawn in the kit's red.
    const QTextBlock block = log.document()->firstBlock();
    bool sawRed = false;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().text() == "red")
            sawRed = it.fragment().charFormat().foreground().color().red() > 200;
    EXPECT_TRUE(sawRed);

    // Two chunks between updates are appended together, with no redraw.
    {
        QSignalBlocker quiet(presenter);
        presenter.append(QStringLiteral("a"), run.id);
        presenter.append(QStringLiteral("b\r\n"), run.id);
    }
    log.update(*presenter.run());
    EXPECT_EQ(log.redrawCount(), first);
    EXPECT_EQ(log.toPlainText(), "hello red\n100%\nab\n");

    EXPECT_TRUE(view.showsStop());
    EXPECT_TRUE(view.statusText().startsWith(QStringLiteral("Running · ")));
    view.copyLog();
    EXPECT_EQ(copied, presenter.run()->log);
    // The check mark confirms the copy for a moment, then the copy symbol comes back.
    EXPECT_EQ(view.copySymbol(), "checkmark");
    EXPECT_TRUE(kv::testing::waitUntil([&] { return view.copySymbol() == "square.on.square"; }));
}

// The elapsed time of a running command counts whole seconds from its start, each shown at the
// moment it is reached: a run that began 3.4 seconds ago reads 3.0s, then 4.0s.
TEST_F(OutputView, TheElapsedTimeStepsAtTheWholeSecondsOfTheRun)
{
    const QRegularExpression whole(QStringLiteral("^Running · ([0-9]\\.0s|[0-9]+s|[0-9]+m [0-9]+s)$"));
    const QString first = view.statusText();
    EXPECT_TRUE(whole.match(first).hasMatch()) << first.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return view.statusText() != first; }));
    EXPECT_TRUE(whole.match(view.statusText()).hasMatch()) << view.statusText().toStdString();
}

// The header's items sit 8 apart (the symbol and the titles, the titles and the controls at least
// 8 + 8 + 8), the controls 4 apart among themselves.
TEST_F(OutputView, HeaderItemsSitEightApartAndTheControlsFour)
{
    view.show();
    drawn();
    auto* symbol = view.findChild<QWidget*>(QStringLiteral("commandOutputSymbol"));
    auto* name = view.findChild<QWidget*>(QStringLiteral("commandOutputName"));
    auto* copy = view.findChild<QWidget*>(QStringLiteral("commandOutputCopy"));
    auto* stop = view.findChild<QWidget*>(QStringLiteral("commandOutputStop"));
    ASSERT_TRUE(symbol && name && copy && stop);
    EXPECT_EQ(symbol->geometry().left(), 20);
    EXPECT_EQ(name->geometry().left() - symbol->geometry().right() - 1, 8);
    EXPECT_GE(copy->geometry().left() - name->geometry().right() - 1, 24);
    EXPECT_EQ(stop->geometry().left() - copy->geometry().right() - 1, 4);
    // The command text is shortened only when the room the header gives it is too small.
    auto* command = view.findChild<QLabel*>(QStringLiteral("commandOutputCommandText"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->text(), run.commandText);
    view.resize(260, 460);
    drawn();
    EXPECT_TRUE(command->text().contains(QChar(0x2026))) << command->text().toStdString();
}

TEST_F(OutputView, FinishedRunsShowTheirOutcomeAndHint)
{
    CommandOutcome outcome{QStringLiteral("The command exited with status 127."),
                           QStringLiteral("If this is a shell alias or function, turn on Load Shell Environment for this command."),
                           false, run.startedAt.addMSecs(3400)};
    presenter.finish(run.id, outcome);
    drawn();
    EXPECT_FALSE(view.showsStop());
    EXPECT_TRUE(view.showsHint());
    EXPECT_EQ(view.statusText(), "The command exited with status 127. · 3.4s");
    // "Open Settings" is a button by that name (drawn as a link) that asks for the settings.
    auto* openSettings = view.findChild<QAbstractButton*>(QStringLiteral("commandOutputOpenSettings"));
    ASSERT_TRUE(openSettings);
    EXPECT_EQ(openSettings->text(), "Open Settings");
    EXPECT_TRUE(openSettings->focusPolicy() & Qt::TabFocus);
    openSettings->click();
    EXPECT_EQ(settingsOpened, 1);
    outcome.hint.reset();
    presenter.finish(run.id, outcome);
    drawn();
    EXPECT_FALSE(view.showsHint());
}

TEST_F(OutputView, AFloodShowsItsNewestTextAndTheWholeLogAtTheEnd)
{
    TerminalLogView& log = *view.log();
    const QString lines = QStringLiteral("y\r\n").repeated(9000); // more than a frame draws, less than the log keeps
    {
        QSignalBlocker quiet(presenter);
        presenter.append(QStringLiteral("first\r\n"), run.id);
        presenter.append(lines, run.id);
    }
    log.update(*presenter.run());
    EXPECT_FALSE(log.toPlainText().startsWith(QStringLiteral("first")));
    EXPECT_LE(log.toPlainText().size(), TerminalLogView::frameBudget);
    presenter.finish(run.id, CommandOutcome{QStringLiteral("Stopped"), {}, false, QDateTime::currentDateTime()});
    drawn();
    EXPECT_TRUE(log.toPlainText().startsWith(QStringLiteral("first\ny\n")));
}

// Faint text is its colour at 0.6 opacity, in both looks, also where the colour is itself
// translucent (the label colour is 0.85 opaque).
TEST_F(OutputView, DimTextIsItsColourAtSixTenthsOpacity)
{
    for (const kit::Appearance appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        run.id = QUuid::createUuid();
        presenter.setRun(run);
        presenter.append(QStringLiteral("\x1b[2mfaint\x1b[0m \x1b[2;31mred\x1b[0m plain\r\n"), run.id);
        drawn();
        std::map<QString, QColor> colours;
        for (auto it = view.log()->document()->firstBlock().begin(); !it.atEnd(); ++it)
            colours[it.fragment().text()] = it.fragment().charFormat().foreground().color();
        ASSERT_TRUE(colours.contains("faint") && colours.contains("red") && colours.contains(" plain"));
        const QColor label = kit.color(kit::DesignTokens::primaryLabel());
        EXPECT_NEAR(colours["faint"].alphaF(), 0.6, 0.01);
        EXPECT_EQ(colours["faint"].rgb(), label.rgb());
        EXPECT_NEAR(colours["red"].alphaF(), 0.6, 0.01);
        EXPECT_EQ(colours["red"].rgb(), kit.color(kit::DesignTokens::systemRed()).rgb());
        EXPECT_NEAR(colours[" plain"].alphaF(), label.alphaF(), 0.01);
    }
}

// The end stays in view while the user is at most 44 points above it; scrolled a few lines
// further up (well under 44 lines), the position stays while output arrives.
TEST_F(OutputView, TheLogFollowsTheEndOnlyWithinFortyFourPointsOfIt)
{
    view.show();
    TerminalLogView& log = *view.log();
    presenter.append(QStringLiteral("line\r\n").repeated(300), run.id);
    drawn();
    QScrollBar* bar = log.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 20);
    EXPECT_EQ(bar->value(), bar->maximum());

    const int lineHeight = log.fontMetrics().lineSpacing();
    ASSERT_LT(2 * lineHeight, TerminalLogView::followDistance + lineHeight);
    bar->setValue(bar->maximum() - 1); // one line up: within 44 points
    presenter.append(QStringLiteral("more\r\n"), run.id);
    drawn();
    EXPECT_EQ(bar->value(), bar->maximum());

    const int away = TerminalLogView::followDistance / lineHeight + 3; // past 44 points
    bar->setValue(bar->maximum() - away);
    const int kept = bar->value();
    presenter.append(QStringLiteral("again\r\n"), run.id);
    drawn();
    EXPECT_EQ(bar->value(), kept);
    EXPECT_LT(bar->value(), bar->maximum());
}

// The log's text grows with the interface size like the header's, there from the start and
// again when the size changes while the window is open.
TEST_F(OutputView, TheLogsFontFollowsTheInterfaceSize)
{
    presenter.append(QStringLiteral("\x1b[1mbold\x1b[0m plain\r\n"), run.id);
    drawn();
    TerminalLogView& log = *view.log();
    const auto fragmentSizes = [&] {
        std::vector<int> sizes;
        for (auto it = log.document()->firstBlock().begin(); !it.atEnd(); ++it)
            sizes.push_back(it.fragment().charFormat().font().pixelSize());
        return sizes;
    };
    EXPECT_EQ(log.font().pixelSize(), 12);
    for (int size : fragmentSizes())
        EXPECT_EQ(size, 12);
    kit.setInterfaceSize(InterfaceSize::larger);
    drawn();
    const int larger = int(std::lround(kit.scaled(12)));
    ASSERT_GT(larger, 12);
    EXPECT_EQ(log.font().pixelSize(), larger);
    const auto sizes = fragmentSizes();
    ASSERT_FALSE(sizes.empty());
    for (int size : sizes)
        EXPECT_EQ(size, larger);

    kit::KitEnvironment largerKit;
    largerKit.setInterfaceSize(InterfaceSize::larger);
    TerminalLogView fresh(largerKit);
    EXPECT_EQ(fresh.font().pixelSize(), larger);
}

// The header's titles and the footer's texts grow with the interface size while the window is
// open, not only when it opens.
TEST_F(OutputView, TheHeaderAndFooterFontsFollowTheInterfaceSize)
{
    using namespace kit::DesignTokens;
    presenter.finish(run.id, CommandOutcome{QStringLiteral("The command exited with status 127."),
                                            QStringLiteral("Turn on Load Shell Environment for this command."), false,
                                            run.startedAt.addMSecs(3400)});
    drawn();
    const auto size = [](const QFont& font) { return font.pixelSize() > 0 ? qreal(font.pixelSize()) : font.pointSizeF(); };
    auto* name = view.findChild<QLabel*>(QStringLiteral("commandOutputName"));
    auto* command = view.findChild<QLabel*>(QStringLiteral("commandOutputCommandText"));
    auto* openSettings = view.findChild<QWidget*>(QStringLiteral("commandOutputOpenSettings"));
    ASSERT_TRUE(name && command && openSettings);
    const qreal standardCallout = size(kit.font(calloutFont));
    kit.setInterfaceSize(InterfaceSize::larger);
    drawn();
    ASSERT_GT(size(kit.font(calloutFont)), standardCallout);
    EXPECT_EQ(size(name->font()), size(kit.font(headlineFont)));
    EXPECT_EQ(size(command->font()), size(kit.font(monospacedCalloutFont)));
    EXPECT_EQ(size(openSettings->font()), size(kit.font(calloutFont)));
    // Every text of the footer: the hint, the status, its separator, the duration, the time.
    int footerTexts = 0;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label == name || label == command)
            continue;
        ++footerTexts;
        EXPECT_EQ(size(label->font()), size(kit.font(calloutFont))) << label->text().toStdString();
    }
    EXPECT_GE(footerTexts, 5);
}

TEST_F(OutputView, Screenshots)
{
    const QString folder = kv::testing::screenshotFolder(QStringLiteral("command-output"));
    presenter.append(QStringLiteral("hello \x1b[31mred\x1b[0m\r\nworld\r\n\x1b[1;32mbold green\x1b[0m \x1b[2mdim\x1b[0m\r\n"), run.id);
    for (const auto& [appearance, name] : {std::pair{kit::Appearance::light, "light"}, std::pair{kit::Appearance::dark, "dark"}}) {
        kit.setAppearance(appearance);
        presenter.setRun(*presenter.run());
        drawn();
        EXPECT_TRUE(shot().save(folder + QStringLiteral("/command-output-running-%1.png").arg(QLatin1StringView(name))));
    }
    presenter.finish(run.id, CommandOutcome{QStringLiteral("Finished successfully."), {}, true, QDateTime::currentDateTime()});
    drawn();
    for (const auto& [appearance, name] : {std::pair{kit::Appearance::light, "light"}, std::pair{kit::Appearance::dark, "dark"}}) {
        kit.setAppearance(appearance);
        EXPECT_TRUE(shot().save(folder + QStringLiteral("/command-output-finished-%1.png").arg(QLatin1StringView(name))));
    }
}

} // namespace
} // namespace kv
