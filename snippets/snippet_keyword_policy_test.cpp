// The keyword matcher's decisions, key by key, as one table of typed sequences.
#include "snippets/snippet_keyword_policy.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Policy = SnippetKeywordPolicy;

// Keys: a letter types it, '<' deletes backward, '!' resets; '~' makes the next key come 16 s
// after the last one, '=' exactly 15 s after it.
std::optional<QString> run(const std::vector<std::pair<QString, QString>>& keywords, const QString& keys)
{
    Policy policy;
    std::vector<Policy::Keyword> list;
    // The policy compares values as they are given, so they are trimmed and lowered here. size()
    // counts UTF-16 units, which equals the character count for the plain ASCII keywords of the
    // table.
    for (const auto& [id, keyword] : keywords)
        list.push_back({id, keyword.trimmed().toLower(), int(keyword.trimmed().size())});
    policy.setKeywords(list);
    WallTime now{};
    std::optional<QString> matched;
    // A later match replaces an earlier one in matched, so a row expects the last snippet that
    // fired, not the first.
    for (const QChar key : keys) {
        Policy::Input input = Policy::TypedText{QString(key)};
        if (key == u'<')
            input = Policy::DeleteBackward{};
        else if (key == u'!')
            input = Policy::Reset{};
        else if (key == u'~') {
            // The previous key already moved the clock by 100 ms, so the gap comes to 16.1 s, past
            // the 15 s limit.
            now += std::chrono::seconds(16);
            continue;
        } else if (key == u'=') {
            now += std::chrono::seconds(15) - std::chrono::milliseconds(100); // exactly 15 s after the last key
            continue;
        }
        if (auto match = policy.handle(input, now))
            matched = match->snippetID;
        now += std::chrono::milliseconds(100);
    }
    return matched;
}

TEST(SnippetKeywordPolicyTest, MatchesTheTypedSuffix)
{
    struct Case {
        std::vector<std::pair<QString, QString>> keywords;
        QString keys;
        std::optional<QString> match;
    };
    const std::optional<QString> none;
    // In the "sig1" row the shorter keyword wins although longer ones are tried first: "sig"
    // matches at the "g" and clears the buffer, so the "1" arrives alone. In the "cab" row both
    // keywords fit at the same key, and there the longer one is taken.
    const Case cases[] = {
        {{{"ab", "ab"}, {"cab", "cab"}}, "cab", QStringLiteral("cab")},
        {{{"ab", "ab"}, {"cab", "cab"}}, "xab", QStringLiteral("ab")},
        {{{"sig", "sig"}, {"sig1", "sig1"}}, "sig1", QStringLiteral("sig")},
        {{{"/b", "dup"}, {"/a", "dup"}}, "dup", QStringLiteral("/a")},
        {{{"btw", "BTW"}}, "bTw", QStringLiteral("btw")},
        {{{"btw", "btw"}}, "bt~w", none},
        {{{"btw", "btw"}}, "bt=w", QStringLiteral("btw")},
        {{{"btw", "btw"}}, "btx<w", QStringLiteral("btw")},
        {{{"btw", "btw"}}, "bt!w", none},
        {{{"btw", "btw"}}, "<<btw", QStringLiteral("btw")},
        {{{"btw", " btw "}}, "btw", QStringLiteral("btw")},
        {{{"mid", "id"}}, "xmid", QStringLiteral("mid")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.keywords, c.keys), c.match) << c.keys.toStdString();
}

TEST(SnippetKeywordPolicyTest, KeepsOnlyKeywordsThatFitAndTheLastCharacters)
{
    Policy policy;
    policy.setKeywords({{QStringLiteral("long"), QString(257, u'x'), 257},
                        {QStringLiteral("fits"), QString(256, u'y'), 256},
                        {QStringLiteral("empty"), QString(), 0}});
    // "long" is dropped for its count of 257 and "empty" for its value; 256 is still within the
    // limit.
    ASSERT_EQ(policy.keywords().size(), 1u);
    std::optional<Policy::Keyword> match;
    // The match comes with the 256th "y". The time never changes, so the idle limit plays no part.
    for (int i = 0; i < 300 && !match; ++i)
        match = policy.handle(Policy::TypedText{QStringLiteral("y")}, WallTime{});
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->snippetID, QStringLiteral("fits"));
    EXPECT_TRUE(policy.isBufferEmpty()); // a match forgets what was typed
}

} // namespace
} // namespace kv
