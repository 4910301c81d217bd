/*
 * Checks DeepLink in both directions: link text is parsed into a value and compared, and links
 * built from entries, notes and chats are read back. The helpers read, entry and fallback keep the
 * expectations short, and one fixed scheme and UUID serve the tests. Further tests cover the
 * compact link keys and which actions need consent when a link carries no input. A link that must
 * be refused is expected to give no value, so refusals compare like any other result.
 */
#include "app/kernel/deep_link.h"

#include "app/kernel/deep_link_test_printers.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

const QString kScheme = QStringLiteral("kestrova");
// Lower case without braces, because the last check on a built chat link compares its text with
// this exact spelling. The upper-case links in the table name the same UUID.
const QString kUuid = QStringLiteral("6f1c2b1a-9d3e-4c5b-8a7f-0123456789ab");

// Goes through urlFromText instead of building a QUrl directly, so the tests cover the step from
// raw text as well as the parser.
std::optional<DeepLink> read(const QString& text)
{
    return DeepLink::parse(DeepLink::urlFromText(text), kScheme);
}

DeepLink entry(HotKeyAction action, DeepLinkInput input = {})
{
    return DeepLink{DeepLink::Entry{std::move(action), std::move(input)}};
}

// Input with nothing but the fallback text set; the context stays absent, which matters because
// whole inputs are compared.
DeepLinkInput fallback(const QString& text)
{
    DeepLinkInput input;
    input.fallbackText = text;
    return input;
}

// Each row pairs a link with its full parsed value. Scheme, host and UUID match in any case and a
// settings slug is lowered, while a note name keeps its case. Separators are judged after
// decoding: "Ideas%2FMore" becomes "Ideas/More" and is refused as a note, though a snippet name
// may contain a slash. Encoded control characters, such as %C2%85 for U+0085, are refused too.
TEST(DeepLink, GrammarTable)
{
    const QUuid uuid = QUuid::fromString(kUuid);
    const struct {
        const char* url;
        // No value means the link must be refused; two empty optionals compare equal, so one
        // comparison serves both outcomes.
        std::optional<DeepLink> expected;
    } cases[] = {
        {"kestrova://settings/Clipboard", DeepLink{DeepLink::Settings{"clipboard"}}},
        {"KESTROVA://SETTINGS/clipboard", DeepLink{DeepLink::Settings{"clipboard"}}},
        {"kestrova://settings", std::nullopt},
        {"kestrova://settings/", std::nullopt},
        {"kestrova://settings/a/b", std::nullopt},
        {"kestrova://note/Ideas", DeepLink{DeepLink::Note{"Ideas"}}},
        {"kestrova://note/My%20Ideas", DeepLink{DeepLink::Note{"My Ideas"}}},
        {"kestrova://note/Ideas%2FMore", std::nullopt},
        {"kestrova://note/..", std::nullopt},
        {"kestrova://note/a/b", std::nullopt},
        {"kestrova://note/a%00b", std::nullopt},
        {"kestrova://note/a%0Ab", std::nullopt},
        {"kestrova://note/a%C2%85b", std::nullopt},
        {"kestrova://chat/6F1C2B1A-9D3E-4C5B-8A7F-0123456789AB", DeepLink{DeepLink::Chat{uuid}}},
        {"kestrova://chat/6f1c2b1a-9d3e-4c5b-8a7f-0123456789ab", DeepLink{DeepLink::Chat{uuid}}},
        {"kestrova://chat/latest", std::nullopt},
        {"kestrova://extensions/owner/ext/cmd", std::nullopt},
        {"kestrova://", DeepLink{DeepLink::Launcher{}}},
        {"kestrova://search", DeepLink{DeepLink::Launcher{}}},
        {"kestrova://search?fallbackText=hello", DeepLink{DeepLink::Launcher{"hello"}}},
        {"kestrova://search/x", std::nullopt},
        {"kestrova://search?arguments=nojson", std::nullopt},
        {"kestrova://command/clipboard-history", entry(HotKeyAction::command("command:clipboard-history"))},
        {"kestrova://command/clipboard-history?fallbackText=invoice",
         entry(HotKeyAction::command("command:clipboard-history"), fallback("invoice"))},
        {"kestrova://command/ai-chat", entry(HotKeyAction::command("command:ai-chat"))},
        {"kestrova://command/ai-chat-window", entry(HotKeyAction::command("command:ai-chat-window"))},
        {"kestrova://command/quit", std::nullopt},
        {"kestrova://command/run-shell-command", std::nullopt},
        {"kestrova://command/launch-rocket", std::nullopt},
        {"kestrova://snippet/team/signature", entry(HotKeyAction::snippet("team/signature"))},
        {"kestrova://quicklink/6F1C2B1A-9D3E-4C5B-8A7F-0123456789AB", entry(HotKeyAction::quicklink(uuid))},
        {"kestrova://quicklink/not-a-uuid", std::nullopt},
        {"kestrova://meeting/abc", DeepLink{DeepLink::Meeting{"abc"}}},
        {"kestrova://meeting/standup%7C819194400%2E0", DeepLink{DeepLink::Meeting{"standup|819194400.0"}}},
        {"kestrova://meeting/", std::nullopt},
        {"kestrova://window-size/6f1c2b1a-9d3e-4c5b-8a7f-0123456789ab", entry(HotKeyAction::customWindowSize(uuid))},
        {"kestrova://unknown", std::nullopt},
        // A broken escape anywhere refuses the whole link.
        {"kestrova://command/clipboard-history?fallbackText=%ZZ", std::nullopt},
        {"kestrova://command/clipboard-history?fallbackText=a%2", std::nullopt},
        {"kestrova://note/a%ZZb", std::nullopt},
        {"kestrova://search?fallback%ZZText=x", std::nullopt},
        {"other://settings/clipboard", std::nullopt},
        {"settings/clipboard", std::nullopt},
    };
    // EXPECT lets the remaining rows run after a failure, and the link is printed to tell which
    // row failed.
    for (const auto& c : cases)
        EXPECT_EQ(read(QString::fromUtf8(c.url)), c.expected) << c.url;
}

TEST(DeepLink, AdHocWindowSizes)
{
    // In the link %25 stands for a percent sign, so the width arrives as "50%" and the height as "
    // 100% ", whose outer spaces are dropped.
    auto half = read(R"(kestrova://window-size?arguments={"width":"50%25","height":" 100%25 "})");
    ASSERT_TRUE(half);
    const auto& size = std::get<DeepLink::WindowSize>(half->value).size;
    EXPECT_EQ(size.width, (AdHocWindowSize::Length{50, AdHocWindowSize::Unit::percent}));
    EXPECT_EQ(size.height, (AdHocWindowSize::Length{100, AdHocWindowSize::Unit::percent}));
    // The link names no anchor, so this is the default.
    EXPECT_EQ(size.anchor, QStringLiteral("center"));

    // Values on the edge are accepted: a width of 16000, a height of 1 and an offset of -4000.
    // Numbers may be JSON numbers or strings, and the anchor is matched without regard to case.
    EXPECT_TRUE(DeepLink::parse(QUrl(R"(kestrova://window-size?arguments={"width":16000,"height":1,"anchor":"Top-Left","x":"-4000","y":"7"})"), kScheme));
    // Each set breaks one rule: zero, 101 percent, one past 16000, an unknown anchor, an offset
    // that is no number, one past 4000, a space before an offset (which a length would tolerate),
    // a missing height, and an array in place of an object.
    for (const char* arguments : {
             R"({"width":"0","height":"10"})", R"({"width":"101%25","height":"10"})", R"({"width":"16001","height":"10"})",
             R"({"width":"10","height":"10","anchor":"middle"})", R"({"width":"10","height":"10","x":"abc"})",
             R"({"width":"10","height":"10","y":"4001"})",
             R"({"width":"10","height":"10","x":" 5"})", R"({"width":"10"})", R"(["10","10"])"}) {
        EXPECT_FALSE(read(QStringLiteral("kestrova://window-size?arguments=") + QString::fromUtf8(arguments))) << arguments;
    }
    EXPECT_FALSE(read("kestrova://window-size"));

    // An offset left empty, as a form with blank fields writes it, is no offset.
    auto blank = read(R"(kestrova://window-size?arguments={"width":"10","height":"20","x":"","y":""})");
    ASSERT_TRUE(blank);
    const auto& unmoved = std::get<DeepLink::WindowSize>(blank->value).size;
    EXPECT_EQ(unmoved.x, 0);
    EXPECT_EQ(unmoved.y, 0);
    // A length without a percent sign is in points.
    EXPECT_EQ(unmoved.height, (AdHocWindowSize::Length{20, AdHocWindowSize::Unit::points}));
}

TEST(DeepLink, BuiltLinksReadBack)
{
    // The space, ampersand and slash would each change the meaning of a link if left unescaped, so
    // they show that the text survives the round trip.
    DeepLinkInput input = fallback(QStringLiteral("milk & eggs/today"));
    auto url = DeepLink::url("command:create-note", kScheme, input);
    ASSERT_TRUE(url);
    // The fully encoded form keeps the escapes that the reader has to undo.
    EXPECT_EQ(read(url->toString(QUrl::FullyEncoded)), entry(HotKeyAction::command("command:create-note"), input));
    // Empty input adds no query to the link.
    EXPECT_EQ(DeepLink::url("command:clipboard-history", kScheme, {})->toString(),
              QStringLiteral("kestrova://command/clipboard-history"));
    // No link is built for an unknown kind of entry, nor for quit, which the parser refuses as
    // well.
    EXPECT_FALSE(DeepLink::url("rocket:launch", kScheme, {}));
    EXPECT_FALSE(DeepLink::url("command:quit", kScheme, {}));

    auto snippet = DeepLink::url("snippet:team sig/2", kScheme, {});
    ASSERT_TRUE(snippet);
    EXPECT_EQ(read(snippet->toString(QUrl::FullyEncoded)), entry(HotKeyAction::snippet("team sig/2")));

    auto note = DeepLink::urlForNote(QStringLiteral("Grocery list"), kScheme);
    ASSERT_TRUE(note);
    EXPECT_EQ(read(note->toString(QUrl::FullyEncoded)), (DeepLink{DeepLink::Note{"Grocery list"}}));

    const QUuid chat = QUuid::fromString(kUuid);
    EXPECT_EQ(DeepLink::urlForChat(chat, kScheme)->toString(), QStringLiteral("kestrova://chat/") + kUuid);
}

TEST(DeepLink, LinkKeys)
{
    EXPECT_EQ(DeepLink::linkKey("command:clipboard-history", {}), QStringLiteral("command:clipboard-history"));
    // The key is the entry's id, followed by its input as a query when there is any.
    const QString key = DeepLink::linkKey("search", fallback("a b"));
    EXPECT_EQ(key, QStringLiteral("search?fallbackText=a%20b"));

    // The text holds the key's own separators, "?" and "&", so the entry and input come back whole
    // only if both are escaped.
    DeepLinkInput rich = fallback("x?y&z");
    rich.context = DeepLinkInput::Context::fields({{"text", "t"}});
    auto back = DeepLink::parseLinkKey(DeepLink::linkKey("snippet:a b", rich));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, QStringLiteral("snippet:a b"));
    EXPECT_EQ(back->second, rich);

    // A key is refused for a broken escape, and for arguments that are not complete JSON: %7B
    // decodes to a lone "{".
    EXPECT_FALSE(DeepLink::parseLinkKey("command%zzx"));
    EXPECT_FALSE(DeepLink::parseLinkKey("search?arguments=%7B"));
    EXPECT_EQ(DeepLink::parseLinkKey("window-size")->first, QStringLiteral("window-size"));
}

// The kind alone does not settle the answer: clipboard-history runs without asking, while
// summarize, also a command, needs consent.
TEST(DeepLink, ConsentWithoutInput)
{
    EXPECT_FALSE(DeepLink::requiresConsent(HotKeyAction::command("command:clipboard-history")));
    EXPECT_TRUE(DeepLink::requiresConsent(HotKeyAction::command("command:summarize")));
    EXPECT_TRUE(DeepLink::requiresConsent(HotKeyAction::command("command:tidy-current-room")));
    EXPECT_TRUE(DeepLink::requiresConsent(HotKeyAction::app("org.gnome.Terminal")));
    EXPECT_FALSE(DeepLink::requiresConsent(HotKeyAction::settingsPane("gnome-display-panel")));
    EXPECT_FALSE(DeepLink::requiresConsent(HotKeyAction::togglePalette()));
    EXPECT_TRUE(DeepLink::requiresConsent(HotKeyAction::snippet("s")));
    EXPECT_TRUE(DeepLink::requiresConsent(HotKeyAction::dictation()));
}

} // namespace
} // namespace kv
