// The MCP section of the AI pane and its server editor, offscreen in the settings window with
// the main application's answers faked: the form read back as stored (quoted arguments
// included), the rows with their statuses, the editor's operations and their messages, and
// screenshots of the section and the editor in light and dark ("screenshots/mcp-settings").

#include "ai/mcp/mcp_server_form.h"
#include "ai/mcp/mcp_settings_store.h"
#include "ai/mcp/oauth/mcp_oauth_metadata.h"
#include "ai/providers/ai_settings_store.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/window_chrome.h"
#include "platform/memory/memory_secret_store.h"
#include "settings/link/ui/application_appearance.h"
#include "settings_window/mcp/mcp_settings_section.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/settings_window_fixture.h"
#include "testing/held_keyring.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"

#include <QComboBox>
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Builds a server that is started by a command, with a fresh random id on every call, so two
// servers made from the same arguments are still different servers. The empty third member leaves
// it without environment variable names.
MCPServer stdioServer(const QString& name, const QString& command, QStringList arguments)
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = name;
    // A name of blanks alone trims to nothing, so the slug is made from "server" instead. A name
    // with any other character goes in untrimmed, and makeSlug deals with the blanks around it.
    server.slug = MCPServer::makeSlug(name.trimmed().isEmpty() ? QStringLiteral("server") : name);
    server.transport = MCPTransportKind{MCPTransportKind::Stdio{command, std::move(arguments), {}}};
    return server;
}

// Builds a server reached by address. The header name is preset, but no header value is: values
// are secrets and go into the MCPSecretStore, so a test that needs one saves it there under this
// server's id.
MCPServer httpServer(const QString& name, const QString& url, bool oauth = false)
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.slug = MCPServer::makeSlug(name);
    server.transport = MCPTransportKind{MCPTransportKind::HTTP{url, QStringLiteral("Authorization")}};
    // The optional stays empty unless OAuth is asked for. The form tests rely on that difference:
    // a server that doesn't sign in has no value here, which is not the same as holding false.
    if (oauth)
        server.oauth = true;
    return server;
}

// --- The form, without widgets ---

TEST(MCPServerEditorForm, AStoredServerSavedUnchangedKeepsItsArguments)
{
    // Each list holds something that a plain split at blanks, or a careless join, would change: a
    // blank inside an argument, both kinds of quotation mark, a tilde that has to stay unexpanded,
    // a backslash and a tab.
    const std::vector<QStringList> stored = {
        {"--root", "My Files"},
        {"say \"hi\"", "it's"},
        {"-y", "@modelcontextprotocol/server-filesystem", "~/Desktop"},
        {"a\\b", "tab\there"},
    };
    for (const QStringList& arguments : stored) {
        const MCPServerEditorTarget target{stdioServer("Files", "npx", arguments), false};
        // The form holds the arguments as one line of text. fill joins the list into that line and
        // editedServer splits it again, so the comparison holds only while quoting and parsing
        // undo each other. On a failure the line in between is printed, which shows which of the
        // two went wrong.
        const MCPServerEditorForm form = MCPServerEditorForm::fill(target, {});
        const auto [server, secrets] = form.editedServer(target);
        ASSERT_TRUE(server.transport.stdio());
        EXPECT_EQ(server.transport.stdio()->arguments, arguments) << form.argumentText.toStdString();
    }
    // What the user types is read as written.
    EXPECT_EQ(MCPServerForm::parseArguments(QStringLiteral("--root \"My Files\" 'say \"hi\"'")),
              (QStringList{"--root", "My Files", "say \"hi\""}));
}

// One form carries the fields of both transports at once, and editedServer picks what belongs to
// the chosen one. The test takes the same form from a header to OAuth to a command without
// clearing anything in between, so a value left over from an earlier choice would show up in the
// result.
TEST(MCPServerEditorForm, EditedServerTakesOnlyTheChosenKind)
{
    MCPServerEditorTarget target{httpServer("Remote", "https://example.com/mcp"), true};
    MCPServerEditorForm form = MCPServerEditorForm::fill(target, {});
    EXPECT_EQ(form.headerName, QStringLiteral("Authorization"));
    form.headerValue = QStringLiteral("Bearer x");
    // The names are out of order and parted by a carriage return and a line feed on purpose. The
    // text is ignored while the kind is HTTP and is first used further down, where the names have
    // to come out as A and B, sorted and without a stray carriage return.
    form.environmentText = QStringLiteral("B=2\r\nA=1");
    // The bindings name the members of a copy that belongs to this test, so std::tie can overwrite
    // both with each later result while the form goes on changing.
    auto [server, secrets] = form.editedServer(target);
    EXPECT_FALSE(server.oauth.has_value()) << "absent, never false";
    EXPECT_EQ(secrets.headerValue, QStringLiteral("Bearer x"));
    EXPECT_TRUE(secrets.environment.empty());

    // headerValue still holds "Bearer x" from above. With OAuth on it must not reach the secrets,
    // or the server would be stored with two ways to authenticate.
    form.usesOAuth = true;
    form.clientID = QStringLiteral("  client \n");
    std::tie(server, secrets) = form.editedServer(target);
    EXPECT_EQ(server.oauth, std::optional<bool>(true));
    EXPECT_TRUE(secrets.headerValue.isEmpty());
    // The blanks and the line break around a pasted client ID are trimmed before it is stored: "
    // client \n" becomes "client".
    EXPECT_EQ(secrets.oauth->value("clientID").toString(), QStringLiteral("client"));

    // OAuth is still on and the header value is still filled in when the kind changes. The checks
    // below therefore prove that a command server drops both, and not that they were empty to
    // begin with.
    form.kind = MCPServerEditorForm::Kind::stdio;
    // A command made of a space and a tab counts as missing. Two lines on, the blanks around
    // python3 don't make the form invalid; they are trimmed when the server is built.
    form.command = QStringLiteral(" \t ");
    EXPECT_EQ(form.validationMessage(), QStringLiteral("Enter the command that starts this server."));
    form.command = QStringLiteral(" python3\t");
    EXPECT_EQ(form.validationMessage(), std::nullopt);
    std::tie(server, secrets) = form.editedServer(target);
    EXPECT_EQ(server.transport.stdio()->command, QStringLiteral("python3"));
    EXPECT_EQ(server.transport.stdio()->environmentKeys, (QStringList{"A", "B"}));
    EXPECT_FALSE(server.oauth.has_value());
    EXPECT_TRUE(secrets.headerValue.isEmpty());
    EXPECT_FALSE(secrets.oauth);

    form.kind = MCPServerEditorForm::Kind::http;
    // This one is a well-formed address refused for its scheme, since the host is remote and the
    // connection would not be encrypted. The next one is no address at all, and the user is told
    // so with a different sentence.
    form.url = QStringLiteral("http://remote.example/mcp");
    EXPECT_EQ(form.validationMessage(), QStringLiteral("Remote AI providers require an HTTPS base URL."));
    form.url = QStringLiteral("not an address");
    EXPECT_EQ(form.validationMessage(), QStringLiteral("Enter a valid provider base URL."));

    // Stored environment values open sorted by name.
    MCPSecretStore::Secrets stored;
    stored.environment = {{"B", "2"}, {"A", "1"}};
    EXPECT_EQ(MCPServerEditorForm::fill({stdioServer("x", "y", {}), false}, stored).environmentText, QStringLiteral("A=1\nB=2"));
}

// The sign-in row is worked out from three things: the status the main application published, the
// stored OAuth record, and the client and address now in the fields. The test changes one of them
// at a time, putting the previous one back first where it would blur the result.
TEST(MCPServerEditorForm, TheSignInRowFollowsTheTypedClient)
{
    const MCPServerEditorTarget target{httpServer("Remote", "https://example.com/mcp", true), false};
    MCPSecretStore::Secrets stored;
    // A record counts for this form while its clientID matches the typed client and its
    // registration's resource matches the typed address. Both match here, and the token carries no
    // expiry, so it alone is enough for signed in when nothing has been published.
    stored.oauth = QJsonObject{{"clientID", "abc"},
                               {"clientSecret", ""},
                               {"registration", QJsonObject{{"resource", "https://example.com/mcp"}}},
                               {"token", QJsonObject{{"accessToken", "t"}}}};
    MCPServerEditorForm form = MCPServerEditorForm::fill(target, stored);
    using K = MCPSignInStatus::Kind;
    // A status travels as an object with a single key that names its kind. What belongs to the
    // kind sits in the object under that key, as the failure's message does under "_0" below.
    const QJsonObject signedIn{{"signedIn", QJsonObject()}};
    EXPECT_EQ(form.signInStatus(target, signedIn).kind, K::signedIn);
    EXPECT_EQ(form.signInStatus(target, std::nullopt).kind, K::signedIn) << "from the stored token";
    // One letter away from the stored "abc". The published sign-in belongs to the stored client,
    // so it must not be shown for the one being typed.
    form.clientID = QStringLiteral("abd");
    EXPECT_EQ(form.signInStatus(target, signedIn).kind, K::signedOut);
    // The client still doesn't match here, yet a sign-in under way and a failed one are shown as
    // published. Only the claim of being signed in is held against the stored record.
    EXPECT_EQ(form.signInStatus(target, QJsonObject{{"signingIn", QJsonObject()}}).kind, K::signingIn);
    const auto failed = form.signInStatus(target, QJsonObject{{"failed", QJsonObject{{"_0", "Denied."}}}});
    EXPECT_EQ(failed.displayText(), QStringLiteral("Denied."));
    form.clientID = QStringLiteral("abc");
    EXPECT_EQ(form.signInStatus(target, signedIn).kind, K::signedIn);
    // The client matches again, which leaves the address as the only difference from the stored
    // registration: its resource ends in /mcp, the typed address in /other.
    form.url = QStringLiteral("https://example.com/other");
    EXPECT_EQ(form.signInStatus(target, signedIn).kind, K::signedOut) << "another resource";
    // The address is put back right after this, so the missing record is the only reason left for
    // showing signed out, even though the published status still says signed in.
    form.storedOAuth.reset();
    form.url = QStringLiteral("https://example.com/mcp");
    EXPECT_EQ(form.signInStatus(target, signedIn).kind, K::signedOut) << "nothing stored";

    // Without a published status the stored expiry decides, as the sign-in wrote it.
    struct Expiry {
        // Printed when a row of the table fails, since the loop would otherwise not tell which one
        // it was.
        const char* what;
        // Counted from now; a negative number is a token that has already expired.
        qint64 secondsLeft;
        bool refreshes;
        K shown;
    };
    // An expired token is not the end of a sign-in while a refresh token can renew it. Thirty
    // seconds past the expiry, the row still shows signed in with a refresh token, and asks for a
    // new sign-in without one.
    const Expiry expiries[] = {
        {"an hour left", 3600, false, K::signedIn},
        {"expired, nothing to refresh with", -30, false, K::required},
        {"expired, refreshable", -30, true, K::signedIn},
    };
    for (const Expiry& e : expiries) {
        MCPOAuth::Token token{"t", std::nullopt, QDateTime::currentDateTimeUtc().addSecs(e.secondsLeft), std::nullopt};
        if (e.refreshes)
            token.refreshToken = QStringLiteral("r");
        // Works on a copy, so every round starts from the record without an expiry. The insert
        // replaces the "token" entry, and toJson writes it in the same format that the form reads
        // back.
        MCPSecretStore::Secrets expiring = stored;
        expiring.oauth->insert("token", token.toJson());
        const MCPServerEditorForm withExpiry = MCPServerEditorForm::fill(target, expiring);
        EXPECT_EQ(withExpiry.signInStatus(target, std::nullopt).kind, e.shown) << e.what;
    }
}

// --- The section and the editor in the settings window ---

struct PendingCall {
    // An object whose only key is the name of the operation, such as "save" or "test", with the
    // arguments in the object under it.
    QJsonObject call;
    // Takes a value, which may be empty, when the call succeeded, and a message when it failed. It
    // is emptied as soon as it is used, so a call is answered at most once, by the test or by its
    // withdrawal.
    std::function<void(std::expected<std::optional<QJsonValue>, QString>)> done;
    // Set by the withdrawal alone, and also when the answer had already come. It tells that the
    // caller let go of the call, not that the call was still open.
    bool cancelled = false;
};

// Runs the pane against stores in memory and a main application played by the test. Calls and
// actions are only recorded; a test clicks, looks at the recorded call, replies with answer() and
// then checks the window. Tests that put another store into the environment do so before
// openPane().
struct MCPPaneRig : testing::SettingsWindowRig {
    AISettingsStore ai{defaults, {}, [] { return false; }};
    MCPSettingsStore servers{defaults};
    // Has to stand before `secrets`, which is built on it: members are initialised in the order
    // they are declared. Some tests put a second secret store over this same keyring under the
    // same service name, and so read what `secrets` saved.
    MemorySecretStore keyring;
    MCPSecretStore secrets{KeychainSecretStore(keyring, QStringLiteral("com.lornquist.kestrova.mcp-secrets"))};
    MainAppStatus mainStatus;
    ObserverList<> statusObservers;
    // Shared with the withdrawal function that each call hands out. A test can therefore still
    // read `cancelled` after the editor that made the call is gone, and the vector can grow
    // without moving a record that is in use.
    std::vector<std::shared_ptr<PendingCall>> calls;
    std::vector<SettingsAction> actions;

    MCPPaneRig()
    {
        environment.aiSettings = &ai;
        environment.mcpServers = &servers;
        environment.mcpSecrets = &secrets;
        // Read afresh at every call, so a change to mainStatus is seen once the observers have
        // been told to look again.
        environment.status = [this] { return mainStatus; };
        environment.observeStatus = [this](std::function<void()> changed) { return statusObservers.add(std::move(changed)); };
        environment.performActionWithPayload = [this](const SettingsAction& action) { actions.push_back(action); };
        // Never replies on its own: the call stays open until the test answers it or the caller
        // withdraws it. That lets a test look at the window while an operation is running.
        environment.callMCP = [this](const QJsonObject& call, std::function<void(std::expected<std::optional<QJsonValue>, QString>)> done) {
            auto pending = std::make_shared<PendingCall>(PendingCall{call, std::move(done)});
            calls.push_back(pending);
            // Holds the record itself and not the rig, so it can be called at any time, also more
            // than once.
            return std::function<void()>([pending] {
                pending->cancelled = true;
                // The callback is taken out before it runs, so a second withdrawal, or one made
                // from inside the callback, finds nothing to call. The empty message is how the
                // caller tells a withdrawal from a failure with something to show.
                if (auto answer = std::exchange(pending->done, {}))
                    answer(std::unexpected(QString()));
            });
        };
        // The tests start with both settings on. With mcpEnabled off the list would be dimmed,
        // which one test brings about itself.
        settings.aiEnabled.set(true);
        settings.mcpEnabled.set(true);
    }
    // The status is stored before the observers hear of it, because they are told only that
    // something changed and fetch the status themselves. Publishing again for the same id replaces
    // the earlier status.
    void publish(const QUuid& id, const MCPServerStatus& status)
    {
        mainStatus.mcpStatuses[id] = status.toJson();
        statusObservers.notify();
    }
    // Replies to the latest call; earlier ones stay open. A call that was answered or withdrawn
    // before fails the test here, because its callback is gone. The window has settled when this
    // returns, so the caller can check it at once.
    void answer(std::expected<std::optional<QJsonValue>, QString> reply)
    {
        // A failed ASSERT leaves this function only. The test that called it goes on, marked as
        // failed.
        ASSERT_FALSE(calls.empty());
        // Moved into a local before it is called: the reply may start another call, which adds to
        // `calls`, or close the editor that made this one.
        auto done = std::exchange(calls.back()->done, {});
        ASSERT_TRUE(done);
        done(std::move(reply));
        settle();
    }
    // A call has one key, so the first is the operation's name. Without any calls this is an empty
    // string, so a comparison fails instead of reading past the end.
    QString lastCallName() const { return calls.empty() ? QString() : calls.back()->call.begin().key(); }
    MCPSettingsSection* section() { return form()->findChild<MCPSettingsSection*>(); }
    // Edit on a server's row: its editor opens once its stored values have been read.
    bool edit(const char* name)
    {
        // The row has to be there already: it is not checked for null. Tests that expect the
        // editor to stay closed click the button themselves, since this function would wait out
        // its whole time limit for them.
        row(name)->findChild<QToolButton*>(QStringLiteral("mcpServerEdit"))->click();
        // The stored values come from another thread, so letting the window settle once is not
        // enough. The long limit only matters when the editor doesn't open; the result is then
        // false, and callers assert on it.
        const bool opened = testing::waitUntil([&] { return editor() != nullptr; }, std::chrono::seconds(30));
        settle();
        return opened;
    }
    MCPServerEditor* editor()
    {
        // A widget let go with deleteLater stays in the object tree until its DeferredDelete event
        // is handled. Sending those events first keeps an editor that has just closed from being
        // found as if it were open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return controller->window()->findChild<MCPServerEditor*>();
    }
    QMessageBox* confirmation()
    {
        settle();
        // The confirmation may be a window of its own or sit inside the settings window, so both
        // places are searched. Only the first search asks whether the box is visible; the second
        // finds it by name alone.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == QStringLiteral("mcpRemoveConfirmation") && box->isVisible())
                return box;
        return controller->window()->findChild<QMessageBox*>(QStringLiteral("mcpRemoveConfirmation"));
    }
    std::vector<SettingsRow*> rows()
    {
        std::vector<SettingsRow*> found;
        for (SettingsRow* row : form()->findChildren<SettingsRow*>(QStringLiteral("mcpServerRow")))
            found.push_back(row);
        return found;
    }
    // Looks rows up by the name a screen reader is given. A server with a blank name is therefore
    // found under its slug, as "server" is in the test of the statuses. Null when no row has that
    // name.
    SettingsRow* row(const QString& name)
    {
        for (SettingsRow* r : rows())
            if (r->accessibleName() == name)
                return r;
        return nullptr;
    }
    // The servers can be set before or after this: the list follows the store, and the rows are
    // there once the window has settled.
    void openPane()
    {
        open();
        nav().navigate(SettingsTab::ai);
        settle();
    }
    // Grabs the widget in light and then in dark, as two files with the same stem, such as
    // mcp-section-light.png and mcp-section-dark.png. The count of colours catches a widget that
    // came out blank, which would otherwise be saved without complaint.
    void shoot(QWidget* widget, const QString& name)
    {
        const QString folder = testing::screenshotFolder(QStringLiteral("mcp-settings"));
        // Both palettes are made from this one, not from the palette set in the round before, and
        // it is put back at the end. The application's palette is shared by all tests in the
        // process.
        const QPalette start = QApplication::palette();
        for (const bool dark : {false, true}) {
            QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
            // The kit's colours are switched apart from Qt's palette. With only one of them
            // changed, the picture would mix light and dark.
            kit::KitEnvironment::shared().setAppearance(dark ? kit::Appearance::dark : kit::Appearance::light);
            settle();
            const QImage image = widget->grab().toImage();
            EXPECT_GT(testing::distinctColours(image), 20) << name.toStdString();
            EXPECT_TRUE(image.save(folder + QStringLiteral("/") + name + (dark ? "-dark.png" : "-light.png")));
        }
        QApplication::setPalette(start);
        kit::KitEnvironment::shared().setAppearance(kit::Appearance::light);
    }
};

// Six servers cover the statuses a row can be in here, one of them with no published status and
// one disabled. They are set after the pane has opened on its empty text, so the test also shows
// that the list follows the store.
TEST(MCPSettingsSection, RowsShowTheirStatusesAndTheSwitchDimsTheList)
{
    MCPPaneRig rig;
    rig.openPane();
    ASSERT_TRUE(rig.section());
    EXPECT_TRUE(rig.form()->findChild<QLabel*>(QStringLiteral("mcpServersEmpty")));

    const MCPServer files = stdioServer("Files", "npx", {"-y", "@modelcontextprotocol/server-filesystem", "My Files"});
    const MCPServer github = httpServer("GitHub", "https://api.githubcopilot.com/mcp/", true);
    const MCPServer search = httpServer("Search", "https://search.example.com/mcp");
    const MCPServer broken = stdioServer("Broken", "python3", {"server.py"});
    MCPServer spaces = stdioServer("   ", "node", {"index.js"});
    spaces.slug = QStringLiteral("server");
    MCPServer off = httpServer("Archive", "https://archive.example.com/mcp");
    // This server is published as ready with 3 tools further down, and its row still has to say
    // Disabled: the server's own switch goes before whatever the main application last reported.
    off.isEnabled = false;
    rig.servers.setServers({files, github, search, broken, spaces, off});
    rig.publish(files.id, MCPServerStatus::ready(14));
    rig.publish(github.id, MCPServerStatus::of(MCPServerStatus::Kind::signInRequired));
    rig.publish(search.id, MCPServerStatus::of(MCPServerStatus::Kind::connecting));
    rig.publish(broken.id, MCPServerStatus::failed("`python3` exited with status 2."));
    rig.publish(off.id, MCPServerStatus::ready(3));
    rig.settle();

    ASSERT_EQ(rig.rows().size(), 6u);
    // Gives an empty string for a missing row, so the comparison fails with a readable message
    // instead of following a null pointer.
    const auto subtitle = [&](const QString& name) { return rig.row(name) ? rig.row(name)->subtitleLabel()->text() : QString(); };
    // The subtitle has three parts with a middle dot between them: the slug as a handle, the
    // status, and the transport's summary. Here they are @files, 14 tools, and the command as
    // summary() writes it.
    EXPECT_EQ(subtitle("Files"), QStringLiteral("@files \u00B7 14 tools \u00B7 ") + files.transport.summary());
    EXPECT_TRUE(subtitle("GitHub").contains(QStringLiteral(" \u00B7 Sign-in required \u00B7 https://api.githubcopilot.com/mcp/")));
    EXPECT_TRUE(subtitle("Search").contains(QStringLiteral("Connecting…")));
    EXPECT_TRUE(subtitle("Broken").contains(QStringLiteral("`python3` exited with status 2.")));
    EXPECT_TRUE(subtitle("server").contains(QStringLiteral("@server \u00B7 Stopped \u00B7 ")))
        << "a blank name shows the slug; an unpublished status shows Stopped";
    EXPECT_TRUE(subtitle("Archive").contains(QStringLiteral(" \u00B7 Disabled \u00B7 ")));
    auto* remove = rig.row("server")->findChild<QToolButton*>(QStringLiteral("mcpServerRemove"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove server"));

    rig.controller->window()->resize(900, 1000);
    rig.form()->scrollToTarget(SettingsTarget::section(SettingsAnchor::of(SettingsTab::ai, "MCP Servers")));
    rig.settle();
    rig.shoot(rig.section()->section(), QStringLiteral("mcp-section"));

    // Switching off leaves the list in the form and only dims it. The click further down then goes
    // the other way, from unchecked to checked, and has to arrive in the setting without a call to
    // the main application.
    rig.settings.mcpEnabled.set(false);
    rig.settle();
    EXPECT_TRUE(testing::dimmed(rig.form()->findChild<QWidget*>(QStringLiteral("mcpServerList"))));
    auto* toggle = rig.form()->findChild<SettingsSwitch*>(QStringLiteral("mcpEnabled"));
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_TRUE(rig.settings.mcpEnabled.value());
    EXPECT_TRUE(rig.calls.empty()) << "the switch only writes the setting";
}

// The error line and a failed probe are in the system orange of the appearance shown, and
// follow a switch between light and dark while the editor is open.
TEST(MCPSettingsSection, TheEditorsErrorLineIsOrangeInTheTextSizeAndFollowsTheAppearance)
{
    MCPPaneRig rig;
    rig.openPane();
    rig.form()->findChild<QPushButton*>(QStringLiteral("addMCPServer"))->click();
    rig.settle();
    MCPServerEditor* editor = rig.editor();
    ASSERT_TRUE(editor);
    // The new editor has no address yet, so the test stops at the validation and leaves its
    // sentence in the error line. Without a text there, the assertion below would stop the test
    // before any colour is checked.
    qobject_cast<QAbstractButton*>(editor->findChild<QWidget*>(QStringLiteral("mcpServerTest")))->click(); // no address
    rig.settle();
    auto* error = editor->findChild<QLabel*>(QStringLiteral("mcpServerError"));
    ASSERT_TRUE(error && !error->text().isEmpty());
    // The panel's own text size: the footers, the probe and the sign-in status are the captions.
    auto* footer = editor->findChild<QLabel*>(QStringLiteral("mcpServerFooter"));
    ASSERT_TRUE(footer);
    EXPECT_EQ(error->font().pointSizeF(), editor->font().pointSizeF());
    EXPECT_LT(footer->font().pointSizeF(), error->font().pointSizeF());
    // Going through dark and then light makes the second step a real change of appearance under an
    // open editor. Ending on light also leaves the shared kit environment as shoot() leaves it.
    for (const auto appearance : {kit::Appearance::dark, kit::Appearance::light}) {
        kit::KitEnvironment::shared().setAppearance(appearance);
        rig.settle();
        // Asks for the role the label really draws its text with, so the check holds whichever
        // palette entry the colour was put into.
        EXPECT_EQ(error->palette().color(error->foregroundRole()), kit::DesignTokens::systemOrange().resolve(appearance))
            << (appearance == kit::Appearance::dark ? "dark" : "light");
    }
}

// The rows' pencil and trash, the add button's plus and a failed removal's sentence are drawn in
// the colours of the appearance shown, again when light and dark switch; the row's wrench is the
// bare symbol in the text's colour.
TEST(MCPSettingsSection, TheSectionsSymbolsAndOrangeFollowTheAppearance)
{
    MCPPaneRig rig;
    rig.servers.setServers({httpServer("Search", "https://search.example.com/mcp")});
    rig.openPane();
    ASSERT_TRUE(rig.row("Search"));
    EXPECT_FALSE(rig.row("Search")->findChild<SettingsSymbolTile*>()) << "the wrench sits on a tile";
    EXPECT_TRUE(rig.row("Search")->findChild<SettingsSymbolMark*>(QStringLiteral("mcpServerSymbol")));
    // The strongest pixel of an icon, unpremultiplied.
    const auto ink = [](const QIcon& icon) {
        // Format_ARGB32 stores colours that are not multiplied by their alpha, so a
        // half-transparent edge keeps its own hue. The pixel with the highest alpha is then the
        // closest to the colour the symbol was drawn in.
        const QImage image = icon.pixmap(QSize(14, 14)).toImage().convertToFormat(QImage::Format_ARGB32);
        QColor best(0, 0, 0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > best.alpha())
                    best = QColor::fromRgba(image.pixel(x, y));
        // Alpha has done its part in finding the pixel; the comparisons are about the colour
        // alone. An icon with nothing drawn in it comes out as black.
        best.setAlpha(255);
        return best;
    };
    const QPalette start = QApplication::palette();
    for (const bool dark : {true, false}) {
        // Only the application's palette is changed here, unlike in shoot(). The icons and the
        // error line are expected to follow from that alone.
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settle();
        const auto appearance = dark ? kit::Appearance::dark : kit::Appearance::light;
        // Looked up again in every round, because a list that is rebuilt has new rows and buttons,
        // and pointers from the round before would be stale.
        auto* remove = rig.row("Search")->findChild<QToolButton*>(QStringLiteral("mcpServerRemove"));
        auto* edit = rig.row("Search")->findChild<QToolButton*>(QStringLiteral("mcpServerEdit"));
        auto* add = rig.form()->findChild<QPushButton*>(QStringLiteral("addMCPServer"));
        const QColor red = kit::DesignTokens::systemRed().resolve(appearance);
        // The differences in red and green are added and may come to 23 at most, which leaves room
        // for rounding and smoothed edges. Blue is not compared.
        EXPECT_LT(std::abs(ink(remove->icon()).red() - red.red()) + std::abs(ink(remove->icon()).green() - red.green()), 24)
            << (dark ? "dark" : "light");
        // The symbols are compared with the text by lightness, on a scale of 0 to 255, so a dark
        // pencil on a dark pane fails while a slightly softer grey passes.
        const int text = edit->palette().color(QPalette::ButtonText).lightness();
        EXPECT_LT(std::abs(ink(edit->icon()).lightness() - text), 40) << (dark ? "dark" : "light");
        EXPECT_LT(std::abs(ink(add->icon()).lightness() - text), 40) << (dark ? "dark" : "light");
        // The label exists before any removal has failed and is merely hidden, so its colour can
        // be checked without bringing about a failure.
        auto* error = rig.form()->findChild<QLabel*>(QStringLiteral("mcpRemovalError"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->palette().color(QPalette::WindowText), kit::DesignTokens::systemOrange().resolve(appearance))
            << (dark ? "dark" : "light");
    }
    QApplication::setPalette(start);
}

// Test Connection pressed far down the form: while the test runs the keyboard stays with the
// editor, not the first field (the form would scroll up to it, away from the answer), and it
// comes back to the button once the answer is in.
TEST(MCPSettingsSection, TestingKeepsTheFormWhereTheButtonIs)
{
    MCPPaneRig rig;
    rig.openPane();
    rig.form()->findChild<QPushButton*>(QStringLiteral("addMCPServer"))->click();
    rig.settle();
    MCPServerEditor* editor = rig.editor();
    ASSERT_TRUE(editor);
    auto* kind = editor->findChild<kit::SteadySegmentedPicker*>(QStringLiteral("mcpServerKind"));
    kind->setSelectedIndex(1);
    // Index 1 is the command kind and 0 the address kind. The editor acts on this signal, so the
    // test sends it after moving the picker, as a user's choice would.
    Q_EMIT kind->selectionChanged(1);
    rig.settle();
    // The form needs a valid command, or pressing the button would stop at the validation and
    // nothing would be running when the focus is checked.
    rig.type(editor->findChild<QLineEdit*>(QStringLiteral("mcpServerCommand")), QStringLiteral("/usr/bin/true"));
    QPushButton* test = nullptr;
    for (QPushButton* button : editor->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Test Connection"))
            test = button;
    ASSERT_TRUE(test);
    // A widget has the keyboard focus only while its window is active; without this the assertion
    // on hasFocus() could not hold.
    editor->window()->activateWindow();
    test->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test->hasFocus());
    test->click();
    ASSERT_TRUE(editor->isRunning());
    // Read while the call is still open. Only a line edit counts as the wrong place: the focus may
    // rest on another widget of the editor, or on none.
    QWidget* focused = QApplication::focusWidget();
    EXPECT_FALSE(qobject_cast<QLineEdit*>(focused)) << "the keyboard went to a field of the form";
    rig.answer(std::optional<QJsonValue>(MCPServerStatus::ready(1).toJson()));
    EXPECT_FALSE(editor->isRunning());
    EXPECT_TRUE(test->hasFocus());
}

TEST(MCPSettingsSection, AddingSavesThroughTheMainApplication)
{
    MCPPaneRig rig;
    rig.openPane();
    auto* add = rig.form()->findChild<QPushButton*>(QStringLiteral("addMCPServer"));
    ASSERT_TRUE(add);
    add->click();
    rig.settle();
    MCPServerEditor* editor = rig.editor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->findChild<QWidget*>(QStringLiteral("mcpServerEditorHeader"))->findChild<QLabel*>()->text()
                == QStringLiteral("Add MCP Server"));
    EXPECT_EQ(editor->form().kind, MCPServerEditorForm::Kind::http);
    EXPECT_EQ(editor->form().headerName, QStringLiteral("Authorization"));
    EXPECT_EQ(editor->form().trust, MCPTrust::ask);
    // Taken now because the editor's target is cleared when it closes, and the last check needs
    // the id to recognise the discard action of this server.
    const QUuid id = rig.section()->editor().value()->server.id;

    // Two cards of the panel's grouped form, with the panel's own field looks.
    const auto sections = editor->findChildren<QFrame*>(QStringLiteral("mcpServerSection"));
    ASSERT_EQ(sections.size(), 2);
    EXPECT_TRUE(sections[0]->findChild<QLineEdit*>(QStringLiteral("mcpServerName")));
    EXPECT_TRUE(sections[1]->findChild<QComboBox*>(QStringLiteral("mcpServerTrust")));
    EXPECT_TRUE(sections[1]->findChild<QLabel*>(QStringLiteral("mcpServerError")));
    EXPECT_FALSE(sections[0]->findChild<QLabel*>(QStringLiteral("mcpServerFooter"))) << "footers stand under their cards";
    // The two secret values are typed into a line edit inside a composite widget, so field() is
    // needed to compare the same thing as for the plain fields.
    for (QLineEdit* field : {editor->findChild<QLineEdit*>(QStringLiteral("mcpServerName")),
                             editor->findChild<QLineEdit*>(QStringLiteral("mcpServerURL")),
                             editor->findChild<kit::RevealableSecureField*>(QStringLiteral("mcpServerHeaderValue"))->field(),
                             editor->findChild<kit::RevealableSecureField*>(QStringLiteral("mcpServerClientSecret"))->field()}) {
        EXPECT_FALSE(field->hasFrame()) << field->objectName().toStdString();
        EXPECT_EQ(field->height(), 34) << field->objectName().toStdString();
    }
    auto* environmentField = editor->findChild<QPlainTextEdit*>(QStringLiteral("mcpServerEnvironment"));
    EXPECT_EQ(environmentField->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(environmentField->height(), 120);
    EXPECT_EQ(environmentField->document()->documentMargin(), 6);

    // An invalid form sends nothing.
    editor->testConnection();
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_EQ(editor->error(), QStringLiteral("Enter a valid provider base URL."));

    editor->findChild<kit::SteadySegmentedPicker*>(QStringLiteral("mcpServerKind"))->setSelectedIndex(1);
    Q_EMIT editor->findChild<kit::SteadySegmentedPicker*>(QStringLiteral("mcpServerKind"))->selectionChanged(1);
    rig.settle();
    EXPECT_EQ(editor->form().kind, MCPServerEditorForm::Kind::stdio);
    // The handle under the name follows the typing: capitals become small letters and blanks
    // become hyphens.
    rig.type(editor->findChild<QLineEdit*>(QStringLiteral("mcpServerName")), QStringLiteral("My Files Server"));
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("mcpServerHandle"))->text(), QStringLiteral("@my-files-server"));
    rig.type(editor->findChild<QLineEdit*>(QStringLiteral("mcpServerCommand")), QStringLiteral("npx"));
    rig.type(editor->findChild<QLineEdit*>(QStringLiteral("mcpServerArguments")),
             QStringLiteral("-y @modelcontextprotocol/server-filesystem \"My Files\""));

    // A test answered with sign-in required, then one that is overtaken by an edit of the kind.
    editor->testConnection();
    ASSERT_EQ(rig.lastCallName(), QStringLiteral("test"));
    EXPECT_TRUE(editor->isRunning());
    auto* spinner = editor->findChild<QWidget*>(QStringLiteral("mcpServerSpinner"));
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisibleTo(editor));
    EXPECT_FALSE(editor->findChild<QWidget*>(QStringLiteral("mcpServerProbeSymbol"))->isVisibleTo(editor));
    // The call itself succeeded; what it brought back is a status that is not ready. The probe has
    // to count as failed all the same and show the status in words.
    rig.answer(std::optional<QJsonValue>(MCPServerStatus::of(MCPServerStatus::Kind::signInRequired).toJson()));
    EXPECT_EQ(editor->probe().kind, MCPServerEditor::ProbeKind::failed);
    EXPECT_EQ(editor->probe().text, QStringLiteral("Sign-in required"));
    auto* probeSymbol = editor->findChild<QWidget*>(QStringLiteral("mcpServerProbeSymbol"));
    auto* probeText = editor->findChild<QLabel*>(QStringLiteral("mcpServerProbe"));
    EXPECT_FALSE(spinner->isVisibleTo(editor));
    EXPECT_TRUE(probeSymbol->isVisibleTo(editor));
    // The mark is drawn, not a picture of its own: assistive technology meets only the sentence.
    QAccessibleInterface* mark = QAccessible::queryAccessibleInterface(probeSymbol);
    ASSERT_TRUE(mark);
    EXPECT_NE(mark->role(), QAccessible::Graphic);
    EXPECT_TRUE(mark->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(probeText)->text(QAccessible::Name), QStringLiteral("Sign-in required"));
    {
        // Drawn at twice the size with a device pixel ratio of 2, as on a dense screen, and onto a
        // cleared image, because a new QImage starts with undefined pixels. Counting the pixels
        // that aren't fully transparent then tells whether the mark was painted at all.
        QImage drawn(probeSymbol->size() * 2, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(2);
        drawn.fill(Qt::transparent);
        probeSymbol->render(&drawn);
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                inked += qAlpha(drawn.pixel(x, y)) > 0;
        EXPECT_GT(inked, 10) << "the warning mark is drawn";
    }
    EXPECT_EQ(probeSymbol->property("symbol").toString(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(probeText->text(), QStringLiteral("Sign-in required"));
    // Editing the arguments leaves a running test alone; switching the kind withdraws it.
    editor->testConnection();
    // The extra blank is dropped when the line is parsed, so the save further down still sends
    // three arguments.
    rig.type(editor->findChild<QLineEdit*>(QStringLiteral("mcpServerArguments")), QStringLiteral(" "));
    EXPECT_FALSE(rig.calls.back()->cancelled);
    auto* kind = editor->findChild<kit::SteadySegmentedPicker*>(QStringLiteral("mcpServerKind"));
    Q_EMIT kind->selectionChanged(0);
    EXPECT_TRUE(rig.calls.back()->cancelled);
    EXPECT_EQ(editor->probe().kind, MCPServerEditor::ProbeKind::idle);
    EXPECT_FALSE(editor->isRunning());
    // Going back to the command kind finds the command and the arguments as they were typed: the
    // fields of the kind not shown keep their text. Without that the next test would stop at the
    // validation.
    Q_EMIT kind->selectionChanged(1);
    rig.settle();
    editor->testConnection();
    rig.answer(std::optional<QJsonValue>(MCPServerStatus::ready(14).toJson()));
    EXPECT_EQ(editor->probe(), (MCPServerEditor::Probe{MCPServerEditor::ProbeKind::found, 14, {}}));
    EXPECT_EQ(probeSymbol->property("symbol").toString(), QStringLiteral("checkmark.circle"));
    EXPECT_EQ(probeText->text(), QStringLiteral("14 tools"));
    rig.shoot(editor->parentWidget(), QStringLiteral("mcp-editor-stdio"));

    // A save that fails keeps the editor open with the keyring message; one that works closes it.
    editor->save();
    ASSERT_EQ(rig.lastCallName(), QStringLiteral("save"));
    // The server is the first argument of the call and sits under "_0". It is read back with
    // fromJson, so what is checked is what a receiver would get, not the editor's own state.
    const QJsonObject sent = rig.calls.back()->call.value("save").toObject();
    const auto server = MCPServer::fromJson(sent.value("_0"));
    ASSERT_TRUE(server);
    EXPECT_EQ(server->transport.stdio()->arguments,
              (QStringList{"-y", "@modelcontextprotocol/server-filesystem", "My Files"}));
    // The message of the failed call doesn't reach the user; the editor puts its own sentence
    // about the keyring in its place.
    rig.answer(std::unexpected(QStringLiteral("Lost the connection to Kestrova.")));
    ASSERT_EQ(rig.editor(), editor);
    EXPECT_EQ(editor->error(), QStringLiteral("The credentials could not be saved to your login keyring."));
    editor->save();
    // Success carries no value. The section then clears its target, and the panel with the editor
    // goes with it.
    rig.answer(std::optional<QJsonValue>());
    EXPECT_FALSE(rig.section()->editor().value().has_value());
    EXPECT_EQ(rig.editor(), nullptr);
    // Closing a new server's editor tells the main application once.
    int discards = 0;
    // The comparison gives 0 or 1, so this counts the actions that match in both kind and id. The
    // failed save and the successful one together must leave one: it belongs to closing the
    // editor, not to saving.
    for (const SettingsAction& action : rig.actions)
        discards += action.kind() == SettingsActionKind::discardUnsavedMCPServer
                    && QUuid::fromString(action.payload().value("_0").toString()) == id;
    EXPECT_EQ(discards, 1);
}

TEST(MCPSettingsSection, ReturnSavesFromAnyControlButTheEnvironmentAndEscapeCancels)
{
    MCPPaneRig rig;
    rig.servers.setServers({stdioServer("Files", "npx", {"--root", "~"})});
    rig.openPane();
    ASSERT_TRUE(rig.edit("Files"));
    MCPServerEditor* editor = rig.editor();
    ASSERT_TRUE(editor);
    // Counts over the whole test, so the checks compare with the count taken just before a key
    // press.
    const auto saves = [&] {
        int count = 0;
        for (const auto& call : rig.calls)
            count += call->call.begin().key() == QStringLiteral("save");
        return count;
    };

    // The environment keeps Return as a line break.
    auto* environment = editor->findChild<QPlainTextEdit*>(QStringLiteral("mcpServerEnvironment"));
    QTest::keyClicks(environment, QStringLiteral("A=1"));
    QTest::keyClick(environment, Qt::Key_Return);
    EXPECT_EQ(saves(), 0);
    EXPECT_EQ(environment->toPlainText(), QStringLiteral("A=1\n"));
    // Any other control: one save, whether a field, a picker or a button has the keys.
    struct Where {
        const char* name;
        QWidget* widget;
    };
    const Where places[] = {{"name field", editor->findChild<QLineEdit*>(QStringLiteral("mcpServerName"))},
                            {"trust picker", editor->findChild<QComboBox*>(QStringLiteral("mcpServerTrust"))},
                            {"test button", editor->findChild<QPushButton*>(QStringLiteral("mcpServerTest"))}};
    for (const Where& where : places) {
        ASSERT_TRUE(where.widget) << where.name;
        const int before = saves();
        QTest::keyClick(where.widget, Qt::Key_Return);
        EXPECT_EQ(saves(), before + 1) << where.name;
        // The save has to be over before the next place is tried, and it has to fail, since a
        // successful one would close the editor and leave the remaining widgets dangling.
        rig.answer(std::unexpected(QStringLiteral("Lost the connection to Kestrova.")));
        ASSERT_EQ(rig.editor(), editor) << "a failed save keeps the editor open";
    }

    QTest::keyClick(editor->findChild<QLineEdit*>(QStringLiteral("mcpServerCommand")), Qt::Key_Escape);
    rig.settle();
    EXPECT_EQ(rig.editor(), nullptr);
    EXPECT_FALSE(rig.section()->editor().value().has_value());
    // One save for each of the three places; neither Return in the environment nor Escape added
    // one.
    EXPECT_EQ(saves(), 3);
}

// After a sign-in the editor reads the record the main application wrote; a keyring that waits
// for its password holds that read, not the window.
TEST(MCPSettingsSection, TheRecordReadAfterASignInWaitsOffTheMainThread)
{
    MCPPaneRig rig;
    // Stands in front of the rig's keyring and can hold a read back until release(). The hold is
    // armed by holdNextRead(), so the read that opens the editor below still goes through.
    testing::HeldKeyring held(rig.keyring, testing::HeldKeyring::Holds::nextRead);
    MCPSecretStore slow{KeychainSecretStore(held, QStringLiteral("com.lornquist.kestrova.mcp-secrets"))};
    rig.environment.mcpSecrets = &slow;
    const MCPServer github = httpServer("GitHub", "https://api.githubcopilot.com/mcp/", true);
    rig.servers.setServers({github});
    rig.openPane();
    ASSERT_TRUE(rig.edit("GitHub"));
    MCPServerEditor* editor = rig.editor();
    ASSERT_TRUE(editor);
    auto* signButton = editor->findChild<QPushButton*>(QStringLiteral("mcpServerSignIn"));
    ASSERT_EQ(signButton->text(), QStringLiteral("Sign In"));
    signButton->click();
    ASSERT_EQ(rig.lastCallName(), QStringLiteral("signIn"));

    // Plays the main application's part: the record is written first and the call answered
    // afterwards, with no value. The editor can only learn of the sign-in by reading the keyring.
    // The save goes through rig.secrets, which reaches the keyring without passing the hold.
    MCPSecretStore::Secrets signedIn;
    signedIn.oauth = QJsonObject{{"clientID", ""},
                                 {"clientSecret", ""},
                                 {"registration", QJsonObject{{"resource", "https://api.githubcopilot.com/mcp/"}}},
                                 {"token", QJsonObject{{"accessToken", "t"}}}};
    ASSERT_TRUE(rig.secrets.save(signedIn, github.id));
    // Armed before the answer, because the answer is what starts the read.
    held.holdNextRead();
    rig.answer(std::optional<QJsonValue>());
    // Waits until the read has really arrived at the keyring. Without this, the check that the
    // button still says Sign In could pass before any read had begun.
    ASSERT_TRUE(testing::waitUntil([&] { return held.isHolding(); }, std::chrono::seconds(30)));
    EXPECT_EQ(signButton->text(), QStringLiteral("Sign In"));
    held.release();
    ASSERT_TRUE(testing::waitUntil([&] { return signButton->text() == QStringLiteral("Sign Out"); }, std::chrono::seconds(30)));
    EXPECT_EQ(editor->signInStatus().kind, MCPSignInStatus::Kind::signedIn);
}

// The stored values an edited server opens with are read off the main thread: the settings
// window goes on while the keyring holds the read, and the editor opens with them after.
TEST(MCPSettingsSection, AnEditedServersStoredValuesAreReadOffTheMainThread)
{
    MCPPaneRig rig;
    testing::HeldKeyring held(rig.keyring, testing::HeldKeyring::Holds::nextRead);
    MCPSecretStore slow{KeychainSecretStore(held, QStringLiteral("com.lornquist.kestrova.mcp-secrets"))};
    rig.environment.mcpSecrets = &slow;
    const MCPServer search = httpServer("Search", "https://search.example.com/mcp");
    rig.servers.setServers({search});
    MCPSecretStore::Secrets bearer;
    bearer.headerValue = QStringLiteral("Bearer secret");
    ASSERT_TRUE(rig.secrets.save(bearer, search.id));
    rig.openPane();
    held.holdNextRead();
    // Clicked directly, because rig.edit() would wait for an editor that cannot open while the
    // read is held.
    rig.row("Search")->findChild<QToolButton*>(QStringLiteral("mcpServerEdit"))->click();
    ASSERT_TRUE(testing::waitUntil([&] { return held.isHolding(); }, std::chrono::seconds(30)));
    // Tells which thread the keyring was asked on. The window going on is not proof enough by
    // itself, so the thread is checked as well.
    EXPECT_FALSE(held.askedOnMain) << "the keyring was read on the main thread";
    EXPECT_EQ(rig.editor(), nullptr);
    held.release();
    ASSERT_TRUE(testing::waitUntil([&] { return rig.editor() != nullptr; }, std::chrono::seconds(30)));
    EXPECT_EQ(rig.editor()->form().headerValue, QStringLiteral("Bearer secret"));
}

// A server whose stored values the keyring would not give does not open with empty fields, which
// a save would then store over its header (or sign-in): the section says why and how to go on,
// and the next edit once the keyring answers opens it with its values.
TEST(MCPSettingsSection, AnEditedServerWhoseValuesTheKeyringWithholdsStaysClosed)
{
    MCPPaneRig rig;
    const MCPServer search = httpServer("Search", "https://search.example.com/mcp");
    rig.servers.setServers({search});
    MCPSecretStore::Secrets bearer;
    bearer.headerValue = QStringLiteral("Bearer secret");
    ASSERT_TRUE(rig.secrets.save(bearer, search.id));
    rig.openPane();

    // Switched off only now, after the value was saved, so the header is in the keyring and merely
    // out of reach.
    rig.keyring.setAvailable(false);
    rig.row("Search")->findChild<QToolButton*>(QStringLiteral("mcpServerEdit"))->click();
    auto* errorRow = rig.form()->findChild<QWidget*>(QStringLiteral("mcpRemovalErrorRow"));
    auto* error = rig.form()->findChild<QLabel*>(QStringLiteral("mcpRemovalError"));
    ASSERT_TRUE(errorRow && error);
    // The row that reports failed removals is used for this message too. isHidden() looks at the
    // row's own state and not at whether the window around it is on screen.
    ASSERT_TRUE(testing::waitUntil([&] { return !errorRow->isHidden(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Search was not opened: "))) << error->text().toStdString();
    EXPECT_TRUE(error->text().contains(SecretStoreError::unavailable().message)) << error->text().toStdString();
    EXPECT_EQ(rig.editor(), nullptr);

    rig.keyring.setAvailable(true);
    // Opening the editor also takes the earlier message away, which the last line checks.
    ASSERT_TRUE(rig.edit("Search"));
    EXPECT_EQ(rig.editor()->form().headerValue, QStringLiteral("Bearer secret"));
    EXPECT_TRUE(errorRow->isHidden()) << error->text().toStdString();
}

// A save under way is the editor's running operation: changing the address withdraws it and
// leaves the editor open without an error, and closing the editor withdraws it too, so what
// the user walked away from is not saved behind their back.
TEST(MCPSettingsSection, ASaveUnderWayIsWithdrawnByAnAddressEditOrByClosing)
{
    MCPPaneRig rig;
    rig.servers.setServers({stdioServer("Files", "npx", {"--root", "~"})});
    rig.openPane();
    ASSERT_TRUE(rig.edit("Files"));
    MCPServerEditor* editor = rig.editor();
    ASSERT_TRUE(editor);
    // The stored server is started by a command, and the address only counts for the HTTP kind, so
    // the kind is switched before the address is typed.
    Q_EMIT editor->findChild<kit::SteadySegmentedPicker*>(QStringLiteral("mcpServerKind"))->selectionChanged(0);
    rig.type(editor->findChild<QLineEdit*>(QStringLiteral("mcpServerURL")), QStringLiteral("https://mcp.example.com/mcp"));
    rig.settle();

    editor->save();
    ASSERT_EQ(rig.lastCallName(), QStringLiteral("save"));
    EXPECT_TRUE(editor->isRunning());
    rig.type(editor->findChild<QLineEdit*>(QStringLiteral("mcpServerURL")), QStringLiteral("x"));
    EXPECT_TRUE(rig.calls.back()->cancelled);
    EXPECT_FALSE(editor->isRunning());
    ASSERT_EQ(rig.editor(), editor);
    // The withdrawn call was answered with an empty message. The editor must not take that for a
    // failed save and show its keyring sentence.
    EXPECT_FALSE(editor->error().has_value());

    editor->save();
    ASSERT_EQ(rig.lastCallName(), QStringLiteral("save"));
    // Keeps the record within reach after the editor is gone, so the withdrawal can still be
    // checked once the window has settled.
    const auto pending = rig.calls.back();
    editor->findChild<QAbstractButton*>(QStringLiteral("mcpServerCancel"))->click();
    rig.settle();
    EXPECT_EQ(rig.editor(), nullptr);
    EXPECT_TRUE(pending->cancelled);
}

TEST(MCPSettingsSection, AnEditedServerOpensWithItsStoredValuesAndRemovalFailuresAreShown)
{
    MCPPaneRig rig;
    const MCPServer files = stdioServer("Files", "npx", {"--root", "My Files"});
    MCPServer github = httpServer("GitHub", "https://api.githubcopilot.com/mcp/", true);
    const MCPServer header = httpServer("Search", "https://search.example.com/mcp");
    rig.servers.setServers({files, github, header});
    MCPSecretStore::Secrets signedIn;
    // Client and resource match what the form is filled with, so the editor opens as signed in
    // without a published status, on the stored token alone.
    signedIn.oauth = QJsonObject{{"clientID", "kestrova"},
                                 {"clientSecret", ""},
                                 {"registration", QJsonObject{{"resource", "https://api.githubcopilot.com/mcp/"}}},
                                 {"token", QJsonObject{{"accessToken", "t"}}}};
    ASSERT_TRUE(rig.secrets.save(signedIn, github.id));
    MCPSecretStore::Secrets bearer;
    bearer.headerValue = QStringLiteral("Bearer secret");
    ASSERT_TRUE(rig.secrets.save(bearer, header.id));
    rig.openPane();

    ASSERT_TRUE(rig.edit("Files"));
    ASSERT_TRUE(rig.editor());
    // The stored list has two arguments, and the second contains a blank. It has to appear quoted,
    // or saving it again would make three.
    EXPECT_EQ(rig.editor()->findChild<QLineEdit*>(QStringLiteral("mcpServerArguments"))->text(),
              QStringLiteral("--root \"My Files\""));
    qobject_cast<QAbstractButton*>(rig.editor()->findChild<QWidget*>(QStringLiteral("mcpServerCancel")))->click();
    rig.settle();
    EXPECT_EQ(rig.editor(), nullptr);

    ASSERT_TRUE(rig.edit("Search"));
    ASSERT_TRUE(rig.editor());
    EXPECT_EQ(rig.editor()->form().headerValue, QStringLiteral("Bearer secret"));
    rig.shoot(rig.editor()->parentWidget(), QStringLiteral("mcp-editor-http"));
    // Closing goes through the observable as well: the panel follows its value, so clearing it
    // takes the editor away without a button being pressed.
    rig.section()->editor().set(std::nullopt);
    rig.settle();

    ASSERT_TRUE(rig.edit("GitHub"));
    MCPServerEditor* editor = rig.editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->signInStatus().kind, MCPSignInStatus::Kind::signedIn);
    auto* signButton = editor->findChild<QPushButton*>(QStringLiteral("mcpServerSignIn"));
    EXPECT_EQ(signButton->text(), QStringLiteral("Sign Out"));
    rig.shoot(editor->parentWidget(), QStringLiteral("mcp-editor-oauth"));
    signButton->click();
    ASSERT_EQ(rig.lastCallName(), QStringLiteral("signOut"));
    rig.answer(std::optional<QJsonValue>());
    EXPECT_EQ(editor->signInStatus().kind, MCPSignInStatus::Kind::signedOut);
    EXPECT_EQ(signButton->text(), QStringLiteral("Sign In"));
    // Signing out takes away the sign-in but not the client that was typed for it, so the user can
    // sign in again without entering it a second time.
    EXPECT_EQ(editor->form().clientID, QStringLiteral("kestrova"));
    rig.section()->editor().set(std::nullopt);
    rig.settle();
    EXPECT_TRUE(rig.actions.empty()) << "closing a stored server's editor discards nothing";

    // Removal: cancelled sends nothing; a failure keeps the row and names the server.
    const std::size_t before = rig.calls.size();
    rig.row("Files")->findChild<QToolButton*>(QStringLiteral("mcpServerRemove"))->click();
    QMessageBox* box = rig.confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Remove Files?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Its tools stop being offered, and its stored credentials are deleted."));
    ASSERT_TRUE(rig.section()->pendingRemoval());
    // Turning the box down is an answer too: the server waiting for confirmation is cleared and
    // nothing is sent.
    box->reject();
    rig.settle();
    EXPECT_FALSE(rig.section()->pendingRemoval());
    EXPECT_EQ(rig.calls.size(), before);
    rig.row("Files")->findChild<QToolButton*>(QStringLiteral("mcpServerRemove"))->click();
    box = rig.confirmation();
    ASSERT_TRUE(box);
    box->findChild<QPushButton*>(QStringLiteral("confirmMCPServerRemove"))->click();
    rig.settle();
    ASSERT_EQ(rig.lastCallName(), QStringLiteral("remove"));
    // As with a failed save, the raw reason is not shown. The section's own sentence names the
    // server and says that it was kept.
    rig.answer(std::unexpected(QStringLiteral("The keyring refused.")));
    auto* error = rig.form()->findChild<QLabel*>(QStringLiteral("mcpRemovalError"));
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), QStringLiteral("Files was kept: its credentials could not be removed from your login keyring."));
    // The orange warning triangle stands before the sentence, drawn by the line: a screen reader
    // meets the sentence and no nameless picture before it.
    auto* warningLine = rig.form()->findChild<SettingsStatusLine*>(QStringLiteral("mcpRemovalErrorLine"));
    ASSERT_TRUE(warningLine);
    EXPECT_TRUE(warningLine->isVisibleTo(rig.form()));
    EXPECT_EQ(warningLine->symbol(), QStringLiteral("exclamationmark.triangle"));
    {
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(warningLine->parentWidget());
        ASSERT_TRUE(row);
        QStringList heard;
        // A std::function, because the walk has to call itself. It goes through the row's
        // accessible objects depth first and gathers the names of the texts in the order a screen
        // reader meets them. A failed ASSERT inside only ends the walk at that node.
        const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            for (int i = 0; i < node->childCount(); ++i) {
                QAccessibleInterface* child = node->child(i);
                ASSERT_TRUE(child);
                EXPECT_FALSE(child->role() == QAccessible::Graphic && child->text(QAccessible::Name).isEmpty())
                    << "a nameless picture";
                if (child->role() == QAccessible::StaticText)
                    heard << child->text(QAccessible::Name);
                walk(child);
            }
        };
        walk(row);
        EXPECT_EQ(heard, QStringList{error->text()});
    }
    const QImage triangle = warningLine->symbolMark().toImage();
    int orangePixels = 0;
    for (int y = 0; y < triangle.height(); ++y)
        for (int x = 0; x < triangle.width(); ++x) {
            const QColor c = triangle.pixelColor(x, y);
            // Counts as orange when the pixel is clearly opaque, its hue lies between 18 and 40
            // degrees and it is strongly saturated. Greys and transparent pixels have no hue,
            // which QColor gives as -1, so they drop out.
            orangePixels += c.alpha() > 60 && c.hue() >= 18 && c.hue() <= 40 && c.saturation() > 150;
        }
    EXPECT_GT(orangePixels, 10);
    EXPECT_FALSE(rig.section()->removing());
    // Another server is removed while the message about Files is still showing. The answer is
    // given to the section directly, without a click in the box.
    rig.section()->askToRemove(header);
    rig.section()->answerRemoval(true);
    // The box that askToRemove opened may still be there, since the answer didn't come through it.
    // It is closed so that it doesn't outlast the test.
    if (QMessageBox* open = rig.confirmation())
        open->done(0);
    // The successful removal has to take away the message that the failed one left, although that
    // was about a different server.
    rig.answer(std::optional<QJsonValue>());
    EXPECT_FALSE(error->isVisibleTo(rig.form()));
    EXPECT_FALSE(warningLine->isVisibleTo(rig.form()));
    EXPECT_FALSE(rig.section()->removing()) << "a removal that succeeded is over";
}

} // namespace
} // namespace kv
