// The Extensions pane in a settings window of its own, on the settings process's stores in
// memory and a main application that answers when the test says so. Screenshots in light and
// dark go to the build folder ("screenshots/extension-settings").

#include "extensions/settings/ui/extensions_settings_pane.h"

#include "extensions/install/extension_install_test_support.h"
#include "extensions/settings/ui/extension_settings_panels.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "platform/memory/memory_secret_store.h"
#include "settings/link/ui/application_appearance.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "settings_window/settings_window_fixture.h"
#include "testing/event_loop.h"
#include "testing/held_keyring.h"
#include "testing/scoped_environment.h"
#include "testing/screenshots.h"
#include "testing/secret_service.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <csignal>

namespace kv::extensions {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// Plays the main application. A request is kept with its callbacks until the test invokes them,
// and an action is recorded but not carried out. What the pane reads as the main application's
// state changes when a test calls push(), so a test can look at the time between asking and being
// answered.
struct FakeMainApp final : ExtensionMainApp {
    // Holds a copy of the call and owns both callbacks, so a test can answer long after request()
    // has returned, even once the widget that asked is gone.
    struct Pending {
        ExtensionCall call;
        Progress progress;
        std::function<void(ExtensionCallResult)> done;
    };
    // In the order the requests came. Tests address entries by index and answering one does not
    // remove it, so a later request has a higher index.
    std::vector<Pending> calls;
    std::vector<SettingsAction> actions;
    MainAppStatus::Extensions current;
    ObserverList<> observers;
    bool answersAtOnce = true; // refresh and checkForUpdates

    std::function<void()> request(const ExtensionCall& call, Progress progress, std::function<void(ExtensionCallResult)> done) override
    {
        // These two are answered inside the call and kept out of `calls`. The pane asks for them
        // by itself when it opens; held back, they would shift the indexes, and calls[0] would no
        // longer be the request a test's click caused.
        if (answersAtOnce && (call.kind == ExtensionCall::Kind::refresh || call.kind == ExtensionCall::Kind::checkForUpdates)) {
            done({});
            return [] {};
        }
        calls.push_back({call, std::move(progress), std::move(done)});
        // Cancelling does nothing here: the entry stays in `calls` and a test can still deliver
        // its progress or its answer.
        return [] {};
    }
    // Recording without applying is what shows whether a control waits for the main application or
    // moves by itself.
    void perform(const SettingsAction& action) override { actions.push_back(action); }
    MainAppStatus::Extensions status() const override { return current; }
    Subscription observeStatus(std::function<void()> changed) override { return observers.add(std::move(changed)); }
    // The new state is stored before the observers hear of it, because an observer that calls
    // status() from its callback has to find the new one.
    void push(MainAppStatus::Extensions status)
    {
        current = std::move(status);
        observers.notify();
    }
};

// The title and the description follow from the name, so tests can predict a row's words: "token"
// gives the title "TOKEN" and the description "The token.".
QJsonObject preference(const char* name, const char* type, bool required = false)
{
    return {{"name", name}, {"title", QString::fromLatin1(name).toUpper()}, {"type", type}, {"required", required},
            {"description", QStringLiteral("The %1.").arg(QLatin1StringView(name))}};
}

// Puts an extension on disk as if it were installed: the manifest, and one empty module per
// command named after the command. Nobody is told of it. With the pane already open, a push with a
// new catalogRevision has to follow before the row is waited for.
void writeExtension(const QString& folder, const QString& name, const QString& title, QJsonArray commands,
                    QJsonArray preferences = {})
{
    QJsonObject manifest{{"name", name}, {"title", title}, {"author", "ann"}, {"commands", commands}, {"preferences", preferences}};
    test_support::writeFile(folder + "/package.json", QJsonDocument(manifest).toJson());
    for (const QJsonValue& command : commands)
        test_support::writeFile(folder + u'/' + command["name"].toString() + ".js", "module.exports = {};\n");
}

// The mode decides which controls the command gets in the pane; "no-view" and "menu-bar" are the
// others used below.
QJsonObject command(const char* name, const char* title, const char* mode = "view")
{
    return {{"name", name}, {"title", title}, {"mode", mode}, {"description", QStringLiteral("Does %1.").arg(QLatin1StringView(title))}};
}

// A settings window with the pane's real library on a home folder of its own, while the main
// application, the store, the dialogs and the keyring are in the test's hands. The usual order is
// to write the extensions, open(), wait for a row, then act. The list arrives from a scan, so
// open() alone does not promise that a row is there.
struct PaneRig {
    testing::SettingsWindowRig window;
    // The store behind `keyring`. Tests write to it directly to put a password in place that was
    // there before the pane, which works while `keyring` holds back the reads.
    MemorySecretStore secrets;
    // Lets every read through until a test holds it.
    testing::HeldKeyring keyring{secrets};
    // Declared ahead of `library`, whose initializer dereferences it. Members are built in the
    // order of declaration, so below `library` it would be read before it is set.
    SecretStore* libraryKeyring;
    FakeMainApp mainApp;
    ExtensionLibrary library{mainApp,
                             {window.home.paths().home(), window.home.paths().applicationSupport(), window.home.path() + "/tmp"},
                             *libraryKeyring, window.scheduler};
    StoreSearchService store;
    // Holds a reference to `library` and so comes after it. The empty functions are filled in by
    // the constructor, except choosePath, which a test sets itself when it presses a chooser.
    ExtensionsPaneServices services{library, {}, {}, {}, {}};
    std::vector<kit::DialogRequest> dialogs;
    // The index each dialog is answered with. In the pane's dialogs 0 goes on and 1 cancels. It is
    // read as the dialog is presented, so it has to be set before the click.
    int answer = 0;
    QStringList messages;
    // The callbacks of searches still without an answer, oldest first. A test ends a search by
    // invoking its entry with the results it wants.
    std::vector<std::function<void(StoreResult<std::vector<ExtensionListing>>)>> searches;
    std::vector<std::pair<QUrl, std::function<void(QByteArray)>>> iconRequests;

    // `realKeyring`: the library's keyring instead of the one in memory.
    explicit PaneRig(SecretStore* realKeyring = nullptr) : libraryKeyring(realKeyring ? realKeyring : &keyring)
    {
        keyring.release();
        window.settings.extensionsEnabled.set(true);
        // The query is not looked at: the test decides what comes back, and the number of entries
        // tells how many searches were sent.
        services.store.search = [this](const QString&, auto done) {
            searches.push_back(done);
            return std::function<void()>([] {});
        };
        services.store.icon = [this](const QUrl& url, std::function<void(QByteArray)> done) {
            iconRequests.emplace_back(url, std::move(done));
            return std::function<void()>([] {});
        };
        // Answers at once that there is no such listing, so a store link opens its panel without a
        // result to show.
        services.store.lookup = [](const QString&, const QString&, auto done) {
            done(std::optional<ExtensionListing>());
            return std::function<void()>([] {});
        };
        // The answer is given before presentDialog returns, so a click on a button that asks first
        // has run to its end, request included, when click() comes back.
        services.presentDialog = [this](kit::DialogRequest request, std::function<void(int)> done) {
            dialogs.push_back(request);
            done(answer);
        };
        services.showMessage = [this](const QString& text) { messages << text; };
        window.environment.extensionSettings = &services;
        // Registers the way to build the pane, not a pane: the window builds one when the tab is
        // opened, and builds it again after the tab was left.
        window.registry.add(SettingsTab::extensions, [](SettingsPaneContext& context) { return makeExtensionsSettingsPane(context); });
    }
    QString extensionsFolder() const { return library.extensionsFolder(); }
    // Three is one short of the number at which the filter field appears. They differ on purpose
    // for the tests: "clock" has a required password and a text field, "notes" has no preferences,
    // and "weather" has a menu-bar command.
    void installThree()
    {
        writeExtension(extensionsFolder() + "/clock", "clock", "World Clock", {command("show", "Show Time"), command("tick", "Tick", "no-view")},
                       {preference("token", "password", true), preference("city", "textfield")});
        writeExtension(extensionsFolder() + "/notes", "notes", "Notes", {command("new", "New Note")});
        writeExtension(extensionsFolder() + "/weather", "weather", "Weather", {command("now", "Weather Now", "menu-bar")});
    }
    // Returns when the window has settled, which can be before the scan has answered. Wait for a
    // disclosure before reaching into a row.
    SettingsWindow& open()
    {
        SettingsWindow& w = window.open(SettingsRequest{QStringLiteral("extensions"), {}, {}});
        w.resize(900, 760);
        settle();
        return w;
    }
    // The condition is never true, so the event loop turns for the full 60 ms and answers queued
    // from elsewhere get their chance; the window's own settling comes after them.
    void settle()
    {
        waitUntil([] { return false; }, 60ms);
        window.settle();
    }
    QWidget* pane() { return window.form(); }
    template <typename T = QWidget>
    T* find(const QString& name)
    {
        // Looked up anew on each call, and null without a pane. Rows are replaced as the state
        // changes, so a pointer kept across such a change can point at a deleted widget.
        return pane() ? pane()->findChild<T*>(name) : nullptr;
    }
    QWidget* disclosure(const QString& name) { return find(QStringLiteral("disclosure:") + name); }
    // The filter marks a row with the "filteredOut" property, so a look at isHidden() alone is not
    // enough. isHidden() tells whether the widget itself was hidden, so a hidden parent does not
    // change the answer.
    bool shows(const QString& name)
    {
        QWidget* widget = find(name);
        return widget && !widget->isHidden() && !widget->property("filteredOut").toBool();
    }
    // A real click close to the header's leading edge. Opening or closing makes a new header, so
    // fetch the row's children again afterwards. The named row has to be listed, since
    // disclosure() is used without a check.
    void toggle(const QString& name)
    {
        QWidget* header = disclosure(name)->findChild<QWidget*>("disclosureHeader");
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(40, 10));
        settle();
    }
    // Finds the editor opened last, whether the presenter holds the wanted panel itself or a
    // widget around it. With QWidget as the type it gives the open editor whatever its kind, so
    // null then means that none is open.
    template <typename T>
    T* openPanel()
    {
        const auto ids = window.controller->editorPresenter()->openIDs();
        QWidget* panel = ids.empty() ? nullptr : window.controller->editorPresenter()->panel(ids.back());
        if (!panel)
            return nullptr;
        if (auto* self = qobject_cast<T*>(panel))
            return self;
        return panel->findChild<T*>();
    }
};

QString screenshots()
{
    return testing::screenshotFolder(QStringLiteral("extension-settings"));
}

// One window is taken through the whole life of the list, and the later steps build on the earlier
// ones: which row is open, how many extensions there are, and what stands in the filter.
TEST(ExtensionsSettingsPaneTest, ListsFiltersAndDisclosesInstalledExtensions)
{
    PaneRig rig;
    rig.installThree();
    rig.open();
    // The scan has to answer before there are rows. The count in the header and the hidden filter
    // field mean something only after that.
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("weather") != nullptr; }));
    EXPECT_EQ(rig.find<QLabel>("installedHeader")->text(), "Installed (3)");
    EXPECT_TRUE(rig.find("extensionFilter")->isHidden()); // fewer than four
    // The main application was asked to rescan, then for updates.
    EXPECT_TRUE(rig.mainApp.calls.empty());

    rig.toggle("clock");
    // The grid exists while its row is open and is gone when it is closed, so its presence is how
    // these tests read the state of a row.
    QWidget* grid = rig.disclosure("clock")->findChild<QWidget*>("expandedGrid");
    ASSERT_NE(grid, nullptr);
    EXPECT_NE(grid->findChild<QLineEdit*>("preference:token"), nullptr);
    EXPECT_EQ(grid->findChild<QLineEdit*>("preference:token")->echoMode(), QLineEdit::Password);
    {
        // A command's alias, shortcut and launcher box stand 10 points apart.
        auto* alias = grid->findChild<QLineEdit*>("alias:extension:clock/show");
        ASSERT_NE(alias, nullptr);
        // Found through the alias field's parent, since the three have no common name. Hidden
        // siblings are left out because they take no room in the line.
        std::vector<QWidget*> parts;
        for (QObject* child : alias->parentWidget()->children())
            if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible())
                parts.push_back(widget);
        // children() follows the order of creation, not the place on screen, so the gaps can be
        // measured only after sorting by x.
        std::ranges::sort(parts, {}, [](QWidget* w) { return w->x(); });
        ASSERT_EQ(parts.size(), 3u);
        // The gap runs from one part's right edge to the next one's left edge: a part at x 0 that
        // is 80 wide puts its neighbour at x 90.
        for (std::size_t i = 1; i < parts.size(); ++i)
            EXPECT_EQ(parts[i]->x() - (parts[i - 1]->x() + parts[i - 1]->width()), 10) << "after " << parts[i - 1]->metaObject()->className();
    }
    {
        // The alias field follows the "Show in launcher" switch and the launcher's visibility,
        // whichever side changes them, while the extension stays open.
        const auto alias = [&] { return rig.disclosure("clock")->findChild<QLineEdit*>("alias:extension:clock/show"); };
        // Functions rather than pointers: a change of either setting may replace the row, and the
        // waits below have to see the widget that is there now, or null in between.
        const auto box = [&] { return rig.disclosure("clock")->findChild<QCheckBox*>("shown:extension:clock/show"); };
        ASSERT_TRUE(alias() && box());
        EXPECT_TRUE(alias()->isEnabled());
        rig.window.settings.extensionsShowInLauncher.set(false);
        ASSERT_TRUE(waitUntil([&] { return alias() && !alias()->isEnabled(); })) << "still editable with the launcher's switch off";
        rig.window.settings.extensionsShowInLauncher.set(true);
        ASSERT_TRUE(waitUntil([&] { return alias() && alias()->isEnabled(); }));
        // Changed in the shared visibility store, as another part of the window would do it; the
        // row has to hear of it without being touched.
        rig.window.visibility.setHidden("extension:clock/show", true);
        ASSERT_TRUE(waitUntil([&] { return alias() && !alias()->isEnabled() && box() && !box()->isChecked(); }))
            << "a command hidden elsewhere still shows as listed";
        // The way back goes through the row itself: ticking the box has to take the key out of the
        // hidden items again, not just enable the alias field.
        box()->click();
        ASSERT_TRUE(waitUntil([&] { return alias() && alias()->isEnabled() && box() && box()->isChecked(); }));
        EXPECT_FALSE(rig.window.visibility.hiddenItemKeys().contains("extension:clock/show"));
        // Fetched again, since the changes above may have replaced the grid found at the start.
        grid = rig.disclosure("clock")->findChild<QWidget*>("expandedGrid");
        ASSERT_NE(grid, nullptr);
    }
    {
        // The grid is inset on its leading side only: its controls end at the disclosure's edge.
        auto* launcher = grid->findChild<QWidget*>("showInLauncher");
        ASSERT_NE(launcher, nullptr);
        QWidget* disclosure = rig.disclosure("clock");
        // The point at the control's full width is its trailing edge. Mapped into the row it has
        // to land on the row's own width; one pixel of inset on that side would make it smaller.
        EXPECT_EQ(launcher->mapTo(disclosure, QPoint(launcher->width(), 0)).x(), disclosure->width());
        EXPECT_EQ(grid->mapTo(disclosure, QPoint(0, grid->height())).y(), disclosure->height()) << "room below the grid";
    }
    EXPECT_EQ(rig.disclosure("notes")->findChild<QWidget*>("expandedGrid"), nullptr);
    // Opening this row has to close "clock", and the second click on it has to leave no row open.
    rig.toggle("notes"); // one open at a time
    EXPECT_EQ(rig.disclosure("clock")->findChild<QWidget*>("expandedGrid"), nullptr);
    rig.toggle("notes");
    EXPECT_EQ(rig.disclosure("notes")->findChild<QWidget*>("expandedGrid"), nullptr);

    // The fourth extension brings the filter field in. The folder is written first and the new
    // revision pushed after it, because the push is what makes the pane look at the disk again.
    writeExtension(rig.extensionsFolder() + "/zeta", "zeta", "Zeta", {command("z", "Zed")});
    rig.mainApp.push({.catalogRevision = 2});
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("zeta") != nullptr; }));
    auto* filter = rig.find<SettingsFilterField>("extensionFilter");
    EXPECT_FALSE(filter->isHidden());
    rig.window.type(filter->field(), "time"); // a command title only
    EXPECT_TRUE(rig.shows("disclosure:clock"));
    EXPECT_FALSE(rig.shows("disclosure:notes"));
    EXPECT_FALSE(rig.shows("noMatch"));
    // type() adds to what is there, so without clearing the field the query would become
    // "timexyz".
    filter->field()->clear();
    rig.window.type(filter->field(), "xyz");
    ASSERT_TRUE(rig.shows("noMatch"));
    EXPECT_EQ(rig.find<QLabel>("noMatch")->text(), "No extension matches “xyz”.");
    EXPECT_DOUBLE_EQ(rig.find<QLabel>("noMatch")->font().pointSizeF(), rig.pane()->font().pointSizeF()) << "body text, not a caption";
    EXPECT_FALSE(rig.shows("disclosure:clock"));

    // A settings search result for an extension's row opens it and clears the filter.
    rig.window.controller->show(SettingsRequest{
        QStringLiteral("extensions"), encodeSettingsTarget(SettingsTarget::row(SettingsAnchor::of(SettingsTab::extensions, "Installed"), "weather")), {}});
    // The filter still says "xyz" here, which hides "weather". The request has to empty the field
    // as well as open the row, or the row it leads to would stay out of sight.
    rig.settle();
    EXPECT_TRUE(filter->field()->text().isEmpty());
    ASSERT_NE(rig.disclosure("weather"), nullptr);
    EXPECT_NE(rig.disclosure("weather")->findChild<QWidget*>("expandedGrid"), nullptr);
    // A command of the "menu-bar" mode has a card for its switch, named after the command.
    EXPECT_NE(rig.disclosure("weather")->findChild<QWidget*>("card:menuBar:now"), nullptr);
}

// An open extension is painted as a whole, with extensions on and dimmed while they are off and
// a command's alias greyed: nothing of it paints outside a paint event, which would leave parts
// of the row unpainted and fill the log with the toolkit's painter warnings.
TEST(ExtensionsSettingsPaneTest, AnOpenExtensionPaintsWithoutAPainterWarning)
{
    // A Qt message handler is a plain function pointer, so the lambda can capture nothing and the
    // list has to be static. It is emptied first because it outlives one run of the test.
    static QStringList painterWarnings;
    painterWarnings.clear();
    // Messages that are not about painting are dropped while this handler is in place; they do not
    // reach the log.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QLatin1String("QPainter")) || message.contains(QLatin1String("Painter not active")))
            painterWarnings << message;
    });
    // A failed ASSERT leaves the test early. The guard puts the previous handler back on that way
    // out too, so later tests do not write into this list.
    const auto restoreHandler = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    PaneRig rig;
    rig.installThree();
    SettingsWindow& w = rig.open();
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("clock") != nullptr; }));
    rig.toggle("clock");
    ASSERT_NE(rig.disclosure("clock")->findChild<QWidget*>("expandedGrid"), nullptr);
    // Both settings change together: the launcher's switch greys the alias field, and the
    // extensions switch dims the section, so the second pass paints both effects one over the
    // other.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "extensions on" : "extensions off");
        rig.window.settings.extensionsShowInLauncher.set(on);
        rig.window.settings.extensionsEnabled.set(on);
        rig.settle();
        ASSERT_NE(rig.disclosure("clock"), nullptr);
        // The row is grabbed alone and then as part of the window. Either way the widgets are
        // painted into a picture, where a painter opened at the wrong moment makes Qt warn.
        rig.disclosure("clock")->grab();
        w.grab();
        EXPECT_TRUE(painterWarnings.isEmpty()) << painterWarnings.join(u'\n').toStdString();
        // Emptied so that a warning of the first pass is not reported again under the second one's
        // name.
        painterWarnings.clear();
    }
}

// "Configure Extension" sends the user to an extension's first preference, often as the window
// comes up, and they type straight away: the field has the keyboard from the moment its window
// is active (at once where it already is), so no key typed then goes elsewhere.
TEST(ExtensionsSettingsPaneTest, ConfigureExtensionGivesTheFirstPreferenceTheKeyboardAsTheWindowIsActive)
{
    PaneRig rig;
    rig.installThree();
    SettingsWindow& window = rig.open();
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("clock") != nullptr; }));
    // Null when the row is missing or closed, so the check after configure() also shows that the
    // request opened the row.
    const auto token = [&] {
        QWidget* clock = rig.disclosure("clock");
        return clock ? clock->findChild<QLineEdit*>("preference:token") : nullptr;
    };
    const auto configure = [&] {
        rig.window.controller->show(SettingsRequest{
            QStringLiteral("extensions"), encodeSettingsTarget(SettingsTarget::row(SettingsAnchor::of(SettingsTab::extensions, "Installed"), "clock")), {}});
    };
    // The active case comes first. The second pass finds the row open and the field filled
    // already, so the focus has to move without the help of a newly built row.
    for (const bool activeBefore : {true, false}) {
        SCOPED_TRACE(activeBefore ? "the window is active" : "another window is active");
        // Gives the application a second window to be active in. With this attribute it counts as
        // shown, yet nothing appears on the screen.
        QWidget other;
        other.setAttribute(Qt::WA_DontShowOnScreen);
        other.show();
        // Set by hand, so the test does not depend on a window manager granting activation.
        QApplication::setActiveWindow(activeBefore ? static_cast<QWidget*>(&window) : &other);
        rig.settle();
        configure();
        ASSERT_NE(token(), nullptr);
        if (!activeBefore) {
            // An inactive window cannot have the keyboard. The request has to be remembered until
            // the activation on the next line, which must then hand the focus over within the
            // call.
            EXPECT_NE(QApplication::focusWidget(), token());
            QApplication::setActiveWindow(&window);
        }
        // No turn of the event loop in between: keys typed now go where the focus is.
        EXPECT_EQ(QApplication::focusWidget(), token()) << (activeBefore ? "not at once" : "not as the window became active");
        // The field keeps its text from pass to pass: the first leaves "s3éz" and the second types
        // after it. The checks therefore compare with what was there.
        const QString before = token()->text();
        rig.window.type(QApplication::focusWidget(), "s3");
        EXPECT_EQ(token()->text(), before + QStringLiteral("s3"));
        // Typed in the palette before the window came: handed over, it goes to the field too.
        rig.window.controller->typeAhead(QStringLiteral("é\x01z"));
        // The control character \x01 is left out of the handed-over text, while the letters on
        // both sides of it arrive in order.
        EXPECT_EQ(token()->text(), before + QStringLiteral("s3éz"));
    }
}

// What was typed in the palette can be handed over before the desktop has told the settings
// process that its window has the keyboard (KWin tells the palette first): it waits for the
// window to take it, then goes to the focused field ahead of what was typed there meanwhile.
TEST(ExtensionsSettingsPaneTest, TextTypedAheadWaitsForTheWindowToTakeTheKeyboard)
{
    PaneRig rig;
    SettingsWindow& window = rig.open();
    QWidget other;
    other.setAttribute(Qt::WA_DontShowOnScreen);
    other.show();
    QApplication::setActiveWindow(&other);
    rig.settle();
    // A request without a target: the window comes up with its search field as the place for keys.
    rig.window.controller->show(SettingsRequest{});
    // Says that text is still to come from the palette. From here on, keys typed in the window
    // have to queue up behind that text.
    rig.window.controller->awaitTypedAhead();
    auto* search = window.findChild<QLineEdit*>(QStringLiteral("settingsSearchField"));
    ASSERT_NE(search, nullptr);
    rig.window.controller->typeAhead(QStringLiteral("s3"));
    rig.settle();
    // The text has arrived but the other window is still the active one. Putting it in now would
    // be too early, so the field has to be empty even after the event loop has turned.
    EXPECT_TRUE(search->text().isEmpty()) << "typed before the window had the keyboard: " << search->text().toStdString();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == search; })) << "the search field did not take the keyboard";
    // Typed after the window became active, yet perhaps before the waiting text went in; the
    // result has to be "s3c" in either case.
    rig.window.type(search, "c");
    EXPECT_TRUE(waitUntil([&] { return search->text() == QStringLiteral("s3c"); })) << search->text().toStdString();
    // An Escape typed in the palette after letters does what it does in the search field, after
    // them: the search is cleared, and what was typed in the window meanwhile follows.
    rig.window.controller->awaitTypedAhead();
    // The field holds "s3c". The "k" is typed first but has to wait; the handed-over "ab" makes
    // "s3cab", the Escape clears it, and then the "k" goes in. Without the Escape it would read
    // "s3cabk".
    rig.window.type(search, "k");
    rig.window.controller->typeAhead(QStringLiteral("ab\x1b"));
    EXPECT_TRUE(waitUntil([&] { return search->text() == QStringLiteral("k"); })) << search->text().toStdString();
}

// The window is in front before the extension is listed (the list still loading): what the user
// types meanwhile is neither lost nor put into the window's search field, but goes to the field
// once it is there, a Tab among it moving on to the next one as it would have.
TEST(ExtensionsSettingsPaneTest, KeysTypedBeforeTheConfiguredExtensionIsListedReachItsFields)
{
    // Opened with no extensions on disk, so the row the request names is not there yet and its
    // fields cannot take the keys.
    PaneRig rig;
    SettingsWindow& window = rig.open();
    QApplication::setActiveWindow(&window);
    rig.window.controller->show(SettingsRequest{
        QStringLiteral("extensions"), encodeSettingsTarget(SettingsTarget::row(SettingsAnchor::of(SettingsTab::extensions, "Installed"), "clock")), {}});
    rig.window.settle();
    ASSERT_EQ(rig.disclosure("clock"), nullptr);
    // With no widget focused, key events go to the window itself; the keys have to be caught on
    // either way.
    QWidget* typedInto = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    // The first letter was typed in the palette before this window came, and is handed over
    // only after the rest was typed here: it still goes first.
    rig.window.controller->awaitTypedAhead();
    QTest::keyClicks(typedInto, "3");
    QTest::keyClick(typedInto, Qt::Key_Tab);
    QTest::keyClicks(typedInto, "Oslo");
    // Comes last but belongs first. The keys are replayed as "s", "3", Tab, "Oslo", which gives
    // "s3" in the first field and "Oslo" in the second.
    rig.window.controller->typeAhead(QStringLiteral("s"));
    // When the keys were sent to a line edit, such as the window's search field, it must not have
    // kept them.
    if (auto* typedField = qobject_cast<QLineEdit*>(typedInto)) {
        EXPECT_TRUE(typedField->text().isEmpty()) << typedField->objectName().toStdString() << " took " << typedField->text().toStdString();
    }
    // The extension appears on disk and the push makes the pane list it. The row then opens for
    // the waiting request, and the kept keys are played into it.
    rig.installThree();
    rig.mainApp.push({.catalogRevision = 2});
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("clock") != nullptr; }));
    const auto field = [&](const char* name) {
        return rig.disclosure("clock")->findChild<QLineEdit*>(QStringLiteral("preference:") + QLatin1StringView(name));
    };
    ASSERT_TRUE(field("token") && field("city"));
    EXPECT_EQ(field("token")->text(), QStringLiteral("s3"));
    EXPECT_EQ(field("city")->text(), QStringLiteral("Oslo"));
    // The replayed Tab has to move the focus too, not just split the text, so the next real key
    // goes on in "city".
    EXPECT_EQ(QApplication::focusWidget(), field("city"));

    // Sent to an extension without preferences: nothing waits for a field, so nothing is kept.
    rig.window.controller->show(SettingsRequest{
        QStringLiteral("extensions"), encodeSettingsTarget(SettingsTarget::row(SettingsAnchor::of(SettingsTab::extensions, "Installed"), "notes")), {}});
    // No field is waited for this time, so keys have to pass straight to the search field. Were
    // they kept for a field that does not come, they would be lost.
    rig.window.settle();
    ASSERT_NE(rig.disclosure("notes"), nullptr);
    auto* search = window.findChild<QLineEdit*>(QStringLiteral("settingsSearchField"));
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, "ab");
    EXPECT_EQ(search->text(), QStringLiteral("ab"));
}

// Takes each kind of row through an edit and looks at what is sent for it. The fake main
// application does not carry out the actions, so what the rows show when opened again comes from
// the settings process's own library.
TEST(ExtensionsSettingsPaneTest, PreferenceRowsLoadAndCommitEveryEdit)
{
    PaneRig rig;
    writeExtension(rig.extensionsFolder() + "/kinds", "kinds", "Kinds", {command("go", "Go")},
                   {preference("token", "password"), QJsonObject{{"name", "count"}, {"type", "textfield"}, {"default", 3}},
                    preference("flag", "checkbox"), preference("file", "file"), preference("app", "appPicker")});
    {
        // Stored earlier: the checkbox as the string "True" reads unticked.
        ExtensionStorage stored(rig.window.home.paths().applicationSupport() + "/extension-data", rig.secrets, rig.window.scheduler);
        // The value is text where a checkbox expects a truth value. The last argument is false for
        // a plain preference; the tests with passwords pass true.
        ASSERT_TRUE(stored.setPreference(ExtensionPreferenceValue(QStringLiteral("True")), "flag", "kinds", false).has_value());
        // The library reads the same folder through a storage object of its own, so the value has
        // to be on disk before the pane opens.
        stored.flush();
    }
    std::vector<PreferencePathKind> asked;
    // Set ahead of open() and answered at once; the kind asked for decides the path that comes
    // back, so a mixed-up kind also shows in the values sent.
    rig.services.choosePath = [&](PreferencePathKind kind, QWidget*) {
        asked.push_back(kind);
        return std::optional<QString>(kind == PreferencePathKind::application ? "/usr/share/applications/notes.desktop" : "/home/ann/Notes.txt");
    };
    rig.open();
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("kinds") != nullptr; }));
    rig.toggle("kinds");
    auto* count = rig.find<QLineEdit>("preference:count");
    ASSERT_NE(count, nullptr);
    // The default in the manifest is the JSON number 3, and the field shows it as text.
    EXPECT_EQ(count->text(), "3");
    EXPECT_FALSE(rig.find<QCheckBox>("preference:flag")->isChecked());
    EXPECT_EQ(rig.find("preference:file")->findChild<QLabel*>("pathLabel")->text(), "Not set");

    // Typed after the 3 that stands there, so one key sends the whole text "34", as a string and
    // not as a number.
    rig.window.type(count, "4");
    rig.window.type(rig.find<QLineEdit>("preference:token"), "abc");
    // Two clicks bring the box back to where it began, yet both changes have to be sent: true and
    // then false.
    rig.find<QCheckBox>("preference:flag")->click();
    rig.find<QCheckBox>("preference:flag")->click();
    rig.find("preference:file")->findChild<QPushButton*>("choose")->click();
    rig.find("preference:app")->findChild<QPushButton*>("choose")->click();
    EXPECT_EQ(asked, (std::vector{PreferencePathKind::file, PreferencePathKind::application}));
    // Other actions may be among those recorded, so the preference edits are picked out and
    // compared as one list, which checks their order as well.
    std::vector<std::pair<QString, std::optional<ExtensionPreferenceValue>>> sent;
    for (const SettingsAction& action : rig.mainApp.actions)
        if (action.kind() == SettingsActionKind::setExtensionPreference) {
            // The action carries the extension under "_0", the preference under "key" and the
            // encoded value under "_2".
            EXPECT_EQ(action.text("_0"), "kinds");
            sent.emplace_back(action.text("key"), decodePreferenceValue(*action.value("_2")));
        }
    // One entry for each keystroke, not one for the finished text: typing "abc" gives "a", "ab"
    // and "abc". Holding edits back until the field loses the focus would break this.
    const std::vector<std::pair<QString, std::optional<ExtensionPreferenceValue>>> expected{
        {"count", QStringLiteral("34")}, {"token", QStringLiteral("a")},   {"token", QStringLiteral("ab")},
        {"token", QStringLiteral("abc")}, {"flag", true}, {"flag", false}, {"file", QStringLiteral("/home/ann/Notes.txt")},
        {"app", QStringLiteral("/usr/share/applications/notes.desktop")}};
    EXPECT_EQ(sent, expected);
    // The label shows the last part of the path; the action above carried the whole path.
    EXPECT_EQ(rig.find("preference:file")->findChild<QLabel*>("pathLabel")->text(), "Notes.txt");
    // Shown again, the rows read the edits back.
    rig.toggle("kinds");
    // The first toggle closes the row and this one opens it, so the fields below are new and have
    // read their values afresh.
    rig.toggle("kinds");
    EXPECT_EQ(rig.find<QLineEdit>("preference:token")->text(), "abc");
    EXPECT_EQ(rig.find<QLineEdit>("preference:count")->text(), "34");
}

// The keyring waits for its password: the list shows anyway, the password rows say they wait,
// a value typed meanwhile stays when the keyring answers, and a row left alone takes the stored
// value. A keyring that gives nothing says how to go on.
TEST(ExtensionsSettingsPaneTest, PasswordRowsWaitForTheKeyringWithoutHoldingThePaneAndKeepWhatWasTyped)
{
    PaneRig rig;
    writeExtension(rig.extensionsFolder() + "/vault", "vault", "Vault", {command("go", "Go")},
                   {preference("token", "password"), preference("pin", "password")});
    {
        // Written through `secrets`, the store behind the held keyring, so both passwords exist
        // before the pane asks for them.
        ExtensionStorage stored(rig.window.home.paths().applicationSupport() + "/extension-data", rig.secrets, rig.window.scheduler);
        ASSERT_TRUE(stored.setPreference(ExtensionPreferenceValue(QStringLiteral("old-token")), "token", "vault", true).has_value());
        ASSERT_TRUE(stored.setPreference(ExtensionPreferenceValue(QStringLiteral("1234")), "pin", "vault", true).has_value());
    }
    // Held before the window opens, so the first read already has to wait.
    rig.keyring.hold();
    rig.open();
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("vault") != nullptr; }, 30s));
    ASSERT_TRUE(rig.keyring.isHolding());
    rig.toggle("vault");
    // These two pointers are used again after the keyring answers. The rows have to take the value
    // in place: replacing them would lose what is being typed.
    auto* token = rig.find<QLineEdit>("preference:token");
    auto* pin = rig.find<QLineEdit>("preference:pin");
    ASSERT_TRUE(token && pin);
    ASSERT_TRUE(waitUntil([&] { return pin->placeholderText() == QStringLiteral("Waiting for the keyring…"); }, 30s));
    EXPECT_EQ(token->placeholderText(), pin->placeholderText());
    // Typed while the stored "old-token" is still on its way. From now on this row belongs to the
    // user, and the late answer must not write over it.
    rig.window.type(token, "new");

    rig.keyring.release();
    // One answer, two outcomes: "pin" was left alone and takes its stored value, while "token"
    // keeps "new". The library has to agree with the field, or "old-token" would come back when
    // the row is opened again.
    ASSERT_TRUE(waitUntil([&] { return pin->text() == QStringLiteral("1234"); }, 30s));
    EXPECT_EQ(token->text(), "new");
    EXPECT_EQ(token->placeholderText(), QString());
    EXPECT_EQ(rig.library.preferenceValue("vault", "token"), ExtensionPreferenceValue(QStringLiteral("new")));

    // Under Plasma the keyring is KWallet's: the way on names its program, not GNOME's.
    testing::ScopedEnvironment plasma("XDG_CURRENT_DESKTOP", "KDE");
    // A second rig, built after the desktop was set to Plasma for the rest of the test.
    PaneRig locked;
    writeExtension(locked.extensionsFolder() + "/vault", "vault", "Vault", {command("go", "Go")}, {preference("token", "password")});
    // The store now refuses instead of waiting, so the row has to pass from the waiting text to
    // the one that says what to do.
    locked.secrets.setAvailable(false);
    locked.open();
    ASSERT_TRUE(waitUntil([&] { return locked.disclosure("vault") != nullptr; }, 30s));
    locked.toggle("vault");
    auto* refused = locked.find<QLineEdit>("preference:token");
    ASSERT_NE(refused, nullptr);
    ASSERT_TRUE(waitUntil([&] { return refused->placeholderText() == QStringLiteral("Unlock the keyring to see it"); }, 30s));
    EXPECT_TRUE(refused->toolTip().contains(QStringLiteral("KWallet Manager"))) << refused->toolTip().toStdString();
    EXPECT_FALSE(refused->toolTip().contains(QStringLiteral("Passwords and Keys")));
}

// The session's secret service stopped (SIGSTOP) as the pane opens, the way a hung keyring
// leaves every call waiting: the pane lists the extensions, answers keys and says it waits; once
// the service runs again the stored password shows.
TEST(ExtensionsSettingsPaneTest, AStoppedSecretServiceHoldsNeitherTheListNorTheKeyboard)
{
    // A secret service started for this test process, so stopping it does not touch the keyring of
    // the desktop session.
    testing::PrivateSecretService& service = testing::PrivateSecretService::forThisProcess();
    if (!service.isRunning())
        GTEST_SKIP() << service.problem().toStdString();
    const qint64 daemon = service.daemonProcess();
    // kill() with process 0 signals the caller's whole process group, so a missing id would make
    // the SIGSTOP below stop the test itself.
    ASSERT_NE(daemon, 0);
    // Longer than any wait below: a pane that waited for the answer fails them.
    QtKeychainSecretStore keychain(120s, QStringLiteral(KV_KEYCHAIN_MODULE));
    // The library gets the real keychain here, not the one in memory; the rig's `keyring` has no
    // part in this test.
    PaneRig rig(&keychain);
    writeExtension(rig.extensionsFolder() + "/vault", "vault", "Vault", {command("go", "Go")},
                   {preference("token", "password"), preference("city", "textfield")});
    {
        // The password has to be stored while the service still runs, as a stopped one would not
        // answer the write.
        ExtensionStorage stored(rig.window.home.paths().applicationSupport() + "/extension-data", keychain, rig.window.scheduler);
        const auto written = stored.setPreference(ExtensionPreferenceValue(QStringLiteral("s3cr3t")), "token", "vault", true);
        ASSERT_TRUE(written.has_value()) << written.error().toStdString();
    }
    ASSERT_EQ(::kill(pid_t(daemon), SIGSTOP), 0);
    // Wakes the service on every way out, a failed ASSERT included. Declared after the rig, it
    // runs before the rig and the keychain are torn down, so neither is left waiting for a stopped
    // process.
    const auto resume = qScopeGuard([daemon] { ::kill(pid_t(daemon), SIGCONT); });
    rig.open();
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("vault") != nullptr; }, 30s));
    rig.toggle("vault");
    auto* token = rig.find<QLineEdit>("preference:token");
    auto* city = rig.find<QLineEdit>("preference:city");
    ASSERT_TRUE(token && city);
    // The point of the test: a key typed while a keyring call hangs still shows in the field,
    // which it could not if the main thread were waiting for that call.
    rig.window.type(city, "Oslo");
    EXPECT_EQ(city->text(), "Oslo");
    ASSERT_TRUE(waitUntil([&] { return token->placeholderText() == QStringLiteral("Waiting for the keyring…"); }, 30s));

    ::kill(pid_t(daemon), SIGCONT);
    // No click or reopening in between: the row was left waiting and fills itself when the delayed
    // answer comes.
    ASSERT_TRUE(waitUntil([&] { return token->text() == QStringLiteral("s3cr3t"); }, 60s));
    EXPECT_EQ(token->placeholderText(), QString());
}

// A row's control shows no title of its own, so a screen reader hears the row's title and detail
// on it; a button with words of its own keeps them.
TEST(ExtensionsSettingsPaneTest, ARowsControlIsNamedByTheRow)
{
    PaneRig rig;
    writeExtension(rig.extensionsFolder() + "/kinds", "kinds", "Kinds", {command("go", "Go")},
                   {preference("token", "password", true), preference("flag", "checkbox")});
    rig.open();
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("kinds") != nullptr; }));
    rig.toggle("kinds");
    // The token is a required preference, so " Required." follows its description, while the
    // flag's ends after its own sentence. The empty strings for "changeIcon" say that it keeps no
    // name from the row; its own text speaks for it.
    const struct {
        const char* object;
        QString name, description;
    } expected[] = {
        {"showInLauncher", "Show in launcher", ""},
        {"preference:token", "TOKEN", "The token. Required."},
        {"preference:flag", "FLAG", "The flag."},
        {"changeIcon", "", ""},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.object);
        QWidget* control = rig.find(row.object);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->accessibleName(), row.name);
        EXPECT_EQ(control->accessibleDescription(), row.description);
    }
    EXPECT_EQ(qobject_cast<QAbstractButton*>(rig.find("changeIcon"))->text(), "Change…");
}

// The most opaque pixel of a drawn symbol: its ink.
QColor inkOf(const QPixmap& pixmap)
{
    // Converted to a format without premultiplied colour, so a half-transparent pixel gives its
    // own colour and not one darkened by its alpha.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Begins fully transparent and gives way only to a more opaque pixel. The first of several
    // equally opaque ones wins, and an empty picture gives a transparent colour.
    QColor ink(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > ink.alpha())
                ink = pixel;
    return ink;
}

// Card rows' captions, badges, symbols and a row's chevron take the new appearance's colours when
// light and dark switch while the pane is open, not the ones of the appearance they were built in.
TEST(ExtensionsSettingsPaneTest, CardRowsFollowASwitchBetweenLightAndDark)
{
    PaneRig rig;
    writeExtension(rig.extensionsFolder() + "/weather", "weather", "Weather", {command("now", "Weather Now", "menu-bar")},
                   {preference("file", "file")});
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette start = QApplication::palette();
    // Built in light, so the first pass of the loop, which is dark, is already a switch.
    QApplication::setPalette(ApplicationAppearance::paletteFor(false, start));
    rig.open();
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("weather") != nullptr; }));
    rig.toggle("weather");
    QWidget* card = rig.find("card:command:now");
    ASSERT_NE(card, nullptr);
    // These pointers are taken once and used after both switches: the widgets have to recolour
    // themselves where they are.
    auto* badge = card->findChild<QLabel*>("badge");
    auto* detail = card->findChild<QLabel*>("cardDetail");
    auto* icon = rig.find<QLabel>("settingsIcon:internaldrive");
    auto* chevron = rig.disclosure("weather")->findChild<QLabel*>("chevron");
    auto* unset = rig.find("preference:file") ? rig.find("preference:file")->findChild<QLabel*>("pathLabel") : nullptr;
    auto* trash = rig.disclosure("weather")->findChild<QToolButton*>("uninstall");
    ASSERT_TRUE(badge && detail && icon && chevron && unset && trash);
    ASSERT_EQ(unset->text(), "Not set");
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        // The palette change reaches the widgets through the event loop; the colours are read
        // after it has turned.
        rig.settle();
        const QColor overlay = dark ? QColor(Qt::white) : QColor(Qt::black);
        for (QLabel* label : {badge, detail, unset}) {
            const QColor shade = label->palette().color(QPalette::WindowText);
            EXPECT_EQ(shade.rgb(), overlay.rgb()) << label->objectName().toStdString() << " kept the other appearance's ink";
            // Secondary text is the overlay colour at 60 percent, black on light and white on
            // dark. Checking the colour apart from the alpha shows which of the two went wrong.
            EXPECT_NEAR(shade.alphaF(), 0.6, 0.01);
        }
        // In dark 0.10 × 255 is 25.5, rounded to 26; in light 0.08 × 255 is 20.4, rounded to 20.
        // The style sheet has to hold rgba(255,255,255,26) or rgba(0,0,0,20).
        const int fill = qRound((dark ? 0.10 : 0.08) * 255);
        EXPECT_TRUE(badge->styleSheet().contains(QStringLiteral("rgba(%1,%1,%1,%2)").arg(dark ? 255 : 0).arg(fill)))
            << badge->styleSheet().toStdString();
        // Edges are smoothed, so the ink is read within a few steps of the colour.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
        };
        const QColor text = QApplication::palette().color(QPalette::WindowText);
        EXPECT_TRUE(near(inkOf(icon->pixmap()), text)) << "the row's symbol kept the other appearance's ink";
        EXPECT_TRUE(near(inkOf(chevron->pixmap()), overlay)) << "the chevron kept the other appearance's ink";
        // The trash has a colour of its own and does not follow the text: each appearance has its
        // red, so drawing the symbol once would leave the wrong one after the switch.
        EXPECT_TRUE(near(inkOf(trash->icon().pixmap(14, 14)), dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30)))
            << "the trash kept the other appearance's red";
    }
    QApplication::setPalette(start);
}

// A command's badge and detail are the kit's caption 2 and caption at the interface size (the
// badge a capsule at every size), never larger than the title they go with when the window's
// text is small.
TEST(ExtensionsSettingsPaneTest, ACardsBadgeAndDetailAreTheCaptionSizesAndNoLargerThanItsTitle)
{
    PaneRig rig;
    writeExtension(rig.extensionsFolder() + "/weather", "weather", "Weather", {command("now", "Weather Now", "menu-bar")});
    // The interface size lives in this environment while the window's text size is the application
    // font. The cases below change them independently.
    kit::KitEnvironment& kit = rig.window.environment.kit;
    const QFont windowFont = QApplication::font();
    rig.open();
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("weather") != nullptr; }));
    rig.toggle("weather");
    QWidget* card = rig.find("card:command:now");
    ASSERT_NE(card, nullptr);
    auto* badge = card->findChild<QLabel*>("badge");
    auto* title = card->findChild<QLabel*>("cardTitle");
    auto* detail = card->findChild<QLabel*>("cardDetail");
    ASSERT_TRUE(badge && title && detail);
    EXPECT_EQ(badge->text(), "Menu Bar");
    // QFontInfo gives the size really used in pixels, whether the font was set in points or in
    // pixels; the font's own pixelSize() is -1 when it was set in points.
    const auto pixels = [](const QLabel* label) { return QFontInfo(label->font()).pixelSize(); };
    // The radius is half the height in whole pixels: a badge 15 high needs "border-radius: 7px".
    const auto capsule = [&] { return badge->styleSheet().contains(QStringLiteral("border-radius: %1px").arg(badge->height() / 2)); };
    EXPECT_TRUE(capsule()) << badge->styleSheet().toStdString() << " at " << badge->height();
    struct Case {
        InterfaceSize size;
        int windowPixels;
        int badgePixels;
    } cases[] = {
        {InterfaceSize::standard, 16, 10},
        {InterfaceSize::large, 16, 11},
        {InterfaceSize::larger, 16, 12},
        {InterfaceSize::larger, 9, 9}, // held to the title
        {InterfaceSize::standard, 16, 10},
    };
    // The sizes go up and then return to the first case, so a size that grows but does not shrink
    // back is caught. At 9 pixels of window text the badge would be 12, but it may not exceed its
    // title and stays at 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(int(c.size)).arg(c.windowPixels).toStdString());
        QFont font = windowFont;
        font.setPixelSize(c.windowPixels);
        QApplication::setFont(font);
        kit.setInterfaceSize(c.size);
        rig.settle();
        // The title follows the window's font and not the interface size; if this fails, the
        // numbers for the badge say nothing.
        ASSERT_EQ(pixels(title), c.windowPixels);
        EXPECT_EQ(pixels(badge), c.badgePixels);
        // Caption and caption 2 are both 10 at the default size; the card reads in one typeface.
        EXPECT_EQ(pixels(detail), c.badgePixels);
        EXPECT_EQ(badge->font().family(), title->font().family());
        EXPECT_EQ(detail->font().family(), title->font().family());
        // The row grows with it rather than clipping it, and its ends are half circles: the
        // radius is half its height, whatever its size.
        EXPECT_TRUE(waitUntil([&] { return badge->height() == badge->sizeHint().height(); }));
        EXPECT_TRUE(capsule()) << badge->styleSheet().toStdString() << " at " << badge->height();
        // right() is the last pixel inside a rectangle, hence the extra 1: a title ending at pixel
        // 99 and a badge starting at 106 have 6 pixels between them.
        EXPECT_EQ(badge->geometry().left() - title->geometry().right() - 1, 6);
    }
    // The font belongs to the application and would carry over into later tests.
    QApplication::setFont(windowFont);
    kit.setInterfaceSize(InterfaceSize::standard);
}

// The pane's fields let go of the keyboard on Escape, on Return and on a click elsewhere in the
// window, so the next keys are the window's again.
TEST(ExtensionsSettingsPaneTest, FieldsEndEditingOnEscapeReturnAndAClickElsewhere)
{
    PaneRig rig;
    rig.installThree();
    // A fourth extension, because the filter field is hidden with fewer.
    writeExtension(rig.extensionsFolder() + "/zeta", "zeta", "Zeta", {command("z", "Zed")});
    SettingsWindow& window = rig.open();
    QApplication::setActiveWindow(&window);
    // A field can hold the focus only in an active window, so the test does not go on before that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("zeta") != nullptr; }));
    auto* filter = rig.find<SettingsFilterField>("extensionFilter")->field();
    EXPECT_EQ(filter->accessibleName(), "Filter extensions…");
    rig.toggle("clock");
    auto* city = rig.find<QLineEdit>("preference:city");
    ASSERT_NE(city, nullptr);
    // The same rules for two different fields, one of the pane itself and one inside an open row,
    // and for both keys that end editing.
    for (QLineEdit* field : {filter, city})
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            SCOPED_TRACE(field->objectName().toStdString() + (key == Qt::Key_Escape ? " Escape" : " Return"));
            field->setFocus();
            ASSERT_TRUE(field->hasFocus());
            QTest::keyClicks(field, "x");
            QTest::keyClick(field, key);
            EXPECT_FALSE(field->hasFocus());
            // The focus has to go nowhere, not to the next field; otherwise the next letter would
            // be typed into another control.
            EXPECT_EQ(QApplication::focusWidget(), nullptr);
            EXPECT_TRUE(field->text().endsWith(u'x')) << "the typed text stays";
            filter->clear(); // the filter's x would park the row the next field is in
        }
    filter->setFocus();
    // The click lands on a label, which takes no text. The focus has to leave the field even
    // though nothing at that place wants it.
    QWidget* title = rig.find<SettingsRow>("leftoverRow")->titleLabel();
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(filter->hasFocus());
}

// A disclosure's header is a button for the keyboard and for assistive technology: Space opens
// it, the new header keeps the focus, and its name follows the state.
TEST(ExtensionsSettingsPaneTest, ADisclosureHeaderIsAButtonForKeysAndScreenReaders)
{
    PaneRig rig;
    rig.installThree();
    SettingsWindow& window = rig.open();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("notes") != nullptr; }));
    // The header is found as a plain widget and then cast: the cast succeeds only for a real
    // button class, which is what gives it its keys and its role.
    auto* header = qobject_cast<QAbstractButton*>(rig.disclosure("notes")->findChild<QWidget*>("disclosureHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->accessibleName(), "Configure Notes");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(header)->role(), QAccessible::Button);
    header->setFocus();
    ASSERT_TRUE(header->hasFocus());
    QTest::keyClick(header, Qt::Key_Space);
    // Opening the row replaces the header, so it is looked up in each turn and the old pointer is
    // not used again. The wait ends when the new one has the focus and the grid is there, so Space
    // can be pressed again at once to close it.
    ASSERT_TRUE(waitUntil([&] {
        QWidget* now = rig.disclosure("notes")->findChild<QWidget*>("disclosureHeader");
        return now && now->hasFocus() && rig.disclosure("notes")->findChild<QWidget*>("expandedGrid");
    }));
    EXPECT_EQ(rig.disclosure("notes")->findChild<QWidget*>("disclosureHeader")->accessibleName(), "Hide Notes settings");
}

// An error line reads as its sentence alone: the warning symbol beside it is painted, in orange
// at the line's leading edge, not a picture of its own. The pane's switches carry their rows'
// titles.
TEST(ExtensionsSettingsPaneTest, AnErrorLineIsOneSentenceAndEverySwitchIsNamed)
{
    PaneRig rig;
    // Stands for the folder dialog and answers at once with one folder.
    rig.window.environment.chooseFolders = [&](const QString&, QWidget*) { return QStringList{"/builds/one"}; };
    rig.open();
    static_cast<QPushButton*>(rig.find("addFromFolder"))->click();
    ASSERT_EQ(rig.mainApp.calls.size(), 1u);
    // A result holds the failures of single items, then an error that ended the whole call, then a
    // title. Here the second is set, and it shows in the line as it came.
    rig.mainApp.calls[0].done({{}, QString("No package.json in one."), {}});
    auto* error = rig.find<WarningLine>("installError");
    ASSERT_TRUE(waitUntil([&] { return error->text() == "No package.json in one."; }));
    const auto labels = error->findChildren<QLabel*>();
    // A symbol made as a label would be a second one here, and a screen reader would meet it on
    // its own.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), "No package.json in one.");
    const QImage shot = error->grab().toImage();
    int orange = 0;
    // Looks at the leading 18 by 16 pixels, where the symbol stands. The minimum keeps the scan
    // inside a line lower than that.
    for (int y = 0; y < std::min(shot.height(), 16); ++y)
        for (int x = 0; x < 18; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Orange has red well above blue and also above green: (255, 149, 0) passes, while a
            // grey pixel has no difference between its channels and fails.
            orange += c.red() - c.blue() > 90 && c.red() > c.green() + 20;
        }
    EXPECT_GT(orange, 6) << "the warning symbol is drawn beside the sentence";
    EXPECT_LT(labels.front()->geometry().left(), 24);
    // The sentence begins after the room left for the painted symbol; further left, text and
    // symbol would run into each other.
    EXPECT_GE(labels.front()->geometry().left(), 18);

    QStringList names;
    // A switch has no text of its own, so its name has to come from the title of its row.
    for (auto* toggle : rig.pane()->findChildren<SettingsSwitch*>())
        names << toggle->accessibleName();
    EXPECT_TRUE(names.contains("Enable extensions")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("Show in launcher")) << names.join(", ").toStdString();
}

// The menu-bar and background switches show what the main program holds: flipped, each sends
// its request and stays as it was until the main program answers with the new state; the
// refresh row then says how long ago the command last ran.
TEST(ExtensionsSettingsPaneTest, CommandSwitchesFollowTheMainProgramAndTheRefreshRowSaysWhenItRan)
{
    PaneRig rig;
    QJsonObject tick = command("tick", "Tick", "no-view");
    // The interval is what gives this command a refresh row with a background switch.
    tick.insert("interval", "1h");
    writeExtension(rig.extensionsFolder() + "/clock", "clock", "Clock", {tick, command("now", "Now", "menu-bar")});
    rig.open();
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("clock") != nullptr; }));
    rig.toggle("clock");
    auto* background = rig.find<QAbstractButton>("background:tick");
    auto* menuBar = rig.find<QAbstractButton>("menuBar:now");
    ASSERT_TRUE(background && menuBar);
    // Nothing was pushed yet, so no last run is known, and the row has to say so instead of naming
    // an age.
    EXPECT_EQ(rig.find("card:background:tick")->findChild<QLabel*>("cardDetail")->text(), "Every 1h. Hasn't refreshed yet.");

    background->click();
    menuBar->click();
    // Picks out the two kinds of switch action, each with the value under "_1", and compares them
    // as a list, so the order of the clicks counts as well.
    std::vector<std::pair<SettingsActionKind, bool>> sent;
    for (const SettingsAction& action : rig.mainApp.actions)
        if (action.kind() == SettingsActionKind::setExtensionBackground || action.kind() == SettingsActionKind::setExtensionMenuBar)
            sent.emplace_back(action.kind(), action.value("_1")->toBool());
    EXPECT_EQ(sent, (std::vector<std::pair<SettingsActionKind, bool>>{{SettingsActionKind::setExtensionBackground, true},
                                                                       {SettingsActionKind::setExtensionMenuBar, true}}));
    // The click asked for the change, but the fake main application only wrote it down. A switch
    // that moved by itself would show a state nobody has confirmed.
    EXPECT_FALSE(background->isChecked()) << "not on before the main program says so";
    EXPECT_FALSE(menuBar->isChecked());

    ExtensionCommandMetadata ran;
    ran.backgroundEnabled = true;
    // The five minutes beyond two hours keep the age clear of the edge, where the time the test
    // itself takes could change the wording.
    ran.lastRun = std::chrono::system_clock::now() - 2h - 5min;
    ExtensionCommandMetadata listed;
    listed.menuBarEnabled = true;
    MainAppStatus::Extensions answer;
    // Each command's state is looked up by "extension:<extension>/<command>". The background state
    // and the menu-bar state belong to different commands, so a mixed-up key leaves one of the
    // switches off.
    answer.commands = {{"extension:clock/tick", ran.json()}, {"extension:clock/now", listed.json()}};
    rig.mainApp.push(answer);
    rig.settle();
    // Found again by name, since the push may have replaced the row.
    EXPECT_TRUE(rig.find<QAbstractButton>("background:tick")->isChecked());
    EXPECT_TRUE(rig.find<QAbstractButton>("menuBar:now")->isChecked());
    EXPECT_EQ(rig.find("card:background:tick")->findChild<QLabel*>("cardDetail")->text(), "Every 1h. Last refresh 2 hours ago.");
}

TEST(ExtensionsSettingsPaneTest, ImportRowRunsImportsAndALostLinkIsNoSuccess)
{
    PaneRig rig;
    const QString builds = rig.window.home.paths().home() + "/.config/raycast/extensions";
    // Three builds to import, of which "alpha" gets installed below; two remain, and these are
    // what the row counts and names.
    for (const char* name : {"alpha", "bravo", "charlie"})
        writeExtension(builds + u'/' + name, name, QString::fromLatin1(name), {command("run", "Run")});
    writeExtension(rig.extensionsFolder() + "/alpha", "alpha", "alpha", {command("run", "Run")});
    rig.open();
    auto* row = rig.find("importAll");
    ASSERT_TRUE(waitUntil([&] { return rig.shows("importAll"); }));
    // The subtitle has no name to look for, so it is found by its words. The pointer is used to
    // the end of the test, so the row has to change its text in place.
    QLabel* subtitle = nullptr;
    for (auto* label : rig.pane()->findChildren<QLabel*>())
        if (label->text().contains("not here yet"))
            subtitle = label;
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), "2 not here yet — bravo, charlie.");

    static_cast<QPushButton*>(row)->click();
    ASSERT_EQ(rig.mainApp.calls.size(), 1u);
    // The two missing builds go out together in one request; the installed one is not among them.
    EXPECT_EQ(rig.mainApp.calls[0].call.folders.size(), 2u);
    // An event with a number tells how far the run has come, and the total is the number of
    // folders asked for.
    rig.mainApp.calls[0].progress(ExtensionCallEvent{1});
    EXPECT_EQ(subtitle->text(), "Importing 1 of 2…");
    EXPECT_FALSE(rig.shows("importOpen")); // a progress indicator instead of the buttons
    EXPECT_FALSE(rig.shows("importAll"));
    // The call ends with an error and an empty list of failures. Counting the failures alone would
    // read as two imported.
    rig.mainApp.calls[0].done({{}, QString("Lost the connection to Kestrova."), {}});
    auto* error = rig.find<WarningLine>("installError");
    ASSERT_TRUE(waitUntil([&] { return !error->text().isEmpty(); }));
    EXPECT_EQ(error->text(), "Lost the connection to Kestrova.");
    rig.settle();
    EXPECT_FALSE(subtitle->text().startsWith("Imported"));

    // A run with one failure counts both and names the failure.
    ASSERT_TRUE(waitUntil([&] { return rig.shows("importAll"); }));
    // The buttons have returned after the lost connection, and the same two builds are asked for
    // again.
    static_cast<QPushButton*>(rig.find("importAll"))->click();
    // Does what the main application would have done before it answers: "bravo" is on disk, while
    // "charlie" is the one that failed.
    writeExtension(rig.extensionsFolder() + "/bravo", "bravo", "bravo", {command("run", "Run")});
    // A failure reads "name: reason". One of two failed, so the row says "Imported 1; 1 failed."
    // and the failure is set into a sentence of its own.
    rig.mainApp.calls[1].done({{"charlie: no built commands"}, std::nullopt, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return subtitle->text() == "Imported 1; 1 failed."; }));
    EXPECT_EQ(error->text(), "Couldn't import charlie: no built commands.");
}

TEST(ExtensionsSettingsPaneTest, TheImportRowSaysItIsCheckingUntilTheFoldersAnswer)
{
    PaneRig rig;
    writeExtension(rig.window.home.paths().home() + "/.config/raycast/extensions/alpha", "alpha", "alpha", {command("run", "Run")});
    // The pane as built, before any answer from off the main thread could have come back.
    rig.window.controller->show(SettingsRequest{QStringLiteral("extensions"), {}, {}});
    // The window comes from the controller directly. open() would turn the event loop, and the
    // answer could be there before the first check.
    rig.window.controller->window()->setAttribute(Qt::WA_DontShowOnScreen);
    ASSERT_TRUE(rig.find("importOpen"));
    // The row is found by its title, since its subtitle is the text that changes. It gives an
    // empty text when there is no such row.
    const auto subtitle = [&]() -> QString {
        for (auto* row : rig.pane()->findChildren<SettingsRow*>())
            if (row->titleLabel() && row->titleLabel()->text() == "Import from Raycast")
                return row->subtitleLabel()->text();
        return {};
    };
    EXPECT_EQ(subtitle(), "Checking for a Raycast install…");
    // There is nothing to choose from yet, so the button has to wait as well, not just the text.
    EXPECT_FALSE(rig.find("importOpen")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return subtitle() == "1 not here yet — alpha."; })) << subtitle().toStdString();
    EXPECT_TRUE(rig.find("importOpen")->isEnabled());
    EXPECT_TRUE(rig.shows("importAll"));
}

// The import list scrolls with the kit's thin bar and fades its bottom edge; Return in the
// filter field imports what is ticked, as the default button does.
TEST(ExtensionsSettingsPaneTest, ImportPanelScrollsThinAndReturnImportsTheTicked)
{
    PaneRig rig;
    const QString builds = rig.window.home.paths().home() + "/.config/raycast/extensions";
    for (int i = 0; i < 12; ++i)
        writeExtension(builds + QString("/build%1").arg(i), QString("build%1").arg(i), QString("Build %1").arg(i), {command("run", "Run")});
    rig.open();
    // Shown is not enough: the button is there but disabled while the folders are being checked.
    ASSERT_TRUE(waitUntil([&] { return rig.shows("importOpen") && rig.find("importOpen")->isEnabled(); }));
    static_cast<QPushButton*>(rig.find("importOpen"))->click();
    ASSERT_TRUE(waitUntil([&] { return rig.openPanel<ExtensionImportPanel>() != nullptr; }));
    auto* import = rig.openPanel<ExtensionImportPanel>();
    auto* list = import->findChild<QScrollArea*>("importList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(list->findChild<kit::ThinScrollbar*>(), nullptr);
    EXPECT_NE(list->findChild<kit::OverflowFadeMask*>(), nullptr);

    {
        // The list lies on the panel's surface; each box is named by its extension, and one
        // toggled from the keyboard keeps the focus.
        const QImage shot = import->grab().toImage();
        const QPoint inside = list->geometry().bottomRight() + QPoint(-6, -6);
        EXPECT_EQ(shot.pixelColor(inside), shot.pixelColor(QPoint(list->geometry().right() + 8, inside.y())));
        SettingsWindow* window = rig.window.controller->window();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 10000));
        auto* box = import->rowOf("build3")->findChild<QCheckBox*>("tick");
        EXPECT_EQ(box->accessibleName(), "Build 3");
        EXPECT_EQ(box->accessibleDescription(), "1 command");
        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Space);
        // A toggle makes new rows. The old box is compared by its address and not used; the new
        // one in its place has to have the focus, or the next Space would go astray.
        ASSERT_TRUE(waitUntil([&] {
            auto* now = import->rowOf("build3") ? import->rowOf("build3")->findChild<QCheckBox*>("tick") : nullptr;
            return now && now != box && now->hasFocus();
        })) << "the focus stays on the toggled extension";
        EXPECT_FALSE(import->rowOf("build3")->findChild<QCheckBox*>("tick")->isChecked());
        // Ticks the build again, so all twelve are ticked for the count at the end.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return import->rowOf("build3")->findChild<QCheckBox*>("tick")->isChecked(); }));
    }

    {
        // A row's detail line takes the new appearance's secondary ink when light and dark
        // switch while the panel is open.
        const QPalette start = QApplication::palette();
        for (bool dark : {true, false}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
            rig.settle();
            // The row is found anew in each pass, since the switch may replace it.
            auto* detail = import->rowOf("build5") ? import->rowOf("build5")->findChild<QLabel*>("detail") : nullptr;
            ASSERT_NE(detail, nullptr);
            const QColor ink = detail->palette().color(QPalette::WindowText);
            EXPECT_EQ(ink.rgb(), (dark ? QColor(Qt::white) : QColor(Qt::black)).rgb()) << "the detail kept the other appearance's ink";
        }
        QApplication::setPalette(start);
        rig.settle();
    }

    ASSERT_NE(import->filterField(), nullptr);
    // Of the titles, "Build 1", "Build 10" and "Build 11" contain this; the button still counts
    // twelve, because filtering hides rows without unticking them.
    rig.window.type(import->filterField()->field(), "build 1");
    EXPECT_EQ(import->importButton()->text(), "Import (12)");
    const std::size_t before = rig.mainApp.calls.size();
    QTest::keyClick(import->filterField()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rig.mainApp.calls.size() > before; }));
    EXPECT_EQ(rig.mainApp.calls.back().call.folders.size(), 12u); // hidden by the filter, still ticked
    // The panel closes by itself once the import is on its way; its progress is shown by the row
    // in the pane.
    EXPECT_TRUE(waitUntil([&] { return rig.openPanel<ExtensionImportPanel>() == nullptr; }));
}

TEST(ExtensionsSettingsPaneTest, AddedFoldersInstallInTurnAndTheLastErrorShows)
{
    PaneRig rig;
    const QStringList chosen{"/builds/one", "/builds/two", "/builds/three", "/builds/four"};
    // The four folders come from one choice in the dialog. The list is captured by reference,
    // which holds as long as the test runs.
    rig.window.environment.chooseFolders = [&](const QString&, QWidget*) { return chosen; };
    rig.open();
    // Each request carries one folder. at() throws on a missing entry, so a request that was not
    // sent fails the test instead of reading past the end.
    const auto folderOf = [&](std::size_t i) { return rig.mainApp.calls.at(i).call.folders.at(0).toLocalFile(); };
    static_cast<QPushButton*>(rig.find("addFromFolder"))->click();
    ASSERT_EQ(rig.mainApp.calls.size(), 1u); // one at a time
    EXPECT_EQ(folderOf(0), "/builds/one");
    rig.mainApp.calls[0].done({});
    // The answer to one folder is what starts the next; until then no second request may go out.
    ASSERT_TRUE(waitUntil([&] { return rig.mainApp.calls.size() == 2u; }));
    // A failure must not stop the queue: the third folder follows, and the error stays in sight
    // while that one runs.
    rig.mainApp.calls[1].done({{}, QString("No package.json in two."), {}});
    ASSERT_TRUE(waitUntil([&] { return rig.mainApp.calls.size() == 3u; }));
    EXPECT_EQ(folderOf(2), "/builds/three");
    auto* error = rig.find<WarningLine>("installError");
    EXPECT_EQ(error->text(), "No package.json in two.");

    // Leaving the tab (the pane is gone) does not drop the folders still to come.
    QPointer<QWidget> pane = rig.pane();
    rig.window.open(SettingsRequest{QStringLiteral("about"), {}, {}});
    // The pane is deleted with deleteLater(). Such deletions may wait for an outer turn of the
    // event loop, so they are sent here by hand and the wait ends when the pane is truly gone.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return pane.isNull();
    }));
    // Answered after the pane's end. The queue cannot live in the pane, and its callback must not
    // touch the error line that went with it. The failure also must not keep the fourth folder
    // from its turn.
    rig.mainApp.calls[2].done({{}, QString("Lost the connection to Kestrova."), {}});
    ASSERT_TRUE(waitUntil([&] { return rig.mainApp.calls.size() == 4u; }));
    EXPECT_EQ(folderOf(3), "/builds/four");
    rig.mainApp.calls[3].done({});
    rig.settle();
}

TEST(ExtensionsSettingsPaneTest, UpdatesUninstallAndSwitchingOff)
{
    PaneRig rig;
    rig.installThree();
    rig.open();
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("clock") != nullptr; }));
    MainAppStatus::Extensions status;
    // Given in an order that is not sorted. The names go out as "Zeta", "clock", "weather":
    // capitals come before small letters in plain character order, so this is not the order of a
    // dictionary.
    status.updates = {{"weather", "Weather"}, {"clock", "World Clock"}, {"Zeta", "Zeta"}};
    rig.mainApp.push(status);
    ASSERT_NE(rig.find("updatesRow"), nullptr);
    rig.find<QPushButton>("updateAll")->click();
    ASSERT_FALSE(rig.mainApp.calls.empty());
    EXPECT_EQ(rig.mainApp.calls.back().call.names, (QStringList{"Zeta", "clock", "weather"}));
    // The call itself succeeded and one item failed, so the list of failures is filled and not the
    // error; the line has to be built from that entry.
    rig.mainApp.calls.back().done({{"Weather: HTTP 500"}, std::nullopt, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return !rig.find<WarningLine>("updateError")->text().isEmpty(); }));
    EXPECT_EQ(rig.find<WarningLine>("updateError")->text(), "Couldn't update Weather: HTTP 500.");
    // While an update runs the button is gone, so a second run cannot be started, and the
    // extension concerned shows a spinner in its row.
    status.updating = {"clock"};
    rig.mainApp.push(status);
    EXPECT_EQ(rig.find("updateAll"), nullptr);
    EXPECT_NE(rig.disclosure("clock")->findChild<QWidget*>("spinner"), nullptr);

    // Uninstall asks first; declined, nothing is sent.
    const std::size_t before = rig.mainApp.calls.size();
    // Answers the next question with its second action, cancel.
    rig.answer = 1;
    rig.disclosure("notes")->findChild<QToolButton*>("uninstall")->click();
    // Compared with the count taken before, because the update request above is still in the list.
    EXPECT_EQ(rig.mainApp.calls.size(), before);
    ASSERT_FALSE(rig.dialogs.empty());
    EXPECT_EQ(rig.dialogs.back().title, "Uninstall Notes?");
    // The same question as from the launcher: Return goes on, Escape cancels.
    for (const kit::DialogRequest& asked : {rig.dialogs.back(), cleanUpDialog({3, 2'500'000})}) {
        // The default is the action Return takes, and it is the destructive one here, so its place
        // at index 0 and the cancel action at index 1 have to agree with the actions themselves.
        EXPECT_EQ(asked.defaultIndex, 0) << asked.title.toStdString();
        EXPECT_EQ(asked.cancelIndex, 1) << asked.title.toStdString();
        ASSERT_EQ(asked.actions.size(), 2u);
        EXPECT_EQ(asked.actions[0].role, kit::DialogAction::Role::destructive);
        EXPECT_EQ(asked.actions[1].role, kit::DialogAction::Role::cancel);
        EXPECT_EQ(asked.tone, kit::DialogTone::danger);
        EXPECT_EQ(asked.symbol, QStringLiteral("trash"));
    }
    rig.answer = 0;
    rig.disclosure("notes")->findChild<QToolButton*>("uninstall")->click();
    // The dialog answers within the click, so the request is there without a wait.
    ASSERT_EQ(rig.mainApp.calls.size(), before + 1);
    // The whole call is compared, which covers its kind and the extension's name, "notes", and not
    // the title shown in the question.
    EXPECT_EQ(rig.mainApp.calls.back().call, ExtensionCall::uninstall("notes"));
    // A removal that failed says why; the row stays.
    rig.mainApp.calls.back().done({{}, QString("The folder is read-only."), {}});
    ASSERT_TRUE(waitUntil([&] { return rig.find<WarningLine>("updateError")->text() == "Couldn't uninstall Notes: The folder is read-only."; }));
    // The row goes when the extension is really gone. Taking it away on the request would hide an
    // extension that is still installed.
    EXPECT_NE(rig.disclosure("notes"), nullptr);

    // Off dims the middle sections; Storage stays usable.
    rig.window.settings.extensionsEnabled.set(false);
    // The sections between the switch and Storage are dimmed as a whole; the leftover row stays
    // enabled, so files can be cleaned up with extensions off.
    EXPECT_TRUE(testing::dimmed(testing::sectionOf(rig.find("installedList"))));
    EXPECT_TRUE(testing::sectionOf(rig.find("leftoverRow"))->isEnabled());
    EXPECT_EQ(rig.find<SettingsRow>("leftoverRow")->subtitleLabel()->text(), "Nothing to clean up.");
    // Disabled because there is nothing to clean, not because extensions are off.
    EXPECT_FALSE(rig.find<QPushButton>("cleanUp")->isEnabled());
}

// Turning extensions on asks first: declined, the switch goes back off with the pane, where it
// stayed on over a pane that was still off; accepted, both are on.
TEST(ExtensionsSettingsPaneTest, DecliningToTurnExtensionsOnPutsTheSwitchBackOff)
{
    PaneRig rig;
    // Set before the window opens, so the pane is built in the off state.
    rig.window.settings.extensionsEnabled.set(false);
    rig.open();
    const QList<SettingsSwitch*> switches = rig.pane()->findChildren<SettingsSwitch*>();
    ASSERT_FALSE(switches.isEmpty());
    // The first switch in the pane's tree is the one that turns extensions on; a switch placed
    // above it would break this test.
    SettingsSwitch* enable = switches.constFirst();
    ASSERT_FALSE(enable->isChecked());
    rig.answer = 1; // Cancel
    // The click flips the switch before the question is asked, so the answer has to put it back.
    // Since the setting did not change, no change of the setting can do that.
    enable->click();
    rig.settle();
    ASSERT_EQ(rig.dialogs.size(), 1u);
    EXPECT_EQ(rig.dialogs.back().title, QStringLiteral("Enable extensions?"));
    // Setting, switch and sections are checked apart, because each could be left behind by itself.
    EXPECT_FALSE(rig.window.settings.extensionsEnabled.value());
    EXPECT_FALSE(enable->isChecked()) << "the switch shows extensions on while they are off";
    EXPECT_TRUE(testing::dimmed(testing::sectionOf(rig.find<QPushButton>("searchStore"))));
    rig.answer = 0; // Enable
    // The second click has to ask again: declining once is not remembered.
    enable->click();
    rig.settle();
    ASSERT_EQ(rig.dialogs.size(), 2u);
    EXPECT_TRUE(rig.window.settings.extensionsEnabled.value());
    EXPECT_TRUE(enable->isChecked());
    EXPECT_FALSE(testing::dimmed(testing::sectionOf(rig.find<QPushButton>("searchStore"))));
}

TEST(ExtensionsSettingsPaneTest, PanelsOpenFromTheRowsAndAStoreLinkOpensItsListingOnce)
{
    PaneRig rig;
    // The request is there before the pane exists, as with a link that opens the settings window,
    // so the pane has to look for it when it is built and not just watch for changes.
    rig.services.pendingStoreInstall.set(StoreInstallRequest{"ann", "clock"});
    rig.open();
    auto* store = rig.openPanel<ExtensionStorePanel>();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->model().isInstallMode());
    // Taken out once it was used. If it stayed, the same panel would open each time the tab is
    // shown.
    EXPECT_EQ(rig.services.pendingStoreInstall.value(), std::nullopt);
    store->findChild<QPushButton*>("done")->click();
    rig.settle();
    EXPECT_EQ(rig.openPanel<QWidget>(), nullptr);
    ASSERT_TRUE(rig.shows("nothingInstalled"));
    EXPECT_DOUBLE_EQ(rig.find<QLabel>("nothingInstalled")->font().pointSizeF(), rig.pane()->font().pointSizeF()) << "body text, not a caption";

    rig.find<QPushButton>("searchStore")->click();
    rig.settle();
    store = rig.openPanel<ExtensionStorePanel>();
    ASSERT_NE(store, nullptr);
    // Two keystrokes give one search. The rig's scheduler moves when advance() is called, so both
    // fall within the delay however slowly the test runs.
    rig.window.type(store->searchField(), "cl");
    rig.window.scheduler.advance(StorePanelModel::kDebounce);
    EXPECT_EQ(rig.searches.size(), 1u);
}

// A store result lights under the pointer and shows each fact with its symbol; the results
// scroll under the kit's thin bar with a fading bottom edge.
TEST(ExtensionsSettingsPaneTest, StoreRowsLightUnderThePointerAndShowTheirFactsWithSymbols)
{
    PaneRig rig;
    rig.open();
    rig.find<QPushButton>("searchStore")->click();
    rig.settle();
    auto* store = rig.openPanel<ExtensionStorePanel>();
    ASSERT_NE(store, nullptr);
    auto* results = store->findChild<QScrollArea*>("storeResults");
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(results->findChild<kit::ThinScrollbar*>(), nullptr);
    EXPECT_NE(results->findChild<kit::OverflowFadeMask*>(), nullptr);
    {
        // The results lie on the panel's surface, not on a box of the window's colour.
        const QImage shot = store->grab().toImage();
        // A point just inside the lower left corner, compared with one on the panel 8 pixels left
        // of the list at the same height.
        const QPoint inside = results->geometry().bottomLeft() + QPoint(6, -6);
        EXPECT_EQ(shot.pixelColor(inside), shot.pixelColor(QPoint(results->x() - 8, inside.y())));
    }

    rig.window.type(store->searchField(), "clock");
    rig.window.scheduler.advance(StorePanelModel::kDebounce);
    ASSERT_EQ(rig.searches.size(), 1u);
    ExtensionListing clock;
    clock.id = clock.name = "clock";
    clock.title = "World Clock";
    clock.author = "ann";
    clock.commandCount = 3;
    clock.downloadCount = 12345;
    clock.lightIconURL = QUrl("https://store.test/clock-light.png");
    clock.darkIconURL = QUrl("https://store.test/clock-dark.png");
    // Three cases by copying: "clock" has both icons, "timer" has lost the light one, and "bare",
    // copied from "timer", has neither.
    ExtensionListing timer = clock;
    timer.id = timer.name = "timer";
    timer.lightIconURL.reset();
    ExtensionListing bare = timer;
    bare.id = bare.name = "bare";
    bare.darkIconURL.reset();
    rig.searches.back()(std::vector<ExtensionListing>{clock, timer, bare});
    rig.settle();
    {
        // Each listing's icon for the light window (the dark one when it has no light one),
        // asked once; none for a listing without icons, which keeps the placeholder.
        std::vector<QUrl> asked;
        for (const auto& [url, done] : rig.iconRequests)
            asked.push_back(url);
        // Two requests for three listings: the light icon where there is one, the dark one in its
        // place, and none at all for the last. A second request for the same row would make the
        // list longer.
        EXPECT_EQ(asked, (std::vector<QUrl>{QUrl("https://store.test/clock-light.png"), QUrl("https://store.test/clock-dark.png")}));
        QImage red(8, 8, QImage::Format_ARGB32);
        red.fill(QColor(220, 30, 30));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        // Both requests are answered with the same small red picture, so red tells a delivered
        // icon from the placeholder.
        for (auto& [url, done] : rig.iconRequests)
            done(png);
        // Read in the middle of the picture, away from edges that may be rounded or smoothed.
        const auto centre = [&](const QString& id) {
            auto* icon = store->rowOf(id)->findChild<QLabel*>("storeIcon");
            const QImage shown = icon->pixmap().toImage();
            return shown.pixelColor(shown.width() / 2, shown.height() / 2);
        };
        EXPECT_EQ(centre("clock"), QColor(220, 30, 30));
        EXPECT_EQ(centre("timer"), QColor(220, 30, 30));
        EXPECT_NE(centre("bare"), QColor(220, 30, 30));
    }
    QWidget* row = store->rowOf("clock");
    ASSERT_NE(row, nullptr);
    const struct {
        const char* symbol;
        QString text;
    } facts[] = {{"person.crop.circle", "ann"}, {"square.grid.2x2", "3 commands"}, {"arrow.down.circle", "12k"}};
    // The count of 12345 is cut to "12k" in the row; the tooltip checked below gives it in full.
    for (const auto& fact : facts) {
        SCOPED_TRACE(fact.symbol);
        auto* line = row->findChild<SettingsStatusLine*>(QStringLiteral("fact:") + fact.symbol);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->symbol(), fact.symbol);
        EXPECT_FALSE(line->symbolMark().isNull());
        // The line's text is compared alone, since the symbol is a mark of the line and not part
        // of the words.
        EXPECT_EQ(line->text(), fact.text);
    }
    EXPECT_EQ(row->findChild<SettingsStatusLine*>("fact:arrow.down.circle")->toolTip(), "12,345 installs");

    // Installed from the panel: the check mark beside "Installed".
    store->model().install(clock);
    ASSERT_FALSE(rig.mainApp.calls.empty());
    rig.mainApp.calls.back().done({});
    ASSERT_TRUE(waitUntil([&] {
        auto* done = store->rowOf("clock") ? store->rowOf("clock")->findChild<SettingsStatusLine*>("installControl") : nullptr;
        return done && done->text() == "Installed" && done->symbol() == "checkmark.circle.fill";
    }));

    // Under the pointer the row takes the faint fill; the one beside it stays clear.
    row = store->rowOf("clock");
    // Both rows are fetched after the installation, which changed the list; the pointer from
    // before may no longer be good.
    QWidget* other = store->rowOf("timer");
    // Three pixels below the top edge in the middle, where the row's own fill shows and not its
    // texts.
    const auto corner = [](QWidget* w) { return w->grab().toImage().pixelColor(w->width() / 2, 3); };
    const QColor before = corner(row);
    // Sent by hand, so no real pointer is needed; the second row gets no such event and shows that
    // the fill belongs to one row alone.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(row, &enter);
    EXPECT_NE(corner(row), before);
    EXPECT_EQ(corner(other), before);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_EQ(corner(row), before);
}

// A panel button takes the press only inside its capsule, in the callout size, and a primary
// one is the system blue of the appearance shown.
TEST(ExtensionsSettingsPaneTest, EditorButtonsTakeThePressInTheirCapsuleInTheAppearancesBlue)
{
    EditorButton button("Install", EditorButton::Role::primary, false);
    button.resize(button.sizeHint());
    EXPECT_EQ(button.height(), 34);
    // Callout text is 12 parts in 13 of the body size: with an application font of 13 points the
    // label has 12.
    EXPECT_NEAR(button.font().pointSizeF(), QApplication::font().pointSizeF() * 12 / 13, 0.01);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    // With a height of 34 the ends have a radius of 17. The pixel (1, 1) lies about 23 from the
    // centre of the round end at (17, 17), so it is outside the capsule though inside the widget's
    // rectangle.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() - 2, button.height() - 2));
    EXPECT_EQ(clicks, 0) << "a corner outside the capsule";
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() / 2, 2));
    // Four pixels in at half height is 13 from that centre and so inside; the press before it is
    // at the top edge of the straight part. Both have to count.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(4, button.height() / 2));
    EXPECT_EQ(clicks, 2);

    // The label's strongest ink is the appearance's blue.
    for (const bool dark : {false, true}) {
        // The appearance is given through the button's own palette, from which it has to tell
        // light from dark.
        QPalette palette = button.palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf0, 0xf0, 0xf0));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        button.setPalette(palette);
        QImage shot(button.size(), QImage::Format_ARGB32_Premultiplied);
        // The window colour is laid down first, as the button is rendered alone without a window
        // behind it.
        shot.fill(palette.color(QPalette::Window));
        button.render(&shot);
        QColor strongest = palette.color(QPalette::Window);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The bluest pixel is the one with the most blue over red. The grey background
                // starts at a difference of 0, so it loses to the first pixel of the label.
                if (c.blue() - c.red() > strongest.blue() - strongest.red())
                    strongest = c;
            }
        const QColor expected = dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
        EXPECT_NEAR(strongest.red(), expected.red(), 6) << (dark ? "dark" : "light");
        EXPECT_NEAR(strongest.green(), expected.green(), 6) << (dark ? "dark" : "light");
    }
}

// A panel's header: the title in the headline style (the body size, semibold) and the subtitle
// in the body size below it; without a subtitle the title stands alone.
TEST(ExtensionsSettingsPaneTest, EditorHeaderTitleIsTheHeadlineAndStandsAloneWithoutSubtitle)
{
    // Made without a parent, so the test owns the header and deletes it.
    std::unique_ptr<QWidget> both(makeEditorHeader("Extension Store", QString("Search and install extensions.")));
    auto* title = both->findChild<QLabel*>("editorTitle");
    auto* subtitle = both->findChild<QLabel*>("editorSubtitle");
    ASSERT_TRUE(title && subtitle);
    EXPECT_EQ(title->font().pointSizeF(), subtitle->font().pointSizeF());
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    EXPECT_TRUE(subtitle->wordWrap());

    std::unique_ptr<QWidget> alone(makeEditorHeader("Extension Store", std::nullopt));
    // Without a subtitle there has to be no second label at all; an empty one would still take up
    // room.
    EXPECT_EQ(alone->findChildren<QLabel*>().size(), 1);
    alone->adjustSize();
    // The header is then as high as its title, with no spacing left over from the missing line.
    EXPECT_EQ(alone->sizeHint().height(), alone->findChild<QLabel*>("editorTitle")->sizeHint().height());
}

// --- Screenshots ---

ExtensionListing listing(const QString& id, const QString& title, std::int64_t downloads)
{
    // A listing without icons, so the panel asks for none. The summary follows from the title,
    // which lets a test compare a short one word for word.
    ExtensionListing l;
    l.id = id;
    l.name = id;
    l.title = title;
    l.summary = "Shows " + title.toLower() + " right in the launcher.";
    l.author = "ann";
    l.commandCount = 3;
    l.downloadCount = downloads;
    l.downloadURL = QUrl("https://store.test/" + id);
    return l;
}

TEST(ExtensionsSettingsPaneTest, StoreSummariesMessagesAndProgressAreCalloutTextAndASummaryKeepsToTwoLines)
{
    PaneRig rig;
    rig.open();
    rig.find<QPushButton>("searchStore")->click();
    rig.settle();
    auto* store = rig.openPanel<ExtensionStorePanel>();
    ASSERT_NE(store, nullptr);
    // Taken from the panel's own font, so the test holds whatever size the system font has.
    const qreal callout = store->font().pointSizeF() * 12.0 / 13.0;
    const auto text = [&](const char* name) { return store->findChild<QLabel*>(QString::fromLatin1(name)); };

    rig.window.type(store->searchField(), "clock");
    rig.window.scheduler.advance(StorePanelModel::kDebounce);
    rig.settle();
    // The search was sent but has no answer yet, which is the state with the progress text.
    ASSERT_NE(text("storeProgressText"), nullptr);
    EXPECT_EQ(text("storeProgressText")->text(), "Searching…");
    EXPECT_DOUBLE_EQ(text("storeProgressText")->font().pointSizeF(), callout);

    ExtensionListing wordy = listing("clock", "World Clock", 12);
    // Eight repeats are far too long for two lines, and the ending is unique, so its absence
    // proves that the text was cut.
    wordy.summary = QString("Shows the time in every city you care about, ").repeated(8) + "and the end of this sentence.";
    rig.searches.back()(std::vector<ExtensionListing>{wordy, listing("timer", "Timer", 3)});
    rig.settle();
    QLabel* summary = store->findChild<QWidget*>("storeRow:clock")->findChild<QLabel*>("storeSummary");
    ASSERT_NE(summary, nullptr);
    EXPECT_DOUBLE_EQ(summary->font().pointSizeF(), callout);
    // Two lines of the label's own font, with one pixel of room for rounding.
    EXPECT_LE(summary->height(), 2 * summary->fontMetrics().lineSpacing() + 1);
    EXPECT_TRUE(summary->text().endsWith(u'…')) << summary->text().toStdString();
    EXPECT_FALSE(summary->text().contains("end of this sentence"));
    EXPECT_EQ(summary->accessibleName(), wordy.summary); // read whole
    QLabel* shortSummary = store->findChild<QWidget*>("storeRow:timer")->findChild<QLabel*>("storeSummary");
    ASSERT_NE(shortSummary, nullptr);
    EXPECT_EQ(shortSummary->text(), listing("timer", "Timer", 3).summary); // one line stays as it is

    // Adds to the "clock" that stands in the field, so the message below speaks of "clockx".
    rig.window.type(store->searchField(), "x");
    rig.window.scheduler.advance(StorePanelModel::kDebounce);
    // back() is the second search here. The first was answered above, and an answer to it would
    // not belong to the new query.
    rig.searches.back()(std::vector<ExtensionListing>{});
    rig.settle();
    ASSERT_NE(text("storeMessage"), nullptr);
    EXPECT_EQ(text("storeMessage")->text(), "Nothing matches “clockx”.");
    EXPECT_DOUBLE_EQ(text("storeMessage")->font().pointSizeF(), callout);
}

// "Installed" is callout text in the system green of the appearance shown, in light as in dark.
TEST(ExtensionsSettingsPaneTest, StoreInstalledIsTheAppearancesGreen)
{
    PaneRig rig;
    const QPalette start = QApplication::palette();
    QApplication::setPalette(ApplicationAppearance::paletteFor(false, start));
    rig.open();
    rig.find<QPushButton>("searchStore")->click();
    rig.settle();
    auto* store = rig.openPanel<ExtensionStorePanel>();
    ASSERT_NE(store, nullptr);
    rig.window.type(store->searchField(), "clock");
    rig.window.scheduler.advance(StorePanelModel::kDebounce);
    const ExtensionListing clock = listing("clock", "World Clock", 12);
    rig.searches.back()(std::vector<ExtensionListing>{clock});
    rig.settle();
    store->model().install(clock);
    ASSERT_FALSE(rig.mainApp.calls.empty());
    rig.mainApp.calls.back().done({});
    // Null while the row is missing or shows another state of the install control, so it serves
    // both for waiting and for reading the colour.
    const auto installed = [&]() -> SettingsStatusLine* {
        auto* line = store->rowOf("clock") ? store->rowOf("clock")->findChild<SettingsStatusLine*>("installControl") : nullptr;
        return line && line->text() == "Installed" ? line : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return installed() != nullptr; }));
    // Light first: this pass checks the colour as it was built, and the second checks that it
    // follows the switch.
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settle();
        ASSERT_TRUE(waitUntil([&] { return installed() != nullptr; }));
        EXPECT_EQ(installed()->textLabel()->palette().color(QPalette::WindowText), dark ? QColor(0x30, 0xd1, 0x58) : QColor(0x34, 0xc7, 0x59));
        EXPECT_DOUBLE_EQ(installed()->textLabel()->font().pointSizeF(), store->font().pointSizeF() * 12.0 / 13.0) << "in the callout size";
    }
    QApplication::setPalette(start);
    rig.settle();
}

// The store's opening prompt shows its magnifying glass above the sentences with no picture of
// its own for assistive technology to meet first.
TEST(ExtensionsSettingsPaneTest, StorePromptPaintsItsSymbolAboveTheSentences)
{
    PaneRig rig;
    rig.open();
    rig.find<QPushButton>("searchStore")->click();
    rig.settle();
    auto* store = rig.openPanel<ExtensionStorePanel>();
    ASSERT_NE(store, nullptr);
    QWidget* prompt = store->findChild<QWidget*>("storePrompt");
    ASSERT_NE(prompt, nullptr);
    QStringList texts;
    // The prompt may hold text labels but no label with a picture, so the symbol has to be painted
    // by the widget itself.
    for (QLabel* label : prompt->findChildren<QLabel*>()) {
        EXPECT_TRUE(label->pixmap().isNull()) << "a picture in the prompt";
        texts << label->text();
    }
    EXPECT_EQ(texts, (QStringList{"Search for an extension", "By name, or by what it does — “colour”, “github”, “window”."}));
    // A transparent canvas and no window background, so whatever has some opacity was drawn by the
    // prompt.
    QImage shot(prompt->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    prompt->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    const QLabel* headline = prompt->findChildren<QLabel*>().front();
    int inked = 0;
    // Only the rows above the headline count; the letters of the two sentences would otherwise
    // pass for the symbol.
    for (int y = 0; y < headline->y(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            inked += qAlpha(shot.pixel(x, y)) > 40;
    EXPECT_GT(inked, 20) << "the magnifying glass above the headline";
}

// The store panel's secondary texts take the new appearance's ink when light and dark switch
// while it is open: the prompt's example line, and a result's summary.
TEST(ExtensionsSettingsPaneTest, StorePanelTextsFollowASwitchBetweenLightAndDark)
{
    PaneRig rig;
    const QPalette start = QApplication::palette();
    QApplication::setPalette(ApplicationAppearance::paletteFor(false, start));
    rig.open();
    rig.find<QPushButton>("searchStore")->click();
    rig.settle();
    auto* store = rig.openPanel<ExtensionStorePanel>();
    ASSERT_NE(store, nullptr);
    // The colours of the labels that hold text, in the order they were found; empty when the named
    // widget is not there.
    const auto inkOfLabels = [&](const char* parentName) {
        std::vector<QColor> inks;
        if (QWidget* parent = store->findChild<QWidget*>(QString::fromLatin1(parentName)))
            for (QLabel* label : parent->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    inks.push_back(label->palette().color(QPalette::WindowText));
        return inks;
    };
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settle();
        const auto prompt = inkOfLabels("storePrompt");
        ASSERT_FALSE(prompt.empty());
        // The last label is the example line, the one in the secondary colour.
        EXPECT_EQ(prompt.back().rgb(), (dark ? QColor(Qt::white) : QColor(Qt::black)).rgb()) << "the example line kept the other appearance's ink";
    }

    rig.window.type(store->searchField(), "clock");
    rig.window.scheduler.advance(StorePanelModel::kDebounce);
    // The answer replaces the prompt with a row, so the second half of the test looks at a
    // different part of the same panel.
    rig.searches.back()(std::vector<ExtensionListing>{listing("clock", "World Clock", 12)});
    rig.settle();
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settle();
        // Looked up in each pass, because the switch of the palette may have rebuilt the rows.
        QWidget* row = store->findChild<QWidget*>("storeRow:clock");
        ASSERT_NE(row, nullptr);
        QLabel* summary = row->findChild<QLabel*>("storeSummary");
        ASSERT_NE(summary, nullptr);
        const QColor ink = summary->palette().color(QPalette::WindowText);
        EXPECT_EQ(ink.rgb(), (dark ? QColor(Qt::white) : QColor(Qt::black)).rgb()) << "the summary kept the other appearance's ink";
        EXPECT_NEAR(ink.alphaF(), 0.6, 0.01);
    }
    QApplication::setPalette(start);
    rig.settle();
}

// Saves the pictures of one appearance and goes through the panels in one window, so each panel is
// closed before the next opens. It returns nothing because the ASSERT macros need that; a failed
// one ends this appearance, and the caller goes on with the other.
void screenshotAll(bool dark)
{
    const QString suffix = dark ? "-dark.png" : "-light.png";
    PaneRig rig;
    rig.installThree();
    const QString builds = rig.window.home.paths().home() + "/.config/raycast/extensions";
    for (int i = 0; i < 8; ++i)
        writeExtension(builds + QString("/build%1").arg(i), QString("build%1").arg(i), QString("Build %1").arg(i), {command("run", "Run")});
    QJsonObject dropdown = preference("units", "dropdown");
    // A dropdown takes its choices from "data", and its default is one of the values, not a title:
    // "metric" is shown as "Metric".
    dropdown["data"] = QJsonArray{QJsonObject{{"title", "Metric"}, {"value", "metric"}}, QJsonObject{{"title", "Imperial"}, {"value", "imperial"}}};
    dropdown["default"] = "metric";
    SettingsWindow& window = rig.open();
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("clock") != nullptr && rig.shows("importAll"); }));
    rig.toggle("clock");
    EXPECT_TRUE(window.grab().save(screenshots() + "/pane" + suffix));
    writeExtension(rig.extensionsFolder() + "/kinds", "kinds", "Every Kind", {command("go", "Go")},
                   {preference("name", "textfield", true), preference("secret", "password"), preference("enabled", "checkbox"), dropdown,
                    preference("app", "appPicker"), preference("file", "file"), preference("folder", "directory")});
    // "Every Kind" is written while the pane is open, so a new revision has to be pushed before
    // its row is waited for.
    rig.mainApp.push({.catalogRevision = 7});
    ASSERT_TRUE(waitUntil([&] { return rig.disclosure("kinds") != nullptr; }));
    rig.toggle("kinds");
    // Two scrolls: the first brings the open grid into view, and the second makes sure that its
    // last row is in the picture.
    rig.window.form()->ensureWidgetVisible(rig.disclosure("kinds")->findChild<QWidget*>("expandedGrid"), 0, 0);
    rig.window.form()->ensureWidgetVisible(rig.find("preference:folder"));
    rig.settle();
    EXPECT_TRUE(window.grab().save(screenshots() + "/preference-rows" + suffix));
    rig.toggle("kinds");

    rig.find<QPushButton>("searchStore")->click();
    rig.settle();
    auto* store = rig.openPanel<ExtensionStorePanel>();
    ASSERT_NE(store, nullptr);
    rig.window.type(store->searchField(), "clock");
    rig.window.scheduler.advance(StorePanelModel::kDebounce);
    rig.searches.back()(std::vector<ExtensionListing>{listing("clock", "World Clock", 12345678), listing("timer", "Timer", 999),
                                                      listing("alarm", "Alarm", 0)});
    // Left without an answer, so the picture shows one row in the middle of its installation
    // beside two that can be installed.
    store->model().install(listing("timer", "Timer", 999));
    rig.settle();
    EXPECT_TRUE(window.grab().save(screenshots() + "/store-panel" + suffix));
    store->findChild<QPushButton*>("done")->click();
    rig.settle();

    rig.find<QPushButton>("installFromGitHub")->click();
    rig.settle();
    auto* gitHub = rig.openPanel<ExtensionGitHubPanel>();
    ASSERT_NE(gitHub, nullptr);
    gitHub->repositoryField()->setText("ann/clock-extension");
    gitHub->install();
    // Ends the run with an error, so the picture shows the failure line and not the progress.
    rig.mainApp.calls.back().done({{}, QString("npm exited with status 1: missing script \"build\""), {}});
    ASSERT_TRUE(waitUntil([&] { return gitHub->statusText().startsWith("npm"); }));
    rig.settle();
    EXPECT_TRUE(window.grab().save(screenshots() + "/repository-panel" + suffix));
    gitHub->closeButton()->click();
    rig.settle();

    rig.find<QPushButton>("importOpen")->click();
    ASSERT_TRUE(waitUntil([&] { return rig.openPanel<ExtensionImportPanel>() != nullptr; }));
    auto* import = rig.openPanel<ExtensionImportPanel>();
    ASSERT_NE(import, nullptr);
    EXPECT_NE(import->filterField(), nullptr);
    rig.window.type(import->filterField()->field(), "build");
    rig.settle();
    EXPECT_TRUE(window.grab().save(screenshots() + "/import-panel" + suffix));
    import->findChild<QPushButton*>("cancel")->click();
    rig.settle();

    // Shown as a window of its own, not through the pane; the empty functions mean that a pick or
    // a reset would reach nobody.
    ExtensionAppearancePicker picker("bolt.fill", true, {}, {}, rig.window.scheduler);
    picker.setAttribute(Qt::WA_DontShowOnScreen);
    picker.show();
    picker.queryField()->setText("b");
    // The query has just changed; one turn of the event loop lets the grid lay out its tiles
    // before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(picker.grab().save(screenshots() + "/icon-picker" + suffix));
}

TEST(ExtensionsSettingsPaneTest, RepositoryPanelShowsEachOutcomeUntilTheTextChanges)
{
    // The panel is made directly and not shown, with a callback that counts how often it asks to
    // be closed. One panel goes through all outcomes, so each step begins with what the last one
    // left.
    PaneRig rig;
    int closed = 0;
    ExtensionGitHubPanel panel(rig.library, rig.window.settings, rig.window.home.paths().home(), [&] { ++closed; });
    const auto shown = [&](const char* name) {
        auto* widget = panel.findChild<QWidget*>(name);
        // isHidden() and not isVisible(): the panel is never shown, so no child of it counts as
        // visible, whatever its state.
        return widget && !widget->isHidden();
    };
    // Blanks count as no input: no hint is given, because nothing wrong was typed, but there is
    // nothing to install either.
    for (const QString& text : {QString(), QStringLiteral("  \t ")}) {
        panel.repositoryField()->setText(text);
        EXPECT_TRUE(panel.hintLabel()->isHidden()) << text.toStdString();
        EXPECT_FALSE(panel.installButton()->isEnabled());
    }
    panel.repositoryField()->setText("not a repository");
    EXPECT_EQ(panel.hintLabel()->text(), "That doesn't look like a GitHub repository.");
    // The signal reaches the panel even though the button is disabled, so the check of the text
    // has to be made on this way too.
    Q_EMIT panel.repositoryField()->returnPressed();
    EXPECT_TRUE(rig.mainApp.calls.empty());

    panel.repositoryField()->setText("ann/clock");
    EXPECT_EQ(panel.hintLabel()->text(), "Builds ann/clock on its default branch.");
    EXPECT_TRUE(panel.installButton()->isEnabled());
    panel.install();
    EXPECT_EQ(panel.statusText(), "Downloading…");
    EXPECT_FALSE(panel.installButton()->isEnabled());
    panel.install(); // one install at a time
    ASSERT_EQ(rig.mainApp.calls.size(), 1u);
    // Copied out, because it is called once more after the installation has ended.
    auto progress = rig.mainApp.calls.back().progress;
    progress(ExtensionCallEvent{ExtensionInstallProgress{ExtensionInstallProgress::Kind::building, {}}});
    EXPECT_EQ(panel.statusText(), "Building…");
    // The title comes with the answer, not from the repository's name: "ann/clock" is reported as
    // "World Clock".
    rig.mainApp.calls.back().done({{}, {}, QString("World Clock")});
    ASSERT_TRUE(waitUntil([&] { return panel.statusText() == "Installed World Clock."; }));
    // The success line carries its green tick, and a late stage does not bring the spinner back.
    EXPECT_TRUE(shown("installed"));
    // Painted beside the sentence, the tick is no picture a screen reader meets on its own.
    auto* tick = panel.findChild<SettingsStatusLine*>("installed");
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->symbol(), "checkmark.circle.fill");
    EXPECT_FALSE(tick->symbolMark().isNull());
    EXPECT_EQ(tick->findChildren<QLabel*>().size(), 1);
    // Each field is named by its group's label.
    EXPECT_EQ(panel.repositoryField()->accessibleName(), "Repository");
    EXPECT_EQ(panel.findChild<QWidget*>("packageManager")->accessibleName(), "Package manager");
    EXPECT_EQ(panel.findChild<QWidget*>("searchPaths")->accessibleName(), "Custom search paths");
    EXPECT_EQ(panel.closeButton()->text(), "Done");
    // A stage that arrives after the answer. It has to be ignored, or the panel would show
    // progress for a run that is over.
    progress(ExtensionCallEvent{ExtensionInstallProgress{ExtensionInstallProgress::Kind::installing, {}}});
    EXPECT_EQ(panel.statusText(), "Installed World Clock.");
    // Any edit takes the outcome away and turns "Done" back into "Cancel". The trailing slash
    // still names a repository, since the next install is sent.
    panel.repositoryField()->setText("ann/clock/");
    EXPECT_FALSE(shown("installed"));
    EXPECT_EQ(panel.closeButton()->text(), "Cancel");

    panel.install();
    // After an error the outcome is shown by a different line; the one for success must not stay
    // beside it.
    rig.mainApp.calls.back().done({{}, QString("Lost the connection to Kestrova."), {}});
    ASSERT_TRUE(waitUntil([&] { return panel.statusText() == "Lost the connection to Kestrova."; }));
    EXPECT_TRUE(shown("failure"));
    EXPECT_FALSE(shown("installed"));
    panel.repositoryField()->setText("ann/clock");
    EXPECT_FALSE(shown("failure"));
    EXPECT_EQ(panel.statusText(), QString());

    // An extension whose manifest gives an empty title, or an answer without one, still reads
    // as a sentence.
    for (const std::optional<QString>& title : {std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("  ")),
                                                std::optional<QString>()}) {
        // Three titles that give no name: empty, blanks, and none at all. Each has to read
        // "Installed." and not "Installed ." with a gap. The text is not edited between the runs,
        // so a finished run has to allow another one.
        panel.install();
        rig.mainApp.calls.back().done({{}, {}, title});
        ASSERT_TRUE(waitUntil([&] { return shown("installed"); }));
        EXPECT_EQ(panel.statusText(), "Installed.");
        EXPECT_EQ(panel.closeButton()->text(), "Done");
    }
    panel.closeButton()->click();
    EXPECT_EQ(closed, 1);
}

// The repository panel's captions, fills and outcome colours take the new appearance's when light
// and dark switch while it is open; its group captions are callout text at medium weight.
TEST(ExtensionsSettingsPaneTest, RepositoryPanelFollowsASwitchBetweenLightAndDark)
{
    PaneRig rig;
    const QPalette start = QApplication::palette();
    QApplication::setPalette(ApplicationAppearance::paletteFor(false, start));
    rig.open();
    rig.find<QPushButton>("installFromGitHub")->click();
    rig.settle();
    auto* panel = rig.openPanel<ExtensionGitHubPanel>();
    ASSERT_NE(panel, nullptr);
    // The captions are found by their words, and the last match is kept when there are several.
    for (const QString caption : {"Repository", "Package manager", "Custom search paths"}) {
        QLabel* label = nullptr;
        for (QLabel* candidate : panel->findChildren<QLabel*>())
            if (candidate->text() == caption)
                label = candidate;
        ASSERT_NE(label, nullptr) << caption.toStdString();
        EXPECT_DOUBLE_EQ(label->font().pointSizeF(), panel->font().pointSizeF() * 12.0 / 13.0) << caption.toStdString();
        EXPECT_EQ(label->font().weight(), QFont::Medium) << caption.toStdString();
    }
    auto* resolution = panel->findChild<QLabel*>("resolution");
    ASSERT_NE(resolution, nullptr);
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set in each pass, because the one before ends with a text that is no repository.
        panel->repositoryField()->setText("ann/clock");
        panel->install();
        rig.mainApp.calls.back().done({{}, {}, QString("World Clock")});
        ASSERT_TRUE(waitUntil([&] { return panel->statusText() == "Installed World Clock."; }));
        // The switch comes after the installation, so the line for success is already there in the
        // old colours and has to change them.
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settle();
        const QColor overlay = dark ? QColor(Qt::white) : QColor(Qt::black);
        for (QLabel* label : {resolution, panel->hintLabel()}) {
            const QColor ink = label->palette().color(QPalette::WindowText);
            EXPECT_EQ(ink.rgb(), overlay.rgb()) << label->objectName().toStdString() << " kept the other appearance's ink";
            EXPECT_NEAR(ink.alphaF(), 0.6, 0.01);
        }
        const int fill = qRound((dark ? 0.10 : 0.08) * 255);
        for (QLineEdit* field : {panel->repositoryField(), panel->findChild<QLineEdit*>("searchPaths")})
            EXPECT_TRUE(field->styleSheet().contains(QStringLiteral("rgba(%1,%1,%1,%2)").arg(dark ? 255 : 0).arg(fill)))
                << field->objectName().toStdString() << ": " << field->styleSheet().toStdString();
        // The line for success has its own green in each appearance and is not drawn in the
        // secondary ink of the hints.
        EXPECT_EQ(panel->installedLine()->textLabel()->palette().color(QPalette::WindowText),
                  dark ? QColor(0x30, 0xd1, 0x58) : QColor(0x34, 0xc7, 0x59));
        // Changed after the switch: the same hint label turns from the secondary ink to the
        // warning orange, which has to be that of the appearance now shown.
        panel->repositoryField()->setText("not a repository");
        EXPECT_EQ(panel->hintLabel()->palette().color(QPalette::WindowText), dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xff, 0x95, 0x00));
    }
    QApplication::setPalette(start);
    rig.settle();
}

// Return is the panel's default action from anywhere in it, not only from the repository field;
// it does nothing while the text does not parse.
TEST(ExtensionsSettingsPaneTest, RepositoryPanelInstallsOnReturnFromAnyField)
{
    PaneRig rig;
    rig.open();
    rig.find<QPushButton>("installFromGitHub")->click();
    rig.settle();
    auto* panel = rig.openPanel<ExtensionGitHubPanel>();
    ASSERT_NE(panel, nullptr);
    auto* paths = panel->findChild<QLineEdit*>("searchPaths");
    ASSERT_NE(paths, nullptr);
    // The text comes first with no repository in it: Return in the field has to send nothing.
    panel->repositoryField()->setText("not a repository");
    QTest::keyClick(panel->repositoryField(), Qt::Key_Return);
    EXPECT_TRUE(rig.mainApp.calls.empty());
    panel->repositoryField()->setText("ann/clock");
    // The close button is the hard case: with the focus on it, Return must still install and not
    // close the panel.
    for (QWidget* focus : {static_cast<QWidget*>(paths), static_cast<QWidget*>(panel->closeButton())}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        const std::size_t before = rig.mainApp.calls.size();
        QTest::keyClick(focus, Qt::Key_Return);
        ASSERT_EQ(rig.mainApp.calls.size(), before + 1) << "Return did not install";
        EXPECT_EQ(panel->statusText(), "Downloading…");
        QTest::keyClick(panel->repositoryField(), Qt::Key_Return);
        EXPECT_EQ(rig.mainApp.calls.size(), before + 1) << "a second install while one runs";
        // Ends the run, since a second one is refused while the first is going; without this the
        // next pass could not install.
        rig.mainApp.calls.back().done({{}, QString("Lost the connection to Kestrova."), {}});
        ASSERT_TRUE(waitUntil([&] { return panel->statusText() == "Lost the connection to Kestrova."; }));
    }
}

TEST(ExtensionsSettingsPaneScreenshots, LightAndDark)
{
    const QPalette start = QApplication::palette();
    // Panels open with a motion; switched off, each picture shows the final state. The setting is
    // global, so it is turned on again for the tests that follow.
    kit::Motion::setAnimationsEnabled(false);
    for (bool dark : {false, true}) {
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        screenshotAll(dark);
    }
    QApplication::setPalette(start);
    kit::Motion::setAnimationsEnabled(true);
}

TEST(ExtensionsSettingsPaneTest, IconPickerMarksTheCurrentSymbolAndCounts)
{
    QStringList picked;
    bool reset = false;
    // The picker's delayed work runs on this clock, which stands still, so nothing here depends on
    // the time that passes.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    ExtensionAppearancePicker picker("puzzlepiece.extension", false, [&](const QString& s) { picked << s; }, [&] { reset = true; },
                                     scheduler);
    // The current symbol is not the user's own choice (false), so there is nothing to go back to.
    // The last picker of this test is made with true and can be reset.
    EXPECT_FALSE(picker.resetButton()->isEnabled());
    // Every symbol: the kit's thin bar over a fading grid, whose tiles are made as rows come into view.
    picker.categoryMenu()->setCurrentIndex(picker.categoryMenu()->count() - 1);
    auto* grid = picker.findChild<QScrollArea*>("symbolGrid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(grid->findChild<kit::ThinScrollbar*>(), nullptr);
    EXPECT_NE(grid->findChild<kit::OverflowFadeMask*>(), nullptr);
    // More than 200 symbols against fewer than 100 tiles: far more are listed than have been made.
    ASSERT_GT(picker.shownSymbols().size(), 200);
    const int early = picker.builtTileCount();
    EXPECT_LT(early, 100);
    // The last symbol is listed but has no tile yet, so looking one up by name can give null for a
    // symbol that is shown.
    const QString last = picker.shownSymbols().back();
    EXPECT_EQ(picker.findChild<QToolButton*>("symbol:" + last), nullptr);
    // Going to the end makes the tiles within the call, the skipped rows included, so the count
    // reaches that of all symbols.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    ASSERT_NE(picker.findChild<QToolButton*>("symbol:" + last), nullptr);
    EXPECT_EQ(picker.builtTileCount(), int(picker.shownSymbols().size()));
    picker.categoryMenu()->setCurrentIndex(0);
    EXPECT_TRUE(picker.countLabel()->text().endsWith(" symbols in " + picker.categoryMenu()->currentText()));
    {
        // Each tile is an icon alone: a screen reader hears its symbol's name, and the current
        // one as chosen; a click does not move the mark by itself.
        EXPECT_EQ(picker.queryField()->accessibleName(), "Search symbols…");
        const QString first = picker.shownSymbols().value(0), second = picker.shownSymbols().value(1);
        QStringList chosen;
        // A second picker, marked on the first symbol of the category, so that the marked tile and
        // its neighbour are both among those already made.
        ExtensionAppearancePicker named(first, true, [&](const QString& s) { chosen << s; }, {}, scheduler);
        auto* marked = named.findChild<QToolButton*>("symbol:" + first);
        auto* other = named.findChild<QToolButton*>("symbol:" + second);
        ASSERT_TRUE(marked && other);
        EXPECT_EQ(marked->accessibleName(), first);
        EXPECT_EQ(other->accessibleName(), second);
        EXPECT_TRUE(marked->isChecked());
        EXPECT_FALSE(other->isChecked());
        other->click();
        EXPECT_EQ(chosen, QStringList{second});
        // A click on a checkable button would check it. The picker only reports the choice and
        // leaves the mark to whoever takes it.
        EXPECT_FALSE(other->isChecked());
        EXPECT_TRUE(marked->isChecked());
    }
    // Blanks in the field already change the wording from the category to the search.
    picker.queryField()->setText("  ");
    EXPECT_TRUE(picker.countLabel()->text().endsWith(" symbols matching"));
    // With no match the list is empty and the message quotes the query as typed.
    picker.queryField()->setText("zzzz-nothing");
    EXPECT_TRUE(picker.shownSymbols().isEmpty());
    EXPECT_EQ(picker.findChild<QLabel*>("noSymbols")->text(), "No symbols match “zzzz-nothing”.");
    picker.queryField()->setText("bolt");
    // Suggested searches every symbol, so a name outside the suggestions is found.
    ASSERT_FALSE(picker.shownSymbols().isEmpty());
    const QString first = picker.shownSymbols().front();
    // The click has to report the symbol's name, once.
    picker.findChild<QToolButton*>("symbol:" + first)->click();
    EXPECT_EQ(picked, QStringList{first});
    ExtensionAppearancePicker custom("bolt.fill", true, {}, [&] { reset = true; }, scheduler);
    custom.queryField()->setText("bolt");
    // The mark belongs to the symbol in use, not to the search, so typing must not lose it.
    EXPECT_EQ(custom.markedSymbol(), "bolt.fill");
    custom.resetButton()->click();
    EXPECT_TRUE(reset);
}

TEST(ExtensionsSettingsPaneTest, IconPickerRedrawsItsSymbolsInTheNewInkAtALightDarkSwitch)
{
    const QPalette start = QApplication::palette();
    QApplication::setPalette(ApplicationAppearance::paletteFor(false, start));
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    ExtensionAppearancePicker picker("bolt.fill", true, {}, {}, scheduler);
    picker.queryField()->setText("bolt");
    // Gives the lowest and the highest lightness among the nearly opaque pixels. Smoothed edges
    // are left out, as their colour is less certain.
    const auto ink = [&](const QString& name) {
        auto* tile = picker.findChild<QToolButton*>("symbol:" + name);
        const QImage image = tile ? tile->icon().pixmap(15, 15).toImage() : QImage();
        // The darkest and lightest opaque pixels of the symbol.
        int darkest = 255, lightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > 200) {
                    darkest = std::min(darkest, c.lightness());
                    lightest = std::max(lightest, c.lightness());
                }
        // Without a tile or an opaque pixel this is 255 and 0, which fails both checks below, so a
        // missing symbol cannot pass for a redrawn one.
        return std::pair{darkest, lightest};
    };
    ASSERT_FALSE(picker.shownSymbols().isEmpty());
    const QString name = picker.shownSymbols().front();
    EXPECT_LT(ink(name).first, 100) << "a light appearance draws dark symbols";
    QApplication::setPalette(ApplicationAppearance::paletteFor(true, start));
    // The tile is looked up in each turn of the wait, so it does not matter whether the switch
    // redraws the tiles or replaces them.
    EXPECT_TRUE(waitUntil([&] { return ink(name).second > 155; })) << "the symbols kept the light appearance's ink";
    EXPECT_EQ(picker.markedSymbol(), "bolt.fill");
    QApplication::setPalette(start);
}

// The program's own images are found by their words, not only by their names.
TEST(ExtensionsSettingsPaneTest, IconSearchFindsTheProgramsOwnImagesByTheirWords)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    ExtensionAppearancePicker picker("bolt.fill", false, {}, {}, scheduler);
    // "twitter" does not occur in "BrandX", nor "community" in "BrandDiscord", nor "wireless" in
    // "bluetooth"; these are found only if the search also reads the words that go with an image.
    const std::pair<const char*, const char*> cases[] = {{"github", "BrandGitHub"}, {"twitter", "BrandX"}, {"community", "BrandDiscord"},
                                                         {"wireless", "bluetooth"}};
    for (const auto& [query, name] : cases) {
        // Each query replaces the one before, so one picker serves all four and no result is left
        // over from the last.
        picker.queryField()->setText(QString::fromLatin1(query));
        EXPECT_TRUE(picker.shownSymbols().contains(QString::fromLatin1(name))) << query;
    }
}

} // namespace
} // namespace kv::extensions
