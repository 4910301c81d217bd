#include "platform/network/loopback_address.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Whether plain http:// may go to a host rests on this: a near miss either way lets traffic off
// the computer unencrypted or refuses a local server.
TEST(LoopbackAddress, TellsThisComputersAddressesFromEveryOther)
{
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},         {"127.255.255.254", true},    {"127.1", true},
        {"0x7f000001", true},        {"2130706433", true},         {"0177.0.0.1", true},
        {" 127.0.0.1 ", true},       {"::1", true},                {"0:0:0:0:0:0:0:1", true},
        {"::1%lo", true},            {"::ffff:127.0.0.1", true},   {"::FFFF:7f00:1", true},
        {"126.255.255.255", false},  {"128.0.0.1", false},         {"0.0.0.0", false},
        {"::", false},               {"::2", false},               {"::127.0.0.1", false},
        {"::ffff:128.0.0.1", false}, {"fe80::1%lo", false},        {"localhost", false},
        {"", false},                 {"[::1]", false},             {"127.0.0.256", false},
        {"127.0.0.1.", false},       {"127.0.0.1 x", false},       {"::1/128", false},
        {"127.0.0.1.example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLoopbackAddress(QString::fromLatin1(c.host)), c.loopback) << c.host;
    EXPECT_FALSE(isLoopbackAddress(QStringLiteral("１２７.0.0.1")));
}

} // namespace
} // namespace kv
