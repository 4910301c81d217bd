/*
 * Pins the JSON that the settings link puts on the wire and the input its decoders refuse. Golden
 * cases compare exact text, so key order, slash escaping and the spelling of UUIDs count as part
 * of the format. Refusal cases check the error's kind and, where it matters, its description. The
 * round trips at the end take messages of both directions through text and back, using the two
 * helpers that parse and write. The tests share only constants, so they can run in any order.
 */
#include "settings/link/settings_wire.h"

#include "settings/link/property_list.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// The same description is expected for zero keys, several keys and one unknown key, in actions,
// request handoffs and whole messages alike.
const QString kInvalidKeys = QStringLiteral("Invalid number of keys found, expected one.");
// This id contains hex letters, so the golden texts that use it also pin upper case. kServerId
// below has digits only and could not show a change of case.
const QUuid kCallId = QUuid(QStringLiteral("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}"));
const QUuid kServerId = QUuid(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));

// A text that does not parse is recorded as a failure here and the test goes on with a null value.
// Without that check, a typo in the text of a refusal case would pass unnoticed, because the
// decoder would refuse the null instead.
QJsonValue parsed(const QByteArray& text)
{
    auto v = wire::parse(text);
    EXPECT_TRUE(v) << text.constData();
    return v.value_or(QJsonValue());
}

// The fallback is not JSON and equals no expected text, so an object that cannot be written fails
// the caller's comparison.
QByteArray written(const QJsonObject& object)
{
    return wire::write(object).value_or(QByteArray("<unwritable>"));
}

// Members stand in sorted order in these texts because QJsonObject keeps its keys sorted: "_0",
// "_2", then "key". An optional argument that is not set is left out, not written as null, as the
// two forms of editQuicklink and of setExtensionPreference show.
TEST(SettingsWire, ActionsGoldenJson)
{
    struct Case {
        const char* json;
    };
    // Each reads, and writes back to the same text.
    const Case cases[] = {
        {R"({"resetLauncherRanking":{}})"},
        {R"({"inspectHyperKey":{"diagnostics":true}})"},
        {R"({"setICloudSyncIncluded":{"_0":"snippets","_1":false}})"},
        {R"({"editQuicklink":{}})"},
        {R"({"editQuicklink":{"_0":"11111111-2222-4333-8444-555555555555"}})"},
        {R"({"editSnippet":{"_0":"\/home\/u\/snippets\/a.json"}})"},
        {R"({"setShortcut":{"_0":{"toggleLauncher":{}}}})"},
        {R"({"setSettingsFile":{"_0":{"start":{"importing":true}}}})"},
        {R"({"setSettingsFile":{"_0":{"stop":{}}}})"},
        {R"({"setExtensionPreference":{"_0":"weather","_2":"metric","key":"units"}})"},
        {R"({"setExtensionPreference":{"_0":"weather","key":"units"}})"},
        {R"({"setExtensionAppearance":{"_0":"weather","_1":{"symbol":"cloud.sun"}}})"},
        {R"({"showOnboarding":{}})"},
    };
    for (const Case& c : cases) {
        auto action = decodeSettingsAction(parsed(c.json));
        ASSERT_TRUE(action) << c.json << " " << action.error().description.toStdString();
        EXPECT_EQ(written(encodeSettingsAction(*action)), QByteArray(c.json));
    }
    // The loop has already asserted that this text and the next one decode, so both results are
    // dereferenced directly. These checks go past the text to the typed accessors.
    auto file = decodeSettingsAction(parsed(R"({"setSettingsFile":{"_0":{"start":{"importing":true}}}})"));
    EXPECT_EQ(file->settingsFileChange(), (SettingsFileChange{SettingsFileChange::Kind::start, true}));
    auto edit = decodeSettingsAction(parsed(R"({"editQuicklink":{"_0":"11111111-2222-4333-8444-555555555555"}})"));
    EXPECT_EQ(edit->uuid(QStringLiteral("_0")), kServerId);
    EXPECT_EQ(rawValue(SettingsActionKind::showOnboarding), QStringLiteral("showOnboarding"));
}

TEST(SettingsWire, ActionsThatDoNotDecode)
{
    struct Case {
        const char* json;
        wire::DecodeError::Kind kind;
        const char* description; // empty: not checked
    };
    using K = wire::DecodeError::Kind;
    // The kind tells how far decoding got. A wrong number of keys or an unknown action is a
    // typeMismatch at the outer object. A payload without the expected member is keyNotFound, a
    // member that is present but null is valueNotFound, and a string that is no UUID is
    // corruptData.
    const Case cases[] = {
        {R"({})", K::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"showSupport":{},"showOnboarding":{}})", K::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"renameMyMac":{"_0":"x"}})", K::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"inspectHyperKey":{"_0":true}})", K::keyNotFound, ""},
        {R"({"deleteRoom":{"_0":"not-a-uuid"}})", K::corruptData, ""},
        {R"({"setICloudSyncEnabled":{"_0":"yes"}})", K::typeMismatch, ""},
        {R"({"setShortcut":{"_0":null}})", K::valueNotFound, ""},
        {R"({"setSettingsFile":{"_0":{"start":{}}}})", K::keyNotFound, ""},
        {R"({"showSupport":null})", K::typeMismatch, ""},
        // An appearance override is an object with its symbol, not the bare symbol's name.
        {R"({"setExtensionAppearance":{"_0":"weather","_1":"cloud.sun"}})", K::typeMismatch, ""},
        {R"({"setExtensionAppearance":{"_0":"weather","_1":{}}})", K::keyNotFound, ""},
    };
    for (const Case& c : cases) {
        auto action = decodeSettingsAction(parsed(c.json));
        ASSERT_FALSE(action) << c.json;
        EXPECT_EQ(action.error().kind, c.kind) << c.json;
        // Tests the first character, which is the terminating zero for an empty description.
        if (*c.description) {
            EXPECT_EQ(action.error().description, QString::fromLatin1(c.description)) << c.json;
        }
    }
    // Errors never quote the input.
    auto secret = decodeSettingsAction(parsed(R"({"deleteRoom":{"_0":"hunter2-secret"}})"));
    ASSERT_FALSE(secret);
    EXPECT_FALSE(secret.error().description.contains(QStringLiteral("hunter2")));
}

TEST(SettingsWire, NestedCallAndReplyGoldenJson)
{
    // Removing MCP server S as call C, and its answer.
    const SettingsCall remove{SettingsCall::Kind::mcp,
                              wire::caseObject(QStringLiteral("remove"), {{QStringLiteral("_0"), wire::encodeUUID(kServerId)}})};
    // Three case forms are nested here: the message "call", the call's kind "mcp", and the
    // operation "remove". Each holds its payload under "_0", while the call keeps its id there and
    // moves the SettingsCall to "_1".
    const QByteArray call = written(encodeToMainApp(wire_msg::Call{kCallId, remove}));
    EXPECT_EQ(call, QByteArray(R"({"call":{"_0":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","_1":{"mcp":{"_0":{"remove":{"_0":"11111111-2222-4333-8444-555555555555"}}}}}})"));
    // An MCP reply without a status leaves "_0" out and still names its case, giving {"mcp":{}}.
    // The last check of this test reads the other form, where a status is present.
    const QByteArray reply = written(encodeToSettings(wire_msg::Reply{kCallId, SettingsReply{SettingsReply::Kind::mcp, {}, {}}}));
    EXPECT_EQ(reply, QByteArray(R"({"reply":{"_0":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","_1":{"mcp":{}}}})"));

    EXPECT_EQ(written(encodeToMainApp(wire_msg::Closing{})), QByteArray(R"({"closing":{}})"));
    EXPECT_EQ(written(encodeToSettings(wire_msg::ReadyToClose{})), QByteArray(R"({"readyToClose":{}})"));
    EXPECT_EQ(written(encodeToMainApp(wire_msg::RecordingShortcut{true})), QByteArray(R"({"recordingShortcut":{"_0":true}})"));

    // Calls missing a member their operation needs, and replies of the wrong shape.
    EXPECT_FALSE(decodeSettingsCall(parsed(R"({"backup":{"_0":{"importRaycast":{"_0":"file:\/\/\/a","passphrase":"p"}}}})")));
    EXPECT_FALSE(decodeSettingsCall(parsed(R"({"mcp":{"_0":{"launch":{}}}})")));
    EXPECT_FALSE(decodeSettingsReply(parsed(R"({"backupPreview":{"_0":{"id":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","manifest":{}}}})")));
    auto withStatus = decodeSettingsReply(parsed(R"({"mcp":{"_0":{"connected":{}}}})"));
    ASSERT_TRUE(withStatus);
    EXPECT_TRUE(withStatus->value.has_value());
}

TEST(SettingsWire, RequestsReadAndWrite)
{
    auto empty = decodeSettingsRequest(parsed("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(written(encodeSettingsRequest(*empty)), QByteArray("{}"));
    // A null tab reads as no tab, and the unknown member "other" does not make the request fail.
    auto nullTab = decodeSettingsRequest(parsed(R"({"tab":null,"other":1})"));
    ASSERT_TRUE(nullTab);
    EXPECT_FALSE(nullTab->tab);

    // The handoff is itself in case form, so it needs exactly one known key. The three texts have
    // none, two and an unknown one.
    for (const char* bad : {R"({"handoff":{}})", R"({"handoff":{"editWindowLayout":{"_0":{"isCapture":true}},"installFromStore":{"_0":{}}}})",
                            R"({"handoff":{"somethingElse":{}}})"}) {
        auto r = decodeSettingsRequest(parsed(bad));
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().description, kInvalidKeys) << bad;
    }
    // Here the case is known and only its "_0" is absent, so the error is keyNotFound and not the
    // one about the number of keys.
    auto missing = decodeSettingsRequest(parsed(R"({"handoff":{"installFromStore":{}}})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, wire::DecodeError::Kind::keyNotFound);

    const QByteArray full = R"({"handoff":{"installFromStore":{"_0":{"handle":"h","name":"n"}}},"tab":"extensions"})";
    auto request = decodeSettingsRequest(parsed(full));
    ASSERT_TRUE(request);
    EXPECT_EQ(written(encodeSettingsRequest(*request)), full);

    // The id of an edit request does not survive the trip: the decoded copy has a different one.
    // Compare the layout and isCapture, as below, and not the ids.
    WindowLayoutEditRequest edit;
    edit.layout = QJsonObject{{QStringLiteral("name"), QStringLiteral("Code")}};
    edit.isCapture = true;
    auto copy = decodeSettingsRequest(encodeSettingsRequest(SettingsRequest{{}, {}, edit}));
    ASSERT_TRUE(copy);
    const auto& decoded = std::get<WindowLayoutEditRequest>(*copy->handoff);
    EXPECT_EQ(decoded.layout, edit.layout);
    EXPECT_TRUE(decoded.isCapture);
    EXPECT_NE(decoded.id, edit.id);
}

// Compares messages through their text, as the wire_msg structs declare no equality. The index
// check makes sure the same alternative came back. Text equality covers only what the encoder
// writes, so a field it left out would be missing from both texts and go unnoticed. ASSERT_TRUE
// needs a void function and leaves only this helper, so the caller continues.
template <typename Family, typename Encode, typename Decode>
void expectRoundTrip(const std::vector<Family>& messages, Encode encode, Decode decode)
{
    for (const Family& message : messages) {
        const QByteArray text = written(encode(message));
        auto back = decode(parsed(text));
        ASSERT_TRUE(back) << text.constData() << " " << back.error().description.toStdString();
        EXPECT_EQ(back->index(), message.index()) << text.constData();
        EXPECT_EQ(written(encode(*back)), text);
    }
}

TEST(SettingsWire, EveryMessageKindRoundTrips)
{
    using namespace wire_msg;
    const SettingsCall prepare{SettingsCall::Kind::backup,
                               wire::caseObject(QStringLiteral("prepare"), {{QStringLiteral("_0"), QStringLiteral("file:///tmp/b.zip")}})};
    // Holds each alternative of ToMainApp, with Changed twice for two forms of SharedChange. The
    // list is kept by hand: a kind added to the variant is tested only once it is added here, and
    // the same goes for toSettings.
    const std::vector<ToMainApp> toMain = {
        Changed{SharedDomain::quicklinks},
        Changed{SharedDefaultsEdit{3, plist::writeDictionary({}), plist::writeDictionary({{QStringLiteral("k"), DefaultsValue::integer(1)}})}},
        RecordingShortcut{false},
        Perform{SettingsAction::make(SettingsActionKind::checkForUpdates)},
        Call{kCallId, prepare},
        CancelCall{kCallId},
        OpenURL{QUrl(QStringLiteral("kestrova://extensions/x?y=1"))},
        Activate{kCallId},
        Closing{},
    };
    expectRoundTrip(toMain, encodeToMainApp, decodeToMainApp);

    // The typed text has a space, a non-ASCII letter and a tab, so both escaping and UTF-8 are
    // exercised.
    const std::vector<ToSettings> toSettings = {
        Show{kCallId, SettingsRequest{QStringLiteral("general"), QJsonObject{{QStringLiteral("section"), QJsonObject{{QStringLiteral("_0"), QStringLiteral("a")}}}}, {}}},
        Changed{SharedDefaultsState{4, plist::writeDictionary({{QStringLiteral("v"), DefaultsValue::string(QStringLiteral("x"))}}), {QStringLiteral("gone")}}},
        Status{MainAppStatus{}},
        ExtensionProgress{kCallId, QJsonObject{{QStringLiteral("downloading"), QJsonObject()}}},
        Reply{kCallId, SettingsReply{SettingsReply::Kind::failure, {}, QStringLiteral("No disk")}},
        Reply{kCallId, SettingsReply{SettingsReply::Kind::cancelled, {}, {}}},
        ReadyToClose{},
        TypedAhead{QStringLiteral("s3c Ré\t")},
    };
    expectRoundTrip(toSettings, encodeToSettings, decodeToSettings);
}

TEST(SettingsWire, FamiliesRejectTheOtherDirectionsCases)
{
    // The bytes from written() go straight into the codec below, which takes the bare JSON body
    // without any frame header.
    const QByteArray show = written(encodeToSettings(wire_msg::Show{kCallId, {}}));
    auto asMain = decodeToMainApp(parsed(show));
    ASSERT_FALSE(asMain);
    EXPECT_EQ(asMain.error().description, kInvalidKeys);
    EXPECT_FALSE(MainAppSideCodec::decode(show));
    // `changed` belongs to both.
    const QByteArray changed = written(encodeToSettings(wire_msg::Changed{SharedDomain::frequentEmoji}));
    EXPECT_TRUE(MainAppSideCodec::decode(changed));
    EXPECT_TRUE(SettingsSideCodec::decode(changed));
    // Text that is not JSON gives an empty optional, just like a message of the wrong family; the
    // codec's result does not tell the two apart.
    EXPECT_FALSE(SettingsSideCodec::decode("{not json"));
}

} // namespace
} // namespace kv
