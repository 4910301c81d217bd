/*
 * Exercises the small helpers of the core: the autostart entry, private folders, search words, the
 * suggested category, the settings link, signposts, notification tokens and localized text. Tests
 * that touch files work in a TemporaryHome, so the real home folder is left alone. The message
 * handler and the signpost sink belong to the whole process, so the tests that install one take it
 * out again before they end.
 */
#include "core/launch_at_login.h"
#include "core/localized_text.h"
#include "core/notification_token.h"
#include "core/signposts.h"
#include "core/user_directories.h"
#include "platform/linux/autostart_login_item.h"
#include "platform/observable.h"
#include "testing/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <stdexcept>
#include <vector>

namespace kv {
namespace {

// Collects warnings while alive.
struct WarningCapture {
    // Qt's message handler is a plain function without a context argument, so s_self tells it
    // where to collect. It is set before the handler is installed and cleared after the old one is
    // back. With a single s_self, only one capture may live at a time.
    WarningCapture() { s_self = this, m_previous = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(m_previous), s_self = nullptr; }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Messages of other types are swallowed while the capture lives; nothing is passed on to
        // the previous handler.
        if (type == QtWarningMsg && s_self)
            s_self->warnings.append(message);
    }
    QStringList warnings;
    QtMessageHandler m_previous = nullptr;
    static inline WarningCapture* s_self = nullptr;
};

TEST(LaunchAtLogin, WritesAndRemovesTheAutostartEntry)
{
    testing::TemporaryHome home;
    AutostartLoginItem item(home.paths(), QStringLiteral("/usr/bin/kestrova"));
    const QString entry = home.path() + QStringLiteral("/.config/autostart/com.lornquist.kestrova.desktop");

    setLaunchAtLogin(item, false); // never enabled: nothing happens
    EXPECT_FALSE(QFile::exists(entry));
    setLaunchAtLogin(item, true);
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(item.isEnabled());
    // The modification time stands for the content here: an entry that was written again would
    // carry a newer one.
    const QDateTime written = QFileInfo(entry).lastModified();
    setLaunchAtLogin(item, true); // already enabled: left alone
    EXPECT_EQ(QFileInfo(entry).lastModified(), written);

    // Switched off by the desktop: enabling writes it again.
    home.writeFile(QStringLiteral(".config/autostart/com.lornquist.kestrova.desktop"), "[Desktop Entry]\nHidden=true\n");
    // The file exists but says Hidden=true, so isEnabled() has to read the entry and not merely
    // look for it.
    EXPECT_FALSE(item.isEnabled());
    setLaunchAtLogin(item, true);
    EXPECT_TRUE(item.isEnabled());

    setLaunchAtLogin(item, false);
    EXPECT_FALSE(QFile::exists(entry));
}

TEST(LaunchAtLogin, AFailureIsOnlyLogged)
{
    testing::TemporaryHome home;
    // A file where the autostart folder should be.
    home.writeFile(QStringLiteral(".config/autostart"), "in the way");
    AutostartLoginItem item(home.paths(), QStringLiteral("/usr/bin/kestrova"));
    WarningCapture capture;
    setLaunchAtLogin(item, true);
    // The assertion stops the test when the list is empty, since front() below needs an element.
    ASSERT_EQ(capture.warnings.size(), 1);
    EXPECT_TRUE(capture.warnings.front().startsWith(QStringLiteral("Kestrova: launch-at-login change failed: ")));
}

TEST(UserDirectoryURL, CreatesPrivateFoldersAndRefusesPaths)
{
    testing::TemporaryHome home;
    const Paths paths = home.paths();
    const auto support = userDirectoryURL(paths, UserDirectory::applicationSupport, QStringLiteral("com.lornquist.kestrova"));
    ASSERT_TRUE(support);
    // With the program's own identifier as component, the result has to match the folder that
    // Paths names itself.
    EXPECT_EQ(*support, paths.applicationSupport());
    EXPECT_TRUE(QFileInfo(*support).isDir());
    // The folder exists by now, and asking again gives the same path instead of an error.
    EXPECT_EQ(userDirectoryURL(paths, UserDirectory::applicationSupport, QStringLiteral("com.lornquist.kestrova")), support);
    const auto caches = userDirectoryURL(paths, UserDirectory::caches, QStringLiteral("com.lornquist.kestrova"));
    ASSERT_TRUE(caches);
    EXPECT_EQ(*caches, paths.caches());
    // The empty name would mean the base folder itself, ".." its parent and "a/b" a folder two
    // levels down. None is a single folder directly below the base.
    for (const char* bad : {"", "..", "a/b"})
        EXPECT_FALSE(userDirectoryURL(paths, UserDirectory::caches, QString::fromLatin1(bad))) << bad;

    // A file where the folder should be (permissions do not stop every user that runs tests).
    home.writeFile(QStringLiteral(".cache/taken"), "a file");
    // "taken" is a valid name, so it passes the name check and fails only because a file holds its
    // place.
    EXPECT_FALSE(userDirectoryURL(paths, UserDirectory::caches, QStringLiteral("taken")));
}

TEST(SymbolSearchWords, SplitsAtSpacesAndFullStopsOnly)
{
    // Runs of separators leave no empty words, so "..a..b.." gives just "a" and "b". Tabs, line
    // breaks and the no-break space U+00A0 stay inside a word, and letter case is kept.
    struct Case {
        QString text;
        QStringList words;
    } cases[] = {
        {QStringLiteral("arrow.up circle"), {QStringLiteral("arrow"), QStringLiteral("up"), QStringLiteral("circle")}},
        {QStringLiteral("..a..b.."), {QStringLiteral("a"), QStringLiteral("b")}},
        {QString(), {}},
        {QStringLiteral(" . "), {}},
        {QStringLiteral("a\tb\nc"), {QStringLiteral("a\tb\nc")}},
        {QStringLiteral("a\u00a0b"), {QStringLiteral("a\u00a0b")}},
        // A space followed by a combining mark is one character, and not a separator.
        {QStringLiteral("a \u0301b"), {QStringLiteral("a \u0301b")}},
        {QStringLiteral("Arrow.UP"), {QStringLiteral("Arrow"), QStringLiteral("UP")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(symbolSearchWords(c.text), c.words) << c.text.toStdString();
}

TEST(SymbolCategory, TheSuggestedCategoryIsMadeOnceWithAFixedId)
{
    const SymbolCategory& suggested = SymbolCategory::suggested();
    EXPECT_EQ(suggested.id, "kestrova.suggested");
    EXPECT_EQ(suggested.title, "Suggested"); // no translation installed
    // Addresses are compared, not values: callers may keep the reference, because each call
    // returns the same object.
    EXPECT_EQ(&SymbolCategory::suggested(), &suggested);
    // The on-device model's settings link opens a pane the program's own link reader accepts.
    EXPECT_EQ(appleIntelligenceSettingsURL().scheme(), "kestrova");
    EXPECT_EQ(appleIntelligenceSettingsURL().host(), "settings");
    EXPECT_EQ(appleIntelligenceSettingsURL().path(), "/ai");
}

TEST(Signposts, MeasureReportsToTheSinkAndPassesResultsAndErrors)
{
    std::vector<std::string> names;
    setSignpostSink([&](const char* name, Duration elapsed) {
        EXPECT_GE(elapsed.count(), 0);
        names.emplace_back(name);
    });
    EXPECT_EQ(Signposts::measure("AppIndex.rank", [] { return 42; }), 42);
    // The interval ends while the exception unwinds the stack, so "AppIndex.scan" is in the list
    // although its body never returned.
    EXPECT_THROW(Signposts::measure("AppIndex.scan", []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    // The same interval without measure(): the state returned by the begin call has to be handed
    // to the end call.
    const SignpostInterval interval = beginSignpostInterval("UninstallScanner.measure");
    endSignpostInterval("UninstallScanner.measure", interval);
    // The sink holds a reference to names, so it must be gone before the test returns. The
    // interval after it is missing from the expected list, which shows that the removal worked.
    setSignpostSink({});
    Signposts::measure("AppCore.start", [] {});
    EXPECT_EQ(names, (std::vector<std::string>{"AppIndex.rank", "AppIndex.scan", "UninstallScanner.measure"}));
}

TEST(NotificationToken, EndsTheObservationWhenDropped)
{
    QTimer sender;
    int qtCalls = 0;
    Observable<int> value(0);
    int observed = 0;
    {
        // One token type holds either a Qt connection or a subscription to an Observable, and both
        // must end with the scope.
        NotificationToken qtToken(QObject::connect(&sender, &QTimer::objectNameChanged, [&] { ++qtCalls; }));
        NotificationToken ownToken(value.observe([&](const int&) { ++observed; }));
        NotificationToken moved = std::move(ownToken);
        // After the move only the new token keeps the observation. The emptied one must not end
        // it, or the change to 1 would go uncounted.
        EXPECT_FALSE(ownToken.isActive());
        sender.setObjectName(QStringLiteral("a"));
        value.set(1);
    }
    // Both tokens are gone, so these second changes must leave the two counts at 1.
    sender.setObjectName(QStringLiteral("b"));
    value.set(2);
    EXPECT_EQ(qtCalls, 1);
    EXPECT_EQ(observed, 1);
}

TEST(LocalizedText, ReturnsEnglishWithoutTranslationsAndTheDefaultForIdentifiers)
{
    EXPECT_EQ(tr("no output"), QStringLiteral("no output"));
    // The placeholder has to survive the lookup, because arg() fills it in afterwards.
    EXPECT_EQ(tr("Copied %1").arg(3), QStringLiteral("Copied 3"));
    // The first argument is a key and not a text to show, so without a translation the default is
    // returned.
    EXPECT_EQ(localized("support.reminder.title", QStringLiteral("Enjoying Kestrova?")), QStringLiteral("Enjoying Kestrova?"));
}

} // namespace
} // namespace kv
