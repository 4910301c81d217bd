#pragma once
// A test suite whose tests share one private X server (Xvfb with openbox), started before the
// first test and stopped after the last. Tests skip themselves when s_server is not running.

#include "testing/x_server.h"

#include <gtest/gtest.h>

namespace kv::testing {

class XServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new XServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    inline static XServer* s_server = nullptr;
};

} // namespace kv::testing
