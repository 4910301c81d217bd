/*
 * Drives ExtensionHostBridge through `handle`, as a script's calls would, and checks both the
 * reply and what reached the owner. The fixture wires the bridge to fakes that record what they
 * are told, while ExtensionStorage is the real one over a temporary directory and an in-memory
 * secret store. `call` runs the event loop until the reply arrives and `payload` flattens it to
 * one string, so results compare as text. Calls whose reply depends on a later step of the test,
 * such as an alert or a sign-in, go to `bridge.handle` directly. Rows of a table share one bridge
 * and one storage, so their order matters.
 */
#include "extensions/runtime/extension_host_bridge.h"

#include "extensions/runtime/extension_fetcher.h"
#include "extensions/runtime/extension_storage.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"

#include <gmock/gmock.h>

#include <QJsonObject>
#include <QTemporaryDir>

namespace kv::extensions {
namespace {

// Keeps the last text and the last file separately: copying one does not drop the other, and
// `clear` empties both but leaves the two flags as they were.
struct FakeClipboard : ExtensionClipboard {
    std::optional<QString> textValue, file;
    bool concealed = false, pasted = false;
    void copyText(const QString& t, bool c) override { textValue = t; concealed = c; }
    void copyFile(const QString& p, bool c) override { file = p; concealed = c; }
    void pasteText(const QString& t) override { textValue = t; pasted = true; }
    void pasteFile(const QString& p) override { file = p; pasted = true; }
    void clear() override { textValue.reset(); file.reset(); }
    std::optional<QString> text() override { return textValue; }
    std::optional<QString> fileURL() override { return file; }
};

// An owner with a running command by default. Setting `extension` to nullopt ends the command
// while the owner stays, which is a different case from giving the bridge a null context.
struct FakeContext : ExtensionHostContext {
    explicit FakeContext(ExtensionStorage& s) : store(s) {}
    ExtensionStorage& store;
    std::optional<QString> extension = QStringLiteral("ext");
    bool background = false;
    std::vector<ExtensionToast> toasts;
    int closes = 0, reopens = 0;
    // Holds the bridge's answer callback, so an alert stays open until the test calls it. Calling
    // it does not empty it.
    std::function<void(bool)> pendingAlert;
    std::optional<QString> activeExtensionName() const override { return extension; }
    bool isBackgroundRefresh() const override { return background; }
    ExtensionStorage& storage() override { return store; }
    void closeWindow(bool) override { ++closes; }
    void reopenPalette() override { ++reopens; }
    void popToRoot() override {}
    void clearSearchBar() override {}
    void openPreferences(const QString&) override {}
    void updateCommandMetadata(const std::optional<QString>& subtitle) override { subtitles.push_back(subtitle); }
    // Two levels on purpose: the vector's size tells how often the bridge called, and a nullopt
    // entry is a call that cleared the subtitle.
    std::vector<std::optional<QString>> subtitles;
    // The fixed id comes back to the script as the call's reply, which is why the showToast row
    // expects "7".
    qint64 showToast(const ExtensionToast& t) override { toasts.push_back(t); return 7; }
    void updateToast(qint64, const ExtensionToast&) override {}
    void hideToast(qint64) override {}
    void showHUD(const QString&) override {}
    void confirmAlert(const ExtensionAlert&, std::function<void(bool)> answer) override { pendingAlert = std::move(answer); }
    std::expected<void, QString> open(const QString&, const std::optional<QString>&) override { return {}; }
    std::expected<void, QString> showInFileManager(const QString&) override { return {}; }
    std::expected<void, QString> trash(const std::vector<QString>&) override { return {}; }
    void openWith(const QString&, std::function<void()> done) override { done(); }
    std::expected<void, QString> launchCommand(const QString&, const std::optional<QString>&, const std::map<QString, QString>&,
                                               const std::optional<QString>&, bool, const std::map<QString, RenderValue>&) override { return {}; }
    std::expected<void, QString> openSignInPage(const QUrl&) override { return {}; }
};

class HostBridgeTest : public ::testing::Test {
protected:
    // Makes one call with a token that is never cancelled and returns its reply, whether that
    // comes before `handle` returns or later through the event loop.
    HostCallResult call(const QString& ns, const QString& method, const QByteArray& argsJson = "[]")
    {
        std::optional<HostCallResult> result;
        bridge.handle(ns, method, RenderValue::list(argsJson), {}, [&](HostCallResult r) { result = std::move(r); });
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the next line supplies "no reply", which then shows up
        // in the caller's comparison.
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(QStringLiteral("no reply")));
    }
    // A value becomes its JSON, so a text reply keeps its quotes and cannot be mistaken for an
    // error, which starts with a bare `error: `. A reply without a value becomes the empty string.
    static QString payload(const HostCallResult& result) { return result ? extensionJSONString(*result) : QStringLiteral("error: ") + result.error(); }

    // Members are built in this order and destroyed in reverse: the storage needs the directory,
    // secrets and scheduler before it, and the bridge goes before the context and clipboard it
    // refers to.
    QTemporaryDir dir;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    ExtensionStorage storage{dir.filePath("extension-data"), secrets, scheduler};
    FakeClipboard clipboard;
    FakeContext context{storage};
    // There is no fetcher here, so "fetch" calls are tested outside this fixture.
    ExtensionHostBridge bridge{clipboard, nullptr};
    void SetUp() override { bridge.setContext(&context); }
};

TEST_F(HostBridgeTest, NamespacesAndUnknownCalls)
{
    struct Case { const char* ns; const char* method; const char* args; const char* expected; };
    // Later rows read what earlier ones wrote. The number 42 serves as the key "42", and storing
    // null under "k" leaves no entry, so `all` lists just "42" and "b". An unknown method is an
    // error in storage and oauth but an empty reply in window. The last token rows share the empty
    // key: "unnamed" is stored through null, read back with no argument, then removed by a set
    // without a value.
    const Case cases[] = {
        {"Storage", "get", "[]", "error: Unknown host call 'Storage.get'."},
        {"storage", "keys", "[]", "error: Unknown host call 'storage.keys'."},
        {"window", "frobnicate", "[]", ""},
        {"storage", "set", R"([42, 1.5])", ""},
        {"storage", "get", "[42]", "1.5"},
        {"storage", "set", R"(["k", null])", ""},
        {"storage", "get", R"(["k"])", ""},
        {"storage", "set", R"(["b", true])", ""},
        {"storage", "all", "[]", R"({"42":1.5,"b":true})"},
        {"clipboard", "copy", R"([{"text":"t","file":""},{"transient":1}])", ""},
        {"clipboard", "readText", "[]", R"("t")"},
        {"clipboard", "read", "[]", R"({"text":"t"})"},
        {"form", "store", R"(["", {"a":"1"}])", ""},
        {"system", "selectedText", "[]", "error: getSelectedText is not supported in Kestrova extensions."},
        {"system", "launchCommand", "[{}]", "error: launchCommand without a name is not supported in Kestrova extensions."},
        {"feedback", "showToast", R"([{"style":"FAILURE","title":"T","primaryAction":{"title":"Go"}}])", "7"},
        {"oauth", "setTokens", R"(["github", "secret"])", ""},
        {"oauth", "getTokens", R"(["github"])", R"("secret")"},
        // Without a key text the key is the empty one.
        {"oauth", "setTokens", R"([null, "unnamed"])", ""},
        {"oauth", "getTokens", "[]", R"("unnamed")"},
        {"oauth", "setTokens", "[]", ""},
        {"oauth", "getTokens", R"([""])", ""},
        {"oauth", "refresh", "[]", "error: Unknown host call 'oauth.refresh'."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(payload(call(c.ns, c.method, c.args)), QString::fromUtf8(c.expected)) << c.ns << "." << c.method << " " << c.args;
    // The copy row passed `"transient":1`: a number counts as a set flag, and the clipboard
    // receives it as `concealed`.
    EXPECT_TRUE(clipboard.concealed);
    ASSERT_EQ(context.toasts.size(), 1u);
    EXPECT_EQ(context.toasts[0].style, ExtensionToast::Style::Failure);
    EXPECT_FALSE(context.toasts[0].primaryAction); // an action without a token is no action
    // The form row got an empty reply like a successful one, yet nothing is kept under an empty
    // name.
    EXPECT_TRUE(storage.formValues("", "ext").empty());
}

// A metadata update without a subtitle leaves the launcher's subtitle alone; null clears it.
TEST_F(HostBridgeTest, CommandMetadataChangesTheSubtitleOnlyWhenItNamesOne)
{
    for (const char* args : {"[{}]", "[]", R"([{"subtitle":null}])", R"([{"subtitle":"3 new"}])"})
        EXPECT_EQ(payload(call("system", "updateCommandMetadata", args)), "") << args;
    // Four calls, two updates: `{}` and a missing argument never reach the context, while an
    // explicit null does, as nullopt.
    ASSERT_EQ(context.subtitles.size(), 2u);
    EXPECT_EQ(context.subtitles[0], std::nullopt);
    EXPECT_EQ(context.subtitles[1], QStringLiteral("3 new"));
}

// Every "dns" call is a lookup of its first argument's text, whatever the method; none found,
// or nothing to look up, is an empty list and never an error.
TEST_F(HostBridgeTest, DnsCallsLookUpTheFirstArgument)
{
    struct Case { const char* method; const char* args; const char* expected; };
    // The number 1234 is read as its text, which the resolver takes as a whole IPv4 address: 1234
    // = 4 * 256 + 210, hence 0.0.4.210. An object has no text, so it counts as nothing to look up,
    // even with a host inside.
    const Case cases[] = {
        {"lookup", "[]", "[]"},
        {"resolve4", R"([""])", "[]"},
        {"anything", R"(["localhost"])", R"(["127.0.0.1"])"},
        {"lookup", "[1234]", R"(["0.0.4.210"])"},
        {"lookup", R"([{"host":"localhost"}])", "[]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(payload(call("dns", c.method, c.args)), QString::fromUtf8(c.expected)) << c.method << " " << c.args;
}

TEST_F(HostBridgeTest, WithoutACommandStorageFailsButTheClipboardWorks)
{
    // The context is still set; it merely names no extension. Storage and cache need that name to
    // know whose data to use, the clipboard does not.
    context.extension.reset();
    EXPECT_EQ(payload(call("storage", "get", R"(["k"])")), "error: No extension command is running.");
    // The missing key and value play no part: the reply is about the command that is not running.
    EXPECT_EQ(payload(call("cache", "set", R"(["ns"])")), "error: No extension command is running.");
    EXPECT_EQ(payload(call("clipboard", "copy", R"([{"text":"x"}])")), "");
    EXPECT_EQ(clipboard.textValue, QStringLiteral("x"));
}

TEST_F(HostBridgeTest, WithoutAnOwnerTargetsStillOpenButOwnLinksGoNowhere)
{
    // Notes each request that gets through, with "-" for an absent application. Its `trash` fails
    // after noting the call, to show that the workspace's own sentence reaches the script.
    struct Workspace : ExtensionWorkspace {
        QStringList calls;
        std::expected<void, QString> open(const QString& target, const std::optional<QString>& application) override
        {
            calls << QStringLiteral("open %1 %2").arg(target, application.value_or(QStringLiteral("-")));
            return {};
        }
        std::expected<void, QString> reveal(const QString& path) override
        {
            calls << QStringLiteral("reveal ") + path;
            return {};
        }
        std::expected<void, QString> trash(const std::vector<QString>& paths) override
        {
            calls << QStringLiteral("trash %1").arg(paths.size());
            return std::unexpected(QStringLiteral("The trash is full."));
        }
    } workspace;
    bridge.setContext(nullptr);
    // With neither an owner nor a workspace, an open is dropped and still replies without an
    // error.
    EXPECT_EQ(payload(call("system", "open", R"(["https://example.com"])")), "");
    bridge.setWorkspace(&workspace);
    // Each of these replies with nothing, whether it was carried out or dropped, so the difference
    // shows only in `workspace.calls`.
    const char* const silent[][2] = {
        {"open", R"(["https://example.com/a", "firefox.desktop"])"},
        {"open", R"(["/tmp/file.txt"])"},
        {"open", R"(["KESTROVA://extensions/a/b"])"},
        {"open", R"(["raycast://extensions/a/b"])"},
        {"open", "[]"},
        {"showInFinder", R"(["/tmp/x"])"},
    };
    for (const auto& c : silent)
        EXPECT_EQ(payload(call("system", c[0], c[1])), "") << c[0] << c[1];
    EXPECT_EQ(payload(call("system", "trash", R"([["/tmp/a", "/tmp/b"]])")), "error: The trash is full.");
    // Seven calls were made since the workspace was set and four arrived. The two links of the
    // program's own schemes, one in capitals, and the open without a target were dropped.
    EXPECT_EQ(workspace.calls, QStringList({"open https://example.com/a firefox.desktop", "open /tmp/file.txt -",
                                            "reveal /tmp/x", "trash 2"}));

    // An owner keeps the say over where links go.
    bridge.setContext(&context);
    EXPECT_EQ(payload(call("system", "open", R"(["https://example.com/b"])")), "");
    // Still the four from before: with a context set, the open went to the context, although the
    // workspace is set too.
    EXPECT_EQ(workspace.calls.size(), 4);
}

TEST_F(HostBridgeTest, BackgroundRefreshSilencesFeedbackAndWindow)
{
    context.background = true;
    // The reply is empty instead of the id 7, so the script gets no toast to update or hide.
    EXPECT_EQ(payload(call("feedback", "showToast", R"([{"title":"x"}])")), "");
    // Even a method that does not exist is silent here, so the background check comes before the
    // method is looked at.
    EXPECT_EQ(payload(call("feedback", "bogus", "[]")), "");
    EXPECT_EQ(payload(call("window", "close", "[]")), "");
    // Signing in is refused with an error rather than silenced: an empty reply would leave the
    // script without a callback URL and without a reason.
    EXPECT_EQ(payload(call("oauth", "authorize", R"(["https://example.com/auth","kestrova"])")),
              "error: Signing in during a background refresh is not supported in Kestrova extensions.");
    EXPECT_TRUE(context.toasts.empty());
    EXPECT_EQ(context.closes, 0);
}

TEST_F(HostBridgeTest, ConfirmAlertWaitsForTheAnswer)
{
    std::optional<HostCallResult> result;
    // Not through `call`, which would wait for a reply that comes only once the test answers the
    // alert.
    bridge.handle("feedback", "confirmAlert", RenderValue::list(R"([{"title":"Sure?"}])"), {}, [&](HostCallResult r) { result = r; });
    ASSERT_TRUE(context.pendingAlert);
    EXPECT_FALSE(result);
    context.pendingAlert(true);
    ASSERT_TRUE(result);
    EXPECT_EQ(payload(*result), "true");

    // Without an options object nothing is asked and the answer is no.
    context.pendingAlert = nullptr;
    // The fake still holds the answered callback, so it is emptied above; otherwise the check
    // below could not tell whether a new alert was asked.
    EXPECT_EQ(payload(call("feedback", "confirmAlert", "[]")), "false");
    // A bare text is not an options object, so it is not taken as the title.
    EXPECT_EQ(payload(call("feedback", "confirmAlert", R"(["Sure?"])")), "false");
    EXPECT_FALSE(context.pendingAlert);
    // An empty object asks with the default texts.
    const ExtensionAlert asked = ExtensionAlert::fromObject(RenderValue::object({}));
    EXPECT_EQ(asked.title, QStringLiteral("Are you sure?"));
    EXPECT_EQ(asked.primaryTitle, QStringLiteral("Confirm"));
    EXPECT_EQ(asked.dismissTitle, QStringLiteral("Cancel"));
    EXPECT_FALSE(asked.isDestructive);
}

TEST_F(HostBridgeTest, OneSignInAtATimeAnsweredByTheCallback)
{
    std::optional<HostCallResult> first;
    bridge.handle("oauth", "authorize", RenderValue::list(R"(["https://example.com/auth","kestrova"])"), {}, [&](HostCallResult r) { first = r; });
    // The sign-in is open as soon as `handle` returns, without a turn of the event loop. The
    // refused second call below must leave it open.
    EXPECT_TRUE(bridge.isSigningIn());
    EXPECT_EQ(payload(call("oauth", "authorize", R"(["https://example.com/auth","kestrova"])")),
              "error: A second sign-in while one is open is not supported in Kestrova extensions.");
    // A foreign scheme is not taken and does not end the sign-in, which the next line still
    // answers.
    EXPECT_FALSE(bridge.handleCallbackURL(QUrl("other://oauth?code=1")));
    EXPECT_TRUE(bridge.handleCallbackURL(QUrl("kestrova://oauth?code=abc")));
    ASSERT_TRUE(first);
    // The script receives the entire callback URL as text and picks out the code itself.
    EXPECT_EQ(payload(*first), R"("kestrova://oauth?code=abc")");
    EXPECT_FALSE(bridge.isSigningIn());
    EXPECT_EQ(context.reopens, 1);

    // Cancelling the call (the command ended) ends the sign-in with its error and frees the
    // bridge; the browser's late answer is taken and does nothing.
    CancellationSource cancel;
    std::optional<HostCallResult> cancelled;
    bridge.handle("oauth", "authorize", RenderValue::list(R"(["https://example.com/auth","kestrova"])"), cancel.token(),
                  [&](HostCallResult r) { cancelled = r; });
    cancel.cancel();
    // The cancellation takes effect in a later turn of the event loop, so the test has to wait for
    // it.
    ASSERT_TRUE(testing::waitUntil([&] { return !bridge.isSigningIn(); }));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(payload(*cancelled), "error: Sign-in was cancelled.");
    // No sign-in is open any more, but the bridge remembers the cancelled one's scheme and claims
    // the URL. The palette is not reopened for it, so the count stays at 1.
    EXPECT_TRUE(bridge.handleCallbackURL(QUrl("kestrova://oauth?code=late")));
    EXPECT_EQ(context.reopens, 1);

    // An answer arriving in the same moment as the cancellation yields the cancellation.
    CancellationSource race;
    std::optional<HostCallResult> raced;
    bridge.handle("oauth", "authorize", RenderValue::list(R"(["https://example.com/auth","kestrova"])"), race.token(),
                  [&](HostCallResult r) { raced = r; });
    race.cancel();
    // No event loop runs between the cancel and this call, so the sign-in is still open when its
    // answer arrives. The bridge has to consult the token here instead of relying on the queued
    // cancellation.
    EXPECT_TRUE(bridge.handleCallbackURL(QUrl("kestrova://oauth?code=same-moment")));
    ASSERT_TRUE(raced);
    EXPECT_EQ(payload(*raced), "error: Sign-in was cancelled.");
    EXPECT_EQ(context.reopens, 1);
    testing::spinFor(std::chrono::milliseconds(50)); // the queued cancellation finds nothing left
    EXPECT_FALSE(bridge.isSigningIn());
}

// Builds its own objects because it needs a bridge with a real fetcher, which the fixture's bridge
// lacks.
TEST(HostBridgeFetchTest, ADeadSocketGivesOneToastPerPathUntilReset)
{
    QTemporaryDir dir;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    ExtensionStorage storage{dir.filePath("extension-data"), secrets, scheduler};
    FakeClipboard clipboard;
    FakeContext context{storage};
    ExtensionFetcher fetcher;
    ExtensionHostBridge bridge{clipboard, &fetcher};
    bridge.setContext(&context);
    // Nothing listens at this path inside the fresh temporary directory, so each connection fails.
    const QByteArray request = QStringLiteral(R"([{"url":"http://localhost/","socketPath":"%1"}])").arg(dir.filePath("dead.sock")).toUtf8();
    auto fetchOnce = [&] {
        std::optional<HostCallResult> result;
        bridge.handle("fetch", "anything", RenderValue::list(request), {}, [&](HostCallResult r) { result = r; });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(10)));
        // Passes for an error reply; a reply that never came is caught by the line before.
        EXPECT_FALSE(result && *result);
    };
    fetchOnce();
    fetchOnce();
    // Both fetches failed, but the second found its path among the reported ones and showed no
    // toast.
    ASSERT_EQ(context.toasts.size(), 1u);
    EXPECT_EQ(context.toasts[0].title, "Connection failed");
    EXPECT_THAT(context.toasts[0].message->toStdString(), ::testing::EndsWith("dead.sock"));
    // Forgets the reported paths, so the same socket may be announced again.
    bridge.reset();
    context.background = true;
    fetchOnce();
    EXPECT_EQ(context.toasts.size(), 1u);
    // A failure during a background refresh is neither shown nor recorded. Were it recorded, the
    // foreground fetch below would stay silent and the count would not reach 2.
    EXPECT_TRUE(bridge.reportedSocketFailures().empty());
    context.background = false;
    fetchOnce();
    EXPECT_EQ(context.toasts.size(), 2u);
}

TEST_F(HostBridgeTest, KeychainFailuresReachTheScript)
{
    // The storage refers to this same store, so switching it off after construction still affects
    // the next token write.
    secrets.setAvailable(false);
    auto result = call("oauth", "setTokens", R"(["github", "secret"])");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().toStdString(), ::testing::HasSubstr("No secret service"));
}

} // namespace
} // namespace kv::extensions
