/*
 * Exercises manifest parsing, interval texts, entry identifiers, folder scanning, deep links,
 * launch error texts, the command metadata store and the driver program. The parsing tests run on
 * literals and tables, where each row names its input when it fails. Tests that need files build
 * them in a temporary directory of their own, and the store tests move time forward by hand
 * through a manual scheduler. The driver tests start the real executable and judge it by exit code
 * and output.
 */
#include "extensions/management/extension_command_metadata_store.h"
#include "extensions/management/extension_deep_link.h"
#include "extensions/management/extension_launch.h"
#include "extensions/management/extension_manifest.h"
#include "extensions/runtime/extension_storage.h"
#include "testing/file_size_limit.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace kv::extensions {
namespace {

// Malformed text yields an empty object instead of an error, so a typo in a literal shows up as a
// refused manifest.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Creates missing parent folders and replaces existing content. ASSERT_TRUE only leaves this
// helper, so the calling test goes on after a failed open. The bytes are sure to be on disk when
// `file` is destroyed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each refused row breaks one thing: the name itself, the name once "@" is gone, the command's
// title, or the type of the command list. The row with three commands shows that bad ones are
// dropped without taking the good one along.
TEST(ExtensionManifestTest, KeepsWhatItCanUseAndRefusesOnlyNamelessOrCommandlessManifests)
{
    const struct {
        const char* json;
        bool accepted;
        int commands;
    } cases[] = {
        {R"({"name":"notes","commands":[{"name":"search","title":"Search"}]})", true, 1},
        {R"({"name":"..","commands":[{"name":"search","title":"Search"}]})", false, 0},
        {R"({"name":"@","commands":[{"name":"search","title":"Search"}]})", false, 0},
        {R"({"name":"@..","commands":[{"name":"search","title":"Search"}]})", false, 0},
        {R"({"name":"notes","commands":[{"name":"search"}]})", false, 0},
        {R"({"name":"notes","commands":[{"name":"search"},{"name":"a/b","title":"X"},{"name":"ok","title":"Ok"}]})", true, 1},
        {R"({"name":"notes","commands":"search"})", false, 0},
        {R"({"commands":[{"name":"search","title":"Search"}]})", false, 0},
    };
    for (const auto& c : cases) {
        const auto manifest = ExtensionManifest::parse(json(c.json));
        EXPECT_EQ(manifest.has_value(), c.accepted) << c.json;
        // The expected command count is compared only for accepted manifests; the 0 in the refused
        // rows is filler.
        if (manifest) {
            EXPECT_EQ(int(manifest->commands.size()), c.commands) << c.json;
        }
    }
}

// One manifest mixes good fields with one bad example of each kind: a platforms string, a nameless
// preference, a number among the keywords, a mode in the wrong case and a nameless argument.
// Everything around them has to survive.
TEST(ExtensionManifestTest, ReadsCommandsModesIntervalsArgumentsAndPreferences)
{
    const auto manifest = ExtensionManifest::parse(json(R"({
        "name": "@alice/notes", "platforms": "macOS",
        "preferences": [{"name":"token","type":"password","required":true,"title":"API Key"},{"type":"textfield"}],
        "commands": [
          {"name":"sync","title":"Sync","mode":"no-view","interval":"30s","keywords":["up",1]},
          {"name":"bar","title":"Bar","mode":"menu-bar","interval":"5s"},
          {"name":"find","title":"Find","mode":"No-View","interval":"2h",
           "arguments":[{"name":"query","required":true},{"placeholder":"x"}],
           "preferences":[{"name":"region","label":"Region","default":{"macOS":"eu","windows":"us"}}]}
        ]})"));
    // The lines below dereference the manifest, so the test must stop here if parsing failed.
    ASSERT_TRUE(manifest);
    // No title is given, so the name stands in, unchanged with its "@" and "/".
    EXPECT_EQ(manifest->title, QStringLiteral("@alice/notes"));
    EXPECT_TRUE(manifest->supportsPlatform()); // a platforms string is no list
    // Two preferences are declared; the one without a name is dropped.
    ASSERT_EQ(manifest->preferences.size(), 1u);
    EXPECT_EQ(manifest->preferences[0].displayName(), QStringLiteral("API Key"));
    const auto& sync = manifest->commands[0];
    EXPECT_EQ(sync.mode, ExtensionCommandMode::NoView);
    EXPECT_EQ(sync.interval, 60.0); // raised to a minute
    EXPECT_TRUE(sync.keywords.isEmpty()); // a list with a number counts as absent
    // "5s" is raised to 10, the lower floor that menu-bar commands have.
    EXPECT_EQ(manifest->commands[1].interval, 10.0);
    const auto& find = manifest->commands[2];
    // "No-View" is not "no-view", so the command falls back to the default mode.
    EXPECT_EQ(find.mode, ExtensionCommandMode::View);
    // 2 * 3600, well above the floor of 60, so it is left as it is.
    EXPECT_EQ(find.interval, 7200.0);
    ASSERT_EQ(find.arguments.size(), 1u);
    // The argument has no placeholder and shows its name instead.
    EXPECT_EQ(find.arguments[0].placeholder, QStringLiteral("query"));
    EXPECT_TRUE(find.arguments[0].required);
    ASSERT_EQ(find.preferences.size(), 1u);
    EXPECT_EQ(find.preferences[0].displayName(), QStringLiteral("Region"));
    // The default is an object per platform, of which the macOS entry is taken.
    EXPECT_EQ(find.preferences[0].schema.defaultValue, ExtensionPreferenceValue(QStringLiteral("eu")));
    // The undeclared "other" is kept, and the declared "query" is added empty.
    EXPECT_EQ(find.completeArguments({{"other", "1"}}), (std::map<QString, QString>{{"other", "1"}, {"query", ""}}));
    EXPECT_EQ(extensionSupportFolderName(manifest->name), QStringLiteral("alice-notes"));
}

// Runs awkward names through the three functions that turn a name into a file or folder name, and
// checks that each result stays directly below its base folder.
TEST(ExtensionManifestTest, NamesNeverLeadOutOfTheSupportAndDataFolders)
{
    const QString base = QStringLiteral("/data/extension-support");
    for (const char* name : {"@team/tools", "..", ".", "", "@..", "@/..", "../../etc", "a/../../b", ".hidden", "/abs", "%2F..", "..%"}) {
        const QString text = QString::fromLatin1(name);
        for (const QString& file : {extensionSupportFolderName(text), ExtensionStorage::fileName(text), ExtensionStorage::legacyFileName(text)}) {
            EXPECT_FALSE(file.contains(u'/')) << name;
            // The trailing slash does the work: "." or an empty name would clean to the base
            // itself and ".." to its parent, and neither starts with the base plus "/".
            EXPECT_TRUE(QDir::cleanPath(base + u'/' + file).startsWith(base + u'/')) << name << " -> " << file.toStdString();
        }
        // A manifest whose name would make such a folder is refused.
        const auto manifest = ExtensionManifest::parse(QJsonObject{{"name", text}, {"commands", QJsonArray{QJsonObject{{"name", "a"}, {"title", "A"}}}}});
        // For a name the parser accepts, the plain replacements must give the whole answer. If the
        // "_" prefix were ever needed here, parse() would have let through a name it should
        // refuse.
        if (manifest) {
            EXPECT_EQ(extensionSupportFolderName(manifest->name), QString(text).replace(u'/', u'-').remove(u'@')) << name;
        }
    }
    EXPECT_EQ(extensionSupportFolderName(QStringLiteral("@team/tools")), QStringLiteral("team-tools"));
}

// The first half covers the platform list, the second how a preference's type, default and choices
// are read.
TEST(ExtensionManifestTest, PlatformsKindsDefaultsAndChoices)
{
    // Each fragment starts with its own comma and is spliced in before the closing brace, so the
    // empty one stands for a manifest without the key. A missing list and a string both mean
    // supported, while an empty list means unsupported.
    const struct {
        const char* platforms;
        bool supported;
    } platforms[] = {{"", true}, {R"(,"platforms":[])", false}, {R"(,"platforms":"Windows")", true},
                     {R"(,"platforms":["Windows","MACOS"])", true}, {R"(,"platforms":["Windows"])", false}};
    for (const auto& c : platforms) {
        const auto manifest = ExtensionManifest::parse(
            json((QByteArray(R"({"name":"n","commands":[{"name":"c","title":"C"}])") + c.platforms + "}").constData()));
        ASSERT_TRUE(manifest) << c.platforms;
        EXPECT_EQ(manifest->supportsPlatform(), c.supported) << c.platforms;
    }
    const auto manifest = ExtensionManifest::parse(json(R"({"name":"n","commands":[{"name":"c","title":"C"}],"preferences":[
        {"name":"a","type":"slider"},
        {"name":"b","type":"appPicker","default":{"windows":"x"}},
        {"name":"c","type":"checkbox","default":1},
        {"name":"d","type":"checkbox","default":{"macOS":true,"windows":false}},
        {"name":"e","type":"dropdown","description":"Pick","placeholder":"…","data":[{"value":"v1"},{"title":"Two","value":"v2"},{"value":2}]},
        {"name":"f","type":"dropdown","data":[{"value":"v1"},"loose"]}]})"));
    ASSERT_TRUE(manifest);
    using K = ExtensionPreferenceSchema::Kind;
    const auto& p = manifest->preferences;
    // All six stay, even those with an unknown type or an unusable default or choice list.
    ASSERT_EQ(p.size(), 6u);
    // "slider" is no known type, so the kind stays at the text field.
    EXPECT_EQ(p[0].schema.kind, K::Textfield);
    EXPECT_EQ(p[1].schema.kind, K::AppPicker);
    // The default names Windows only, which leaves the preference without one.
    EXPECT_FALSE(p[1].schema.defaultValue);
    // The JSON type decides the default's type, so a checkbox given 1 holds the number 1.0 and not
    // true.
    EXPECT_EQ(p[2].schema.defaultValue, ExtensionPreferenceValue(1.0));
    EXPECT_EQ(p[3].schema.defaultValue, ExtensionPreferenceValue(true));
    EXPECT_EQ(p[4].description, QStringLiteral("Pick"));
    EXPECT_EQ(p[4].placeholder, QStringLiteral("…"));
    // "v1" has no title and repeats its value; the choice whose value is a number is left out.
    EXPECT_EQ(p[4].options, (std::vector<ExtensionPreferenceDeclaration::Option>{{"v1", "v1"}, {"Two", "v2"}}));
    // A single element that is no object makes the whole list unusable, including the valid "v1"
    // before it.
    EXPECT_TRUE(p[5].options.empty());
}

// Covers the accepted spellings first, then one text for each way of failing, then the
// identifiers.
TEST(ExtensionManifestTest, RefreshIntervalsAndEntryIdentifiers)
{
    // Surrounding spaces and an upper-case unit are accepted: 1.5 * 60 = 90.
    EXPECT_EQ(parseRefreshInterval(QStringLiteral(" 1.5M "), 60), 90.0);
    EXPECT_EQ(parseRefreshInterval(QStringLiteral("1d"), 60), 86400.0);
    // Hexadecimal 1.8 is 1.5, and p1 doubles it to 3, so the result is 3 * 60 = 180.
    EXPECT_EQ(parseRefreshInterval(QStringLiteral("0x1.8p1m"), 60), 180.0);
    // A leading plus and an exponent both read: 2e1 is 20, above the floor of 10.
    EXPECT_EQ(parseRefreshInterval(QStringLiteral("+2e1s"), 10), 20.0);
    EXPECT_EQ(parseRefreshInterval(QStringLiteral("5s"), 10), 10.0);
    // "m" has no number, "10" and "1w" have no known unit, "0m" and "-1h" are not positive, "infm"
    // is not finite, and "1e308d" overflows once multiplied by 86400. The others fail because the
    // text before the unit isn't one complete number.
    for (const char* bad : {"m", "0m", "-1h", "10", "1w", "abcm", "infm", "1 m", "1e308d", "--1m", "0xm", "1.5.2h"})
        EXPECT_FALSE(parseRefreshInterval(QString::fromLatin1(bad), 60)) << bad;
    // The extension's name holds a slash itself, so the split has to happen at the last one.
    const auto ref = ExtensionCommandRef::fromEntryID(QStringLiteral("extension:@a/b/search"));
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->extensionName, QStringLiteral("@a/b"));
    EXPECT_EQ(ref->commandName, QStringLiteral("search"));
    // Without a slash there is no command part, and nothing is returned.
    EXPECT_FALSE(ExtensionCommandRef::fromEntryID(QStringLiteral("extension:nothing")));
    // The prefix is compared with its case.
    EXPECT_FALSE(ExtensionCommandRef::fromEntryID(QStringLiteral("Extension:a/b")));
    // An empty extension name is still read as a reference; finding no such extension is left to
    // whoever looks it up.
    EXPECT_EQ(ExtensionCommandRef::fromEntryID(QStringLiteral("extension:/c"))->extensionName, QString());
}

// An icon named in the manifest is a file of the extension: one that reaches past its folder is
// no icon, however the name climbs.
TEST(ExtensionManifestTest, IconsNeverLeadOutOfTheExtensionFolder)
{
    QTemporaryDir dir;
    // Two levels below the temporary directory, so that names climbing out can land on files the
    // test controls.
    const QString folder = dir.path() + QStringLiteral("/extensions/tools");
    writeFile(folder + "/assets/icon.png", "png");
    writeFile(folder + "/top.png", "png");
    // This file and the secret one below really exist. Their rows are therefore refused for where
    // they lie, not because nothing is there.
    writeFile(dir.path() + "/extensions/other/assets/icon.png", "png");
    writeFile(dir.path() + "/secret.png", "png");
    // `expected` is the outcome of trying "assets" first and the folder itself second; `viaAssets`
    // checks the first attempt alone. "../top.png" climbs out of "assets" but not out of the
    // extension, so it is found, and its path keeps the "..".
    const struct {
        const char* icon;
        QString expected; // empty: no icon
        bool viaAssets;   // found below "assets", as command icons are
    } cases[] = {
        {"icon.png", folder + "/assets/icon.png", true},
        {"top.png", folder + "/top.png", false},
        {"../top.png", folder + "/assets/../top.png", true},
        {"../../other/assets/icon.png", {}, false},
        {"../../../secret.png", {}, false},
        {"../../../../secret.png", {}, false},
        {"missing.png", {}, false},
    };
    for (const auto& c : cases) {
        const auto manifest = ExtensionManifest::parse(
            QJsonObject{{"name", "tools"}, {"icon", c.icon}, {"commands", QJsonArray{QJsonObject{{"name", "a"}, {"title", "A"}}}}});
        ASSERT_TRUE(manifest) << c.icon;
        const InstalledExtension extension{*manifest, folder, std::nullopt};
        // Compared as std::string so that a failure prints readable paths.
        EXPECT_EQ(extension.iconPath().value_or(QString()).toStdString(), c.expected.toStdString()) << c.icon;
        EXPECT_EQ(extension.fileInside(QStringLiteral("assets/") + QString::fromLatin1(c.icon)).has_value(), c.viaAssets) << c.icon;
    }
}

// Folder order would be Gamma, beta, alpha, and a case-sensitive sort would put Gamma first, so
// only a case-insensitive sort by title gives the expected list.
TEST(ExtensionManifestTest, ScanListsUsableFoldersByTitle)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/extensions");
    writeFile(root + "/b/package.json", R"({"name":"b","title":"beta","commands":[{"name":"x","title":"X"}]})");
    writeFile(root + "/a/package.json", R"({"name":"a","title":"Gamma","commands":[{"name":"x","title":"X"}]})");
    writeFile(root + "/c/package.json", R"({"name":"c","title":"alpha","commands":[{"name":"x","title":"X"}]})");
    // Parses well but lists Windows alone, so the platform test removes it.
    writeFile(root + "/w/package.json", R"({"name":"w","platforms":["Windows"],"commands":[{"name":"x","title":"X"}]})");
    // A complete manifest, left out only because its folder is hidden.
    writeFile(root + "/.hidden/package.json", R"({"name":"h","commands":[{"name":"x","title":"X"}]})");
    // Broken JSON in one folder must not keep the others from being listed.
    writeFile(root + "/broken/package.json", "{");
    writeFile(root + "/file.json", "{}");
    // Only "c" gets a script. After sorting it is list[0], which is why that entry has a script
    // path and list[1] has none.
    writeFile(root + "/c/x.js", "module.exports = {}");
    const auto list = scanInstalledExtensions(root);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].manifest.title, QStringLiteral("alpha"));
    EXPECT_EQ(list[1].manifest.title, QStringLiteral("beta"));
    EXPECT_EQ(list[2].manifest.title, QStringLiteral("Gamma"));
    EXPECT_TRUE(list[0].scriptPath(QStringLiteral("x")));
    EXPECT_FALSE(list[1].scriptPath(QStringLiteral("x")));
    // A folder that doesn't exist reads as no extensions rather than an error.
    EXPECT_TRUE(scanInstalledExtensions(dir.path() + "/missing").empty());
}

// The folder is the user's pick: a pipe under the manifest's name is refused rather than waited
// on (opening it would block until a writer came), as is a manifest of many megabytes.
TEST(ExtensionManifestTest, APipeOrAHugeFileInPlaceOfTheManifestIsRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/pipe"));
    // Nothing ever opens this pipe for writing, so a load that opened it for reading in the usual
    // blocking way would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path() + QStringLiteral("/pipe/package.json")).constData(), 0600), 0);
    const auto fromPipe = ExtensionManifest::load(dir.path() + QStringLiteral("/pipe"));
    ASSERT_FALSE(fromPipe);
    EXPECT_EQ(fromPipe.error(), QStringLiteral("package.json isn't a regular file."));

    writeFile(dir.path() + QStringLiteral("/huge/package.json"), R"({"name":"h","commands":[{"name":"x","title":"X"}]})");
    // The same manifest loads while it is small, so the refusal below can only come from its size.
    ASSERT_TRUE(ExtensionManifest::load(dir.path() + QStringLiteral("/huge")));
    // 9 MiB is just past the limit of 8 MiB in load().
    ASSERT_TRUE(QFile::resize(dir.path() + QStringLiteral("/huge/package.json"), 9 * 1024 * 1024)); // sparse: no disk used
    const auto fromHuge = ExtensionManifest::load(dir.path() + QStringLiteral("/huge"));
    ASSERT_FALSE(fromHuge);
    // Only the start is compared, because the size that follows is formatted by the locale.
    EXPECT_TRUE(fromHuge.error().startsWith(QStringLiteral("package.json is larger than "))) << fromHuge.error().toStdString();
}

// The texts are compared in full, since they are what the user reads.
TEST(ExtensionLaunchErrorTest, Texts)
{
    // The inner braces fill the schema, here just its name; the title and the label follow.
    ExtensionPreferenceDeclaration key{{QStringLiteral("key")}, QStringLiteral("API Key"), std::nullopt};
    ExtensionPreferenceDeclaration region{{QStringLiteral("region")}, std::nullopt, std::nullopt};
    // The list uses display names: "API Key" is the title of the first, and the second has neither
    // title nor label and shows its name.
    EXPECT_EQ(ExtensionLaunchError::missingPreferences({key, region}).description(),
              QStringLiteral("This command needs its preferences set first: API Key, region."));
    EXPECT_EQ(ExtensionLaunchError::unknownCommand(QStringLiteral("search")).description(),
              QStringLiteral("No installed extension provides 'search'."));
    EXPECT_EQ(ExtensionLaunchError::notBuilt(QStringLiteral("Sync")).description(),
              QStringLiteral("Sync has no built bundle — reinstall the extension."));
    // Raw launch types are matched with their case, unlike the launchType of a deep link, which
    // the next test gives in capitals.
    EXPECT_FALSE(launchTypeFromRaw(QStringLiteral("Background")));
}

// Goes through the forms a link can take: with and without an owner, the store form, query items
// of each kind, and links that are refused.
TEST(ExtensionDeepLinkTest, ParsesTheLinkTable)
{
    // Gives nothing both for a refused link and for a store link, so an EXPECT_FALSE on it means
    // only that the link is no command.
    auto command = [](const char* url) -> std::optional<ExtensionDeepLink> {
        const auto route = ExtensionDeepLink::parse(QUrl(QString::fromUtf8(url)));
        if (!route || !std::holds_alternative<ExtensionDeepLink>(*route))
            return std::nullopt;
        return std::get<ExtensionDeepLink>(*route);
    };
    // Scheme and host are matched without regard to case.
    auto link = command("RAYCAST://EXTENSIONS/alice/notes/search");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->ownerOrAuthor, QStringLiteral("alice"));
    EXPECT_EQ(link->extensionName, QStringLiteral("notes"));
    EXPECT_EQ(link->commandName, QStringLiteral("search"));
    // One segment can't name both an extension and a command.
    EXPECT_FALSE(command("kestrova://extensions/notes"));
    EXPECT_FALSE(command("https://extensions/a/b"));
    // The trailing slash adds no empty segment, so "alice" is the extension and "notes" the
    // command.
    link = command("kestrova://extensions/alice/notes/");
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->ownerOrAuthor);
    // The last two segments are extension and command; whatever stands before them is the owner,
    // slashes included.
    EXPECT_EQ(command("kestrova://extensions/a/b/notes/search")->ownerOrAuthor, QStringLiteral("a/b"));
    const auto store = ExtensionDeepLink::parse(QUrl("kestrova://extensions/alice/notes?source=webstore"));
    ASSERT_TRUE(store);
    EXPECT_EQ(std::get<ExtensionDeepLink::StoreInstall>(*store), (ExtensionDeepLink::StoreInstall{"alice", "notes"}));
    // The value "webstore" is compared exactly, so this spelling leaves an ordinary command link.
    EXPECT_TRUE(command("kestrova://extensions/alice/notes?source=WebStore"));
    // Two items named "arguments" are given, and the later one replaces the first, so "x" is gone.
    // In it 5.0 turns into "5", false into "false" and null into empty text, while the array is
    // dropped. The later "fallbacktext" without a value clears the earlier "hi", even though its
    // case differs.
    link = command("kestrova://extensions/a/b?arguments=%7B%22x%22%3A1%7D&arguments=%7B%22y%22%3A5.0%2C%22z%22%3Afalse%2C%22n%22%3Anull%2C%22l%22%3A%5B1%5D%7D"
                   "&fallbackText=hi&fallbacktext&launchType=BACKGROUND&context=%5B1%5D");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->arguments, (std::map<QString, QString>{{"y", "5"}, {"z", "false"}, {"n", ""}}));
    EXPECT_FALSE(link->fallbackText);
    EXPECT_EQ(link->launchType, ExtensionLaunchType::Background);
    // The context given is an array, not an object, and reads as empty.
    EXPECT_TRUE(link->launchContext.empty());
    // Unreadable arguments don't spoil the link; it parses with none.
    EXPECT_TRUE(command("kestrova://extensions/a/b?arguments=notjson")->arguments.empty());
    // An empty host reads as one named "extensions"; the store form has exactly two segments.
    link = command("kestrova:///extensions/alice/notes/search");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->ownerOrAuthor, QStringLiteral("alice"));
    // Three segments are one too many for the store form, so the source item is ignored and "x"
    // becomes the owner.
    link = command("kestrova://extensions/x/alice/notes?source=webstore");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->ownerOrAuthor, QStringLiteral("x"));
    EXPECT_EQ(command("kestrova://extensions/a/b?arguments=%7B%22big%22%3A1e15%2C%22half%22%3A1.5%7D")->arguments,
              (std::map<QString, QString>{{"big", "1e+15"}, {"half", "1.5"}}));
}

// An escaped "/" belongs to its segment: the path is split first and each piece decoded after.
TEST(ExtensionDeepLinkTest, EscapedSlashesStayInsideTheirSegment)
{
    // The rows move the escaped slash through owner, extension and command, in both spellings, %2F
    // and %2f. Decoding before splitting would add a segment and shift every name after it.
    const struct {
        const char* url;
        std::optional<QString> owner;
        QString extension;
        QString command;
    } cases[] = {
        {"kestrova://extensions/alice%2Fnotes/search", std::nullopt, "alice/notes", "search"},
        {"kestrova://extensions/notes/a%2Fb", std::nullopt, "notes", "a/b"},
        {"kestrova://extensions/alice/notes/a%2fb", QString("alice"), "notes", "a/b"},
        {"kestrova://extensions/a%2Fb/notes/search", QString("a/b"), "notes", "search"},
        {"raycast://extensions/x/y%2Fz/q%20r", QString("x"), "y/z", "q r"},
        {"kestrova:///extensions/notes%2Fv2/search", std::nullopt, "notes/v2", "search"},
    };
    for (const auto& c : cases) {
        const auto route = ExtensionDeepLink::parse(QUrl(QString::fromUtf8(c.url)));
        ASSERT_TRUE(route && std::holds_alternative<ExtensionDeepLink>(*route)) << c.url;
        const auto& link = std::get<ExtensionDeepLink>(*route);
        EXPECT_EQ(link.ownerOrAuthor, c.owner) << c.url;
        EXPECT_EQ(link.extensionName, c.extension) << c.url;
        EXPECT_EQ(link.commandName, c.command) << c.url;
    }
    // The store form counts segments the same way: one escaped segment is too few.
    EXPECT_FALSE(ExtensionDeepLink::parse(QUrl("kestrova://extensions/alice%2Fnotes?source=webstore")));
    // Here the escaped slash belongs to the owner, and two segments are left as the store form
    // needs.
    const auto store = ExtensionDeepLink::parse(QUrl("kestrova://extensions/al%2Fice/notes?source=webstore"));
    ASSERT_TRUE(store);
    EXPECT_EQ(std::get<ExtensionDeepLink::StoreInstall>(*store), (ExtensionDeepLink::StoreInstall{"al/ice", "notes"}));
    // A command name with "/" built by Copy Deeplink reads back whole.
    const auto built = ExtensionDeepLink::link(QStringLiteral("kestrova"), QStringLiteral("extension:notes/a b"), {{"p", "x/y"}});
    ASSERT_TRUE(built);
    // Goes through the fully encoded text, the form in which a link is copied, instead of handing
    // over the QUrl directly.
    const auto back = ExtensionDeepLink::parse(QUrl(built->toString(QUrl::FullyEncoded)));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<ExtensionDeepLink>(*back).commandName, QStringLiteral("a b"));
    EXPECT_EQ(std::get<ExtensionDeepLink>(*back).arguments, (std::map<QString, QString>{{"p", "x/y"}}));
}

// Empty pieces of a query ("?&a=1", "a=1&&b") are no items: they must not shift which item has a value.
TEST(ExtensionDeepLinkTest, EmptyQueryPiecesLoseNoItem)
{
    // A refused link becomes an empty one, so the expectations fail with a message and later lines
    // still run. A link of the store form would make std::get throw.
    const auto read = [](const char* url) {
        const auto route = ExtensionDeepLink::parse(QUrl(QString::fromUtf8(url)));
        return route ? std::get<ExtensionDeepLink>(*route) : ExtensionDeepLink{};
    };
    const std::map<QString, QString> x{{"x", "1"}};
    // Has an empty piece both at the start and between two items; each item must still get its own
    // value.
    auto link = read("kestrova://extensions/a/b?&arguments=%7B%22x%22%3A%221%22%7D&&fallbackText=hi");
    EXPECT_EQ(link.arguments, x);
    EXPECT_EQ(link.fallbackText, QStringLiteral("hi"));
    // The second fallbackText has no value and clears the first. It must not take "background"
    // from the item after it.
    link = read("kestrova://extensions/a/b?fallbackText=hi&&fallbackText&launchType=background");
    EXPECT_FALSE(link.fallbackText);
    EXPECT_EQ(link.launchType, ExtensionLaunchType::Background);
    // An item without a value follows an empty piece; the 1 belongs to "x" and must not slip over
    // to fallbackText.
    link = read("kestrova://extensions/a/b?&fallbackText&x=1");
    EXPECT_FALSE(link.fallbackText);
    EXPECT_EQ(read("kestrova://extensions/a/b?&&context=%7B%22k%22%3A%22v%22%7D").launchContext.size(), 1u);
}

// Builds a link, parses it and expects the same arguments back, with a slash and a space among the
// values.
TEST(ExtensionDeepLinkTest, BuildsLinksWhoseArgumentsReadBack)
{
    const std::map<QString, QString> arguments{{"path", "x/y"}, {"query", "a b"}};
    // The JSON is escaped completely: the slash becomes %2F and the space %20. The keys come in
    // the map's sorted order, so the text is predictable.
    EXPECT_EQ(ExtensionDeepLink::encodeArguments(arguments),
              QStringLiteral("%7B%22path%22%3A%22x%2Fy%22%2C%22query%22%3A%22a%20b%22%7D"));
    const auto url = ExtensionDeepLink::link(QStringLiteral("kestrova"), QStringLiteral("extension:notes/search"), arguments);
    ASSERT_TRUE(url);
    const auto route = ExtensionDeepLink::parse(*url);
    ASSERT_TRUE(route);
    EXPECT_EQ(std::get<ExtensionDeepLink>(*route).arguments, arguments);
    // Without arguments the link carries no query at all.
    EXPECT_EQ(ExtensionDeepLink::link(QStringLiteral("kestrova"), QStringLiteral("extension:notes/search"), {})->toString(),
              QStringLiteral("kestrova://extensions/notes/search"));
    // Only entries of extension commands can be linked; another kind of identifier gives nothing.
    EXPECT_FALSE(ExtensionDeepLink::link(QStringLiteral("kestrova"), QStringLiteral("quicklink:x"), {}));
}

TEST(ExtensionCommandMetadataStoreTest, CoalescesWritesAndSkipsUnreadableRecords)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/extension-commands.json");
    // Two things here can't be read: the record "bad", with its incomplete snapshot, and "b",
    // which is a number where an object belongs. That makes the skipped count 2, while "good"
    // beside them loads.
    writeFile(path, R"({"a":{"good":{"backgroundEnabled":true,"lastRun":0,"subtitle":null},"bad":{"menuBarSnapshot":{"title":"x"}}},"b":3})");
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    {
        ExtensionCommandMetadataStore store(path, scheduler);
        EXPECT_EQ(store.skippedCount(), 2);
        const auto good = store.metadata("a", "good");
        EXPECT_TRUE(good.backgroundEnabled);
        // A lastRun of 0 is a real moment, the reference date, and not a missing value. The null
        // subtitle on the next line, by contrast, reads as none.
        EXPECT_EQ(good.lastRun, fromReferenceSeconds(0));
        EXPECT_FALSE(good.subtitle);
        int notified = 0;
        auto subscription = store.observe([&](const auto&) { ++notified; });
        store.setBackgroundEnabled(false, "x", "one");
        scheduler.advance(std::chrono::milliseconds(200));
        store.setSubtitle(QStringLiteral("Hi"), "x", "two");
        // Repeats the value already set. Observers hear of changes only, so the count stays at 2
        // after three calls.
        store.setSubtitle(QStringLiteral("Hi"), "x", "two");
        EXPECT_EQ(notified, 2);
        // By now 260 ms have passed since the first change and 60 ms since the last, in the
        // scheduler's time, and both records must be in the file.
        scheduler.advance(std::chrono::milliseconds(60));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
        // Fields that were never set, such as the subtitle, are left out of the written record.
        EXPECT_EQ(written["x"].toObject()["one"].toObject(),
                  json(R"({"backgroundEnabled":false,"consecutiveFailures":0,"menuBarEnabled":false})"));
        EXPECT_EQ(written["x"].toObject()["two"].toObject()["subtitle"].toString(), QStringLiteral("Hi"));
        // The record that could not be read stays in the file as it was.
        EXPECT_EQ(written["a"].toObject()["bad"].toObject(), json(R"({"menuBarSnapshot":{"title":"x"}})"));
    }
}

// A switch turned while the disk was full used to be taken for written: the flush at quit
// wrote nothing, and the switch was off again at the next start.
TEST(ExtensionCommandMetadataStoreTest, AFailedWriteSaysWhyAndIsWrittenAtTheNextFlush)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/extension-commands.json");
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    {
        ExtensionCommandMetadataStore store(path, scheduler);
        // Marks a change that is not written yet, so the flush below has something to write.
        store.enableMenuBar("x", "one");
        {
            // The limit of 8 bytes makes the write fail as a full disk would. It is confined to
            // this inner block, so it is gone before the store is destroyed.
            const testing::FileSizeLimit full(8);
            const auto flushed = store.flush();
            ASSERT_FALSE(flushed);
            EXPECT_EQ(flushed.error(), QStringLiteral("File too large"));
        }
        // The failed write must not leave a partial file under the real name.
        EXPECT_FALSE(QFile::exists(path));
    }
    // Nothing calls flush() again after the failure. The record can only have been written when
    // the first store went out of scope, which is what this second store checks.
    ExtensionCommandMetadataStore reread(path, scheduler);
    EXPECT_TRUE(reread.metadata("x", "one").menuBarEnabled);

    // A FIFO in its place neither holds the start nor takes the next write.
    const QString fifo = dir.path() + QStringLiteral("/fifo/extension-commands.json");
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/fifo")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ExtensionCommandMetadataStore beside(fifo, scheduler);
    EXPECT_TRUE(beside.records().empty());
    // The pipe was moved aside under this name, which leaves the original path free for the next
    // write.
    EXPECT_TRUE(QFileInfo(fifo + QStringLiteral(".unreadable")).exists());
}

// Runs the driver on a fixture script that writes its "text" preference into the file named by its
// "marker" argument, so that file shows what reached the script.
TEST(ExtensionDriverTest, ManifestPreferencesArgumentsAndLaunchType)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/copy.js"), dir.path() + QStringLiteral("/copy.js")));
    writeFile(dir.path() + "/package.json",
              R"({"name":"fx","preferences":[{"name":"text","required":true,"title":"Greeting"}],
                  "commands":[{"name":"copy","title":"Copy","mode":"no-view","arguments":[{"name":"marker"}]}]})");
    // Starts the driver with the manifest named explicitly plus the extra options, and returns the
    // exit code with what it wrote to standard error.
    auto run = [&](const QStringList& extra) {
        QProcess driver;
        driver.start(QStringLiteral(KESTROVA_DRIVER),
                     QStringList{dir.path() + "/copy.js", QStringLiteral("--manifest"), dir.path() + "/package.json"} + extra);
        EXPECT_TRUE(driver.waitForFinished(60000));
        return std::pair(driver.exitCode(), QString::fromUtf8(driver.readAllStandardError()));
    };
    // The required preference has no value and no default, so the driver stops with exit code 1
    // and names the preference by its title.
    const auto [refused, message] = run({});
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(message.contains(QStringLiteral("This command needs its preferences set first: Greeting."))) << message.toStdString();
    const QString marker = dir.path() + QStringLiteral("/marker.txt");
    const auto [ran, log] = run({QStringLiteral("--preference"), QStringLiteral("text=hello"), QStringLiteral("--argument"),
                                 QStringLiteral("marker=") + marker, QStringLiteral("--launch-type"), QStringLiteral("background")});
    EXPECT_EQ(ran, 0) << log.toStdString();
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("hello"));
    // The capital letter makes the launch type invalid. Exit code 2 sets a wrong option apart from
    // the missing preference above.
    EXPECT_EQ(run({QStringLiteral("--launch-type"), QStringLiteral("Background")}).first, 2);

    // A published extension's manifest beside the script is read without being named, and a
    // preference left without a value reads the manifest's default.
    writeFile(dir.path() + "/package.json",
              R"({"name":"fx","preferences":[{"name":"text","type":"textfield","required":false,"default":"from the manifest"}],
                  "commands":[{"name":"copy","title":"Copy","mode":"no-view","arguments":[{"name":"marker"}]}]})");
    QProcess beside;
    // Neither --manifest nor --preference is passed: the manifest has to be found beside the
    // script, and the text has to come from its default.
    beside.start(QStringLiteral(KESTROVA_DRIVER), {dir.path() + "/copy.js", QStringLiteral("--argument"), QStringLiteral("marker=") + marker});
    ASSERT_TRUE(beside.waitForFinished(60000));
    EXPECT_EQ(beside.exitCode(), 0) << beside.readAllStandardError().toStdString();
    // The file is still open and read to its end from the first run; reopening it starts again at
    // the beginning, with the new content.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("from the manifest"));
}

// The screen is printed once it settles: a list still loading at its first render is printed
// with the items that came later, not empty.
TEST(ExtensionDriverTest, PrintsTheScreenOnceItsDataArrived)
{
    QProcess driver;
    // The fixture renders twice, with its data arriving in the second render.
    driver.start(QStringLiteral(KESTROVA_DRIVER), {QStringLiteral(KESTROVA_FIXTURES_DIR "/slow_second_render.js")});
    ASSERT_TRUE(driver.waitForFinished(60000));
    const QString out = QString::fromUtf8(driver.readAllStandardOutput());
    EXPECT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
    // Expects the quoted item text, which would be missing had the first, still loading render
    // been printed.
    EXPECT_TRUE(out.contains(QStringLiteral("\"Arrived\""))) << out.toStdString();
}

} // namespace
} // namespace kv::extensions
