#include "extensions/runtime/headless_driver.h"

#include "extensions/runtime/extension_storage.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/scheduler.h"

#include <gmock/gmock.h>

#include <QHttpServer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

namespace kv::extensions {
namespace {

QString fixture(const char* name)
{
    return QStringLiteral(KESTROVA_FIXTURES_DIR "/") + QString::fromLatin1(name) + QStringLiteral(".js");
}

class HeadlessDriverTest : public ::testing::Test {
protected:
    HeadlessDriver& driver()
    {
        if (!m_driver)
            m_driver = std::make_unique<HeadlessDriver>(HeadlessDriver::Options{QStringLiteral("fixture"), dir.path(), {}, std::chrono::seconds(10)},
                                                        secrets, scheduler);
        return *m_driver;
    }
    const RenderNode& root()
    {
        const RenderNode* element = driver().latest()->rootElement();
        EXPECT_NE(element, nullptr);
        static RenderNode empty;
        return element ? *element : empty;
    }
    QString currentSession() { return driver().session(); }
    void TearDown() override
    {
        if (m_driver) {
            for (const auto& [level, message] : m_driver->logs())
                if (level == QLatin1String("error"))
                    ADD_FAILURE() << message.toStdString();
            m_driver->stop();
        }
    }

    QTemporaryDir dir;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    std::unique_ptr<HeadlessDriver> m_driver;
};

TEST_F(HeadlessDriverTest, ListWithSectionsAndActionsRendersAndReRendersAfterAnAction)
{
    ASSERT_TRUE(driver().launch(fixture("list"))) << driver().lastError().toStdString();
    ASSERT_TRUE(driver().waitForRenders(1));
    ASSERT_TRUE(driver().failures().empty()) << driver().failures().front().toStdString();
    const RenderNode list = root(); // a copy: later renders replace the tree
    EXPECT_EQ(list.type, "List");
    EXPECT_EQ(list.string("navigationTitle"), QStringLiteral("Fruits"));
    ASSERT_EQ(list.children.size(), 2u);
    EXPECT_EQ(list.children[0].type, "List.Section");
    const RenderNode& apple = list.children[0].children.at(0);
    EXPECT_EQ(apple.string("subtitle"), QStringLiteral("pressed 0"));
    EXPECT_EQ(apple.string("icon"), QStringLiteral("star-16"));
    const RenderNode* panel = apple.node("actions");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->children.size(), 2u);
    EXPECT_EQ(panel->children[1].string("title"), QStringLiteral("Copy to Clipboard"));
    EXPECT_TRUE(panel->children[1].object("shortcut"));

    const auto renders = driver().renderCount();
    ASSERT_TRUE(driver().runAction("Press"));
    ASSERT_TRUE(driver().waitForRenders(renders + 1));
    EXPECT_EQ(root().children[0].children.at(0).string("subtitle"), QStringLiteral("pressed 1"));
    EXPECT_EQ(root().children[0].children.at(0).id, apple.id);

    ASSERT_TRUE(driver().runAction("Toast"));
    ASSERT_TRUE(driver().waitFor([&] { return !driver().toasts().empty(); }));
    EXPECT_EQ(driver().toasts()[0].title, "Banana");

    ASSERT_TRUE(driver().runAction("Copy to Clipboard"));
    ASSERT_TRUE(driver().waitFor([&] { return !driver().huds().empty(); }));
    EXPECT_EQ(driver().huds()[0], "Copied to Clipboard");
}

// A driver that keeps one runtime for all its commands, in a folder of its own.
struct KeptRuntime {
    static HeadlessDriver::Options options(const QString& folder)
    {
        HeadlessDriver::Options options{QStringLiteral("fixture"), folder, {}, std::chrono::seconds(10)};
        options.keepRuntime = true;
        return options;
    }
    QTemporaryDir dir;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    HeadlessDriver driver{options(dir.path()), secrets, scheduler};
};

// A kept runtime makes its next context ready, with the renderer run over a throwaway list
// first, while nothing runs: the next command renders, acts and sets timers as in a new runtime,
// and nothing of the warm-up reaches the host.
TEST(HeadlessDriverKeptRuntimeTest, CommandsInTheReadiedContextRenderAndActAsInANewOne)
{
    KeptRuntime kept;
    HeadlessDriver& driver = kept.driver;
    for (int launch = 0; launch < 3; ++launch) {
        ASSERT_TRUE(driver.launch(fixture("list"))) << driver.lastError().toStdString();
        ASSERT_TRUE(driver.waitForRenders(1, std::chrono::seconds(30))) << "launch " << launch;
        ASSERT_TRUE(driver.failures().empty()) << driver.failures().front().toStdString();
        EXPECT_EQ(driver.renderCount(), 1u) << "only the command's own render";
        const RenderNode* list = driver.latest()->rootElement();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->string("navigationTitle"), QStringLiteral("Fruits"));
        const auto renders = driver.renderCount();
        ASSERT_TRUE(driver.runAction("Press"));
        ASSERT_TRUE(driver.waitForRenders(renders + 1));
        EXPECT_EQ(driver.latest()->rootElement()->children[0].children.at(0).string("subtitle"), QStringLiteral("pressed 1"));
        ASSERT_TRUE(driver.runAction("Toast"));
        ASSERT_TRUE(driver.waitFor([&] { return int(driver.toasts().size()) > launch; }));
        // Stopped as the palette stops a command it leaves: the runtime is reset (its timers
        // cancelled) once more before the next launch takes the readied context.
        driver.stop();
    }
    for (const auto& [level, message] : driver.logs())
        EXPECT_NE(level, QLatin1String("error")) << message.toStdString();
}

TEST_F(HeadlessDriverTest, DetailWithMarkdownAndMetadata)
{
    ASSERT_TRUE(driver().launch(fixture("detail")));
    ASSERT_TRUE(driver().waitForRenders(1));
    EXPECT_EQ(root().type, "Detail");
    EXPECT_EQ(root().string("markdown"), QStringLiteral("# Hello\n\nSome **markdown**."));
    const RenderNode* metadata = root().node("metadata");
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->children.at(0).string("text"), QStringLiteral("Greeting"));
}

TEST_F(HeadlessDriverTest, FormFieldsChangeAndSubmitIntoLocalStorage)
{
    ASSERT_TRUE(driver().launch(fixture("form")));
    ASSERT_TRUE(driver().waitForRenders(1));
    const RenderNode form = root(); // a copy: later renders replace the tree
    ASSERT_EQ(form.type, "Form");
    ASSERT_EQ(form.children.size(), 2u);
    EXPECT_EQ(form.children[0].string("value"), QStringLiteral("Ada"));
    const auto change = form.children[1].handler("onKestrovaChange");
    ASSERT_TRUE(change);
    const auto renders = driver().renderCount();
    driver().dispatch(*change, QStringLiteral("[true]"));
    ASSERT_TRUE(driver().waitForRenders(renders + 1));
    EXPECT_EQ(root().children[1].boolean("value"), true);
    ASSERT_TRUE(driver().runAction("Submit Form"));
    ASSERT_TRUE(driver().waitFor([&] { return !driver().huds().empty(); }));
    EXPECT_EQ(driver().huds()[0], "Saved Ada true");
    const auto stored = driver().storage().value(QStringLiteral("name"), QStringLiteral("fixture"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::get<QString>(stored->value), "Ada");
}

TEST_F(HeadlessDriverTest, UtilsHooksAndFetchAgainstALoopbackServer)
{
    QHttpServer server;
    server.route("/fruits", []() -> QHttpServerResponse {
        QJsonArray fruits;
        fruits.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Cherry")}});
        fruits.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Date")}});
        return QHttpServerResponse(fruits);
    });
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
    server.bind(&tcp);
    const QString context = QStringLiteral(R"({"environment":{"extensionName":"fixture","commandName":"fetch"},"preferences":{"baseUrl":"http://127.0.0.1:%1"},"caches":{},"formValues":{},"launchProps":{}})")
                                .arg(tcp.serverPort());
    for (const char* name : {"fetch", "utils"}) {
        ASSERT_TRUE(driver().launch(fixture(name), ExtensionCommandMode::View, context)) << name;
        ASSERT_TRUE(driver().waitFor([&] {
            const RenderTree* tree = driver().latest();
            const RenderNode* list = tree ? tree->rootElement() : nullptr;
            return (list && list->children.size() == 2) || !driver().failures().empty();
        }, std::chrono::seconds(10))) << name << " " << [&] {
            std::string out;
            for (const auto& t : driver().toasts())
                out += "toast: " + t.title.toStdString() + " " + t.message.value_or("").toStdString() + "\n";
            for (const auto& [level, message] : driver().logs())
                out += level.toStdString() + ": " + message.left(300).toStdString() + "\n";
            return out;
        }();
        ASSERT_TRUE(driver().failures().empty()) << driver().failures().front().toStdString();
        EXPECT_EQ(root().children[0].string("title"), QStringLiteral("Cherry")) << name;
        EXPECT_EQ(root().children[1].string("title"), QStringLiteral("Date")) << name;
        driver().stop();
    }
}

TEST_F(HeadlessDriverTest, PushAndPopNavigationWithNodeModules)
{
    ASSERT_TRUE(driver().launch(fixture("navigation")));
    ASSERT_TRUE(driver().waitForRenders(1));
    ASSERT_TRUE(driver().runAction("Open Detail"));
    ASSERT_TRUE(driver().waitFor([&] { return driver().latest()->screens.size() == 2; }));
    EXPECT_EQ(driver().depth(), 2);
    EXPECT_EQ(root().type, "Detail");
    EXPECT_EQ(root().string("markdown"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    std::optional<bool> popped;
    driver().runtime().popNavigation(currentSession(), [&](bool p) { popped = p; });
    ASSERT_TRUE(driver().waitFor([&] { return popped.has_value(); }));
    EXPECT_TRUE(*popped);
    ASSERT_TRUE(driver().waitFor([&] { return driver().latest()->screens.size() == 1; }));
    EXPECT_EQ(driver().depth(), 1);
    EXPECT_EQ(root().type, "List");
}

TEST_F(HeadlessDriverTest, MenuBarItemsFinishAfterEveryDispatch)
{
    ASSERT_TRUE(driver().launch(fixture("menubar"), ExtensionCommandMode::MenuBar));
    ASSERT_TRUE(driver().waitForRenders(1));
    EXPECT_EQ(root().type, "MenuBarExtra");
    EXPECT_EQ(root().string("title"), QStringLiteral("3"));
    const RenderNode item = root().children.at(0).children.at(0);
    EXPECT_EQ(item.type, "MenuBarExtra.Item");
    bool done = false;
    driver().runtime().dispatch(currentSession(), *item.handler("onAction"), "[]", true, [&] { done = true; });
    ASSERT_TRUE(driver().waitFor([&] { return done && driver().finished(); }));
    ASSERT_TRUE(driver().waitFor([&] { return driver().storage().value("count", "fixture").has_value(); }));
}

// Published extensions still use the API's older names and lean on more of Node than fs and path.
TEST_F(HeadlessDriverTest, OlderAPINamesAndNodeModulesWork)
{
    ASSERT_TRUE(driver().launch(fixture("legacy"))) << driver().lastError().toStdString();
    ASSERT_TRUE(driver().waitFor([&] { return driver().renderCount() > 0 || !driver().failures().empty(); }));
    ASSERT_TRUE(driver().failures().empty()) << driver().failures().front().toStdString();
    const RenderNode list = root();
    ASSERT_EQ(list.children.size(), 4u);
    EXPECT_EQ(list.children[0].string("subtitle").value_or(QString()).toStdString(), "123456 -2 1.5 7 18 -257");
    EXPECT_EQ(list.children[1].string("subtitle").value_or(QString()).toStdString(), R"(random | a=1%202&b=x&b=y | {"q":"hello","n":"2"} | function | function | 4 | 0 | pong)");
    EXPECT_EQ(list.children[2].string("subtitle").value_or(QString()).toStdString(),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865 fdbabe1c9d3472007856e7190d01e9fe "
              "Signing is not supported by the crypto module of Kestrova extensions.");
    EXPECT_EQ(list.children[3].string("subtitle").value_or(QString()).toStdString(), "FAILURE function function brown object");
    const RenderNode* panel = list.children[3].node("actions");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->children.size(), 3u);
    EXPECT_EQ(panel->children[1].string("title"), QStringLiteral("Open in Browser"));
    EXPECT_EQ(panel->children[2].string("title"), QStringLiteral("Old Submit"));
    ASSERT_TRUE(driver().runAction("Old Item"));
    ASSERT_TRUE(driver().waitFor([&] { return !driver().toasts().empty(); }));
    EXPECT_EQ(driver().toasts()[0].title, "old item");
    driver().stop();

    // The oldest commands hand their screen to render() instead of exporting it.
    ASSERT_TRUE(driver().launch(fixture("oldest")));
    ASSERT_TRUE(driver().waitFor([&] { return driver().renderCount() > 0 || !driver().failures().empty(); }));
    ASSERT_TRUE(driver().failures().empty()) << driver().failures().front().toStdString();
    EXPECT_EQ(root().string("markdown"), QStringLiteral("rendered the old way"));
}

// The Node modules served natively, reached from a command in a real runtime.
TEST_F(HeadlessDriverTest, NodeShimsServeACommand)
{
    ASSERT_TRUE(driver().launch(fixture("node_shims"))) << driver().lastError().toStdString();
    ASSERT_TRUE(driver().waitFor([&] {
        return !driver().failures().empty()
            || (driver().renderCount() > 0 && root().children.size() == 5 && root().children[3].string("subtitle") != QStringLiteral("pending"));
    }));
    ASSERT_TRUE(driver().failures().empty()) << driver().failures().front().toStdString();
    const RenderNode list = root();
    EXPECT_EQ(list.children[0].string("subtitle").value_or(QString()).toStdString(), "piped EISDIR true false");
    EXPECT_EQ(list.children[1].string("subtitle").value_or(QString()).toStdString(),
              "750c783e6ab0b503eaa86e310a5db738 0c60c80f961f0e71f3a9b524af6012062fe037a6");
    EXPECT_EQ(list.children[2].string("subtitle").value_or(QString()).toStdString(), "SIGINT round trip");
    EXPECT_EQ(list.children[3].string("subtitle").value_or(QString()).toStdString(), "127.0.0.1");
    // Node's table, whole: an extension listing the codes shows them all.
    EXPECT_EQ(list.children[4].string("subtitle").value_or(QString()).toStdString(),
              "63 I'm a Teapot Network Authentication Required");
}

// useForm of the utilities package focuses the first failing field through its ref when a submit
// fails validation; a dropdown without a default holds and submits its first item.
TEST_F(HeadlessDriverTest, UseFormValidationFocusesTheFieldAndADropdownSubmitsItsFirstItem)
{
    ASSERT_TRUE(driver().launch(fixture("useform"))) << driver().lastError().toStdString();
    ASSERT_TRUE(driver().waitForRenders(1));
    const RenderNode form = root();
    ASSERT_EQ(form.children.size(), 2u);
    EXPECT_EQ(form.children[1].string("value"), QStringLiteral("apple"));

    auto renders = driver().renderCount();
    ASSERT_TRUE(driver().runAction("Submit"));
    ASSERT_TRUE(driver().waitFor([&] { return root().children[0].string("error").has_value() || !driver().failures().empty(); }));
    ASSERT_TRUE(driver().failures().empty()) << driver().failures().front().toStdString();
    EXPECT_EQ(root().children[0].boolean("autoFocus"), true);
    EXPECT_TRUE(driver().huds().empty());

    const auto change = root().children[0].handler("onKestrovaChange");
    ASSERT_TRUE(change);
    renders = driver().renderCount();
    driver().dispatch(*change, QStringLiteral(R"(["Ada"])"));
    ASSERT_TRUE(driver().waitForRenders(renders + 1));
    ASSERT_TRUE(driver().runAction("Submit"));
    ASSERT_TRUE(driver().waitFor([&] { return !driver().huds().empty(); }));
    EXPECT_EQ(driver().huds()[0], "Submitted Ada apple");
    // The fields' refs reset too.
    ASSERT_TRUE(driver().runAction("Reset"));
    ASSERT_TRUE(driver().waitFor([&] { return driver().huds().size() == 2u || !driver().failures().empty(); }));
    EXPECT_TRUE(driver().failures().empty()) << driver().failures().front().toStdString();
}

// Each field's change arrives as the form's fields send it (text, Boolean, list of texts, a
// tagged date or null); the submit hands the command each value in its own type, and the
// required date and tag list hold the submit back until they have a value.
TEST_F(HeadlessDriverTest, FormValuesReachTheSubmitInTheirOwnTypesAndRequiredFieldsHoldItBack)
{
    ASSERT_TRUE(driver().launch(fixture("form_values"))) << driver().lastError().toStdString();
    ASSERT_TRUE(driver().waitForRenders(1));
    ASSERT_EQ(root().children.size(), 9u);
    auto send = [&](size_t field, const char* json) {
        const auto handler = root().children[field].handler("onKestrovaChange");
        ASSERT_TRUE(handler) << field;
        const auto renders = driver().renderCount();
        driver().dispatch(*handler, QString::fromUtf8(json));
        ASSERT_TRUE(driver().waitForRenders(renders + 1)) << field;
    };

    ASSERT_TRUE(driver().runAction("Submit"));
    ASSERT_TRUE(driver().waitFor([&] { return root().children[4].string("error").has_value() || !driver().failures().empty(); }));
    ASSERT_TRUE(driver().failures().empty()) << driver().failures().front().toStdString();
    EXPECT_TRUE(root().children[7].string("error").has_value());
    EXPECT_TRUE(driver().huds().empty());

    // 23:30 UTC lies on the next day east of Greenwich and on the same day west of it.
    const QString due = QStringLiteral("2026-01-09T23:30:00Z");
    send(0, R"(["Ada"])");
    send(1, R"(["s3cret"])");
    send(2, R"(["line 1\nline 2"])");
    send(3, "[true]");
    send(4, R"([{"$date":"2026-01-09T23:30:00Z"}])");
    send(5, "[null]");
    send(6, R"(["pear"])");
    send(7, R"([["b","a"]])");
    send(8, R"([["/tmp/one.txt"]])");
    EXPECT_EQ(root().children[4].date("value"), RenderValue::parseDate(due));
    ASSERT_TRUE(driver().runAction("Submit"));
    ASSERT_TRUE(driver().waitFor([&] { return !driver().huds().empty() || !driver().failures().empty(); }));
    ASSERT_TRUE(driver().failures().empty()) << driver().failures().front().toStdString();
    const QString localDay = QDateTime::fromString(due, Qt::ISODate).toLocalTime().date().toString(Qt::ISODate);
    EXPECT_EQ(driver().huds().at(0).toStdString(),
              (QStringLiteral("at=null due=date:2026-01-09T23:30:00.000Z@") + localDay
               + QStringLiteral(" files=list:[\"/tmp/one.txt\"] fruit=string:pear name=string:Ada "
                                "notes=string:line 1\nline 2 ok=boolean:true secret=string:s3cret tags=list:[\"b\",\"a\"]"))
                  .toStdString());

    // Local midnight of a day before the zone kept standard time, when offsets had seconds
    // (New York's was -4:56:02; the zone run of these tests is there): the command keeps that
    // moment, so the field shows the day that was chosen.
    send(4, R"([{"$date":"1826-01-09T04:56:02Z"}])");
    EXPECT_EQ(root().children[4].date("value"), RenderValue::parseDate(QStringLiteral("1826-01-09T04:56:02Z")));
}

// Remembered fields: the next run of the command starts with what the last submit stored, and
// submits it again in the same types.
TEST_F(HeadlessDriverTest, RememberedFormValuesComeBackInTheirOwnTypes)
{
    ASSERT_TRUE(driver().launch(fixture("form_stored"))) << driver().lastError().toStdString();
    ASSERT_TRUE(driver().waitForRenders(1));
    auto send = [&](size_t field, const char* json) {
        const auto handler = root().children[field].handler("onKestrovaChange");
        ASSERT_TRUE(handler) << field;
        const auto renders = driver().renderCount();
        driver().dispatch(*handler, QString::fromUtf8(json));
        ASSERT_TRUE(driver().waitForRenders(renders + 1)) << field;
    };
    send(0, R"(["Ada"])");
    send(1, "[true]");
    send(2, R"([{"$date":"2026-01-09T23:30:00Z"}])");
    send(3, R"(["pear"])");
    send(4, R"([["b","a"]])");
    ASSERT_TRUE(driver().runAction("Submit"));
    ASSERT_TRUE(driver().waitFor([&] { return !driver().huds().empty() || !driver().failures().empty(); }));
    ASSERT_TRUE(driver().failures().empty()) << driver().failures().front().toStdString();
    const QString first = driver().huds().at(0);
    const QString localDay = QDateTime::fromString(QStringLiteral("2026-01-09T23:30:00Z"), Qt::ISODate).toLocalTime().date().toString(Qt::ISODate);
    EXPECT_EQ(first.toStdString(), (QStringLiteral("due=date:2026-01-09T23:30:00.000Z@") + localDay
                                    + QStringLiteral(" fruit=string:pear name=string:Ada ok=boolean:true tags=list:[\"b\",\"a\"]"))
                                       .toStdString());
    driver().stop();

    ASSERT_TRUE(driver().launch(fixture("form_stored"))) << driver().lastError().toStdString();
    ASSERT_TRUE(driver().waitForRenders(1));
    const RenderNode form = root();
    EXPECT_EQ(form.children[0].string("value"), QStringLiteral("Ada"));
    EXPECT_EQ(form.children[1].boolean("value"), true);
    EXPECT_EQ(form.children[2].date("value"), RenderValue::parseDate(QStringLiteral("2026-01-09T23:30:00Z")));
    EXPECT_EQ(form.children[3].string("value"), QStringLiteral("pear"));
    ASSERT_TRUE(driver().runAction("Submit"));
    ASSERT_TRUE(driver().waitFor([&] { return driver().huds().size() == 2u || !driver().failures().empty(); }));
    ASSERT_TRUE(driver().failures().empty()) << driver().failures().front().toStdString();
    EXPECT_EQ(driver().huds().at(1).toStdString(), first.toStdString());
}

// A bundle with its own React DOM for React 18 cannot run with the runtime's React: the failure
// says so instead of naming a missing internal.
TEST_F(HeadlessDriverTest, AnExtensionCarryingReactDom18FailsWithAClearMessage)
{
    ASSERT_TRUE(driver().launch(fixture("own_react_dom")));
    ASSERT_TRUE(driver().waitFor([&] { return !driver().failures().empty(); }));
    EXPECT_THAT(driver().failures()[0].toStdString(), ::testing::StartsWith("This extension carries its own copy of React DOM, made for React 18"));
    driver().stop();
    ASSERT_TRUE(driver().launch(fixture("throws")));
    ASSERT_TRUE(driver().waitFor([&] { return !driver().failures().empty(); }));
    EXPECT_EQ(driver().failures().back(), "Nothing to see") << "the note ends with its command";
}

// The driver stands for the program: the desktop answers what it was given, fails what it was
// not, and a menu bar's item is pressed by its title as the tray presses it.
TEST(HeadlessDriverHostTest, DesktopAnswersAndMenuBarItems)
{
    QTemporaryDir dir;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    HeadlessDriver::Options options{QStringLiteral("fixture"), dir.path(), {}, std::chrono::seconds(10)};
    options.desktopAnswers[QStringLiteral("selectedText")] = QStringLiteral("chosen words");
    HeadlessDriver driver(options, secrets, scheduler);
    const QString marker = dir.filePath(QStringLiteral("marker.json"));
    const QString context = QStringLiteral(R"({"environment":{"extensionName":"fixture","commandName":"desktop"},"preferences":{"marker":"%1"},"caches":{},"formValues":{},"launchProps":{}})")
                                .arg(marker);
    ASSERT_TRUE(driver.launch(fixture("desktop"), ExtensionCommandMode::NoView, context)) << driver.lastError().toStdString();
    ASSERT_TRUE(driver.waitFor([&] { return driver.finished() || !driver.failures().empty(); }, std::chrono::seconds(20)));
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(written.value("selected").toString(), "chosen words");
    EXPECT_EQ(written.value("frontmost").toString(), "error: This desktop can't answer frontmostApplication.");
    driver.stop();

    ASSERT_TRUE(driver.launch(fixture("menubar"), ExtensionCommandMode::MenuBar));
    ASSERT_TRUE(driver.waitForRenders(1));
    ASSERT_TRUE(driver.runAction("Reset"));
    ASSERT_TRUE(driver.waitFor([&] { return driver.finished() && driver.storage().value("count", "fixture").has_value(); }));
    driver.stop();
}

TEST_F(HeadlessDriverTest, ACommandThatThrowsReportsItsFailure)
{
    ASSERT_TRUE(driver().launch(fixture("throws")));
    ASSERT_TRUE(driver().waitFor([&] { return !driver().failures().empty(); }));
    EXPECT_EQ(driver().failures()[0], "Nothing to see");
}

// A command with a syntax error says which file, what the engine found wrong and on which line of
// the file, where the engine itself tells only its log.
TEST(HeadlessDriverCompileTest, ACommandThatDoesNotCompileSaysWhyAndOnWhichLine)
{
    QTemporaryDir dir;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    HeadlessDriver driver(HeadlessDriver::Options{QStringLiteral("fixture"), dir.path(), {}, std::chrono::seconds(10)}, secrets, scheduler);
    const QString script = dir.filePath(QStringLiteral("broken.js"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\"use strict\";\nconst x = {;\nmodule.exports = { default: () => null };\n");
    file.close();
    ASSERT_TRUE(driver.launch(script)) << driver.lastError().toStdString();
    ASSERT_TRUE(driver.waitFor([&] { return !driver.failures().empty(); }));
    const std::string failure = driver.failures()[0].toStdString();
    EXPECT_THAT(failure, ::testing::StartsWith("Could not compile " + script.toStdString() + ": "));
    EXPECT_THAT(failure, ::testing::HasSubstr("Unexpected token"));
    EXPECT_THAT(failure, ::testing::EndsWith(" (line 2)."));
    driver.stop();
}

// How many programs started from this test, directly or through a shell, run with exactly these
// arguments. A child that has ended shows no arguments, reaped or not.
int runningDescendants(const QByteArrayList& arguments)
{
    auto parentOf = [](const QString& pid) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        // The parent is the second field after the name, which may hold spaces and parentheses.
        const QByteArrayList fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 ? fields[1].toInt() : 0;
    };
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QByteArrayList words = cmdline.readAll().split('\0');
        if (!words.isEmpty() && words.last().isEmpty())
            words.removeLast();
        // The program may be named by its path.
        if (words.size() != arguments.size() || words.isEmpty() || words.mid(1) != arguments.mid(1)
            || words[0].mid(words[0].lastIndexOf('/') + 1) != arguments[0])
            continue;
        QString ancestor = pid;
        for (int depth = 0; depth < 4; ++depth) {
            const int parent = parentOf(ancestor);
            if (parent == ::getpid()) {
                ++count;
                break;
            }
            if (parent <= 1)
                break;
            ancestor = QString::number(parent);
        }
    }
    return count;
}

// Programs a command starts outlive it only when it asks them to: those it left running in the
// background, waits for, or runs to their end when the palette leaves it are ended with it, and
// the runtime, freed from the wait, runs the next command. Both output streams of a program are
// read at once, as exec reads them, and exec's promise form gives both.
TEST(HeadlessDriverChildrenTest, ProgramsOfACommandEndWithItAndTheNextCommandRuns)
{
    KeptRuntime kept;
    HeadlessDriver& driver = kept.driver;
    const QByteArrayList background{"sleep", "601"}, waited{"sleep", "602"}, blocking{"sleep", "603"};
    ASSERT_TRUE(driver.launch(fixture("children"))) << driver.lastError().toStdString();
    const auto subtitle = [&](int row) {
        const RenderNode* list = driver.latest() ? driver.latest()->rootElement() : nullptr;
        return list && int(list->children.size()) > row ? list->children[row].string("subtitle").value_or(QString()) : QString();
    };
    ASSERT_TRUE(driver.waitFor([&] {
        return !driver.failures().empty()
            || (subtitle(0) != QStringLiteral("pending") && !subtitle(0).isEmpty() && subtitle(1) != QStringLiteral("pending")
                && !subtitle(1).isEmpty() && runningDescendants(background) == 1
                && runningDescendants(waited) == 1);
    }, std::chrono::seconds(30)));
    ASSERT_TRUE(driver.failures().empty()) << driver.failures().front().toStdString();
    EXPECT_EQ(subtitle(0).toStdString(), "out err");
    EXPECT_EQ(subtitle(1).toStdString(), "out err") << "exec's promise form gives both streams";
    EXPECT_EQ(subtitle(2).toStdString(), "running");

    ASSERT_TRUE(driver.runAction("Block"));
    ASSERT_TRUE(driver.waitFor([&] { return runningDescendants(blocking) == 1; }, std::chrono::seconds(30)));
    driver.stop();
    EXPECT_TRUE(driver.waitFor([&] {
        return runningDescendants(background) + runningDescendants(waited) + runningDescendants(blocking) == 0;
    }, std::chrono::seconds(30)));
    EXPECT_EQ(runningDescendants(background), 0);
    EXPECT_EQ(runningDescendants(waited), 0);
    EXPECT_EQ(runningDescendants(blocking), 0);

    ASSERT_TRUE(driver.launch(fixture("list"))) << driver.lastError().toStdString();
    ASSERT_TRUE(driver.waitForRenders(1, std::chrono::seconds(30)));
    EXPECT_EQ(driver.latest()->rootElement()->string("navigationTitle"), QStringLiteral("Fruits"));
    driver.stop();
}

} // namespace
// The printed text of a screen is the one its JSON objects give, for every kind of value: text
// nodes, nodes inside props, arrays and objects, dates, handlers, numbers and escapes.
TEST(HeadlessDriverPrint, TheTextWrittenFromTheTreeIsTheTextOfItsJSONObjects)
{
    const auto tree = RenderTree::fromJson(QByteArrayLiteral(
        R"({"children":[{"id":1,"type":"__screen","props":{"active":true},"children":[{"id":2,"type":"List","props":{"navigationTitle":"Caf\u00e9 \"quoted\" \\ \n\t\u0001 \ud83d\ude00 /","filtering":false,"count":3.25,"big":1e21,"neg":-0.5,"none":null},"children":[)"
        R"({"id":3,"type":"List.Item","props":{"title":"A","keywords":["x",2,true,null,{"k":"v"}],"accessories":[{"date":{"$date":"2024-05-01T10:00:00Z"}},{"tag":{"value":"t","color":"#fff"}}],"onAction":{"$fn":"3:onAction"},"actions":{"id":4,"type":"ActionPanel","props":{},"children":[{"id":5,"type":"Action","props":{"title":"Open"},"children":[]}]}},"children":[{"type":"#text","text":"inner \"text\""}]},)"
        R"({"id":6,"type":"List.Section","props":{},"children":[]}]}]}]})"));
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->screens.size(), 1u);
    EXPECT_EQ(renderTreeJsonText(*tree).toStdString(), QJsonDocument(renderTreeJson(*tree)).toJson(QJsonDocument::Compact).toStdString());
    EXPECT_EQ(renderTreeJsonText(RenderTree{}), QByteArray(R"({"children":[]})"));
}

} // namespace kv::extensions
