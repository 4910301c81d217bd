#include "calculator/tls_warmup.h"

#include "testing/event_loop.h"

#include <gtest/gtest.h>


#include <vector>

namespace kv {
namespace {

// Requests made while the backend loads wait for it, in the order they were made, and each is
// made once; one made afterwards is made at once, and a request then finds the backend ready.
TEST(TlsWarmup, RequestsWaitForTheLoadingInOrderAndLaterOnesRunAtOnce)
{
    std::vector<int> made;
    whenTlsReady([&] { made.push_back(1); });
    whenTlsReady([&] { made.push_back(2); });
    ASSERT_TRUE(testing::waitUntil([&] { return made.size() == 2; }));
    EXPECT_EQ(made, (std::vector<int>{1, 2}));
    whenTlsReady([&] { made.push_back(3); });
    EXPECT_EQ(made, (std::vector<int>{1, 2, 3}));
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(made.size(), 3u);
}

} // namespace
} // namespace kv
