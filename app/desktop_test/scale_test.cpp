// Every window fits the screen at each scale factor.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// Starts the program at scale factors 1, 1.5 and 2 on one 1920x1080 X screen and checks that its
// windows lie inside that screen. Each round runs the program twice on the same home: once without
// the `onboarded` file for the first-run window, then with it for the palette, settings, chat and
// note windows. Windows are found by title or through the fixture, then polled until their
// rectangle rests. A round must end its processes before the next, because the scale is given
// through the environment at start.
class KestrovaScaleDesktopTest : public KestrovaCommandsDesktopTest {
protected:
    static void SetUpTestSuite()
    {
        testing::XServer::Options options;
        options.screen = QStringLiteral("1920x1080x24");
        startSuite(options);
    }

    // The window with the window manager's title bar and borders around it.
    QRect outerFrameOf(quintptr window) const
    {
        const QRect inner = frameOf(window);
        xcb_connection_t* c = m_driver->connection();
        // The 1 asks for the atom only if it exists, and 18 is the length of the name. An atom
        // nobody has created comes back as zero; the property request then yields no usable reply
        // and the inner rectangle is returned.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 18, "_NET_FRAME_EXTENTS"), nullptr);
        if (!atom)
            return inner;
        const xcb_atom_t extents = atom->atom;
        std::free(atom);
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window), extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        QRect outer = inner;
        // Four 32-bit values make 16 bytes; a window without the property, or with fewer values,
        // keeps its inner rectangle.
        if (reply && xcb_get_property_value_length(reply) == 16) {
            const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            // The property lists left, right, top, bottom, while adjusted() takes left, top,
            // right, bottom, hence the order 0, 2, 1, 3. Extents of 1, 1, 24, 1 turn an 800x600
            // window at 100,100 into 802x625 at 99,76.
            outer = inner.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
        }
        std::free(reply);
        return outer;
    }

    // Waits until the window's frame is within the screen and has held still, saves a
    // screenshot and says where it is.
    ::testing::AssertionResult fitsTheScreen(quintptr window, const QString& shot, bool managed = true)
    {
        const QRect screen(0, 0, 1920, 1080);
        QRect last;
        QElapsedTimer still;
        still.start();
        const bool settled = testing::waitUntil(
            [&] {
                const QRect now = managed ? outerFrameOf(window) : frameOf(window);
                // Any move or resize restarts the clock, so a window passing through a fitting
                // position while it is still being placed does not count.
                if (now != last) {
                    last = now;
                    still.restart();
                    return false;
                }
                // A window at rest but partly off the screen keeps the wait going until the 15
                // seconds run out, and `last` then holds the rectangle for the failure message.
                return still.elapsed() >= 500 && screen.contains(now);
            },
            15s);
        saveShot(screenshot(), shot);
        if (settled)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << shot.toStdString() << " at " << last.x() << "," << last.y() << " "
                                             << last.width() << "x" << last.height();
    }

    void startScaled(QProcess& kestrova, const QString& scale)
    {
        QProcessEnvironment environment = childEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
        // A failed assertion leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(kestrova.waitForStarted(5000));
    }

    // The first managed window of the process with a title other than `except`.
    std::optional<quintptr> titledWindow(const QProcess& kestrova, const QString& title)
    {
        std::optional<quintptr> found;
        testing::waitUntil(
            [&] {
                // The loop does not stop at a match, so the last listed window with this exact
                // title wins.
                for (quintptr window : managedWindowsOf(kestrova))
                    if (titleOf(window) == title)
                        found = window;
                return found.has_value();
            },
            20s);
        return found;
    }
};
TEST_F(KestrovaScaleDesktopTest, EveryWindowFitsTheScreenAtEachScaleFactor)
{
    seedLocalAIConnection("local", QStringLiteral("http://127.0.0.1:9/v1"));
    QtScheduler scheduler;
    {
        // The inner scope ends this writer of the store before the program starts on the same
        // file.
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("notesEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Notes/Fit.md"), "Fit\nA note that opens on a small screen.");
    // Removing this file must succeed in every round, so it has to exist beforehand: the first
    // round relies on the fixture's setup, later ones on the write further down.
    const QString onboarded = home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/onboarded");
    for (const QString& scale : {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}) {
        SCOPED_TRACE(scale.toStdString());
        // Scale 1.5 gives "scale-1_5-", which keeps the dot out of the screenshot names.
        const QString prefix = QStringLiteral("scale-%1-").arg(QString(scale).replace(u'.', u'_'));

        // A first start: the first-run window.
        ASSERT_TRUE(QFile::remove(onboarded));
        {
            QProcess kestrova;
            startScaled(kestrova, scale);
            const auto welcome = titledWindow(kestrova, QStringLiteral("Welcome to Kestrova"));
            ASSERT_TRUE(welcome) << "no first-run window\n" << kestrova.readAll().toStdString();
            EXPECT_TRUE(fitsTheScreen(*welcome, prefix + QStringLiteral("first-run")));
            // Must end before the second start, which would otherwise hand over to this instance
            // and exit.
            stop(kestrova);
        }
        home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded"), {});

        QProcess kestrova;
        startScaled(kestrova, scale);
        ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
        // The palette, compact and then expanded by Down.
        ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
        const quintptr palette = *paletteWindow(kestrova);
        EXPECT_TRUE(fitsTheScreen(palette, prefix + QStringLiteral("palette-compact"), false));
        press({kXDown});
        // The frame is in screen pixels, so the compact height is multiplied by the scale. Without
        // this wait the palette, still compact and at rest, could pass as the expanded one.
        EXPECT_TRUE(testing::waitUntil([&] { return frameOf(palette).height() > kCompactPaletteHeight * scale.toDouble(); }));
        EXPECT_TRUE(fitsTheScreen(palette, prefix + QStringLiteral("palette-expanded"), false));
        ASSERT_TRUE(hidePalette(kestrova));

        // The settings process's window.
        const auto settings = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
        ASSERT_TRUE(settings) << "no settings window";
        EXPECT_TRUE(fitsTheScreen(settings->id, prefix + QStringLiteral("settings")));
        // Ended, so that the next scale's link opens a window of its own.
        ::kill(pid_t(settings->pid), SIGTERM);
        // Signal 0 delivers nothing and only tests whether the process still exists.
        EXPECT_TRUE(testing::waitUntil([&] { return ::kill(pid_t(settings->pid), 0) != 0; }, 20s));

        // The AI chat window and a note.
        ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://command/ai-chat-window")));
        std::optional<quintptr> chat;
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                // Any titled window of this process not called "Kestrova" is taken for the chat,
                // so this search has to come before the note is opened.
                for (quintptr window : managedWindowsOf(kestrova))
                    if (!titleOf(window).isEmpty() && titleOf(window) != QStringLiteral("Kestrova"))
                        chat = window;
                return chat.has_value();
            },
            20s))
            << "no chat window";
        EXPECT_TRUE(fitsTheScreen(*chat, prefix + QStringLiteral("ai-chat")));
        ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://note/Fit.md")));
        const auto note = titledWindow(kestrova, QStringLiteral("Fit"));
        ASSERT_TRUE(note) << "no notes window";
        EXPECT_TRUE(fitsTheScreen(*note, prefix + QStringLiteral("notes")));
        stop(kestrova);
    }
}

} // namespace
} // namespace kv::desktop_test
