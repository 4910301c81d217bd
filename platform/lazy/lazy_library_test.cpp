#include "platform/lazy/lazy_library.h"

#include <atspi/atspi.h>
#include <libical/ical.h>
#include <simdjson.h>

#include "platform/lazy/lazy_simdjson.h"

#include <gtest/gtest.h>

#include <link.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

bool mapped(const char* soname)
{
    struct Search {
        const char* soname;
        bool found = false;
    } search{soname};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->soname))
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

constexpr kv::lazy::Library kMissing("libkestrova-missing-for-test.so.0");

std::atomic<bool> g_loadingBegan{false};
std::atomic<bool> g_loadingHeld{true};

} // namespace

// Asked by the held fixture's constructor while it loads.
extern "C" __attribute__((visibility("default"))) int kv_lazy_test_loading_held()
{
    g_loadingBegan = true;
    return g_loadingHeld ? 1 : 0;
}

extern "C" {
KV_LAZY_FUNCTION(kMissing, int, kv_lazy_test_missing, (int value), (value), -7)
KV_LAZY_FUNCTION(kMissing, void, kv_lazy_test_missing_void, (int* value), (value), )
}

namespace {

TEST(LazyLibrary, FailsAsDocumentedWithoutTheLibrary)
{
    EXPECT_EQ(kv_lazy_test_missing(3), -7);
    EXPECT_EQ(kv_lazy_test_missing(4), -7) << "a missing library stays missing, and is not asked for again";
    int untouched = 5;
    kv_lazy_test_missing_void(&untouched);
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(kMissing.handle(), nullptr);
    EXPECT_EQ(kMissing.symbol("anything"), nullptr);
}

// The start of a program that links the shim maps neither AT-SPI nor GObject; the first call does.
TEST(LazyLibrary, AtspiLoadsAtItsFirstCall)
{
    ASSERT_FALSE(mapped("libatspi.so")) << "AT-SPI is linked into the program instead of loaded at first use";
    ASSERT_FALSE(mapped("libgobject-2.0.so"));

    const GType eventType = ATSPI_TYPE_EVENT;
    EXPECT_NE(eventType, G_TYPE_INVALID);
    EXPECT_TRUE(mapped("libatspi.so"));
    EXPECT_TRUE(mapped("libgobject-2.0.so"));
    EXPECT_EQ(ATSPI_TYPE_EVENT, eventType);
}

TEST(LazyLibrary, LibicalLoadsAtItsFirstCall)
{
    ASSERT_FALSE(mapped("libical.so")) << "libical is linked into the program instead of loaded at first use";

    const icalrecurrencetype rule = icalrecurrencetype_from_string("FREQ=WEEKLY;COUNT=3");
    EXPECT_TRUE(mapped("libical.so"));
    EXPECT_EQ(rule.freq, ICAL_WEEKLY_RECURRENCE);
    EXPECT_EQ(rule.count, 3);
    EXPECT_TRUE(icaltime_is_null_time(icaltime_null_time()));
}

TEST(LazyLibrary, SimdjsonLoadsAtItsFirstParse)
{
    // A parser made but not used needs no library.
    simdjson::dom::parser parser;
    ASSERT_FALSE(mapped("libsimdjson.so")) << "simdjson is linked into the program instead of loaded at first use";

    ASSERT_TRUE(kv::lazy::simdjsonAvailable());
    const simdjson::padded_string json(std::string_view(R"({"type":"delta","n":[1,2,3]})"));
    simdjson::dom::element root;
    ASSERT_FALSE(parser.parse(json).get(root));
    EXPECT_TRUE(mapped("libsimdjson.so"));
    std::string_view type;
    ASSERT_FALSE(root["type"].get(type));
    EXPECT_EQ(type, "delta");
    simdjson::dom::array numbers;
    ASSERT_FALSE(root["n"].get(numbers));
    EXPECT_EQ(numbers.size(), 3u);
}

// The end of the quit: a library loaded before keeps working, one not loaded yet is not loaded
// any more, and its functions fail as without it.
TEST(LazyLibrary, NoLibraryLoadsOnceLoadingHasStopped)
{
    ASSERT_TRUE(kv::lazy::simdjsonAvailable());
    ASSERT_FALSE(mapped("libical.so"));

    ASSERT_TRUE(kv::lazy::stopLoadingLibraries(std::chrono::steady_clock::now() + std::chrono::seconds(30)))
        << "nothing was loading, yet the end of the quit waited past its deadline";

    const icalrecurrencetype rule = icalrecurrencetype_from_string("FREQ=WEEKLY;COUNT=3");
    EXPECT_EQ(rule.freq, ICAL_NO_RECURRENCE) << "a call past the end of the quit answered as the library does";
    EXPECT_FALSE(mapped("libical.so")) << "libical was loaded after the loading had stopped";
    EXPECT_EQ(kv::lazy::Library("libical.so.3").handle(), nullptr);

    simdjson::dom::parser parser;
    const simdjson::padded_string json(std::string_view(R"([1,2])"));
    simdjson::dom::element root;
    EXPECT_FALSE(parser.parse(json).get(root)) << "a library loaded before the end stopped working";
}

// A library still loading as the loading stops (its constructors on a worker thread) is waited
// for: the end of the quit says so when its deadline passes first, and the library, whose
// loading began in time, is there for the worker once it has loaded.
TEST(LazyLibrary, StoppingTheLoadingWaitsForALoadUnderWay)
{
    const kv::lazy::Library held(KV_LAZY_HELD_FIXTURE);
    void* loaded = nullptr;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        loaded = held.handle();
        returned = true;
    });
    const auto began = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_loadingBegan && std::chrono::steady_clock::now() < began)
        std::this_thread::yield();
    ASSERT_TRUE(g_loadingBegan) << "the fixture's constructor never ran";

    EXPECT_FALSE(kv::lazy::stopLoadingLibraries(std::chrono::steady_clock::now() + std::chrono::milliseconds(100)))
        << "the end of the quit did not wait for a library whose constructors still ran";
    EXPECT_FALSE(returned);

    g_loadingHeld = false;
    EXPECT_TRUE(kv::lazy::stopLoadingLibraries(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    worker.join();
    EXPECT_NE(loaded, nullptr) << "a load that began before the end was refused halfway";
    EXPECT_EQ(kv::lazy::Library("libical.so.3").handle(), nullptr) << "a library was loaded after the loading had stopped";
    EXPECT_FALSE(mapped("libical.so"));
}

} // namespace
