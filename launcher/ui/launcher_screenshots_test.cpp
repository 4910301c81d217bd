// Offscreen screenshots of the launcher over a fixture catalogue, in light and dark: the empty
// query, a typed query with its sections, inline arguments and the compact bar. Written to the
// build folder ("screenshots/launcher-ui") for review; the test checks that each one shows
// its rows.

#include "testing/screenshots.h"
#include "launcher/ui/compact_bar.h"
#include "launcher/ui/launcher_list_view.h"
#include "launcher/ui/launcher_screen.h"
#include "launcher/ui/launcher_test_fixture.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "testing/manual_clock.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <set>

namespace kv::launcher_ui {
namespace {

using K = AppEntry::Kind;
using fixture::entry;

// A panel like the palette's: the search field with the accessory after it, then the list.
class PanelMock final : public QWidget {
public:
    // The environment is kept by reference and read again on each paint, so it must outlive the
    // panel. The field's text colours are resolved once here, so the appearance has to be set
    // before a panel is built.
    explicit PanelMock(kit::KitEnvironment& environment) : m_environment(environment)
    {
        // Leaves the corners outside the rounded rectangle transparent in the grabbed image
        // instead of filling them with a window background.
        setAttribute(Qt::WA_TranslucentBackground);
        resize(750, 474);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        header = new QWidget(this);
        // Tied to the separator drawn in paintEvent: a 56 pixel header occupies rows 0 to 55 and
        // the line takes row 56. Change both together.
        header->setFixedHeight(56);
        headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(16, 0, 16, 0);
        search = new QLineEdit(header);
        search->setFrame(false);
        QFont font = search->font();
        font.setPixelSize(18);
        search->setFont(font);
        QPalette palette = search->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, kit::DesignTokens::textPrimary().resolve(environment.appearance()));
        palette.setColor(QPalette::PlaceholderText, kit::DesignTokens::textTertiary().resolve(environment.appearance()));
        search->setPalette(palette);
        search->setPlaceholderText(QStringLiteral("Search for apps and commands…"));
        headerRow->addWidget(search, 1);
        column->addWidget(header);
        // Starts empty; shoot() puts the screen's content here. With stretch 1 it gets the height
        // left under the header, 474 - 56 = 418 pixels.
        body = new QVBoxLayout;
        column->addLayout(body, 1);
    }
    // Public so that shoot() can fill the panel. Qt's parent chain owns all four, so they are not
    // to be deleted by hand and are gone once the panel is.
    QWidget* header;
    QHBoxLayout* headerRow;
    QLineEdit* search;
    QVBoxLayout* body;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half pixel inset on each side keeps the antialiased edge inside the widget, so the
        // curve is not cut off at the border.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        painter.fillPath(path, m_environment.isDark() ? QColor(30, 30, 33) : QColor(250, 250, 252));
        painter.setPen(QPen(kit::DesignTokens::separator().resolve(m_environment.appearance()), 1));
        // A 1 pixel pen centred on 56.5 covers 56 to 57 exactly; centred on 56 it would smear over
        // two rows at half strength.
        painter.drawLine(QPointF(0, 56.5), QPointF(width(), 56.5));
    }

private:
    kit::KitEnvironment& m_environment;
};

// Declaration order matters: the scheduler is built on the clock and the palette on the scheduler.
// The host comes last, so it is destroyed first, while the palette, catalogue and environment it
// was given still exist.
class LauncherScreenshots : public ::testing::TestWithParam<kit::Appearance> {
protected:
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment environment;
    fixture::Catalogue catalogue;
    std::unique_ptr<LauncherScreenHost> host;

    void SetUp() override
    {
        // Comes before the host is made and before any panel resolves its colours, so a whole shot
        // uses one appearance.
        environment.setAppearance(GetParam());
        // A fixed id keeps runs repeatable. The string built from it serves both as the entry's id
        // and as the key in catalogue.quicklinks, and the two must match for the arguments to be
        // found.
        const QUuid docs = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e"));
        const QString docsID = QStringLiteral("quicklink:") + docs.toString(QUuid::WithoutBraces);
        catalogue.entries = {
            entry("org.mozilla.firefox", "Firefox", K::application, "org.mozilla.firefox"),
            entry("org.gnome.Nautilus", "Files", K::application, "org.gnome.Nautilus"),
            entry("org.gnome.Terminal", "Terminal", K::application, "org.gnome.Terminal"),
            entry("command:clipboard-history", "Clipboard History", K::command),
            entry("command:search-files", "Search Files", K::command),
            entry(docsID, "Search Qt Docs", K::quicklink),
            entry("system-action:lock-screen", "Lock Screen", K::systemAction),
            entry("snippet:/home/u/snippets/sig.md", "Signature", K::snippet),
        };
        // Index 5 is the "Search Qt Docs" entry, counting from zero. Inserting or reordering
        // entries above it would give the symbol to another row.
        catalogue.entries[5].symbolName = QStringLiteral("magnifyingglass");
        catalogue.favorites = {"org.mozilla.firefox", "command:clipboard-history"};
        catalogue.running = {"org.gnome.Terminal"};
        catalogue.meeting = MeetingCard{"ev1", "Design review", QUrl("https://meet.example.com/abc"), "10:00 AM \u2013 10:30 AM \u00b7 Google Meet",
                                        "in 4 min", "video.fill", QColor(230, 40, 40)};
        // Both names begin with "fi", the query typed in the second shot.
        catalogue.files = {LauncherFileResult{"/home/u/Documents/field-notes.txt", "field-notes.txt", false},
                           LauncherFileResult{"/home/u/Projects/fieldwork", "fieldwork", true}};
        catalogue.fallbacks = {FallbackItem{"Search Files", entry("command:search-files", "Search Files", K::command)},
                               FallbackItem{"Define Word", entry("command:define", "Define Word", K::command)}};
        catalogue.quicklinks[docsID] = QuicklinkArguments{
            docs, QStringLiteral("magnifyingglass"), {{"version", "version", {"6.4", "6.8"}, true}, {"term", "term", {}, false}}};
        host = std::make_unique<LauncherScreenHost>(palette, catalogue, environment);
        LauncherListDecorations decorations;
        // Captures the fixture itself, so the answer follows the catalogue's current state; the
        // host holding it is destroyed before the catalogue.
        decorations.isRunning = [this](const AppEntry& e) { return catalogue.isRunning(e); };
        decorations.alias = [](const AppEntry& e) -> std::optional<QString> {
            return e.id == "org.gnome.Terminal" ? std::optional<QString>("tt") : std::nullopt;
        };
        decorations.keyCaps = [](const AppEntry& e) {
            return e.id == "command:clipboard-history" ? QStringList{"Ctrl", "Alt", "V"} : QStringList{};
        };
        host->setDecorations(decorations);
    }

    // Sets the palette state first, then builds a new screen and panel from it, grabs the panel
    // and saves it under name and appearance, such as "empty-query-dark.png". The image is
    // returned so the test can sample its pixels.
    QImage shoot(const QString& name, const QString& query, std::int64_t selection, bool withAccessory = false)
    {
        palette.setQuery(query);
        palette.setSelection(selection);
        PanelMock panel(environment);
        panel.search->setText(query);
        auto screen = host->makeScreen();
        // Added before the panel is shown, so the layout shrinks the search field to make room.
        // When the screen offers no accessory, the shot is taken without one and no check fails
        // here.
        if (withAccessory)
            if (auto accessory = screen->headerAccessory(selection, std::nullopt))
                panel.headerRow->addWidget(accessory->view(panel.header));
        QWidget* content = screen->content(&panel, selection, ScrollIntent::make(ScrollIntent::Kind::top));
        panel.body->addWidget(content);
        panel.show();
        // Lets pending layout and paint events run before the grab, which would otherwise catch
        // unfinished geometry.
        QApplication::processEvents();
        const QImage image = panel.grab().toImage();
        const QString suffix = GetParam() == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // EXPECT is required here because ASSERT can't be used in a function that returns a value.
        // A failed save is reported and the remaining shots still run.
        EXPECT_TRUE(image.save(testing::screenshotFolder(QStringLiteral("launcher-ui")) + QStringLiteral("/") + name + QStringLiteral("-") + suffix + QStringLiteral(".png")));
        // The screen is declared after the panel and so is destroyed before it. Left to the panel,
        // the content could outlive the screen that made it.
        delete content;
        return image;
    }

};

// One host and one catalogue serve all the shots, so each step sees what earlier ones left behind.
// Headers are read right after their own shot, before the next replaces the rows.
TEST_P(LauncherScreenshots, EmptyTypedArgumentsAndCompactBar)
{
    const QImage empty = shoot(QStringLiteral("empty-query"), QString(), 1);
    // A bare panel has only a few colours, so passing 20 shows that rows were drawn on it.
    EXPECT_GT(testing::distinctColours(empty, 3, 60), 20);
    // The meeting card: the service's symbol at its leading edge, and the calendar's red dot
    // before the time and service.
    int red = 0;
    // Scans the top left ninth, 250 by 158 pixels at scale 1; using the image's own size keeps the
    // proportion on scaled displays. The card's colour (230, 40, 40) passes the test, while
    // blended edge pixels may not.
    for (int y = 0; y < empty.height() / 3; ++y)
        for (int x = 0; x < empty.width() / 3; ++x)
            if (const QColor c = empty.pixelColor(x, y); c.red() > 200 && c.green() < 80 && c.blue() < 80)
                ++red;
    EXPECT_GT(red, 10) << "the calendar's dot";
    QStringList headers;
    for (const auto& row : host->list()->rows())
        if (row.isHeader())
            headers << row.title;
    EXPECT_EQ(headers, QStringList({"Meeting", "Favorites", "Applications", "Quicklinks", "Snippets", "System Actions", "Commands"}));

    const QImage typed = shoot(QStringLiteral("typed-query"), QStringLiteral("fi"), 0);
    EXPECT_GT(testing::distinctColours(typed, 3, 60), 20);
    headers.clear();
    for (const auto& row : host->list()->rows())
        if (row.isHeader())
            headers << row.title;
    EXPECT_EQ(headers, QStringList({"Results", "Files", "Use “fi” with…"}));

    // The return type is spelled out because the two returns have different types. Only this exact
    // query gets an answer.
    catalogue.calculator = [](const QString& q) -> std::optional<calc::CalcResult> {
        if (q != "12 km in mi")
            return std::nullopt;
        return calcValue("12 km", "7.456 mi", true, "Kilometres", "Miles");
    };
    const QImage calc = shoot(QStringLiteral("calculator-card"), QStringLiteral("12 km in mi"), 0);
    EXPECT_GT(testing::distinctColours(calc, 3, 60), 20);
    // Cleared so that the remaining shots run without a calculator.
    catalogue.calculator = nullptr;

    // The one shot that asks for the header accessory; the query is the start of "Search Qt Docs",
    // the entry with arguments.
    const QImage arguments = shoot(QStringLiteral("inline-arguments"), QStringLiteral("Search Qt"), 0, true);
    EXPECT_GT(testing::distinctColours(arguments, 3, 60), 20);

    // The compact bar, revealed, with the second command selected.
    CompactBar bar({CommandID::clipboardHistory, CommandID::searchEmoji, CommandID::aiChat, CommandID::searchFiles},
                   environment, scheduler, [] { return false; });
    // Set before the bar is made visible, since nothing in this test advances the manual clock to
    // carry an animation along.
    bar.setReduceMotion(true);
    bar.resize(bar.sizeHint());
    bar.setSelection(CommandID::searchEmoji);
    bar.paletteVisibilityChanged(true);
    QImage barImage(bar.size(), QImage::Format_ARGB32_Premultiplied);
    barImage.fill(GetParam() == kit::Appearance::dark ? QColor(18, 18, 20) : QColor(215, 220, 228));
    // DrawChildren alone leaves out the window background, so the backdrop filled in above stays
    // visible around the buttons.
    bar.render(&barImage, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString suffix = GetParam() == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
    EXPECT_TRUE(barImage.save(testing::screenshotFolder(QStringLiteral("launcher-ui")) + QStringLiteral("/compact-bar-") + suffix + QStringLiteral(".png")));
    // The first point has to lie on a button, so a change to the bar's size or spacing means
    // picking a new one.
    EXPECT_NE(barImage.pixel(659, 28), barImage.pixel(5, 5)) << "a revealed button is drawn";
}

INSTANTIATE_TEST_SUITE_P(Appearances, LauncherScreenshots, ::testing::Values(kit::Appearance::light, kit::Appearance::dark));

} // namespace
} // namespace kv::launcher_ui
