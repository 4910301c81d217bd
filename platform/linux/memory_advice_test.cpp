#include "platform/memory_advice.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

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
// other libraries' functions and objects) still works once the table is let go, and letting it go
// twice is harmless.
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
}

} // namespace
} // namespace kv
