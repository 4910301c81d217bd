// Under a tiling window manager on X11 (i3), which tiles every window it is not told to float:
// the link's confirmation floats at its own size instead of splitting the workspace.
#include "testing/desktop/desktop_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv::desktop_test {
namespace {

// Runs the program on an X server managed by i3, opens a link that brings up a confirmation, and
// reads i3's own layout tree until it reports the program's windows as floating. The suite setup
// picks the window manager, one helper fetches the tree as JSON, and another searches it for an X
// window id. The test polls the two together, since a window can be mapped before i3 has placed
// it.
class KestrovaTilingDesktopTest : public KestrovaDesktopTest {
protected:
    static void SetUpTestSuite()
    {
        testing::XServer::Options options;
        options.manager = testing::XServer::WindowManager::i3;
        startSuite(options);
    }

    // i3's tree, as i3-msg reads it.
    static std::optional<QJsonObject> tree()
    {
        QProcess query;
        query.start(QStringLiteral("i3-msg"), {QStringLiteral("-s"), s_server->i3Socket(), QStringLiteral("-t"), QStringLiteral("get_tree")});
        if (!query.waitForFinished(30000) || query.exitCode() != 0)
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(query.readAllStandardOutput());
        return document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
    }

    // Whether i3 floats the X window: its container sits in a floating container.
    static std::optional<bool> floats(const QJsonObject& node, quintptr window, bool floating = false)
    {
        // A container without an X window has null here, which reads as 0, so the id searched for
        // must not be 0.
        if (node.value(QStringLiteral("window")).toInteger() == qint64(window))
            return floating;
        // Once the path passes through floating_nodes the flag stays true further down: a window
        // under floating_nodes, then nodes, is still reported as floating. No match in either list
        // gives nullopt, which is distinct from a tiled window's false.
        for (const char* list : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
                if (auto found = floats(child.toObject(), window, floating || qstrcmp(list, "floating_nodes") == 0))
                    return found;
        return std::nullopt;
    }
};

TEST_F(KestrovaTilingDesktopTest, TheLinksConfirmationFloats)
{
    {
        // The block ends before the program starts, so the setting is flushed to its file and this
        // writer is gone by then.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcess kestrova;
    startKestrova(kestrova);
    // A fatal assertion inside a helper returns only from that helper, so the test has to stop
    // itself here.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://window-command/right-half")));
    ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(kestrova).empty(); }, 30s)) << "no confirmation showed";
    std::string seen;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            const auto shown = tree();
            if (!shown)
                return false;
            // Cleared on each poll, so a failure prints the last tree that was read. An empty text
            // also means no windows were listed, which keeps the initial true from passing as
            // success.
            seen.clear();
            bool all = true;
            for (quintptr window : windowsOf(kestrova)) {
                const auto floating = floats(*shown, window);
                seen += std::to_string(window) + (floating ? (*floating ? " floats\n" : " is tiled\n") : " is not in the tree\n");
                all = all && floating.value_or(false);
            }
            return all && !seen.empty();
        },
        30s))
        << seen;
    kestrova.kill();
    kestrova.waitForFinished(10000);
}

} // namespace
} // namespace kv::desktop_test
