#include "palette/kit/ui/web_link_opening.h"

#include "testing/event_loop.h"
#include "testing/fake_xdg_open.h"

#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace kv {
namespace {

// A link no program takes is said over its window with where it led: a page by its address, an
// email address as the message that could not be written, not as a page.
TEST(WebLinkOpening, ALinkNoProgramTakesIsSaidInTheWordsOfItsKind)
{
    const struct {
        const char* link;
        QString title;
        QString where;
    } cases[] = {
        {"https://kestrova.app/docs", QStringLiteral("The page could not be opened"), QStringLiteral("The page is at https://kestrova.app/docs")},
        {"mailto:hello@kestrova.app", QStringLiteral("The message could not be written"), QStringLiteral("Write to hello@kestrova.app")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        QWidget window;
        window.resize(400, 300);
        window.show();
        testing::FakeXdgOpen noProgram(3);
        kit::openWebLinkFromWindow(QUrl(QString::fromLatin1(c.link)), &window);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] { return (box = window.findChild<QMessageBox*>(QStringLiteral("pageNotOpened"))) != nullptr; }, 30s));
        EXPECT_EQ(box->windowTitle(), c.title);
        EXPECT_TRUE(box->text().endsWith(c.where)) << box->text().toStdString();
        if (QUrl(QString::fromLatin1(c.link)).scheme() == QLatin1String("mailto")) {
            EXPECT_FALSE(box->text().contains(QStringLiteral("page"))) << box->text().toStdString();
        }
        box->close();
    }
}

} // namespace
} // namespace kv
