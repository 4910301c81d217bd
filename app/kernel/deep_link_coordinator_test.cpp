/*
 * Drives a real DeepLinkCoordinator with in-memory settings and recording hooks. The Fixture turns
 * effects into lines of log and questions into entries of dialogs, so a test opens a URL, checks
 * that nothing ran while a question waits, answers by index and compares the log. Questions do not
 * block: the callback is parked in pendingAnswer until answer is called, which lets a test change
 * settings or destroy the coordinator in between. The index follows the order of the dialog's
 * actions: 0 Always Allow, 1 Run Once, 2 Cancel.
 */
#include "app/kernel/deep_link_coordinator.h"

#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "settings/app_settings.h"
#include "settings/kit/settings_tabs.h"

#include "app/kernel/deep_link_test_printers.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

const QString kUuid = QStringLiteral("6f1c2b1a-9d3e-4c5b-8a7f-0123456789ab");

// The order of members matters: settings is built on defaults and login, and the coordinator,
// which refers to settings, comes last so that it is destroyed first. The hooks capture this, so a
// Fixture must stay where it was built.
struct Fixture {
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    AppSettings settings{defaults, QStringLiteral("com.lornquist.kestrova"), login};
    QStringList log;
    std::vector<kit::DialogRequest> dialogs;
    std::function<void(int)> pendingAnswer;
    // These switches are read when the hooks are called, so a test can flip them after the
    // coordinator is built, even between question and answer.
    bool itemExists = true;
    bool itemAllowed = true;
    std::unique_ptr<DeepLinkCoordinator> coordinator;

    Fixture()
    {
        settings.windowManagementEnabled.set(true);
        DeepLinkServices services;
        services.showMessage = [this](const QString& m, kit::DialogTone) { log << "message " + m; };
        // Stores the callback instead of calling it, as a dialog answers later. A second request
        // would replace the first callback, so tests rely on the coordinator showing one question
        // at a time.
        services.present = [this](kit::DialogRequest r, std::function<void(int)> answer) {
            dialogs.push_back(std::move(r));
            pendingAnswer = std::move(answer);
        };
        services.allowsHotKeyAction = [this](const HotKeyAction&) { return itemAllowed; };
        services.displayName = [this](const HotKeyAction&) -> std::optional<QString> {
            return itemExists ? std::optional<QString>(QStringLiteral("Item")) : std::nullopt;
        };
        // The launcher action has an empty payload, so it gets a title of its own; other titles
        // are the payloads, which lets tests predict the dialog text.
        services.title = [](const HotKeyAction& a) { return a.payload().isEmpty() ? QStringLiteral("Open Kestrova") : a.payload(); };
        services.performHotKey = [this](const HotKeyAction& a) { log << "perform " + a.payload(); };
        // Returns true, so an input that reaches this hook ends here: the log gets one "input"
        // line and no "perform" line follows. The last word tells which source was passed on.
        services.performWithInput = [this](const HotKeyAction& a, const DeepLinkInput& input, DeepLinkSource source) {
            log << "input " + a.payload() + " " + input.summary() + (source == DeepLinkSource::outside ? " outside" : " own");
            return true;
        };
        services.openSettings = [this](const QString& slug) { log << "settings " + slug; };
        services.openLauncher = [this](std::optional<QString> q, bool resume) {
            log << "launcher " + q.value_or("-") + (resume ? " resume" : "");
        };
        services.applyWindowSize = [this](const AdHocWindowSize& s) { log << "size " + QString::number(s.width.value); };
        services.presentNote = [this](const QString& n) { log << "note " + n; };
        services.openChat = [this](const QUuid&) { log << "chat"; };
        services.isReadableVolume = [](const QString& v) { return v == u"30"; };
        services.copyText = [this](const QString& t) { log << "copy " + t; return true; };
        coordinator = std::make_unique<DeepLinkCoordinator>(QStringLiteral("kestrova"), settings, std::move(services));
    }

    void open(const QString& url, DeepLinkSource source = DeepLinkSource::outside)
    {
        // QUrl's tolerant default lets the cases write braces and quotes unescaped in the
        // arguments.
        coordinator->open(QUrl(url), source);
    }
    void answer(int index)
    {
        // Takes the callback out before calling it, so one that opens another question can store a
        // new callback without losing it, and a second answer with no question open fails the
        // assertion.
        auto a = std::exchange(pendingAnswer, {});
        ASSERT_TRUE(a);
        a(index);
    }
};

// Every link, from each source: what happens at once, and whether a question comes first.
TEST(DeepLinkCoordinator, ConsentMatrix)
{
    const QString quicklink = QStringLiteral("kestrova://quicklink/") + kUuid;
    // In the window-size rows "%25" is the escape of "%", so the width decodes to "50%" and the
    // log shows its number without the unit: "size 50". Rows that share a URL differ in their
    // source.
    const struct {
        QString url;
        DeepLinkSource source;
        bool asks;
        QString effect; // what runs at once, or after "Run Once" when it asks
    } cases[] = {
        {"kestrova://command/clipboard-history", DeepLinkSource::outside, false, "perform command:clipboard-history"},
        {"kestrova://command/summarize", DeepLinkSource::outside, true, "perform command:summarize"},
        {"kestrova://command/summarize", DeepLinkSource::kestrova, false, "perform command:summarize"},
        {"kestrova://command/clipboard-history?fallbackText=inv", DeepLinkSource::outside, true,
         "input command:clipboard-history inv outside"},
        {"kestrova://command/clipboard-history?fallbackText=inv", DeepLinkSource::kestrova, false,
         "input command:clipboard-history inv own"},
        {"kestrova://", DeepLinkSource::outside, false, "launcher - resume"},
        {"kestrova://search?fallbackText=hi", DeepLinkSource::outside, true, "launcher hi"},
        {"kestrova://search?fallbackText=hi", DeepLinkSource::kestrova, false, "launcher hi"},
        {R"(kestrova://window-size?arguments={"width":"50%25","height":"100%25"})", DeepLinkSource::outside, true, "size 50"},
        {R"(kestrova://window-size?arguments={"width":"50%25","height":"100%25"})", DeepLinkSource::kestrova, false, "size 50"},
        {"kestrova://settings/clipboard", DeepLinkSource::outside, false, "settings clipboard"},
        {"kestrova://settings/nothing", DeepLinkSource::outside, false, "message Kestrova can’t open this link"},
        {"kestrova://note/Ideas", DeepLinkSource::outside, false, "note Ideas"},
        {"kestrova://system-action/set-volume?arguments={\"volume\":\"30\"}", DeepLinkSource::outside, true,
         "input set-volume {\"volume\":\"30\"} outside"},
        {"kestrova://system-action/set-volume?arguments={\"volume\":\"loud\"}", DeepLinkSource::outside, false,
         "message Kestrova can’t open this link"},
        {quicklink, DeepLinkSource::outside, true, "perform " + kUuid},
        {quicklink, DeepLinkSource::kestrova, false, "message A quicklink can’t open another quicklink"},
        {"kestrova://bogus/x", DeepLinkSource::outside, false, "message Kestrova can’t open this link"},
    };
    for (const auto& c : cases) {
        // A new Fixture for each row, so a stored consent or a pending question cannot affect the
        // next one.
        Fixture f;
        f.open(c.url, c.source);
        ASSERT_EQ(f.dialogs.size(), c.asks ? 1u : 0u) << c.url.toStdString();
        if (c.asks) {
            EXPECT_TRUE(f.log.isEmpty()) << c.url.toStdString();
            f.answer(1);
            // Run Once must leave nothing stored, or the next such link would run unasked.
            EXPECT_TRUE(f.settings.allowedDeepLinks.value().isEmpty());
        }
        EXPECT_EQ(f.log, QStringList{c.effect}) << c.url.toStdString();
    }
}

// Links name tabs by the settings model's own identifiers, typed case included; a name only
// near one opens nothing.
TEST(DeepLinkCoordinator, EverySettingsTabOpensByItsLink)
{
    for (SettingsTab tab : SettingsTabs::all()) {
        const QString id = SettingsTabs::identifier(tab);
        // Both spellings must report id itself: parse lower-cases the slug, which works as long as
        // the identifiers are lower case.
        for (const QString& typed : {id, id.toUpper()}) {
            Fixture f;
            f.open("kestrova://settings/" + typed);
            EXPECT_TRUE(f.dialogs.empty()) << typed.toStdString();
            EXPECT_EQ(f.log, QStringList{"settings " + id}) << typed.toStdString();
        }
    }
    // They fail at different steps: "general/" contains a slash, which parse refuses, while the
    // others reach the tab lookup, "clipboard%20" as a name with a trailing space.
    for (const char* near : {"icloud_sync", "windowmanagement", "clipboard%20", "general/"}) {
        Fixture f;
        f.open(QStringLiteral("kestrova://settings/") + near);
        EXPECT_EQ(f.log, QStringList{"message Kestrova can’t open this link"}) << near;
    }
}

TEST(DeepLinkCoordinator, DialogAndAlwaysAllow)
{
    Fixture f;
    f.open("kestrova://command/clipboard-history?fallbackText=inv");
    ASSERT_EQ(f.dialogs.size(), 1u);
    // The reference points into f.dialogs, so use it before another dialog is added: the second
    // one below may move the vector's elements.
    const auto& dialog = f.dialogs[0];
    EXPECT_EQ(dialog.title, QStringLiteral("Run “command:clipboard-history” from a link?"));
    EXPECT_EQ(dialog.message, QStringLiteral("An app or web page asked Kestrova to run this with “inv”. Allow only links you trust."));
    EXPECT_EQ(dialog.defaultIndex, 2);
    EXPECT_EQ(dialog.cancelIndex, 2);
    ASSERT_EQ(dialog.actions.size(), 3u);
    EXPECT_EQ(dialog.actions[2].role, kit::DialogAction::Role::cancel);

    // A second link needing consent while the first waits is dropped without a word.
    f.open("kestrova://command/summarize");
    EXPECT_EQ(f.dialogs.size(), 1u);
    EXPECT_TRUE(f.log.isEmpty());

    f.answer(0);
    EXPECT_EQ(f.settings.allowedDeepLinks.value(), QStringList{"command:clipboard-history?fallbackText=inv"});
    // Reads the defaults store itself, showing that the consent is written through and not just
    // held in settings.
    EXPECT_EQ(f.defaults.stringArrayValue("allowedDeepLinks"), QStringList{"command:clipboard-history?fallbackText=inv"});
    f.open("kestrova://command/clipboard-history?fallbackText=inv");
    EXPECT_EQ(f.dialogs.size(), 1u);
    // Another text is another key.
    f.open("kestrova://command/clipboard-history?fallbackText=other");
    EXPECT_EQ(f.dialogs.size(), 2u);
    f.answer(2);
    // Two entries: the run after Always Allow and the repeated link; the cancelled one adds
    // nothing.
    EXPECT_EQ(f.log.size(), 2);
}

TEST(DeepLinkCoordinator, RefusesOutsideInputTooLongToShow)
{
    Fixture f;
    f.open("kestrova://command/create-note?fallbackText=" + QString(161, u'a'));
    EXPECT_TRUE(f.dialogs.empty());
    EXPECT_EQ(f.log, QStringList{"message Kestrova can’t open this link"});
    // The limit counts characters, not the halves an emoji is stored in.
    f.log.clear();
    // Each escape group is one emoji, one character but two UTF-16 units: 200 units in all, more
    // than the 161 refused above, yet accepted as 100 characters.
    f.open("kestrova://command/create-note?fallbackText=" + QString::fromUtf8("%F0%9F%98%80").repeated(100));
    ASSERT_EQ(f.dialogs.size(), 1u);
    EXPECT_TRUE(f.dialogs[0].message->contains(QString::fromUtf8("😀").repeated(100)));
    f.answer(2);
    // From Kestrova's own quicklinks nothing is asked, so nothing is cut.
    f.log.clear();
    f.open("kestrova://command/create-note?fallbackText=" + QString(161, u'a'), DeepLinkSource::kestrova);
    ASSERT_EQ(f.log.size(), 1);
    EXPECT_TRUE(f.log[0].startsWith("input command:create-note"));
}

TEST(DeepLinkCoordinator, MissingOffAndVanishedItems)
{
    const QString customCommand = QStringLiteral("kestrova://custom-command/") + kUuid;
    {
        Fixture f;
        f.itemExists = false;
        // A custom command is not part of the fixed catalogue, so a null display name means it
        // does not exist; the refusal comes without a dialog.
        f.open(customCommand);
        EXPECT_EQ(f.log, QStringList{"message Kestrova can’t open this link"});
    }
    {
        Fixture f;
        f.itemAllowed = false;
        f.open(customCommand);
        EXPECT_EQ(f.log, QStringList{"message “" + kUuid + "” is turned off"});
    }
    {
        Fixture f;
        f.open(customCommand);
        f.itemAllowed = false; // switched off while the question was up
        f.answer(1);
        // The second availability check, inside the deferred action, is silent: the item does not
        // run and no message appears.
        EXPECT_TRUE(f.log.isEmpty());
    }
    {
        Fixture f;
        f.open(customCommand);
        // The callback lives in the Fixture and outlives the coordinator; it finds the emptied
        // m_self and does nothing, even for Always Allow.
        f.coordinator.reset();
        f.answer(0);
        EXPECT_TRUE(f.log.isEmpty());
    }
    {
        Fixture f;
        f.settings.windowManagementEnabled.set(false);
        f.open(R"(kestrova://window-size?arguments={"width":"5","height":"5"})");
        EXPECT_EQ(f.log, QStringList{"message “Custom Size” is turned off"});
    }
}

// Joining a meeting from another program's link asks first, as joining the next meeting does;
// Kestrova's own quicklinks join at once, and a meeting no longer in the calendar says so.
TEST(DeepLinkCoordinator, MeetingLinksAskBeforeJoining)
{
    // Replaces the Fixture's coordinator by one with just the hooks that meetings need.
    // allowsHotKeyAction is empty in it, so entry links would be reported as turned off.
    const auto withCalendar = [](Fixture& f) {
        DeepLinkServices services;
        services.showMessage = [&f](const QString& m, kit::DialogTone) { f.log << "message " + m; };
        services.present = [&f](kit::DialogRequest r, std::function<void(int)> answer) {
            f.dialogs.push_back(std::move(r));
            f.pendingAnswer = std::move(answer);
        };
        services.meetingTitle = [](const QString& id) -> std::optional<QString> {
            return id == u"standup|1" ? std::optional<QString>(QStringLiteral("Standup")) : std::nullopt;
        };
        services.joinMeeting = [&f](const QString& id) { f.log << "join " + id; return id == u"standup|1"; };
        f.coordinator = std::make_unique<DeepLinkCoordinator>(QStringLiteral("kestrova"), f.settings, std::move(services));
    };
    // "%7C" is the escape of "|": the hooks see "standup|1", and the key stored after Always Allow
    // has it encoded again.
    const QString link = QStringLiteral("kestrova://meeting/standup%7C1");
    {
        Fixture f;
        withCalendar(f);
        f.open(link);
        ASSERT_EQ(f.dialogs.size(), 1u);
        EXPECT_EQ(f.dialogs[0].title, QStringLiteral("Run “Standup” from a link?"));
        EXPECT_TRUE(f.log.isEmpty());
        f.answer(0);
        EXPECT_EQ(f.log, QStringList{"join standup|1"});
        EXPECT_EQ(f.settings.allowedDeepLinks.value(), QStringList{"meeting:standup%7C1"});
        f.open(link); // always allowed now
        EXPECT_EQ(f.dialogs.size(), 1u);
        EXPECT_EQ(f.log.size(), 2);
    }
    {
        Fixture f;
        withCalendar(f);
        f.open(link);
        f.answer(2);
        EXPECT_TRUE(f.log.isEmpty());
        // The cancelled question stored nothing and our own link does not ask, so exactly one join
        // is logged.
        f.open(link, DeepLinkSource::kestrova);
        EXPECT_EQ(f.log, QStringList{"join standup|1"});
    }
    {
        Fixture f;
        withCalendar(f);
        f.open(QStringLiteral("kestrova://meeting/gone"));
        // The title lookup fails before runOrAsk is reached, so there is neither a question nor a
        // join.
        EXPECT_TRUE(f.dialogs.empty());
        EXPECT_EQ(f.log, QStringList{"message This meeting is no longer in your calendar"});
    }
}

TEST(DeepLinkCoordinator, AllowedLinksListAndWithdrawal)
{
    Fixture f;
    // "rocket:x" names no action and is listed twice: allowedLinks keeps both rows and shows the
    // raw key for them.
    f.settings.allowedDeepLinks.set({"window-size", "command:clipboard-history?fallbackText=inv", "rocket:x",
                                     "search?fallbackText=hi", "rocket:x"});
    const auto links = f.coordinator->allowedLinks();
    ASSERT_EQ(links.size(), 5u);
    EXPECT_EQ(links[0].name, QStringLiteral("Custom Size"));
    EXPECT_EQ(links[1].name, QStringLiteral("command:clipboard-history · inv"));
    EXPECT_EQ(links[2].name, QStringLiteral("rocket:x"));
    EXPECT_EQ(links[3].name, QStringLiteral("Open Kestrova · hi"));
    // One call removes both copies; the other keys keep their order.
    f.coordinator->removeAllowedLink("rocket:x");
    EXPECT_EQ(f.settings.allowedDeepLinks.value(),
              (QStringList{"window-size", "command:clipboard-history?fallbackText=inv", "search?fallbackText=hi"}));
}

TEST(DeepLinkCoordinator, EntryLinksForCopying)
{
    Fixture f;
    const QString id = QStringLiteral("custom-command:") + kUuid;
    // The blank "$2" is a trailing gap and is cut, leaving ["a"], which is "%5B%22a%22%5D" when
    // encoded.
    EXPECT_EQ(f.coordinator->deepLink(id, {{"$1", "a"}, {"$2", ""}})->toString(QUrl::FullyEncoded),
              "kestrova://custom-command/" + kUuid + "?arguments=%5B%22a%22%5D");
    EXPECT_EQ(f.coordinator->deepLink(id, {})->toString(), "kestrova://custom-command/" + kUuid);
    // Kinds other than custom commands get their arguments by name, here the object
    // {"city":"Oslo"} in encoded form.
    EXPECT_EQ(f.coordinator->deepLink("quicklink:" + kUuid, {{"city", "Oslo"}})->query(QUrl::FullyEncoded),
              QStringLiteral("arguments=%7B%22city%22%3A%22Oslo%22%7D"));
    f.coordinator->copyLink(QUrl("kestrova://command/define"));
    EXPECT_EQ(f.log, (QStringList{"copy kestrova://command/define", "message Deeplink copied"}));
}

} // namespace
} // namespace kv
