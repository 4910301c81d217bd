// The quicklinks screen and the editor offscreen: what the rows, the argument fields and the
// keys do, and screenshots in light and dark in the build folder ("screenshots/quicklinks-ui").
#include "testing/screenshots.h"
#include "quicklinks/ui/quicklink_editor_screen.h"
#include "quicklinks/ui/quicklink_list_screen.h"

#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "quicklinks/quicklink_coordinator.h"
#include "testing/manual_clock.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

class QuicklinkScreens : public ::testing::TestWithParam<kit::Appearance> {
protected:
    QuicklinkScreens()
    {
        environment.setAppearance(GetParam());
        QuicklinkCoordinator::Effects effects;
        effects.isPaletteVisible = [] { return true; };
        effects.showPalette = [this](PaletteMode mode) { palette.reset(mode); };
        effects.hidePalette = [](bool) {};
        effects.currentTarget = [] { return std::optional<InjectionTarget>(); };
        effects.previousTarget = [] { return std::optional<InjectionTarget>(); };
        effects.captureContext = [](const std::optional<InjectionTarget>&, const std::vector<QString>&) {
            return SnippetTemplateEngine::ExpansionContext{};
        };
        effects.handlesDeepLink = [](const QUrl&) { return false; };
        effects.launch = [this](const QString& link, const std::optional<QString>&, bool, QuicklinkLauncher::Done done) {
            launched.push_back(link);
            done({});
        };
        effects.showMessage = [](const QString&, kit::DialogTone) {};
        coordinator = std::make_unique<QuicklinkCoordinator>(
            store, palette, QuicklinkCoordinator::Settings{[] { return true; }, [] { return true; }, [] { return false; },
                                                           [] { return false; }, [] { return true; }},
            QuicklinkCoordinator::Catalogue{}, std::move(effects), [] { return std::vector<QString>{}; });
        for (const auto& [name, link, pinned] : std::vector<std::tuple<const char*, const char*, bool>>{
                 {"Google Search", "https://www.google.com/search?q={argument}", false},
                 {"GitHub Issues", "https://github.com/{argument name=\"Repo\"}/issues?q={argument name=\"State\" options=\"open, closed\"}", true},
                 {"Notes", "~/Notes/{argument}.md", false},
                 {"Team Share", "smb://nas/team", false}}) {
            Quicklink q;
            q.id = QUuid::createUuid();
            q.name = QString::fromUtf8(name);
            q.link = QString::fromUtf8(link);
            q.createdAt = QDateTime::currentDateTimeUtc();
            if (pinned)
                q.pinnedAt = q.createdAt;
            EXPECT_TRUE(store.persist(q));
        }
    }

    QuicklinkListScreen listScreen()
    {
        QuicklinkListServices services;
        services.store = &store;
        services.palette = &palette;
        services.environment = &environment;
        services.coordinator = [this]() -> QuicklinkCoordinator& { return *coordinator; };
        return QuicklinkListScreen(services);
    }

    void shoot(QWidget& widget, const QString& name)
    {
        widget.resize(750, 420);
        widget.setAutoFillBackground(true);
        QPalette colours = widget.palette();
        colours.setColor(QPalette::Window, environment.isDark() ? QColor(30, 30, 34) : QColor(246, 246, 248));
        colours.setColor(QPalette::WindowText, environment.isDark() ? Qt::white : Qt::black);
        widget.setPalette(colours);
        const QImage shot = widget.grab().toImage();
        EXPECT_GT(testing::distinctColours(shot), 8) << name.toStdString();
        const QString suffix = environment.isDark() ? QStringLiteral("-dark") : QStringLiteral("-light");
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("quicklinks-ui")) + u'/' + name + suffix + QStringLiteral(".png")));
    }

    QTemporaryDir folder;
    QuicklinkStore store{{folder.path(), QDir::homePath(), {}}};
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment environment;
    std::vector<QString> launched;
    std::unique_ptr<QuicklinkCoordinator> coordinator;
};

TEST_P(QuicklinkScreens, TheListFiltersOpensWithArgumentsAndShows)
{
    palette.reset(PaletteMode::quicklinks);
    palette.setQuery(QStringLiteral("  g"));
    auto screen = listScreen();
    ASSERT_EQ(screen.rowCount(), 2);
    EXPECT_EQ(screen.rows()[0].name, QStringLiteral("GitHub Issues")) << "pinned first";

    const auto accessory = screen.headerAccessory(0, std::nullopt);
    ASSERT_TRUE(accessory);
    EXPECT_EQ(accessory->fieldNames, (std::vector<QString>{QStringLiteral("Repo"), QStringLiteral("State")}));
    EXPECT_EQ(accessory->firstIncompleteField, QStringLiteral("Repo"));
    const auto options = accessory->optionsMenu(QStringLiteral("State"));
    ASSERT_TRUE(options);
    ASSERT_EQ(options->items.size(), 2u);
    options->items[1].action();
    EXPECT_FALSE(accessory->optionsMenu(QStringLiteral("Repo")));

    palette.setCommandArgument(QuicklinkCoordinator::valueKey(screen.rows()[0].id, QStringLiteral("Repo")), QStringLiteral("qt/qtbase"));
    screen.activate(0);
    EXPECT_EQ(launched, std::vector<QString>{QStringLiteral("https://github.com/qt%2Fqtbase/issues?q=closed")});

    QWidget host;
    auto* content = screen.content(&host, 0, ScrollIntent{});
    ASSERT_TRUE(content);
    content->setGeometry(0, 0, 750, 420);
    shoot(host, QStringLiteral("quicklinks-list"));
}

TEST_P(QuicklinkScreens, TheEditorInsertsPlaceholdersAndSaves)
{
    coordinator->openEditor(std::nullopt);
    ASSERT_EQ(palette.mode(), PaletteMode::quicklinkEditor);
    QuicklinkEditorScreen screen(*coordinator, environment);
    EXPECT_TRUE(screen.hidesSearchField());
    EXPECT_FALSE(screen.canActivate(0));
    auto session = coordinator->editor().value();
    session->setLink(QStringLiteral("https://example.com/?q="));
    session->insert(QStringLiteral("{clipboard}"));
    EXPECT_EQ(session->link(), QStringLiteral("https://example.com/?q={clipboard}"));
    EXPECT_TRUE(screen.handlesTab(0, false));
    EXPECT_EQ(session->focusedField(), QuicklinkEditorSession::Field::name);
    session->setName(QStringLiteral("Example"));
    session->setErrorMessage(QStringLiteral("A quicklink with this name already exists."));

    QWidget host;
    QWidget* form = screen.content(&host, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 420);
    auto* link = form->findChild<QLineEdit*>(QStringLiteral("quicklinkLink"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), session->link());
    shoot(host, QStringLiteral("quicklink-editor"));

    screen.activate(0);
    EXPECT_EQ(coordinator->editor().value(), nullptr);
    ASSERT_EQ(store.list().size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Appearances, QuicklinkScreens, ::testing::Values(kit::Appearance::light, kit::Appearance::dark));

} // namespace
} // namespace kv
