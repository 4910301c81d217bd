/*
 * Checks that the needed symbols exist, when the icon loader starts, repeats or drops a load, and
 * how row decorations look up their values. Fake sources count the loads or hold back their
 * callbacks, so each test chooses when an answer arrives and which generation is current by then.
 * Local variables captured by reference play the cache and the theme, and changing one between
 * calls is what moves a test forward.
 */
#include "launcher/ui/entry_icons.h"

#include "launcher/ui/launcher_list_view.h"
#include "launcher/command_info.h"
#include "palette/core/palette_mode.h"
#include "palette/kit/symbols.h"
#include "platform/raw_enum.h"

#include <gtest/gtest.h>

#include <map>

namespace kv::launcher_ui {
namespace {

// A symbol name the bundled set lacks draws a blank tile: every built-in command and every
// palette screen header has one that exists.
TEST(EntryIcons, EveryCommandAndScreenSymbolIsBundled)
{
    for (CommandID command : allCases<CommandID>())
        EXPECT_TRUE(kit::symbolExists(commandSymbolName(command))) << commandSymbolName(command).toStdString();
    // A mode with an empty symbol name is passed over.
    for (PaletteMode mode : allCases<PaletteMode>())
        if (!symbolName(mode).isEmpty()) {
            EXPECT_TRUE(kit::symbolExists(symbolName(mode))) << symbolName(mode).toStdString();
        }
}

TEST(EntryIconLoader, OneLoadPerIconAndGenerationAndTilesNeverLoad)
{
    std::int64_t generation = 0;
    // Collects the answers the source owes, so that a load stays pending until the test calls one.
    std::vector<std::function<void(QImage)>> pending;
    std::optional<QImage> inCache;
    // Filled in member order: peek, load and generation. knownMissing stays empty, which the
    // loader takes as nothing known to be missing.
    EntryIconLoader loader({[&](const EntryIcon&, const QUrl&) { return inCache; },
                            [&](const EntryIcon&, const QUrl&, QObject*, std::function<void(QImage)> done) {
                                pending.push_back(std::move(done));
                            },
                            [&] { return generation; }});
    AppEntry app;
    app.id = "/apps/a.desktop";
    app.kind = AppEntry::Kind::application;
    int redraws = 0;
    loader.load(app, [&] { ++redraws; });
    // The second request is turned away along with its callback, so the answer below redraws once
    // and not twice.
    loader.load(app, [&] { ++redraws; });
    EXPECT_EQ(loader.loadsStarted(), 1) << "the same request loads once";
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    pending.front()(image);
    EXPECT_EQ(redraws, 1);
    // inCache is still empty here, so this image comes from the loader's own map.
    EXPECT_TRUE(loader.cached(app));

    // A new icon-style generation reloads once; a result from the old one is dropped.
    generation = 1;
    EXPECT_FALSE(loader.cached(app));
    loader.load(app, [&] { ++redraws; });
    EXPECT_EQ(loader.loadsStarted(), 2);
    // The load was started under generation 1 and is answered under 2, so its image is discarded
    // and redraws stays at 1.
    generation = 2;
    pending.back()(image);
    EXPECT_EQ(redraws, 1);

    AppEntry tile = app;
    tile.id = "command:x";
    tile.iconOverride = EntryIcon::tile("star", IconTint::blue);
    // The empty callback is never reached, as a tile returns before anything is started.
    loader.load(tile, {});
    EXPECT_EQ(loader.loadsStarted(), 2) << "tiles are drawn, not loaded";
    // Nothing was stored for generation 2, so the hit below can only come from peek.
    inCache = image;
    EXPECT_TRUE(loader.cached(app)) << "a cache hit shows at once";
}

// An icon the source knows to be missing is neither loaded nor answered (no second paint of its
// row), and is loaded once the source no longer knows it missing.
TEST(EntryIconLoader, AnIconKnownMissingIsNotLoadedUntilItMayExist)
{
    int loads = 0;
    bool missing = true;
    launcher_ui::IconSource source;
    source.peek = [](const EntryIcon&, const QUrl&) { return std::optional<QImage>(); };
    // Counts the calls and never answers, so the later request meets a load that is still pending.
    source.load = [&](const EntryIcon&, const QUrl&, QObject*, std::function<void(QImage)>) { ++loads; };
    source.generation = [] { return std::int64_t(0); };
    source.knownMissing = [&](const EntryIcon&, const QUrl&) { return missing; };
    EntryIconLoader loader(source);
    AppEntry app;
    app.id = "/apps/a.desktop";
    app.kind = AppEntry::Kind::application;
    int redraws = 0;
    // Neither call leaves a key behind, which is what allows the load after missing turns false.
    loader.load(app, [&] { ++redraws; });
    loader.load(app, [&] { ++redraws; });
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(redraws, 0);
    missing = false;
    loader.load(app, [&] { ++redraws; });
    // Turned away by the key the call before it recorded, so loads ends at 1.
    loader.load(app, [&] { ++redraws; });
    EXPECT_EQ(loads, 1);
}

// File rows' icons live in the cache, which lets them go while no list shows: a row that finds
// its icon gone asks again, while a file that has no icon is asked for once per generation.
TEST(EntryIconLoader, FileIconsAreAskedAgainOnlyWhenTheCacheLetThemGo)
{
    std::int64_t generation = 0;
    // Plays the source's cache; the loader keeps no copy of a fitted image.
    std::map<QByteArray, QImage> fitted;
    std::vector<std::pair<QByteArray, std::function<void(std::optional<QImage>)>>> pending;
    IconSource source;
    source.generation = [&] { return generation; };
    source.peekFitted = [&](const QByteArray& path) -> std::optional<QImage> {
        const auto found = fitted.find(path);
        return found == fitted.end() ? std::nullopt : std::optional<QImage>(found->second);
    };
    source.loadFitted = [&](const QByteArray& path, QObject*, std::function<void(std::optional<QImage>)> done) {
        pending.emplace_back(path, std::move(done));
    };
    EntryIconLoader loader(std::move(source));
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    int redraws = 0;
    const auto redraw = [&] { ++redraws; };

    loader.loadFile("/home/u/a.png", redraw);
    loader.loadFile("/home/u/a.png", redraw);
    ASSERT_EQ(pending.size(), 1u) << "a pending load is not started twice";
    // Put in the cache before the answer, as a real source would have it: the callback only tells
    // the row to look again.
    fitted["/home/u/a.png"] = image;
    pending.back().second(image);
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(loader.cachedFile("/home/u/a.png"));
    fitted.clear(); // the palette hid
    EXPECT_FALSE(loader.cachedFile("/home/u/a.png"));
    // The successful answer released the key, so the same path and generation may be requested
    // again.
    loader.loadFile("/home/u/a.png", redraw);
    EXPECT_EQ(pending.size(), 2u) << "an icon the cache let go is never loaded again";

    loader.loadFile("/home/u/none", redraw);
    // An answer without an image keeps the key, so the next request adds nothing and pending stays
    // at 3.
    pending.back().second(std::nullopt);
    loader.loadFile("/home/u/none", redraw);
    EXPECT_EQ(pending.size(), 3u) << "a file without an icon is asked for at every paint";
    // Only the first load brought an image: the second for that file is still unanswered, and the
    // one without an icon does not call back.
    EXPECT_EQ(redraws, 1);
    // The kept key ends in generation 0, so the same path under 1 is a new request.
    generation = 1;
    loader.loadFile("/home/u/none", redraw);
    EXPECT_EQ(pending.size(), 4u) << "another icon style asks again";
}

TEST(RowDecorations, AliasByItemKeyAndKeyCapsOfTheEntrysOwnAction)
{
    RowDecorationSources sources;
    sources.alias = [](const QString& key) -> std::optional<QString> {
        if (key == "org.alpha")
            return QString("al");
        if (key == "command:define")
            return QString("df");
        return std::nullopt;
    };
    // Gives the same caps for whatever action it gets, so an empty list below means that the entry
    // had no action at all.
    sources.keyCaps = [](const HotKeyAction&) { return QStringList{"Ctrl", "D"}; };
    // The other sources, the icon loader among them, are left unset, and building the decorations
    // has to cope with that.
    const auto d = rowDecorations(sources);
    AppEntry app;
    app.id = "/apps/alpha.desktop";
    app.kind = AppEntry::Kind::application;
    app.bundleID = "org.alpha";
    AppEntry command;
    command.id = "command:define";
    command.kind = AppEntry::Kind::command;
    EXPECT_EQ(d.alias(app), QString("al")) << "an application's alias is under its bundle identifier";
    EXPECT_EQ(d.alias(command), QString("df")) << "a command's under its identifier";
    EXPECT_EQ(d.keyCaps(app), QStringList({"Ctrl", "D"}));
    AppEntry bare = app;
    // The copy differs from app only in this, so the missing identifier alone accounts for the
    // empty list.
    bare.bundleID.reset();
    EXPECT_TRUE(d.keyCaps(bare).isEmpty()) << "no bundle identifier, no key caps";
    AppEntry extension;
    extension.id = "extension:x/y";
    extension.kind = AppEntry::Kind::extensionCommand;
    EXPECT_TRUE(d.keyCaps(extension).isEmpty());
}

} // namespace
} // namespace kv::launcher_ui
