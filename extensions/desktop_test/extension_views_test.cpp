// Extension views, forms, the store and extension settings.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// --- Extension views: list, grid and detail commands of a fixture extension in the palette,
// with images from a loopback server the test runs.
class ExtensionViewsDesktopTest : public ExtensionsDesktopTest {
protected:
    void SetUp() override
    {
        ExtensionsDesktopTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_images.listen(QHostAddress::LocalHost));
        QObject::connect(&m_images, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_images.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
        const QString folder = home.paths().applicationSupport() + QStringLiteral("/extensions/views");
        QDir().mkpath(folder);
        const QJsonArray imagePreference{QJsonObject{{"name", "imageBase"}, {"type", "textfield"},
                                                     {"default", QStringLiteral("http://127.0.0.1:%1").arg(m_images.serverPort())}}};
        const QJsonArray markerPreference{QJsonObject{{"name", "marker"}, {"type", "textfield"}, {"default", marker()}}};
        QFile manifest(folder + QStringLiteral("/package.json"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(QJsonDocument(QJsonObject{
            {"name", "views"},
            {"title", "Views"},
            {"commands", QJsonArray{
                QJsonObject{{"name", "fruits"}, {"title", "Browse Fruits"}, {"mode", "view"}, {"preferences", markerPreference}},
                QJsonObject{{"name", "swatches"}, {"title", "Colour Swatches"}, {"mode", "view"}, {"preferences", imagePreference}},
                QJsonObject{{"name", "swatch"}, {"title", "Swatch Detail"}, {"mode", "view"}, {"preferences", imagePreference}},
                QJsonObject{{"name", "colours"}, {"title", "Colour Details"}, {"mode", "view"}, {"preferences", imagePreference}}}}}).toJson());
        manifest.close();
        ASSERT_TRUE(QFile::copy(QStringLiteral(EXTENSION_FIXTURES_DIR "/views_list.js"), folder + QStringLiteral("/fruits.js")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(EXTENSION_FIXTURES_DIR "/views_grid.js"), folder + QStringLiteral("/swatches.js")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(EXTENSION_FIXTURES_DIR "/views_detail.js"), folder + QStringLiteral("/swatch.js")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(EXTENSION_FIXTURES_DIR "/views_list_detail.js"), folder + QStringLiteral("/colours.js")));
    }
    QString marker() const { return home.path() + QStringLiteral("/views-marker"); }
    // Solid images by name; anything else is not found.
    void answer(QTcpSocket* socket)
    {
        const QByteArray request = socket->readAll();
        const QByteArray path = QString::fromLatin1(request).section(u' ', 1, 1).section(u'?', 0, 0).toLatin1();
        m_requested << QString::fromLatin1(path);
        static const std::map<QByteArray, QColor> colours{
            {"/red.png", QColor(255, 0, 0)}, {"/orange.png", QColor(255, 128, 0)}, {"/blue.png", QColor(0, 0, 255)}};
        QByteArray body;
        QByteArray status = "404 Not Found";
        if (auto it = colours.find(path); it != colours.end()) {
            QImage image(60, 40, QImage::Format_RGB32);
            image.fill(it->second);
            QBuffer buffer(&body);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            status = "200 OK";
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
    // Pixels of exactly this colour on the screen.
    static int pixelsOf(const QImage& shot, QRgb colour)
    {
        int count = 0;
        for (int y = 0; y < shot.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x)
                count += (line[x] & 0xFFFFFF) == (colour & 0xFFFFFF);
        }
        return count;
    }
    QTcpServer m_images;
    QStringList m_requested;
};
TEST_F(ExtensionViewsDesktopTest, AListShowsItsSectionsFiltersAndActsOnItsRows)
{
    constexpr std::uint8_t kXShiftL = 50;
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("browse fruits"))) << "the palette did not appear";
    const QString selected = marker() + QStringLiteral(".selected");
    // The command hears which row is selected: the first one once it renders.
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(selected) == QStringLiteral("apple"); }, 30s))
        << "the list did not render\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-list"));
    EXPECT_TRUE(paletteShown(kestrova));

    // An action's own shortcut runs it without the action panel.
    press({kXCtrlL, kXShiftL, kXLetters.at('m')});
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(marker()) == QStringLiteral("apple"); }, 15s))
        << readMarker(marker()).toStdString();

    // Typing filters (by title or keyword); clearing brings every row back.
    type(QStringLiteral("sour"));
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(selected) == QStringLiteral("lemon"); }, 15s)) << readMarker(selected).toStdString();
    for (int i = 0; i < 4; ++i)
        press({kXBackspace});
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(selected) == QStringLiteral("apple"); }, 15s)) << readMarker(selected).toStdString();

    // Down, the action panel, "copy", Return: the selected row's text on the clipboard.
    press({kXDown});
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(selected) == QStringLiteral("cherry"); }, 15s)) << readMarker(selected).toStdString();
    ASSERT_TRUE(screenAfter([&] { press({kXCtrlL, kXKeyK}); }));
    saveShot(screenshot(), QStringLiteral("extension-list-actions"));
    ASSERT_TRUE(screenAfter([&] { type(QStringLiteral("copy")); }));
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Cherry"); }, 15s))
        << readClipboardWithXclip().toStdString() << "\n" << m_output.toStdString();
    stop(kestrova);
}
// A command's toast stands in the footer's leading slot, where the menu button was.
TEST_F(ExtensionViewsDesktopTest, AToastStandsInTheFootersLeadingSlot)
{
    constexpr std::uint8_t kXShiftL = 50;
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("browse fruits"))) << "the palette did not appear";
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(marker() + QStringLiteral(".selected")) == QStringLiteral("apple"); }, 30s))
        << "the list did not render\n" << m_output.toStdString();
    // The red of a failure toast in the footer strip, if any.
    auto redInFooter = [&]() -> QRect {
        const QImage shot = screenshot();
        QRect frame;
        for (quintptr window : windowsOf(kestrova))
            frame = frame.united(frameOf(window));
        QRect found;
        for (int y = std::max(0, frame.bottom() - 50); y <= std::min(frame.bottom(), shot.height() - 1); ++y)
            for (int x = std::max(0, frame.left()); x <= std::min(frame.right(), shot.width() - 1); ++x) {
                const QColor c(shot.pixel(x, y));
                if (c.red() - c.green() > 60 && c.red() - c.blue() > 60)
                    found = found.united(QRect(x, y, 1, 1));
            }
        return found.isEmpty() ? QRect() : found.translated(-frame.topLeft());
    };
    testing::spinFor(500ms);
    EXPECT_TRUE(redInFooter().isEmpty());
    press({kXCtrlL, kXShiftL, kXLetters.at('b')});
    QRect red;
    EXPECT_TRUE(testing::waitUntil([&] { return !(red = redInFooter()).isEmpty(); }, 15s)) << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-list-toast"));
    // At the leading end, where the menu button stands without a toast.
    EXPECT_LT(red.left(), 80) << red.left();
    stop(kestrova);
}
TEST_F(ExtensionViewsDesktopTest, ADropdownChoiceWithAStorageKeyIsThereAgainNextLaunch)
{
    QProcess kestrova;
    startKestrova(kestrova);
    const QString dropdown = marker() + QStringLiteral(".dropdown");
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("browse fruits"))) << "the palette did not appear";
    // The first choice is seeded and reported.
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(dropdown) == QStringLiteral("all"); }, 30s)) << m_output.toStdString();
    ASSERT_TRUE(screenAfter([&] { press({kXCtrlL, kXLetters.at('p')}); }));
    saveShot(screenshot(), QStringLiteral("extension-list-dropdown"));
    ASSERT_TRUE(screenAfter([&] { type(QStringLiteral("yellow")); }));
    press({kXReturn});
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(dropdown) == QStringLiteral("yellow"); }, 15s)) << readMarker(dropdown).toStdString();
    // Only the yellow fruits are left: the first of them is selected.
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(marker() + QStringLiteral(".selected")) == QStringLiteral("banana"); }, 15s));
    stop(kestrova);

    QFile::remove(dropdown);
    m_output.clear();
    startKestrova(kestrova);
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("browse fruits"))) << "the palette did not appear";
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(dropdown) == QStringLiteral("yellow"); }, 30s))
        << readMarker(dropdown).toStdString() << "\n" << m_output.toStdString();
    stop(kestrova);
}
TEST_F(ExtensionViewsDesktopTest, GoingBackFromAPushedScreenBringsBackTheSelectedRow)
{
    constexpr std::uint8_t kXShiftL = 50;
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("browse fruits"))) << "the palette did not appear";
    const QString selected = marker() + QStringLiteral(".selected");
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(selected) == QStringLiteral("apple"); }, 30s)) << m_output.toStdString();
    press({kXDown});
    press({kXDown});
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(selected) == QStringLiteral("banana"); }, 15s)) << readMarker(selected).toStdString();
    press({kXCtrlL, kXShiftL, kXLetters.at('d')});
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(marker() + QStringLiteral(".detail")) == QStringLiteral("Banana"); }, 15s))
        << "the pushed screen did not show\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-pushed-detail"));
    press({kXEscape});
    // Back on the list, on the row it left from: Return copies that row.
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(selected) == QStringLiteral("banana") && paletteShown(kestrova); }, 15s));
    ASSERT_TRUE(paletteSettles(kestrova));
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Banana"); }, 15s))
        << readClipboardWithXclip().toStdString() << "\n" << m_output.toStdString();
    stop(kestrova);
}
// Keys typed at once after an action that pushes a screen, and after Escape back from it, reach
// the screen each leads to, however long the command takes to show it: a Return right after the
// push acts on the detail (which has nothing to run), not on the row behind it (whose copy would
// close the palette), and a filter typed right after Escape filters the list it comes back to.
TEST_F(ExtensionViewsDesktopTest, KeysTypedRightAfterAPushOrEscapeReachTheScreenItLeadsTo)
{
    constexpr std::uint8_t kXShiftL = 50;
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("browse fruits"))) << "the palette did not appear";
    const QString selected = marker() + QStringLiteral(".selected");
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(selected) == QStringLiteral("apple"); }, 30s)) << m_output.toStdString();
    ASSERT_TRUE(paletteSettles(kestrova));
    copyWithXclip(QStringLiteral("not a fruit"));
    ASSERT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("not a fruit"); }, 10s));

    press({kXCtrlL, kXShiftL, kXLetters.at('d')});
    press({kXReturn});
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(marker() + QStringLiteral(".detail")) == QStringLiteral("Apple"); }, 15s))
        << "the pushed screen did not show\n" << m_output.toStdString();
    ASSERT_TRUE(paletteSettles(kestrova));
    EXPECT_TRUE(paletteShown(kestrova)) << "Return ran the list's copy behind the detail";

    QFile::remove(selected);
    press({kXEscape});
    for (const QChar c : QStringLiteral("sour"))
        press({kXLetters.at(c)});
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(selected) == QStringLiteral("lemon"); }, 15s))
        << "the filter typed after Escape did not reach the list: " << readMarker(selected).toStdString() << "\n" << m_output.toStdString();
    EXPECT_TRUE(paletteShown(kestrova));
    EXPECT_EQ(readClipboardWithXclip(), QStringLiteral("not a fruit"));
    stop(kestrova);
}
// A filter and Return typed at once right after the command is run, before its first screen has
// rendered: they wait for that screen, and Return copies the row the filter leaves.
TEST_F(ExtensionViewsDesktopTest, AFilterAndReturnTypedAsTheCommandOpensActOnItsFirstScreen)
{
    QProcess kestrova;
    startKestrova(kestrova);
    copyWithXclip(QStringLiteral("not a fruit"));
    ASSERT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("not a fruit"); }, 10s));
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("browse fruits"))) << "the palette did not appear";
    for (const QChar c : QStringLiteral("sour"))
        press({kXLetters.at(c)});
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Lemon"); }, 30s))
        << readClipboardWithXclip().toStdString() << "\n" << m_output.toStdString();
    stop(kestrova);
}
TEST_F(ExtensionViewsDesktopTest, AGridShowsRemoteImagesAPlaceholderForOneThatFailsAndItsCellsAct)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("colour swatches"))) << "the palette did not appear";
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    // The first launch boots a fresh engine, which the collector-stress run slows several times.
    const bool imagesShown = testing::waitUntil([&] {
        const QImage shot = screenshot();
        return pixelsOf(shot, red) > 400 && pixelsOf(shot, blue) > 400;
    }, 60s);
    if (!imagesShown)
        saveShot(screenshot(), QStringLiteral("extension-grid-without-images"));
    EXPECT_TRUE(imagesShown) << "the grid's images did not show\n" << m_requested.join(u' ').toStdString() << "\n" << m_output.toStdString();
    EXPECT_TRUE(m_requested.contains(QStringLiteral("/missing.png")));
    EXPECT_TRUE(paletteShown(kestrova)) << "a failing image took the program down";
    saveShot(screenshot(), QStringLiteral("extension-grid"));

    // Cells act: Right to Orange; Down goes on into the next section, Blue alone on the line below.
    constexpr std::uint8_t kXRight = 114;
    press({kXRight});
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Orange"); }, 15s))
        << readClipboardWithXclip().toStdString() << "\n" << m_output.toStdString();
    // The shortcut pressed while the palette is still stepping aside would hide it again.
    ASSERT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); }, 30s)) << "the copy did not put the palette away";
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("colour swatches"))) << "the palette did not come back";
    // The keys go to the grid once it shows again, not to the command still starting.
    EXPECT_TRUE(testing::waitUntil([&] {
        const QImage shot = screenshot();
        return pixelsOf(shot, red) > 400 && pixelsOf(shot, blue) > 400;
    }, 30s)) << "the grid did not come back";
    ASSERT_TRUE(paletteSettles(kestrova));
    press({kXRight});
    press({kXDown});
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Blue"); }, 15s))
        << readClipboardWithXclip().toStdString() << "\n" << m_output.toStdString();
    stop(kestrova);
}
TEST_F(ExtensionViewsDesktopTest, ADetailShowsItsMarkdownImageAndMetadataAndItsActionsRun)
{
    QProcess kestrova;
    startKestrova(kestrova);
    const QRgb red = qRgb(255, 0, 0);
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("swatch detail"))) << "the palette did not appear";
    EXPECT_TRUE(testing::waitUntil([&] { return pixelsOf(screenshot(), red) > 400; }, 30s))
        << "the markdown image did not show\n" << m_requested.join(u' ').toStdString() << "\n" << m_output.toStdString();
    saveShot(screenshot(), QStringLiteral("extension-detail"));

    // Its actions: the second through the actions panel.
    ASSERT_TRUE(screenAfter([&] { press({kXCtrlL, kXKeyK}); }));
    ASSERT_TRUE(screenAfter([&] { type(QStringLiteral("markdown")); }));
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip().startsWith(QStringLiteral("# Swatch")); }, 15s))
        << readClipboardWithXclip().toStdString() << "\n" << m_output.toStdString();
    stop(kestrova);
}
// A list with its detail pane and a detail's markdown, in the light and in the dark appearance;
// the screenshots stay in the build folder.
TEST_F(ExtensionViewsDesktopTest, AListWithItsDetailAndAMarkdownDetailInBothAppearances)
{
    for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
        {
            QtScheduler scheduler;
            FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
            defaults.setValue(QStringLiteral("appearance"), DefaultsValue::string(appearance));
            ASSERT_TRUE(defaults.flush().has_value());
        }
        struct Shot {
            QString title;
            QRgb colour;
            QString name;
        };
        for (const Shot& shot : {Shot{QStringLiteral("colour details"), qRgb(255, 0, 0), QStringLiteral("extension-list-detail")},
                                 Shot{QStringLiteral("swatch detail"), qRgb(255, 0, 0), QStringLiteral("extension-markdown-detail")}}) {
            QProcess kestrova;
            startKestrova(kestrova);
            ASSERT_TRUE(runFromLauncher(kestrova, shot.title)) << "the palette did not appear";
            // The markdown's image comes from the loopback server.
            EXPECT_TRUE(testing::waitUntil([&] { return pixelsOf(screenshot(), shot.colour) > 400; }, 30s))
                << shot.title.toStdString() << " in " << appearance.toStdString() << ": no markdown image\n"
                << m_requested.join(u' ').toStdString() << "\n" << m_output.toStdString();
            ASSERT_TRUE(paletteSettles(kestrova));
            const QImage picture = screenshot();
            const auto palette = paletteWindow(kestrova);
            ASSERT_TRUE(palette);
            const int lightness = meanLightness(picture, frameOf(*palette));
            if (appearance == QLatin1String("dark"))
                EXPECT_LT(lightness, 110) << shot.title.toStdString();
            else
                EXPECT_GT(lightness, 150) << shot.title.toStdString();
            saveShot(picture, shot.name + u'-' + appearance);
            if (shot.name == QLatin1String("extension-list-detail")) {
                // The next item brings its own detail, with its own picture.
                press({kXDown});
                EXPECT_TRUE(testing::waitUntil([&] { return pixelsOf(screenshot(), qRgb(255, 128, 0)) > 400; }, 30s))
                    << "the second item's detail did not show";
            }
            stop(kestrova);
        }
    }
}

// --- extension forms ---
class ExtensionFormsDesktopTest : public ExtensionsDesktopTest {
protected:
    void SetUp() override
    {
        ExtensionsDesktopTest::SetUp();
        if (IsSkipped())
            return;
        const QString folder = home.paths().applicationSupport() + QStringLiteral("/extensions/forms");
        QDir().mkpath(folder);
        QFile manifest(folder + QStringLiteral("/package.json"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(QJsonDocument(QJsonObject{
            {"name", "forms"},
            {"title", "Forms"},
            {"commands", QJsonArray{QJsonObject{{"name", "trip"}, {"title", "Plan a Trip"}, {"mode", "view"},
                                                {"preferences", QJsonArray{QJsonObject{{"name", "marker"}, {"type", "textfield"},
                                                                                       {"default", marker()}}}}}}}}).toJson());
        manifest.close();
        ASSERT_TRUE(QFile::copy(QStringLiteral(EXTENSION_FIXTURES_DIR "/views_form.js"), folder + QStringLiteral("/trip.js")));
    }
    QString marker() const { return home.path() + QStringLiteral("/form-marker"); }
    bool key(const QString& keys)
    {
        return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys.split(u' '));
    }
    bool typeText(const QString& text)
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
    }
    bool openForm(QProcess& kestrova)
    {
        QFile::remove(marker() + QStringLiteral(".shown"));
        if (!runFromLauncher(kestrova, QStringLiteral("plan a trip")))
            return false;
        if (!testing::waitUntil([&] { return readMarker(marker() + QStringLiteral(".shown")) == QStringLiteral("yes"); }, 30s))
            return false;
        // The palette builds the form view once the render reaches it.
        return paletteSettles(kestrova);
    }
    QJsonObject submitted() const { return QJsonDocument::fromJson(readMarker(marker()).toUtf8()).object(); }
};
TEST_F(ExtensionFormsDesktopTest, AFormTakesTypedValuesPickersAndADateAndSubmitsThem)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(openForm(kestrova)) << "the form did not show\n" << m_output.toStdString();
    saveShot(screenshot(), QStringLiteral("extension-form"));

    // Every keystroke reaches the field's change handler.
    ASSERT_TRUE(typeText(QStringLiteral("Ada")));
    ASSERT_TRUE(testing::waitUntil([&] { return readMarker(marker() + QStringLiteral(".typed")) == QStringLiteral("Ada"); }, 15s))
        << readMarker(marker() + QStringLiteral(".typed")).toStdString() << "\n" << m_output.toStdString();
    // The dropdown: open, filter by two letters, choose.
    ASSERT_TRUE(key(QStringLiteral("Tab")));
    ASSERT_TRUE(key(QStringLiteral("Down")));
    ASSERT_TRUE(typeText(QStringLiteral("to")));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-form-dropdown"));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    // The checkbox.
    ASSERT_TRUE(key(QStringLiteral("Tab")));
    ASSERT_TRUE(key(QStringLiteral("space")));
    // The date field: open, type the words, take the typed row.
    ASSERT_TRUE(key(QStringLiteral("Tab")));
    ASSERT_TRUE(key(QStringLiteral("Down")));
    ASSERT_TRUE(typeText(QStringLiteral("tomorrow 9am")));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-form-date"));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    // The tag picker: two tags, then close its list.
    ASSERT_TRUE(key(QStringLiteral("Tab")));
    ASSERT_TRUE(key(QStringLiteral("Down")));
    ASSERT_TRUE(typeText(QStringLiteral("car")));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(key(QStringLiteral("BackSpace BackSpace BackSpace")));
    ASSERT_TRUE(typeText(QStringLiteral("ski")));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-form-filled"));
    ASSERT_TRUE(key(QStringLiteral("ctrl+Return")));

    const QDateTime tomorrowNine(QDate::currentDate().addDays(1), QTime(9, 0));
    const QJsonObject expected{{"name", "Ada"},
                               {"city", "tokyo"},
                               {"insured", true},
                               {"leaving", tomorrowNine.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'"))},
                               {"bags", QJsonArray{"carry", "skis"}}};
    EXPECT_TRUE(testing::waitUntil([&] { return submitted() == expected; }, 15s))
        << readMarker(marker()).toStdString() << "\n" << m_output.toStdString();
    stop(kestrova);

    // The next launch shows the stored values: submitting at once gives them back.
    QFile::remove(marker());
    m_output.clear();
    startKestrova(kestrova);
    ASSERT_TRUE(openForm(kestrova)) << "the form did not show again\n" << m_output.toStdString();
    saveShot(screenshot(), QStringLiteral("extension-form-restored"));
    ASSERT_TRUE(key(QStringLiteral("ctrl+Return")));
    EXPECT_TRUE(testing::waitUntil([&] { return submitted() == expected; }, 15s))
        << readMarker(marker()).toStdString() << "\n" << m_output.toStdString();
    stop(kestrova);
}
// --- Extension store: installs sent as the settings window's extensions pane will send them,
// against a fixture store on loopback that Kestrova's store settings point at. ---
class ExtensionStoreDesktopTest : public ExtensionsDesktopTest {
protected:
    void SetUp() override
    {
        ExtensionsDesktopTest::SetUp();
        if (IsSkipped())
            return;
        if (!QFileInfo(QStringLiteral("/usr/bin/bsdtar")).isExecutable())
            GTEST_SKIP() << "bsdtar (libarchive-tools) is not installed";
        ASSERT_TRUE(store.listen());
        QDir().mkpath(temporaryFolder());
        setPreference(QStringLiteral("extensionStoreBaseURL"), DefaultsValue::string(store.base().toString()));
        setPreference(QStringLiteral("extensionRepositoryAPIBaseURL"), DefaultsValue::string(store.base().toString()));
        setPreference(QStringLiteral("extensionRepositoryRawBaseURL"), DefaultsValue::string(store.base().toString() + QStringLiteral("/raw/")));
    }
    // The shared temporary folder of this run (TMPDIR), where installs write nothing.
    QString temporaryFolder() const { return home.path() + QStringLiteral("/tmp"); }
    // Where install work folders go: the program's own cache folder.
    QString workFolderRoot() const { return home.paths().caches(); }
    QString storedMarker() const { return home.path() + QStringLiteral("/stored.json"); }
    QByteArray archive(const std::vector<testing::ZipEntry>& extra = {}) const
    {
        QFile script(QStringLiteral(EXTENSION_FIXTURES_DIR "/desktop.js"));
        EXPECT_TRUE(script.open(QIODevice::ReadOnly));
        const QJsonObject manifest{
            {"name", "stored"},
            {"title", "Stored"},
            {"author", "fixture-author"},
            {"commands", QJsonArray{QJsonObject{{"name", "facts"}, {"title", "Stored Facts"}, {"mode", "no-view"},
                                                {"preferences", QJsonArray{QJsonObject{{"name", "marker"}, {"type", "textfield"},
                                                                                       {"default", storedMarker()}}}}}}}};
        std::vector<testing::ZipEntry> entries{{QStringLiteral("stored/"), {}},
                                               {QStringLiteral("stored/package.json"), QJsonDocument(manifest).toJson()},
                                               {QStringLiteral("stored/facts.js"), script.readAll()}};
        entries.insert(entries.end(), extra.begin(), extra.end());
        return testing::makeZip(entries);
    }
    // The store's entry for the fixture listing, whose download is `path` on the loopback store.
    void serveListing(const QString& path)
    {
        const QJsonObject entry{{"id", "stored-id"},
                                {"name", "stored"},
                                {"title", "Stored"},
                                {"author", QJsonObject{{"name", "Fixture"}, {"handle", "fixture"}}},
                                {"commands", QJsonArray{QJsonObject{{"name", "facts"}}}},
                                {"download_url", store.base().toString() + path},
                                {"commit_sha", "abc123"}};
        store.answers[QStringLiteral("/api/v1/extensions/fixture/stored")] = {200, QJsonDocument(entry).toJson()};
    }
    void startWith(QProcess& kestrova)
    {
        environment = childEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporaryFolder());
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY));
        ASSERT_TRUE(kestrova.waitForStarted(5000));
        ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    }
    // The store link a web page would open: the settings window shows the store panel on the
    // listing, whose Install button has the keyboard once the lookup is in; Space presses it.
    bool installThroughStoreLink(QProcess& kestrova)
    {
        if (!openLink(environment, QStringLiteral("kestrova://extensions/fixture/stored?source=webstore")) || !settingsWindow(kestrova, true))
            return false;
        if (!testing::waitUntil([&] { return store.count(QStringLiteral("/api/v1/extensions/fixture/stored")) == 1; }, 20s))
            return false;
        if (!screenSettles())
            return false;
        saveShot(screenshot(), QStringLiteral("extension-store-link"));
        // The listing's button takes the keyboard once the panel has drawn it, which a loaded
        // machine may not have done yet: press until the download starts.
        const auto downloading = [&] {
            for (const QString& path : store.requests)
                if (path.startsWith(QStringLiteral("/downloads/")))
                    return true;
            return false;
        };
        return testing::waitUntil([&] {
            xdotool({QStringLiteral("key"), QStringLiteral("space")});
            return testing::waitUntil(downloading, 3s);
        }, 45s);
    }
    // The settings window of this run, made active when `activate`.
    std::optional<quintptr> settingsWindow(const QProcess& kestrova, bool activate)
    {
        std::optional<quintptr> found;
        testing::waitUntil([&] {
            for (const ApplicationWindow& window : m_windows->clientWindows())
                if (window.pid != 0 && window.pid != kestrova.processId())
                    found = window.id;
            return found.has_value();
        }, 15s);
        if (found && activate)
            testing::waitUntil([&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*found)}); });
        return found;
    }
    bool leftWorkFolders() const
    {
        return !QDir(workFolderRoot()).entryList({QStringLiteral("kestrova-install-*")}, QDir::AllEntries | QDir::Hidden).isEmpty();
    }
    // Closes the settings window, as the user would before going back to the launcher, and
    // waits until it has gone.
    bool closeSettingsWindow(const QProcess& kestrova)
    {
        const auto settingsWindows = [&] {
            std::vector<quintptr> found;
            for (const ApplicationWindow& window : m_windows->clientWindows())
                if (window.pid != 0 && window.pid != kestrova.processId())
                    found.push_back(window.id);
            return found;
        };
        for (quintptr window : settingsWindows())
            xdotool({QStringLiteral("windowclose"), QString::number(window)});
        return testing::waitUntil([&] { return settingsWindows().empty(); }, 15s);
    }

    testing::LoopbackHttpServer store;
    QProcessEnvironment environment;
};
TEST_F(ExtensionStoreDesktopTest, AStoreLinkOpensItsListingWhoseInstallRunsItsCommand)
{
    store.answers[QStringLiteral("/downloads/stored.zip")] = {200, archive()};
    serveListing(QStringLiteral("/downloads/stored.zip"));
    QProcess kestrova;
    startWith(kestrova);
    ASSERT_TRUE(installThroughStoreLink(kestrova)) << "the store panel did not show the listing\n" << m_output.toStdString();
    const QString installed = home.paths().applicationSupport() + QStringLiteral("/extensions/stored/facts.js");
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(installed); }, 60s)) << "not installed\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-store-panel-installed"));
    EXPECT_EQ(store.count(QStringLiteral("/downloads/stored.zip")), 1);
    // The versions file holds the listing's commit.
    const QJsonObject versions =
        QJsonDocument::fromJson(readMarker(home.paths().applicationSupport() + QStringLiteral("/extension-versions.json")).toUtf8()).object();
    EXPECT_EQ(versions[QStringLiteral("stored")].toObject()[QStringLiteral("commitSHA")].toString(), QStringLiteral("abc123"));
    EXPECT_FALSE(leftWorkFolders());

    // The new command is in the launcher: its title and Return run it.
    ASSERT_TRUE(closeSettingsWindow(kestrova)) << "the settings window stayed";
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("stored facts"))) << "the palette did not appear";
    const bool ran = testing::waitUntil([&] { return QFile::exists(storedMarker()); }, 30s);
    saveShot(screenshot(), QStringLiteral("extension-store-installed"));
    EXPECT_TRUE(ran) << "the installed command did not run\n" << m_output.toStdString();
    stop(kestrova);
    // The installed extension, its versions file and the install's cache are the user's alone.
    // (The fixture extension beside it is the test's own.)
    const QStringList open = openToOthers(home.path(), kTestHomesOwn + QStringList{QStringLiteral("tmp"), QStringLiteral("stored.json")},
                                          kOtherPrograms + QStringList{QStringLiteral(".local/share/com.lornquist.kestrova/extensions/fixture")});
    EXPECT_TRUE(open.isEmpty()) << open.join(u'\n').toStdString();
}
TEST_F(ExtensionStoreDesktopTest, ATypedStoreSearchFindsTheFixtureWithOneRequestAndInstallsIt)
{
    store.answers[QStringLiteral("/downloads/stored.zip")] = {200, archive()};
    const QJsonObject entry{{"id", "stored-id"},
                            {"name", "stored"},
                            {"title", "Stored"},
                            {"description", "Writes what the desktop says."},
                            {"author", QJsonObject{{"name", "Fixture"}, {"handle", "fixture"}}},
                            {"commands", QJsonArray{QJsonObject{{"name", "facts"}}}},
                            {"download_count", 12345},
                            {"download_url", store.base().toString() + QStringLiteral("/downloads/stored.zip")}};
    const QString search = QStringLiteral("/frontend_api/extensions/search?q=stored&page=1&platform=macOS");
    store.answers[search] = {200, QJsonDocument(QJsonObject{{"data", QJsonArray{entry}}}).toJson()};
    QProcess kestrova;
    startWith(kestrova);
    ASSERT_TRUE(openSettingsThroughLink(*m_windows, environment, kestrova.processId(), QStringLiteral("extensions")));
    ASSERT_TRUE(screenSettles());
    // "Search extensions" through the settings search; its panel takes the typed query.
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("Search extensions"), {"Return", "Tab", "space"}));
    ASSERT_TRUE(screenSettles());
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("stored")}));
    ASSERT_TRUE(testing::waitUntil([&] { return store.count(search) == 1; }, 20s)) << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-store-search"));
    // One request for the whole word: the typing did not search letter by letter.
    int searches = 0;
    for (const QString& path : store.requests)
        searches += path.startsWith(QStringLiteral("/frontend_api/extensions/search")) ? 1 : 0;
    EXPECT_EQ(searches, 1);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
    const QString installed = home.paths().applicationSupport() + QStringLiteral("/extensions/stored/facts.js");
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(installed); }, 60s)) << "not installed\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-store-search-installed"));
    stop(kestrova);
}
TEST_F(ExtensionStoreDesktopTest, AnArchiveReachingOutsideItsFolderFailsAndWritesNothing)
{
    store.answers[QStringLiteral("/downloads/evil.zip")] = {200, archive({{QStringLiteral("../x"), "escaped"},
                                                                          {QStringLiteral("../../x"), "escaped"}})};
    serveListing(QStringLiteral("/downloads/evil.zip"));
    QProcess kestrova;
    startWith(kestrova);
    ASSERT_TRUE(installThroughStoreLink(kestrova)) << "the store panel did not show the listing\n" << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return store.count(QStringLiteral("/downloads/evil.zip")) == 1; }, 30s));
    // The refusal reaches the row: "Retry" and the failure under the facts.
    testing::waitUntil([&] { return !leftWorkFolders(); }, 15s);
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-store-panel-failed"));
    EXPECT_FALSE(QFile::exists(temporaryFolder() + QStringLiteral("/x")));
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/x")));
    EXPECT_FALSE(QFile::exists(home.paths().applicationSupport() + QStringLiteral("/extensions/stored")));
    EXPECT_FALSE(leftWorkFolders());
    stop(kestrova);
}
// A store archive of a few megabytes that unpacks to 3 GB: the install is refused with its
// sentence, nothing of it is unpacked anywhere, and the shared temporary folder sees none of it.
TEST_F(ExtensionStoreDesktopTest, AnArchiveBombFromTheStoreIsRefusedAndUnpacksNothing)
{
    const QByteArray mebibyte(1 << 20, '\0');
    store.answers[QStringLiteral("/downloads/bomb.zip")] = {
        200, archive({{QStringLiteral("stored/a.bin"), mebibyte, 0100644, true, 1000},
                      {QStringLiteral("stored/b.bin"), mebibyte, 0100644, true, 1000},
                      {QStringLiteral("stored/c.bin"), mebibyte, 0100644, true, 1000}})};
    ASSERT_LT(store.answers[QStringLiteral("/downloads/bomb.zip")].body.size(), 4 << 20);
    serveListing(QStringLiteral("/downloads/bomb.zip"));
    QProcess kestrova;
    startWith(kestrova);
    ASSERT_TRUE(installThroughStoreLink(kestrova)) << "the store panel did not show the listing\n" << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return store.count(QStringLiteral("/downloads/bomb.zip")) == 1; }, 30s));
    // The largest file anywhere below the home and the shared temporary folder while it runs.
    qint64 largest = 0;
    const auto measure = [&] {
        for (const QString& root : {home.path(), temporaryFolder()}) {
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                largest = std::max(largest, it.fileInfo().size());
            }
        }
    };
    testing::waitUntil([&] {
        measure();
        return !leftWorkFolders();
    }, 60s);
    testing::spinFor(1500ms);
    measure();
    saveShot(screenshot(), QStringLiteral("extension-store-panel-bomb"));
    EXPECT_LT(largest, 64 << 20) << "something unpacked";
    EXPECT_FALSE(QFile::exists(home.paths().applicationSupport() + QStringLiteral("/extensions/stored")));
    EXPECT_FALSE(leftWorkFolders());
    EXPECT_TRUE(QDir(temporaryFolder()).entryList({QStringLiteral("kestrova-install-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
    stop(kestrova);
}
TEST_F(ExtensionStoreDesktopTest, AStartSweepsAWorkFolderLeftByAnInterruptedInstall)
{
    const QString leftover = workFolderRoot() + QStringLiteral("/kestrova-install-0F6A3C2E-1111-4222-8333-944445555666");
    QDir().mkpath(leftover + QStringLiteral("/expanded"));
    QFile file(leftover + QStringLiteral("/extension.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString other = workFolderRoot() + QStringLiteral("/Kestrova-install-keep");
    QDir().mkpath(other);
    QProcess kestrova;
    startWith(kestrova);
    EXPECT_TRUE(testing::waitUntil([&] { return !QFileInfo::exists(leftover); }, 15s)) << m_output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(other));
    stop(kestrova);
}
TEST_F(ExtensionStoreDesktopTest, ARepositoryInstallBuildsWithTheToolsInTheCustomSearchPaths)
{
    // The repository's files, served as the hosting service's tree listing and raw contents.
    const QJsonObject package{{"name", "built"},
                              {"title", "Built"},
                              {"commands", QJsonArray{QJsonObject{{"name", "facts"}, {"title", "Built Facts"}, {"mode", "no-view"}}}}};
    store.answers[QStringLiteral("/repos/me/repo/git/trees/HEAD?recursive=1")] = {
        200, R"({"tree":[{"path":"package.json","type":"blob","sha":"1"},{"path":"src/facts.ts","type":"blob","sha":"2"}]})"};
    store.answers[QStringLiteral("/raw/me/repo/HEAD/package.json")] = {200, QJsonDocument(package).toJson()};
    store.answers[QStringLiteral("/raw/me/repo/HEAD/src/facts.ts")] = {200, "export default async () => {};"};
    // Stub tools: npm "installs" nothing and builds the command script in place.
    const QString tools = home.path() + QStringLiteral("/tools");
    QDir().mkpath(tools);
    const auto tool = [&](const QString& name, const QByteArray& script) {
        QFile file(tools + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    tool(QStringLiteral("node"), "exit 0\n");
    tool(QStringLiteral("npm"), "echo \"$@\" >> " + (home.path() + QStringLiteral("/npm-calls")).toUtf8()
                                    + "\nif [ \"$1\" = run ]; then echo 'module.exports = {};' > facts.js; fi\n");
    setPreference(QStringLiteral("extensionCustomSearchPaths"), DefaultsValue::stringArray({tools}));
    setPreference(QStringLiteral("extensionPackageManager"), DefaultsValue::string(QStringLiteral("npm")));
    QProcess kestrova;
    startWith(kestrova);
    // The Extensions pane's "Install from GitHub" row, found through the settings search; its
    // panel takes the repository from the keyboard and Return installs.
    ASSERT_TRUE(openSettingsThroughLink(*m_windows, environment, kestrova.processId(), QStringLiteral("extensions")));
    ASSERT_TRUE(screenSettles());
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("Install from GitHub"), {"Return", "Tab", "space"}));
    ASSERT_TRUE(screenSettles());
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("me/repo")}); }));
    saveShot(screenshot(), QStringLiteral("extension-repository-panel"));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    const QString built = home.paths().applicationSupport() + QStringLiteral("/extensions/built/facts.js");
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(built); }, 60s)) << "not installed\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-repository-panel-installed"));
    EXPECT_EQ(readMarker(home.path() + QStringLiteral("/npm-calls")).trimmed(),
              QStringLiteral("install --ignore-scripts --no-audit --no-fund\nrun build"));
    EXPECT_TRUE(QFile::exists(home.paths().applicationSupport() + QStringLiteral("/extensions/built/facts.js")));
    // Built from source, so not counted as a store install.
    EXPECT_FALSE(readMarker(home.paths().applicationSupport() + QStringLiteral("/extension-versions.json")).contains(QStringLiteral("built")));
    EXPECT_TRUE(testing::waitUntil([&] { return !leftWorkFolders(); }, 15s));
    stop(kestrova);
}

// --- Extension settings: the Extensions pane of the real settings window ---
class ExtensionSettingsDesktopTest : public ExtensionsDesktopTest {
protected:
    // A command that writes every preference value it is given to the file its "marker" names.
    static QByteArray dumpScript()
    {
        return "\"use strict\";\n"
               "const api = require(\"@raycast/api\");\n"
               "const fs = require(\"node:fs\");\n"
               "Object.defineProperty(exports, \"__esModule\", { value: true });\n"
               "exports.default = async function Command() {\n"
               "  const values = api.getPreferenceValues();\n"
               "  fs.writeFileSync(values.marker, JSON.stringify(values));\n"
               "};\n";
    }
    // A built extension: one no-view command "Dump Values" and the preferences given.
    void writeBuilt(const QString& folder, const QString& name, QJsonArray preferences)
    {
        QDir().mkpath(folder);
        preferences.append(QJsonObject{{"name", "marker"}, {"type", "textfield"}, {"default", dumpMarker()}});
        const QString title = name.left(1).toUpper() + name.mid(1);
        const QJsonObject command{{"name", "dump"}, {"title", QStringLiteral("Dump ") + title}, {"mode", "no-view"}};
        const QJsonObject manifest{{"name", name}, {"title", title}, {"commands", QJsonArray{command}}, {"preferences", preferences}};
        QFile file(folder + QStringLiteral("/package.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(manifest).toJson());
        file.close();
        QFile script(folder + QStringLiteral("/dump.js"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(dumpScript());
    }
    QString dumpMarker() const { return home.path() + QStringLiteral("/dump.json"); }
    QJsonObject dumped() const { return QJsonDocument::fromJson(readMarker(dumpMarker()).toUtf8()).object(); }
    // Runs "Dump <title>", answers its question for the missing password with "Configure
    // Extension" and waits for the settings window to have the keyboard, on the password field:
    // the settings process, or 0.
    qint64 openSettingsOnMissingPassword(QProcess& kestrova, const QString& title)
    {
        if (!runFromLauncher(kestrova, QStringLiteral("Dump ") + title))
            return 0;
        std::optional<quintptr> asking;
        if (!testing::waitUntil([&] {
                for (quintptr window : managedWindows(kestrova))
                    if (xdotoolName(window) == title)
                        asking = window;
                return asking.has_value();
            }, 30s))
            return 0;
        if (!testing::waitUntil(
                [&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*asking)}); })
            || !xdotool({QStringLiteral("key"), QStringLiteral("Return")}))
            return 0;
        qint64 settingsProcess = 0;
        testing::waitUntil([&] {
            const quintptr active = m_windows->activeWindow();
            for (const ApplicationWindow& window : m_windows->clientWindows())
                if (window.pid != 0 && window.pid != kestrova.processId() && window.id == active)
                    settingsProcess = window.pid;
            return settingsProcess != 0;
        }, 30s);
        return settingsProcess != 0 && screenSettles() ? settingsProcess : 0;
    }
    bool closeSettings(const QProcess& kestrova)
    {
        const auto settingsWindows = [&] {
            std::vector<quintptr> found;
            for (const ApplicationWindow& window : m_windows->clientWindows())
                if (window.pid != 0 && window.pid != kestrova.processId())
                    found.push_back(window.id);
            return found;
        };
        for (quintptr window : settingsWindows())
            xdotool({QStringLiteral("windowclose"), QString::number(window)});
        return testing::waitUntil([&] { return settingsWindows().empty(); }, 15s);
    }
};
TEST_F(ExtensionSettingsDesktopTest, ConfigureExtensionTakesAPasswordToTheKeyringAndTheValuesReachTheCommand)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    writeBuilt(home.paths().applicationSupport() + QStringLiteral("/extensions/secretive"), QStringLiteral("secretive"),
               QJsonArray{QJsonObject{{"name", "token"}, {"type", "password"}, {"required", true}, {"title", "Token"}},
                          QJsonObject{{"name", "city"}, {"type", "textfield"}, {"title", "City"}}});
    QProcess kestrova;
    QProcessEnvironment environment = childEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
    kestrova.setProcessEnvironment(environment);
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(QStringLiteral(KESTROVA_BINARY));
    ASSERT_TRUE(kestrova.waitForStarted(5000) && waitForReady(kestrova)) << m_output.toStdString();
    // The command lacks its required password: the program asks, and "Configure Extension"
    // opens the extension in the settings window with its first field ready.
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("Dump Secretive")));
    // The question is a window named after the extension; Return answers it once it has the
    // keyboard, which a window manager busy mapping it may refuse at first.
    std::optional<quintptr> asking;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (quintptr window : managedWindows(kestrova))
            if (xdotoolName(window) == QStringLiteral("Secretive"))
                asking = window;
        return asking.has_value();
    }, 30s)) << "the program did not ask for the missing password\n" << (m_output += kestrova.readAll()).toStdString();
    ASSERT_TRUE(testing::waitUntil(
        [&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*asking)}); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    // Typed straight away, as the settings window is still on its way: nothing is lost.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("90"), QStringLiteral("s3cret-token")}));
    ASSERT_TRUE(testing::waitUntil([&] {
        const quintptr active = m_windows->activeWindow();
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid != 0 && window.pid != kestrova.processId() && window.id == active)
                return true;
        return false;
    }, 30s)) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Oslo")}); }));
    saveShot(screenshot(), QStringLiteral("extension-settings-preferences"));
    ASSERT_TRUE(closeSettings(kestrova));

    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("Dump Secretive")));
    ASSERT_TRUE(testing::waitUntil([&] { return dumped().contains(QStringLiteral("token")); }, 30s)) << m_output.toStdString();
    EXPECT_EQ(dumped()[QStringLiteral("token")].toString(), QStringLiteral("s3cret-token"));
    EXPECT_EQ(dumped()[QStringLiteral("city")].toString(), QStringLiteral("Oslo"));
    // The password is in the keyring, never in the extension's data file.
    QString data;
    for (const QFileInfo& file : QDir(home.paths().applicationSupport() + QStringLiteral("/extension-data")).entryInfoList(QDir::Files))
        data += readMarker(file.filePath());
    EXPECT_TRUE(data.contains(QStringLiteral("Oslo"))) << data.toStdString();
    EXPECT_FALSE(data.contains(QStringLiteral("s3cret-token")));
    QProcess lookup;
    QProcessEnvironment lookupEnvironment = environment;
    lookup.setProcessEnvironment(lookupEnvironment);
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"),
                                                  QStringLiteral("user"), QStringLiteral("secretive")});
    if (lookup.waitForStarted(5000)) {
        lookup.waitForFinished(10000);
        const QByteArray found = lookup.readAllStandardOutput() + lookup.readAllStandardError();
        // The keyring may hold the record as text or base64-encoded.
        QByteArray secrets = found;
        for (const QByteArray& line : found.split('\n'))
            if (line.startsWith("secret = "))
                secrets += QByteArray::fromBase64(line.mid(9).trimmed());
        EXPECT_TRUE(secrets.contains("s3cret-token")) << found.toStdString();
    }
    stop(kestrova);
}
// The gnome-keyring-daemon answering on `bus`, or 0.
qint64 keyringDaemonOn(const QString& bus)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("gnome-keyring-d") || !environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains("DBUS_SESSION_BUS_ADDRESS=" + bus.toUtf8()))
            return pid;
    }
    return 0;
}

// A command with a required password preference, run while the keyring does not answer (its
// daemon stopped, as one waiting on an unlock prompt): the program goes on answering (the palette
// hides and shows on the command line's word), and once the keyring answers, its answer (no
// password yet) brings the question for the missing preference. The keyring is reached only by
// the program: this process keeps the bus of the first keyring it reaches for its whole life.
TEST_F(ExtensionSettingsDesktopTest, ALaunchWaitingOnAStuckKeyringLeavesTheProgramAnswering)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    writeBuilt(home.paths().applicationSupport() + QStringLiteral("/extensions/secretive"), QStringLiteral("secretive"),
               QJsonArray{QJsonObject{{"name", "token"}, {"type", "password"}, {"required", true}, {"title", "Token"}}});
    const qint64 daemon = keyringDaemonOn(keyring.busAddress());
    ASSERT_NE(daemon, 0) << "no keyring daemon on the test's bus";
    QProcess kestrova;
    QProcessEnvironment environment = childEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
    kestrova.setProcessEnvironment(environment);
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(QStringLiteral(KESTROVA_BINARY));
    ASSERT_TRUE(kestrova.waitForStarted(5000) && waitForReady(kestrova)) << m_output.toStdString();

    ::kill(pid_t(daemon), SIGSTOP);
    auto resume = qScopeGuard([daemon] { ::kill(pid_t(daemon), SIGCONT); });
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("Dump Secretive")));
    const auto handOver = [&](const QString& word) {
        QProcess command;
        command.setProcessEnvironment(environment);
        command.start(QStringLiteral(KESTROVA_BINARY), {word});
        return command.waitForFinished(60000) && command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0;
    };
    // The launch waits on the keyring; the program does not.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(handOver(QStringLiteral("hide"))) << "the program did not take \"hide\" while the keyring was stuck\n"
                                                      << (m_output += kestrova.readAll()).toStdString();
        EXPECT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); }, 30s));
        EXPECT_TRUE(handOver(QStringLiteral("show")));
        EXPECT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 30s));
    }
    EXPECT_FALSE(QFile::exists(dumpMarker())) << "the command ran before the keyring answered";
    // Put away, so that the question shows at once rather than waiting for the palette to go.
    EXPECT_TRUE(handOver(QStringLiteral("hide")));
    EXPECT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); }, 30s));
    resume.dismiss();
    ::kill(pid_t(daemon), SIGCONT);
    EXPECT_TRUE(testing::waitUntil([&] {
        for (quintptr window : managedWindows(kestrova))
            if (xdotoolName(window) == QStringLiteral("Secretive"))
                return true;
        return false;
    }, 60s)) << "no question for the missing password once the keyring answered\n" << (m_output += kestrova.readAll()).toStdString();
    EXPECT_FALSE(QFile::exists(dumpMarker()));
    stop(kestrova);
}
// A password typed into the settings window while the program has stopped answering (SIGSTOP),
// and the program then killed: what was typed never reached it, and the settings window, left
// without it, keeps the password in the keyring itself as it ends. The next start's command
// has it. Where the keyring does not answer either, the settings window says the password was
// not kept and how to go on.
TEST_F(ExtensionSettingsDesktopTest, APasswordTypedWhileTheProgramIsStoppedAndThenKilledIsKeptOrSaidToBeLost)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    const qint64 daemon = keyringDaemonOn(keyring.busAddress());
    ASSERT_NE(daemon, 0) << "no keyring daemon on the test's bus";
    const auto resume = qScopeGuard([daemon] { ::kill(pid_t(daemon), SIGCONT); });
    for (const char* name : {"secretive", "guarded"})
        writeBuilt(home.paths().applicationSupport() + QStringLiteral("/extensions/") + QLatin1StringView(name), QLatin1StringView(name),
                   QJsonArray{QJsonObject{{"name", "token"}, {"type", "password"}, {"required", true}, {"title", "Token"}}});
    QProcessEnvironment environment = childEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
    const auto start = [&](QProcess& process) {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KESTROVA_BINARY));
        return process.waitForStarted(5000) && waitForReady(process);
    };
    for (const bool keyringAnswers : {true, false}) {
        SCOPED_TRACE(keyringAnswers ? "the keyring answers" : "the keyring is stopped too");
        const QString title = keyringAnswers ? QStringLiteral("Secretive") : QStringLiteral("Guarded");
        QProcess kestrova;
        ASSERT_TRUE(start(kestrova)) << m_output.toStdString();
        const qint64 settingsProcess = openSettingsOnMissingPassword(kestrova, title);
        ASSERT_NE(settingsProcess, 0) << (m_output += kestrova.readAll()).toStdString();
        ASSERT_EQ(::kill(pid_t(kestrova.processId()), SIGSTOP), 0);
        if (!keyringAnswers)
            ::kill(pid_t(daemon), SIGSTOP);
        ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("kept-token")}); }));
        ::kill(pid_t(kestrova.processId()), SIGKILL);
        kestrova.waitForFinished(30000);
        if (!keyringAnswers) {
            // Told, in a window of the settings process, once its wait for the keyring has run out.
            std::optional<quintptr> told;
            ASSERT_TRUE(testing::waitUntil([&] {
                for (const ApplicationWindow& window : m_windows->clientWindows())
                    if (window.pid == settingsProcess && xdotoolName(window.id).startsWith(QStringLiteral("Passwords Not Saved")))
                        told = window.id;
                return told.has_value();
            }, 90s)) << "nothing said the password was not kept";
            ASSERT_TRUE(screenSettles());
            saveShot(screenshot(), QStringLiteral("extension-settings-password-not-kept"));
            ::kill(pid_t(daemon), SIGCONT);
            ASSERT_TRUE(testing::waitUntil(
                [&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*told)}); }));
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        }
        // The settings window ends without the program, after it has kept what was typed.
        ASSERT_TRUE(testing::waitUntil([&] { return ::kill(pid_t(settingsProcess), 0) != 0; }, 60s)) << "the settings process did not end";
        if (!keyringAnswers)
            break;

        QProcess again;
        ASSERT_TRUE(start(again)) << m_output.toStdString();
        ASSERT_TRUE(runFromLauncher(again, QStringLiteral("Dump Secretive")));
        ASSERT_TRUE(testing::waitUntil([&] { return dumped().contains(QStringLiteral("token")); }, 30s))
            << "the password typed was lost\n" << (m_output += again.readAll()).toStdString();
        EXPECT_EQ(dumped()[QStringLiteral("token")].toString(), QStringLiteral("kept-token"));
        stop(again);
    }
}
TEST_F(ExtensionSettingsDesktopTest, ImportAllInstallsTheOtherLaunchersBuildAndTheLauncherListsIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    writeBuilt(home.path() + QStringLiteral("/.config/raycast/extensions/imported"), QStringLiteral("imported"), {});
    QProcess kestrova;
    startKestrova(kestrova);
    const auto window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId(), QStringLiteral("extensions"));
    ASSERT_TRUE(window) << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-settings-pane"));
    // "Import from Raycast", found through the settings search: its control is "Import All".
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("Import from Raycast"), {"Return", "Tab", "space"}));
    const QString installed = home.paths().applicationSupport() + QStringLiteral("/extensions/imported/dump.js");
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(installed); }, 30s)) << "not imported\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-settings-imported"));
    ASSERT_TRUE(closeSettings(kestrova));
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("Dump Imported")));
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(dumpMarker()); }, 30s)) << m_output.toStdString();
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
