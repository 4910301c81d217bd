/*
 * Checks the text a user reads when a provider request fails, and the rules for custom request
 * headers. A failure message is built in steps: a sentence for the HTTP status, a detail dug out
 * of the error body, and a composition that redacts secrets and cuts long details. The tests call
 * each step directly with literal input, and one test chains all three. The only shared state is
 * the application-wide translator that one test installs and removes again.
 */
#include "ai/providers/provider_errors.h"

#include "ai/providers/ai_test_printers.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QTranslator>

namespace kv {
namespace {

TEST(ProviderErrors, StatusSentences)
{
    // The wait is the raw text of the server's answer, so a row can hold something that is not a
    // number. A null wait means none was given.
    struct Case {
        int status;
        std::optional<QString> retryAfter;
        const char* sentence;
    };
    // Only a plain whole number of seconds is quoted back: "+5" reads as 5 and "0" still counts as
    // a wait. A negative number, an HTTP date and a number with a leading blank all fall back to
    // "try again later". 502 reads as a temporary outage, while 404 and even the redirect 302
    // share the rejection sentence with their number in it.
    const Case cases[] = {
        {401, std::nullopt, "API key rejected — check it in Settings."},
        {403, std::nullopt, "API key rejected — check it in Settings."},
        {429, QStringLiteral("17"), "Rate limit reached — retry after 17 seconds."},
        {429, QStringLiteral("0"), "Rate limit reached — retry after 0 seconds."},
        {429, QStringLiteral("+5"), "Rate limit reached — retry after 5 seconds."},
        {429, QStringLiteral("-3"), "Rate limit reached — try again later."},
        {429, QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT"), "Rate limit reached — try again later."},
        {429, QStringLiteral(" 5"), "Rate limit reached — try again later."},
        {429, std::nullopt, "Rate limit reached — try again later."},
        {502, std::nullopt, "The provider is temporarily unavailable (HTTP 502)."},
        {404, std::nullopt, "The provider rejected the model or request (HTTP 404)."},
        {302, std::nullopt, "The provider rejected the model or request (HTTP 302)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(providerStatusMessage(c.status, c.retryAfter), QString::fromUtf8(c.sentence)) << c.status;
}

// The rate-limit wait is one sentence of the catalogue with plural forms: a translator is asked
// for the form of the number of seconds, and the number is written whole.
TEST(ProviderErrors, TheRateLimitWaitIsOnePluralSentence)
{
    // Stands in for a loaded catalogue and records the count of each plural lookup. The base class
    // reports itself empty until a catalogue is loaded, hence the override of isEmpty().
    struct Declining : QTranslator {
        mutable std::vector<int> counts;
        bool isEmpty() const override { return false; }
        QString translate(const char*, const char* source, const char*, int n) const override
        {
            // A null string tells Qt that there is no translation, so other texts keep their
            // source wording. A lookup without a count arrives with a negative n and is not
            // recorded either.
            if (QByteArray(source) != "Rate limit reached — retry after %1 seconds." || n < 0)
                return {};
            counts.push_back(n);
            // The marker %1 stays in the translated text, because the caller puts the number in
            // afterwards. That is how a wait too large for the int n can still be written whole.
            return n == 1 ? QStringLiteral("Лимит — повторите через %1 секунду.") : QStringLiteral("Лимит — повторите через %1 секунд.");
        }
    } declining;
    // Installing affects every translation in the application, so both sentences are fetched
    // before the translator is removed and the expectations run without it.
    QCoreApplication::installTranslator(&declining);
    const QString one = providerStatusMessage(429, QStringLiteral("1"));
    const QString many = providerStatusMessage(429, QStringLiteral("9000000000"));
    QCoreApplication::removeTranslator(&declining);
    EXPECT_EQ(one, QStringLiteral("Лимит — повторите через 1 секунду."));
    EXPECT_EQ(many, QStringLiteral("Лимит — повторите через 9000000000 секунд."));
    // The size is asserted first because front() on an empty vector is undefined. The second count
    // is not compared: 9000000000 does not fit in an int, so only the written number matters
    // there.
    ASSERT_EQ(declining.counts.size(), 2u);
    EXPECT_EQ(declining.counts.front(), 1);
}

TEST(ProviderErrors, DetailOfErrorBodies)
{
    // A null detail means that the body holds nothing worth showing.
    struct Case {
        const char* body;
        std::optional<QString> detail;
    };
    // An error nested as a JSON string under metadata.raw wins over the outer message, and an
    // array answers with its first entry. JSON that was cut off still yields its message, while a
    // complete object followed by other text is returned whole as plain text. HTML, empty
    // containers and bytes that are not UTF-8 give no detail. In the last row "msg" is passed over
    // because it holds a number, not a string.
    const Case cases[] = {
        {R"({"error":{"message":"Model not found"}})", QStringLiteral("Model not found")},
        {R"({"error":{"message":"outer","metadata":{"raw":"{\"error\":{\"message\":\"inner\"}}"}}})", QStringLiteral("inner")},
        {R"([{"detail":"first"},{"detail":"second"}])", QStringLiteral("first")},
        {R"("just text")", QStringLiteral("just text")},
        {"Bad gateway from upstream\n", QStringLiteral("Bad gateway from upstream")},
        {"  <html><body>502</body></html>", std::nullopt},
        {R"({"error":{"message":"cut off here","code":5)", QStringLiteral("cut off here")},
        {R"({"a":"b"} trailing)", QStringLiteral(R"({"a":"b"} trailing)")},
        {"{}", std::nullopt},
        {"[]", std::nullopt},
        {"\xff\xfe", std::nullopt},
        {R"({"msg":3,"error_message":"em"})", QStringLiteral("em")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(providerErrorDetail(QByteArray(c.body)), c.detail) << c.body;

    // A long plain-text body cut at 8000 bytes inside "é" keeps the text before the cut.
    const QByteArray plain = QByteArray(7999, 'a') + "\xc3\xa9 and more";
    // The two bytes of "é" sit at offsets 7999 and 8000, so a cut at 8000 bytes leaves only the
    // first of them. That half character is dropped and the 7999 letters remain.
    EXPECT_EQ(providerErrorDetail(plain), QString(7999, u'a'));
    // A body that arrives already cut at the same place gives the same text.
    EXPECT_EQ(providerErrorDetail(plain.left(8000)), QString(7999, u'a'));
    // This body is also 8000 bytes long, but 0xFF never occurs in UTF-8, so its end is no half
    // character and the whole body is refused.
    EXPECT_EQ(providerErrorDetail(QByteArray(7998, 'a') + "\xff\xfe"), std::nullopt);
}

TEST(ProviderErrors, ComposedMessagesAreRedactedAndCut)
{
    const QString key = QStringLiteral("key-1234567890");
    // The key is echoed inside the provider's own message, so the detail has to pass through
    // redaction. A blank line separates the status sentence from the detail.
    EXPECT_EQ(composeProviderMessage(providerStatusMessage(401, std::nullopt),
                                     providerErrorDetail(R"({"error":{"message":"Incorrect key key-1234567890 given"}})"), {key}),
              QStringLiteral("API key rejected — check it in Settings.\n\nIncorrect key [redacted] given"));
    EXPECT_EQ(composeProviderMessage(QStringLiteral("Base."), std::nullopt, {}), QStringLiteral("Base."));
    // A detail of blanks counts as no detail, so no empty paragraph trails the sentence.
    EXPECT_EQ(composeProviderMessage(QStringLiteral("Base."), QStringLiteral("   "), {}), QStringLiteral("Base."));
    const QString long600(600, u'a');
    // The limit is inclusive: 600 characters stay as they are, and the 601st is replaced by an
    // ellipsis.
    EXPECT_EQ(composeProviderMessage(QStringLiteral("B"), long600, {}), QStringLiteral("B\n\n") + long600);
    EXPECT_EQ(composeProviderMessage(QStringLiteral("B"), long600 + u'b', {}), QStringLiteral("B\n\n") + long600 + QChar(0x2026));
    // Characters as shown: 600 flags (two code points each) are whole, and a cut keeps each flag whole.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    // Each flag takes four UTF-16 units, so this string has a size() of 2400 and yet counts as 600
    // characters.
    const QString flags600 = flag.repeated(600);
    EXPECT_EQ(composeProviderMessage(QStringLiteral("B"), flags600, {}), QStringLiteral("B\n\n") + flags600);
    EXPECT_EQ(composeProviderMessage(QStringLiteral("B"), flags600 + QStringLiteral("e\u0301"), {}),
              QStringLiteral("B\n\n") + flags600 + QChar(0x2026));
    // The accented letter is two code points but one character, so a limit of 3 keeps "a", "b" and
    // "e" with its accent.
    EXPECT_EQ(truncatedWithEllipsis(QStringLiteral("abe\u0301cd"), 3), QStringLiteral("abe\u0301") + QChar(0x2026));
}

TEST(ProviderErrors, Redaction)
{
    // A secret as short as "ab" is replaced only where it stands as a word of its own, so "xaby"
    // survives. The longer secret in the next check is replaced even in the middle of a word.
    EXPECT_EQ(redactSecrets(QStringLiteral("ab, xaby ab."), {QStringLiteral("ab")}), QStringLiteral("[redacted], xaby [redacted]."));
    EXPECT_EQ(redactSecrets(QStringLiteral("xxlongsecretxx"), {QStringLiteral("longsecret")}), QStringLiteral("xx[redacted]xx"));
    // With no secrets listed, credentials are still recognised by their form: a bearer token
    // together with its scheme word, and keys with known prefixes.
    EXPECT_EQ(redactSecrets(QStringLiteral("Authorization: Bearer abcdefgh123"), {}), QStringLiteral("Authorization: [redacted]"));
    EXPECT_EQ(redactSecrets(QStringLiteral("key sk-proj-abcdefghijklmnop end"), {}), QStringLiteral("key [redacted] end"));
    EXPECT_EQ(redactSecrets(QStringLiteral("AIzaSyA1234567890abcdefghij"), {}), QStringLiteral("[redacted]"));
    // Secrets are matched literally. Read as a regular expression, "(b)" would match only the
    // letter and leave the parentheses standing.
    EXPECT_EQ(redactSecrets(QStringLiteral("a (b) [c]"), {QStringLiteral("(b)")}), QStringLiteral("a [redacted] [c]"));
    // A header value that holds the key and more goes whole, whichever of the two is listed first.
    const QString echoed = QStringLiteral("bad header s3cretkey1:tenant-token-42 here");
    // Replacing the shorter secret first would break up the longer one and leave
    // ":tenant-token-42" readable.
    EXPECT_EQ(redactSecrets(echoed, {QStringLiteral("s3cretkey1"), QStringLiteral("s3cretkey1:tenant-token-42")}),
              QStringLiteral("bad header [redacted] here"));
    EXPECT_EQ(redactSecrets(echoed, {QStringLiteral("s3cretkey1:tenant-token-42"), QStringLiteral("s3cretkey1")}),
              QStringLiteral("bad header [redacted] here"));
}

TEST(RequestHeaders, Validation)
{
    using K = AIRequestHeaders::ValidationError::Kind;
    using Rows = std::vector<std::pair<QString, QString>>;
    // Names and values are trimmed at both ends, while the tab inside the value stays. A row with
    // both fields blank is dropped, but a named header with an empty value is kept.
    auto ok = AIRequestHeaders::validated(Rows{{" X-Org ", " team\tone \n"}, {"", ""}, {"Empty", ""}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, (std::map<QString, QString>{{"X-Org", "team\tone"}, {"Empty", ""}}));
    struct Case {
        Rows rows;
        K kind;
        const char* name;
    };
    // Names are compared without regard to case, and the error carries the later spelling, "a"
    // rather than "A". An empty name is an error once it has a value. Line breaks and invisible
    // characters such as the zero-width space are refused inside a value.
    const Case cases[] = {
        {{{"A", "1"}, {"a", "2"}}, K::duplicateName, "a"},
        {{{"X Y", "1"}}, K::invalidName, "X Y"},
        {{{"X:", "1"}}, K::invalidName, "X:"},
        {{{"Ünïcode", "1"}}, K::invalidName, "Ünïcode"},
        {{{"", "value"}}, K::invalidName, ""},
        {{{"X", "line\nbreak"}}, K::invalidValue, "X"},
        {{{"X", QStringLiteral("zero\u200Bwidth")}}, K::invalidValue, "X"},
    };
    for (const Case& c : cases) {
        auto result = AIRequestHeaders::validated(c.rows);
        // The assertion ends the test here, before error() is asked of a result that holds
        // headers.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (AIRequestHeaders::ValidationError{c.kind, QString::fromUtf8(c.name)}));
    }
    // An empty name still appears as a pair of quotation marks, so the sentence stays readable.
    EXPECT_EQ((AIRequestHeaders::ValidationError{K::invalidName, ""}).description(), QStringLiteral("“” is not a valid header name."));
    EXPECT_EQ((AIRequestHeaders::ValidationError{K::duplicateName, "a"}).description(),
              QStringLiteral("The header “a” is listed more than once."));
    EXPECT_TRUE(AIRequestHeaders::validated({})->empty());
}

} // namespace
} // namespace kv
