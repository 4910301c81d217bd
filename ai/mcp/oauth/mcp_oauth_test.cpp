/*
 * Checks the pure sign-in helpers (PKCE pairs, parsing of callback targets) and the loopback
 * listener that waits for the browser's redirect. The listener tests start an attempt with a
 * state, an issuer and a time limit, register a handler through code, then play the browser with
 * exchange while the event loop runs. The result is either the authorization code or a Failure,
 * and it lands in an optional that the test inspects. Most listener tests use real sockets and
 * real time; the suspend test moves a manual clock and opens no connection.
 */
#include "ai/mcp/oauth/mcp_oauth.h"
#include "ai/mcp/oauth/mcp_oauth_listener.h"
#include "testing/manual_clock.h"
#include "testing/event_loop.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using MCPOAuth::Failure;

// The fixed octets pin the encoding and the hash to a known pair; the drawn pair then checks
// properties that hold for random input too.
TEST(MCPOAuthTest, PKCEPairMatchesRFC7636AppendixB)
{
    const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96,  125, 216, 173, 187, 186,
                                    22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,   88,  83,  132, 141, 121};
    const auto [verifier, challenge] = MCPOAuth::pkcePair(QByteArray(reinterpret_cast<const char*>(octets), 32));
    EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const auto [drawn, drawnChallenge] = MCPOAuth::pkcePair(MCPOAuth::randomBytes(32));
    // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters; ordinary base64
    // would add one '=' to reach 44.
    EXPECT_EQ(drawn.size(), 43);
    EXPECT_FALSE(drawn.contains('=') || drawn.contains('+') || drawn.contains('/'));
    EXPECT_NE(MCPOAuth::randomBytes(32), MCPOAuth::randomBytes(32));
}

TEST(MCPOAuthTest, CallbackTargets)
{
    using Result = std::expected<QString, Failure>;
    const Result invalid = std::unexpected(Failure::invalidCallback);
    // Each row holds the target, whether an issuer is required, and the expected result. A wrong
    // iss fails even where none is required, while a missing one fails only where it is. An error
    // counts as denied only with the right state: with state=T or no state it is just an invalid
    // callback. In values, "+" and "%2F" decode to a space and a slash, "code=x=y" splits at its
    // first "=", and empty pairs between "&" are skipped.
    const std::tuple<const char*, bool, Result> cases[] = {
        {"/callback?code=abc&state=S", false, QString("abc")},
        {"/callback?code=abc&state=S", true, invalid},
        {"/callback?code=abc&state=S&iss=https%3A%2F%2Fauth.example", true, QString("abc")},
        {"/callback?code=abc&state=S&iss=https%3A%2F%2Fother.example", false, invalid},
        {"/callback?error=access_denied&state=S", false, std::unexpected(Failure::denied)},
        {"/callback?error=access_denied&state=T", false, invalid},
        {"/callback?error=access_denied", false, invalid},
        {"/callback?code=a&code=b&state=S", false, invalid},
        {"/callback?code&state=S", false, invalid},
        {"/callback?code=abc&state=S#frag", false, invalid},
        {"/callback?code=&state=S", false, invalid},
        {"/callback/x?code=abc&state=S", false, invalid},
        {"/callback", false, invalid},
        {"/callbackx?code=abc&state=S", false, invalid},
        {"/callback?code=a+b%2Fc&state=S", false, QString("a b/c")},
        {"/callback?code=%ZZ&state=S", false, invalid},
        {"/callback?&&code=x=y&state=S&", false, QString("x=y")},
    };
    for (const auto& [target, requiresIssuer, expected] : cases)
        EXPECT_EQ(MCPOAuth::callbackCode(target, "S", "https://auth.example", requiresIssuer), expected) << target;
}

// A browser reduced to a socket: sends the pieces, then reads until the listener closes.
QByteArray exchange(quint16 port, const std::vector<QByteArray>& pieces, std::chrono::milliseconds limit = 10s)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket.waitForConnected(5000));
    // The pause runs the event loop between writes, so the listener can read each piece by itself;
    // without it the pieces could arrive joined and the split would test nothing.
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.flush();
        testing::spinFor(20ms);
    }
    QByteArray answer;
    testing::waitUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, limit);
    // Takes what was still buffered when the wait ended.
    answer += socket.readAll();
    // Running into the limit fails here, so an empty answer in a passing test means that the
    // listener closed the connection without replying.
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
    return answer;
}

class MCPOAuthListenerTest : public ::testing::Test {
protected:
    // Declared before the listener and so destroyed after it: the handlers write to this member by
    // reference.
    std::optional<MCPOAuthListener::Outcome> outcome;
    QtScheduler scheduler;
    // The system's choice, known before the attempt starts so that it can be registered.
    MCPOAuthListener listener{scheduler};
    // Needs the listener above it to be built first. A failed bind leaves 0, and the connection
    // attempt in exchange then fails.
    quint16 port = listener.bind().value_or(0);
};

TEST_F(MCPOAuthListenerTest, OnlyAValidCallbackEndsTheAttemptAndOnlyOnce)
{
    ASSERT_TRUE(listener.start("S", "https://auth.example", false, 60s).has_value());
    listener.code([&](MCPOAuthListener::Outcome o) { outcome = o; });

    const QByteArray rejected = MCPOAuthListener::reply(false);
    EXPECT_TRUE(rejected.endsWith("Content-Length: 25\r\n\r\nInvalid sign-in response."));
    // In turn: another path, a wrong state, a wrong method, a method in lower case, and a fourth
    // word in the request line. Each gets the refusal page and a closed connection, yet the
    // attempt stays open.
    for (const char* head : {"GET /favicon.ico HTTP/1.1\r\n\r\n", "GET /callback?code=abc&state=WRONG HTTP/1.1\r\n\r\n",
                             "POST /callback?code=abc&state=S HTTP/1.1\r\n\r\n",
                             "get /callback?code=abc&state=S HTTP/1.1\r\n\r\n",
                             "GET /callback?code=abc&state=S HTTP/1.1 extra\r\n\r\n"})
        EXPECT_EQ(exchange(port, {head}), rejected) << head;
    EXPECT_FALSE(outcome.has_value());

    // Arriving in pieces, with two spaces between the parts of the request line.
    const QByteArray accepted = exchange(port, {"GET  /callback?code=a", "bc&state=S  HTTP/1.1\r\nHost: x\r", "\n\r\n"});
    EXPECT_TRUE(accepted.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(accepted.endsWith("Content-Length: 43\r\n\r\nReturn to Kestrova. You can close this tab."));
    // The browser's side may see the whole reply before the handler has run, hence the wait.
    ASSERT_TRUE(testing::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, QString("abc"));
    EXPECT_FALSE(listener.isListening());

    // A handler registered after the end is given the stored outcome during the call itself, with
    // no turn of the event loop. An ended listener can't be started again either: start reports
    // cancelled.
    std::optional<MCPOAuthListener::Outcome> again;
    listener.code([&](MCPOAuthListener::Outcome o) { again = o; });
    EXPECT_EQ(again, outcome);
    EXPECT_EQ(listener.start("S", "", false, 60s), std::unexpected(Failure::cancelled));
}

// The browser wait ends on the clock that goes on while the computer sleeps: a sign-in left
// waiting over a suspend times out on waking, and one never suspended exactly at its time.
TEST(MCPOAuthListenerWait, TheBrowserWaitCountsTheTimeTheComputerSlept)
{
    for (const Duration asleep : {Duration(0s), Duration(600s)}) {
        testing::ManualClock clock;
        testing::ManualScheduler manual(clock);
        Duration slept{0};
        // The last argument is the clock the wait is measured on. It runs ahead of the scheduler's
        // clock by the time slept, as a clock that counts suspension would.
        MCPOAuthListener waiting(manual, MCPOAuthListener::anyPort, [&] { return clock.elapsed() + slept; });
        ASSERT_TRUE(waiting.start("S", "", false, 300s).has_value());
        std::optional<MCPOAuthListener::Outcome> ended;
        waiting.code([&](MCPOAuthListener::Outcome o) { ended = o; });
        manual.advance(60s);
        EXPECT_FALSE(ended);
        slept = asleep;
        // Without sleep, 60 + 239 = 299 s have passed and the wait of 300 s still holds; the next
        // second ends it. With 600 s slept, the listener's clock reads 665 s after this step
        // though the scheduler has moved only 65 s. The listener must therefore look at its clock
        // again within 5 s, not just set one timer for the full wait.
        manual.advance(asleep > 0s ? 5s : 239s);
        EXPECT_EQ(ended.has_value(), asleep > 0s) << asleep.count();
        manual.advance(1s);
        EXPECT_EQ(ended, std::optional<MCPOAuthListener::Outcome>(std::unexpected(Failure::timedOut))) << asleep.count();
        EXPECT_FALSE(waiting.isListening());
    }
}

TEST_F(MCPOAuthListenerTest, ADeniedSignInIsAnsweredWithTheSuccessPage)
{
    ASSERT_TRUE(listener.start("S", "", false, 60s).has_value());
    listener.code([&](MCPOAuthListener::Outcome o) { outcome = o; });
    // A refusal with the right state is a proper end of the attempt, so the browser gets the same
    // page as after a success; only the outcome tells the two apart.
    EXPECT_EQ(exchange(port, {"GET /callback?error=access_denied&state=S HTTP/1.1\r\n\r\n"}), MCPOAuthListener::reply(true));
    ASSERT_TRUE(testing::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, std::unexpected(Failure::denied));
}

TEST_F(MCPOAuthListenerTest, HeadsTooLongOrTooSlowAreClosedWithoutAReply)
{
    ASSERT_TRUE(listener.start("S", "", false, 60s).has_value());
    EXPECT_EQ(exchange(port, {QByteArray(8192, 'a')}), QByteArray());
    // The limit is raised to 20 s so that the listener, not this helper, gives up first; it stays
    // below the 60 s of the attempt, which has to survive.
    EXPECT_EQ(exchange(port, {"GET /callback?code=abc&state=S HTTP/1.1\r\n"}, 20s), QByteArray()); // never ends its head
    EXPECT_TRUE(listener.isListening());
    // The attempt goes on after both.
    EXPECT_TRUE(exchange(port, {"GET /callback?code=abc&state=S HTTP/1.1\r\n\r\n"}).startsWith("HTTP/1.1 200 OK"));
}

TEST_F(MCPOAuthListenerTest, ATakenPortOrTheTimeOutEndTheAttempt)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    // This listener gets a fixed port that is already held and never calls bind itself, so the
    // failure shows up in start. The handler registered afterwards still receives it.
    MCPOAuthListener blocked(scheduler, squatter.serverPort());
    EXPECT_EQ(blocked.start("S", "", false, 60s), std::unexpected(Failure::listenerUnavailable));
    blocked.code([&](MCPOAuthListener::Outcome o) { outcome = o; });
    EXPECT_EQ(outcome, std::unexpected(Failure::listenerUnavailable));
    EXPECT_EQ(MCPOAuth::errorDescription(Failure::listenerUnavailable),
              "Sign-in could not open a loopback port for the browser to return to. Retry.");

    // The first half filled the outcome; left in place, it would end the wait below at once.
    outcome.reset();
    ASSERT_TRUE(listener.start("S", "", false, 300ms).has_value());
    listener.code([&](MCPOAuthListener::Outcome o) { outcome = o; });
    ASSERT_TRUE(testing::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, std::unexpected(Failure::timedOut));
    EXPECT_FALSE(listener.isListening());
    QTcpServer reuse;
    EXPECT_TRUE(reuse.listen(QHostAddress::LocalHost, port)); // the port is free again
}

} // namespace
} // namespace kv
