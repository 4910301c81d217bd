#include "platform/memory_advice.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <typeinfo>

namespace kv {
namespace {

struct Shape {
    virtual ~Shape() = default;
    virtual int corners() const = 0;
};
struct Square final : Shape {
    int corners() const override { return 4; }
};

// Everything the loader's relocations filled in (vtables, type information, the addresses of
// other libraries' functions and objects) still works once the tables are let go, as do calls into
// libraries first made after it and a library loaded after it; letting them go twice is harmless.
TEST(MemoryAdvice, RelocatedDataWorksAfterTheTableIsReleased)
{
    releaseLoadTimeRelocations();
    releaseLoadTimeRelocations();
    const std::unique_ptr<Shape> shape = std::make_unique<Square>();
    EXPECT_EQ(shape->corners(), 4);
    EXPECT_NE(dynamic_cast<Square*>(shape.get()), nullptr);
    EXPECT_EQ(typeid(*shape), typeid(Square));
    const std::function<int(int)> twice = [](int n) { return 2 * n; };
    EXPECT_EQ(twice(21), 42);
    QTimer timer;
    EXPECT_STREQ(timer.metaObject()->className(), "QTimer");
    EXPECT_EQ(QString::number(12).append(u'!'), QStringLiteral("12!"));
    EXPECT_EQ(QString::fromUcs4(U"\U0001F600", 1).size(), 2);
    // The XML library is fontconfig's, always installed, and not linked into these tests.
    void* library = ::dlopen("libexpat.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto version = reinterpret_cast<const char* (*)()>(::dlsym(library, "XML_ExpatVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_STRNE(version(), "");
    ::dlclose(library);
}

} // namespace
} // namespace kv
