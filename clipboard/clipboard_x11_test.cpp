// The clipboard backend and the paste keystroke on a private X server: one change per copy, large
// data both ways by INCR, a program that owns the clipboard and never answers, and pasting
// into a window with Shift held and under a Cyrillic layout.
#include "platform/linux/x11_session.h"
#include "platform/paste_keystroke.h"
#include "platform/pasteboard.h"
#include "platform/window_system.h"
#include "testing/event_loop.h"
#include "testing/x_server_suite.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace kv {
namespace {

using namespace std::chrono_literals;

// A connection of another client that owns the selection `name` with a window of its own.
xcb_connection_t* connectOwning(const char* name)
{
    // The null arguments pick the display named by DISPLAY and its default screen. The caller owns
    // the returned connection, and xcb_disconnect also destroys the window, which gives the
    // selection up.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // The window is never mapped. It only has to exist, because the server records a window as the
    // owner of a selection and sends the requests to the client that made it.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_set_selection_owner(c, window, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    // The focus itself is of no interest. Waiting for any reply sends the queued requests and
    // proves that the server has handled them, so the selection is already owned when the caller
    // goes on.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return c;
}

// Gives each test its own session and clipboard board. The helpers look at the board from outside,
// through xclip or a connection of their own, so what is checked is what other programs would see.
class ClipboardX11Test : public testing::XServerSuite {
protected:
    void SetUp() override
    {
        // A missing server or a missing xclip skips the test, since neither says anything about
        // the code under test. Once both are there, a session or board that does not open is a
        // failure.
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xclip is not installed";
        auto opened = X11Session::open();
        ASSERT_TRUE(opened.has_value());
        session = std::move(*opened);
        board = Pasteboard::x11(*session);
        ASSERT_TRUE(board->isAvailable());
    }

    // The window that owns `selection` ("CLIPBOARD", "PRIMARY") now, as another client sees it.
    static xcb_window_t ownerOf(const char* selection)
    {
        // Each call opens its own connection, so the answer is the server's and does not depend on
        // what the session under test has noted.
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        xcb_window_t owner = XCB_NONE;
        // The 0 lets the server make the atom if nobody has used the name yet. Such a selection
        // simply has no owner, and the result is XCB_NONE.
        if (auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(selection)), selection), nullptr)) {
            if (auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr)) {
                owner = reply->owner;
                std::free(reply);
            }
            std::free(atom);
        }
        xcb_disconnect(c);
        return owner;
    }

    // xclip's first process ends before the one it leaves behind to serve the copy has taken
    // the selection: the copy is made once another window owns it.
    static void xclipIn(const QByteArray& data, const char* selection = "CLIPBOARD", const QStringList& extra = {})
    {
        // Must be read before xclip starts. Taken later, it could already be the new owner, and
        // the wait at the end would see no change.
        const xcb_window_t before = ownerOf(selection);
        QProcess xclip;
        // The X name is in capitals while xclip's option takes it in small letters, so "PRIMARY"
        // is passed as "primary". Options in `extra` come after these.
        xclip.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-selection"), QString::fromLatin1(selection).toLower()} + extra);
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(data);
        // xclip reads its input up to the end, so it would not take the copy while this channel
        // stays open.
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(10000));
        // Both conditions count: XCB_NONE may show for a moment between two owners, and an
        // unchanged window is still the previous copy. With three copies in a row, each one has to
        // bring a new window.
        ASSERT_TRUE(testing::waitUntil([&] { const xcb_window_t now = ownerOf(selection); return now != XCB_NONE && now != before; }, 20s))
            << "xclip did not take " << selection;
    }

    // Reads the clipboard with xclip while this process keeps serving what it owns.
    static QByteArray xclipOut(const QStringList& extra = {})
    {
        // Options in `extra` follow the defaults, and xclip goes by the last -selection it is
        // given. That is how a test reads PRIMARY through this helper.
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")} + extra);
        // Polls the state where QProcess::waitForFinished would hold this thread, because the copy
        // xclip asks for may be one that this process has to serve meanwhile.
        testing::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20s);
        return xclip.readAllStandardOutput();
    }

    // Empty `types` means that the owner's list was not had. `data` without a value means that the
    // type was not listed or its bytes were not delivered, while an empty array would be a copy of
    // no bytes.
    struct ReadResult {
        QStringList types;
        std::optional<QByteArray> data;
    };
    // Turns the board's read, which reports its end through a callback, into a plain call. The
    // first callback gathers types and data, the second marks the end, and the wait between them
    // lasts 20 seconds at most.
    ReadResult readNow(const QString& type, qint64 maxBytes = 64 * 1024 * 1024)
    {
        // Shared with the reading callback, so that the result stays alive for it even if the wait
        // below gives up first.
        auto result = std::make_shared<ReadResult>();
        bool done = false;
        board->read([result, type, maxBytes](PasteboardReader& reader) {
            result->types = reader.types();
            // Asks only for a type the owner lists, so a test that finds no data can tell the two
            // cases apart by printing `types`.
            if (result->types.contains(type))
                result->data = reader.data(type, maxBytes);
        }, [&done] { done = true; });
        EXPECT_TRUE(testing::waitUntil([&] { return done; }, 20s));
        return *result;
    }

    // The board is made from the session, so the order of these two members matters: members are
    // destroyed in reverse, and the board goes first.
    std::unique_ptr<X11Session> session;
    std::unique_ptr<Pasteboard> board;
};

// Copies made by another program come first, then one of our own. Counts are compared with the
// value just before each step, so the number the board starts from does not matter.
TEST_F(ClipboardX11Test, EachCopyIsOneChangeAndOurOwnWriteCountsOnce)
{
    for (int i = 0; i < 3; ++i) {
        const auto before = board->changeCount();
        xclipIn(QByteArray("copy ") + QByteArray::number(i));
        ASSERT_TRUE(testing::waitUntil([&] { return board->changeCount() != before; }, 5s));
        // The wait above ends at the first change. Without this pause a second report of the same
        // copy would arrive after the check and go unseen.
        testing::spinFor(200ms);
        EXPECT_EQ(board->changeCount(), before + 1);
        const ReadResult read = readNow(QStringLiteral("UTF8_STRING"));
        EXPECT_EQ(read.data, QByteArray("copy ") + QByteArray::number(i));
    }
    const auto before = board->changeCount();
    ASSERT_TRUE(board->write({{QStringLiteral("text/plain;charset=utf-8"), "ours"}, {QString::fromLatin1(kOwnPasteboardType), {}}}));
    // Checked before the event loop runs again, so the write itself must count and not a later
    // report from the server. The same check after the pause shows that the report adds nothing.
    EXPECT_EQ(board->changeCount(), before + 1);
    testing::spinFor(300ms);
    EXPECT_EQ(board->changeCount(), before + 1) << "the desktop's report of our own ownership counted again";
    EXPECT_EQ(xclipOut(), QByteArray("ours"));
    // TARGETS is the list of types an owner offers. The marker type was written with no bytes at
    // all and must still be in the list.
    const QByteArray targets = xclipOut({QStringLiteral("-t"), QStringLiteral("TARGETS")});
    EXPECT_TRUE(targets.contains("com.kestrova.internal")) << targets.toStdString();
}

// Text we own reaches programs that ask for the old X names in the encoding each name stands
// for: STRING is Latin-1, and an answer to TEXT says that it is UTF-8.
TEST_F(ClipboardX11Test, OldTextNamesGetTheirOwnEncodings)
{
    const QByteArray text = QStringLiteral("café ☕").toUtf8();
    ASSERT_TRUE(board->write({{QStringLiteral("text/plain;charset=utf-8"), text}}));
    EXPECT_EQ(xclipOut({QStringLiteral("-t"), QStringLiteral("UTF8_STRING")}), text);
    // In Latin-1 é is the single byte E9, and ☕ has no code there and becomes a question mark. The
    // 9 bytes of UTF-8 therefore arrive as 6.
    EXPECT_EQ(xclipOut({QStringLiteral("-t"), QStringLiteral("STRING")}), QByteArray("caf\xe9 ?"));

    // Another client asks for TEXT and reads the answer's type.
    std::atomic<bool> done = false;
    QByteArray typeName, bytes;
    // The requestor blocks in xcb_wait_for_event, so it has a thread of its own while the main
    // thread goes on running its loop. The strings it fills are read only after join.
    std::thread requestor([&] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const auto atom = [c](const char* name) {
            auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
            std::free(reply);
            return value;
        };
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // The property on the requestor's window that the owner is asked to put its answer in.
        const xcb_atom_t into = atom("KV_TEST_TEXT");
        xcb_convert_selection(c, window, atom("CLIPBOARD"), atom("TEXT"), into, XCB_CURRENT_TIME);
        xcb_flush(c);
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            // The top bit of the type marks events made with SendEvent, as a SelectionNotify from
            // another client is. Without the mask the comparison would fail and the loop would
            // wait on.
            const bool notified = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            std::free(event);
            if (!notified)
                continue;
            // Any type is accepted, because the type is what the test wants to learn. The 1
            // deletes the property once it is read, and the length counts units of four bytes, so
            // up to 4096 bytes come back.
            if (auto* property = xcb_get_property_reply(c, xcb_get_property(c, 1, window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr)) {
                bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(property)), xcb_get_property_value_length(property));
                if (auto* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, property->type), nullptr)) {
                    typeName = QByteArray(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
                    std::free(name);
                }
                std::free(property);
            }
            break;
        }
        xcb_disconnect(c);
        done = true;
    });
    EXPECT_TRUE(testing::waitUntil([&] { return done.load(); }, 20s));
    requestor.join();
    EXPECT_EQ(bytes, text);
    EXPECT_EQ(typeName, QByteArray("UTF8_STRING"));
}

// PRIMARY is a second selection next to the clipboard, with an owner of its own. The test follows
// both: offered by us, then taken by another program while the clipboard stays.
TEST_F(ClipboardX11Test, WhatWeWroteIsOfferedAsPrimaryForTerminals)
{
    EXPECT_FALSE(board->offerAsPrimary()) << "nothing of ours to offer";
    ASSERT_TRUE(board->write({{QStringLiteral("text/plain;charset=utf-8"), "for the terminal"}}));
    ASSERT_TRUE(board->offerAsPrimary());
    EXPECT_EQ(xclipOut({QStringLiteral("-selection"), QStringLiteral("primary")}), QByteArray("for the terminal"));
    EXPECT_EQ(xclipOut(), QByteArray("for the terminal"));
    // A selection made elsewhere takes PRIMARY, and we do not take it back; the clipboard stays ours.
    xclipIn("selected elsewhere", "PRIMARY");
    EXPECT_EQ(xclipOut({QStringLiteral("-selection"), QStringLiteral("primary")}), QByteArray("selected elsewhere"));
    EXPECT_EQ(xclipOut(), QByteArray("for the terminal"));
    // Asked once more after the clipboard has been served, because answering a request for the one
    // must not claim the other again.
    EXPECT_EQ(xclipOut({QStringLiteral("-selection"), QStringLiteral("primary")}), QByteArray("selected elsewhere"));
}

// The first half reads a large copy from xclip, the second half serves the same bytes to it.
TEST_F(ClipboardX11Test, FiveMegabytesGoBothWaysByIncr)
{
    // Random bytes hold zeros and values that are no valid text, and a lost, doubled or swapped
    // chunk cannot go unnoticed as it could with a repeating pattern.
    QByteArray big(5 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(QRandomGenerator::global()->bounded(256));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("big.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(big);
    // Closing writes out what QFile still buffers. xclip opens the file by name and would
    // otherwise find it short.
    file.close();
    xclipIn({}, "CLIPBOARD", {QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"), file.fileName()});
    const ReadResult read = readNow(QStringLiteral("image/png"));
    ASSERT_TRUE(read.data.has_value()) << read.types.join(u' ').toStdString();
    EXPECT_EQ(read.data->size(), big.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print five megabytes twice. The size
    // check before it already tells a short copy from a damaged one.
    EXPECT_TRUE(*read.data == big);

    ASSERT_TRUE(board->write({{QStringLiteral("image/png"), big}}));
    const QByteArray served = xclipOut({QStringLiteral("-t"), QStringLiteral("image/png")});
    EXPECT_EQ(served.size(), big.size());
    EXPECT_TRUE(served == big);
}

// A timer on the main thread serves as the measure: if the read blocked that thread, the ticks
// would stop for as long as the owner hangs.
TEST_F(ClipboardX11Test, AnOwnerThatNeverAnswersCostsTheInterfaceNothing)
{
    // A client that takes the clipboard and then reads none of its requests.
    xcb_connection_t* hung = connectOwning("CLIPBOARD");
    ASSERT_FALSE(xcb_connection_has_error(hung));

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, [&] {
        // The first tick has no earlier one to measure from. The longest gap is only printed,
        // since it depends on how busy the machine is, while the number of ticks is checked.
        if (sinceTick.isValid())
            longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.restart();
        ++ticks;
    });
    frames.start(8);
    QElapsedTimer took;
    took.start();
    const ReadResult read = readNow(QStringLiteral("UTF8_STRING"));
    frames.stop();
    // The owner does not even answer the request for its list of types, so both parts of the
    // result stay empty.
    EXPECT_TRUE(read.types.isEmpty());
    EXPECT_FALSE(read.data.has_value());
    EXPECT_LT(took.elapsed(), 8000);
    // More than 20 ticks of 8 ms mean that the loop ran for at least some 160 ms of the wait. The
    // bound is loose so that a slow machine passes too.
    EXPECT_GT(ticks, 20) << "the main loop stood still while the owner hung";
    std::printf("hung owner: read gave up after %lld ms; longest gap between 8 ms frames %lld ms\n",
                static_cast<long long>(took.elapsed()), static_cast<long long>(longestGap));
    xcb_disconnect(hung);
}

// An owner that stalls at every read costs the X server nothing that stays: atoms are never
// freed, so the reads given up on must not make one each. Reads go on working afterwards.
TEST_F(ClipboardX11Test, AnOwnerThatStallsAgainAndAgainMakesNoAtomsOnTheServer)
{
    xcb_connection_t* hung = connectOwning("CLIPBOARD");
    ASSERT_FALSE(xcb_connection_has_error(hung));
    // The server numbers atoms in the order they are made: two new names tell how many came between.
    const auto freshAtom = [](const char* name) {
        // A name the server already knows would return its old number, so each call needs a name
        // used nowhere else.
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        xcb_disconnect(c);
        return atom;
    };
    EXPECT_FALSE(readNow(QStringLiteral("UTF8_STRING")).data.has_value()); // the reader's own names are made here
    const xcb_atom_t before = freshAtom("KV_CLIPBOARD_TEST_BEFORE_STALLS");
    constexpr int kStalls = 5;
    for (int i = 0; i < kStalls; ++i)
        EXPECT_TRUE(readNow(QStringLiteral("UTF8_STRING")).types.isEmpty());
    const xcb_atom_t after = freshAtom("KV_CLIPBOARD_TEST_AFTER_STALLS");
    ASSERT_NE(before, XCB_NONE);
    ASSERT_NE(after, XCB_NONE);
    // With nothing made in between, the second name gets the number right after the first. One
    // atom for each stalled read would make the difference 6.
    EXPECT_EQ(after - before, 1u) << "stalled reads made atoms";
    xcb_disconnect(hung);
    // The hung client is gone by now, so xclip can take the selection, and the read that follows
    // shows that the board did not stay stuck in the earlier ones.
    xclipIn("after the stalls");
    const ReadResult read = readNow(QStringLiteral("UTF8_STRING"));
    ASSERT_TRUE(read.data.has_value());
    EXPECT_EQ(*read.data, "after the stalls");
}

// The peak of this process's resident memory since the reset, in bytes; -1 where it is not told.
qint64 clipboardTestResidentPeak()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A file in /proc reports a size of 0, so it is read whole and then split.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// An owner that hands a copy over in the asker's property without INCR, 24 MB made by appending:
// the text is too long, and telling so does not cost what the property holds (it cost twice that).
TEST_F(ClipboardX11Test, AnOwnerThatHandsOverAHugePropertyCostsOnlyTheLimit)
{
    xcb_connection_t* owner = connectOwning("CLIPBOARD");
    ASSERT_FALSE(xcb_connection_has_error(owner));
    const auto atomOf = [owner](const char* name) {
        auto* reply = xcb_intern_atom_reply(owner, xcb_intern_atom(owner, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    };
    // Looked up before the thread starts, so that the thread only handles events and makes no
    // round trips of its own.
    const xcb_atom_t targets = atomOf("TARGETS"), utf8 = atomOf("UTF8_STRING");
    constexpr int kAppends = 3;
    std::atomic<bool> stop{false};
    // Made before the peak is reset: the owner is in this process too.
    const QByteArray piece(8 << 20, 'h');
    // The owner needs its own thread, because the main thread waits inside the read that it
    // answers. It polls rather than blocks, so that it sees `stop` within a few milliseconds when
    // no events come.
    std::thread serving([&] {
        while (!stop) {
            xcb_generic_event_t* event = xcb_poll_for_event(owner);
            if (!event) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
                if (request->target == targets) {
                    const xcb_atom_t offered[] = {targets, utf8};
                    xcb_change_property(owner, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32, 2, offered);
                } else {
                    // The first write replaces whatever the property held and the next two append,
                    // which makes 3 times 8 MB. The notification goes out only afterwards, so the
                    // asker finds the property complete.
                    for (int i = 0; i < kAppends; ++i)
                        xcb_change_property(owner, i ? XCB_PROP_MODE_APPEND : XCB_PROP_MODE_REPLACE, request->requestor,
                                            request->property, utf8, 8, std::uint32_t(piece.size()), piece.constData());
                }
                // This event tells the asker that its answer is ready. Selection, target and time
                // are copied from the request so that the asker can match them, and a property of
                // XCB_NONE would mean a refusal.
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                notify.property = request->property;
                // With an empty event mask the server delivers the event to the client that
                // created the window, which is the asker.
                xcb_send_event(owner, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
                xcb_flush(owner);
            }
            std::free(event);
        }
    });

    // Writing 5 here sets the recorded peak back to the memory in use now. Without it, the peak of
    // an earlier test could hide what this read costs.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(refs.open(QIODevice::WriteOnly) && refs.write("5") == 1) << "the kernel lets no process reset its peak";
    // Closing passes the buffered byte on to the kernel, so it has to come before the first look
    // at the peak.
    refs.close();
    const qint64 before = clipboardTestResidentPeak();
    constexpr qint64 kLimit = 128 * 1024;
    const ReadResult read = readNow(QStringLiteral("UTF8_STRING"), kLimit);
    const qint64 grown = clipboardTestResidentPeak() - before;
    stop = true;
    serving.join();
    xcb_disconnect(owner);

    ASSERT_TRUE(read.data.has_value()) << read.types.join(u' ').toStdString();
    // The limit is 131072 bytes and the reader returns 131073. A caller can so tell a text that is
    // too long from one that fits exactly.
    EXPECT_EQ(read.data->size(), kLimit + 1) << "one byte past the limit tells the text is too long";
    // The property holds 24 MB, so a reader that fetched it all would go far past this bound, and
    // a copy of a single 8 MB piece would already reach it.
    EXPECT_LT(grown, qint64(8) << 20) << "reading it grew this process by " << (grown >> 20) << " MB";
    std::printf("huge property: the read grew this process by %lld MB\n", static_cast<long long>(grown >> 20));
}

// An owner that sends its copy by INCR in chunks each larger than the whole limit: the copy is
// too long, and the owner is still let through to its empty last chunk (it waited for a
// deletion that never came), after which the same window reads the next copy whole.
TEST_F(ClipboardX11Test, AnIncrCopyPastTheLimitInOneChunkStillEndsForItsOwner)
{
    xcb_connection_t* owner = connectOwning("CLIPBOARD");
    ASSERT_FALSE(xcb_connection_has_error(owner));
    const auto atomOf = [owner](const char* name) {
        auto* reply = xcb_intern_atom_reply(owner, xcb_intern_atom(owner, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    };
    const xcb_atom_t targets = atomOf("TARGETS"), utf8 = atomOf("UTF8_STRING"), incr = atomOf("INCR");
    constexpr int kChunks = 3;
    QByteArray whole(kChunks << 20, Qt::Uninitialized);
    // 26 does not divide a megabyte, so the three chunks begin with different letters: a, w and s.
    // A chunk that is swapped or sent twice changes the text.
    for (qsizetype i = 0; i < whole.size(); ++i)
        whole[i] = char('a' + i % 26);
    std::atomic<bool> stop{false};
    std::atomic<int> transfersEnded{0};
    std::thread serving([&] {
        // The state of the one transfer under way, used by this thread alone. A new request for
        // the text starts it afresh.
        xcb_window_t requestor = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        int chunksSent = 0;
        bool emptySent = false;
        while (!stop) {
            xcb_generic_event_t* event = xcb_poll_for_event(owner);
            if (!event) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            const int type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
                if (request->target == targets) {
                    const xcb_atom_t offered[] = {targets, utf8};
                    xcb_change_property(owner, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32, 2, offered);
                } else {
                    requestor = request->requestor;
                    property = request->property;
                    chunksSent = 0;
                    emptySent = false;
                    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    // Must come before the INCR answer is announced. The transfer moves on by
                    // deletions of the property, and the first could be missed if it came before
                    // the owner watches the window.
                    xcb_change_window_attributes(owner, requestor, XCB_CW_EVENT_MASK, &mask);
                    const std::uint32_t size = std::uint32_t(whole.size());
                    // The type INCR says that the text will follow in pieces. The value is its
                    // size, here 3145728 bytes.
                    xcb_change_property(owner, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
                }
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                notify.property = request->property;
                xcb_send_event(owner, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
                xcb_flush(owner);
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                // The owner's own writes to the property are reported as well, with the state for
                // a new value. Only a deletion means that the asker has taken the last piece and
                // wants more.
                if (requestor != XCB_NONE && change->window == requestor && change->atom == property
                    && change->state == XCB_PROPERTY_DELETE) {
                    // Five deletions make a transfer: that of the INCR announcement brings the
                    // first chunk, the next two bring the second and third, the fourth brings the
                    // empty one, and the fifth ends it.
                    if (chunksSent < kChunks) {
                        xcb_change_property(owner, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8, 1 << 20,
                                            whole.constData() + (qsizetype(chunksSent) << 20));
                        ++chunksSent;
                    } else if (!emptySent) {
                        xcb_change_property(owner, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8, 0, nullptr);
                        emptySent = true;
                    } else {
                        // With no requestor noted, deletions are ignored until the next request
                        // for the text. The deletion of a list of types on the same window so
                        // cannot count as a step.
                        requestor = XCB_NONE;
                        ++transfersEnded;
                    }
                    xcb_flush(owner);
                }
            }
            std::free(event);
        }
    });

    constexpr qint64 kLimit = 128 * 1024;
    const ReadResult tooLong = readNow(QStringLiteral("UTF8_STRING"), kLimit);
    ASSERT_TRUE(tooLong.data.has_value()) << tooLong.types.join(u' ').toStdString();
    EXPECT_EQ(tooLong.data->size(), kLimit + 1) << "one byte past the limit tells the copy is too long";
    // The owner keeps one transfer at a time, so the first has to end before the next read asks.
    // An end is counted only when the asker has deleted the empty chunk.
    EXPECT_TRUE(testing::waitUntil([&] { return transfersEnded.load() == 1; }, 20s))
        << "the owner was left waiting for the deletion of a chunk";

    // The limit of 8 MB is well above the 3 MB sent, so this time the copy must arrive whole.
    const ReadResult fits = readNow(QStringLiteral("UTF8_STRING"), 8 << 20);
    EXPECT_TRUE(testing::waitUntil([&] { return transfersEnded.load() == 2; }, 20s));
    stop = true;
    serving.join();
    xcb_disconnect(owner);
    ASSERT_TRUE(fits.data.has_value());
    EXPECT_EQ(fits.data->size(), whole.size());
    EXPECT_TRUE(*fits.data == whole);
}

// An owner that is still sending an older copy by INCR, slower than a read waits, when the next
// read of the clipboard comes: its late chunk lands while that read's own transfer runs, and
// must not become part of it (the paste would carry the tail of the older copy).
TEST_F(ClipboardX11Test, ALateChunkOfAnAbandonedCopyNeverReachesTheNextRead)
{
    xcb_connection_t* owner = connectOwning("CLIPBOARD");
    ASSERT_FALSE(xcb_connection_has_error(owner));
    const auto atomOf = [owner](const char* name) {
        auto* reply = xcb_intern_atom_reply(owner, xcb_intern_atom(owner, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    };
    const xcb_atom_t targets = atomOf("TARGETS"), utf8 = atomOf("UTF8_STRING"), incr = atomOf("INCR");
    constexpr qsizetype kChunk = 64 * 1024;
    // The first copy answers each deletion only after longer than a read waits for a chunk; the
    // second is quick, but still under way when the first one's next chunk comes.
    const QByteArray older(4 * kChunk, 'o'), newer(8 * kChunk, 'n');
    // One INCR transfer as the owner sees it. Several can exist at once, because the older one is
    // still pending when the newer begins.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        QByteArray data;
        std::chrono::milliseconds delay;
        qsizetype sent = 0;
        bool emptySent = false;
        bool superseded = false; // a newer request came for the same property
        // When the next piece is to be written. It is set once the asker has deleted the previous
        // piece and empty while the owner waits for that deletion.
        std::optional<std::chrono::steady_clock::time_point> due;
    };
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::atomic<bool> newerEnded{false};
    std::thread serving([&] {
        std::vector<Transfer> transfers;
        while (!stop) {
            const auto now = std::chrono::steady_clock::now();
            for (auto it = transfers.begin(); it != transfers.end();) {
                if (it->due && *it->due <= now) {
                    it->due.reset();
                    // When everything is sent the length is 0, and the empty write is what tells
                    // the asker that the copy is complete.
                    const qsizetype length = std::min(kChunk, it->data.size() - it->sent);
                    xcb_change_property(owner, XCB_PROP_MODE_REPLACE, it->requestor, it->property, utf8, 8,
                                        std::uint32_t(length), it->data.constData() + it->sent);
                    it->sent += length;
                    it->emptySent = length == 0;
                    xcb_flush(owner);
                    // A chunk already on its way goes out; a superseded transfer sends no more.
                    if (it->superseded) {
                        // erase returns the element that follows, so the increment at the end of
                        // the loop is skipped.
                        it = transfers.erase(it);
                        continue;
                    }
                }
                ++it;
            }
            xcb_generic_event_t* event = xcb_poll_for_event(owner);
            if (!event) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            const int type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
                if (request->target == targets) {
                    const xcb_atom_t offered[] = {targets, utf8};
                    xcb_change_property(owner, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32, 2, offered);
                } else {
                    // Only requests for the text are counted, not those for the list of types. The
                    // first gets the older, slow copy and later ones the newer.
                    const bool first = requests++ == 0;
                    for (Transfer& t : transfers) {
                        if (t.requestor == request->requestor && t.property == request->property)
                            t.superseded = true;
                    }
                    // A superseded transfer with nothing due is dropped at once. One with a piece
                    // due stays until that piece is out, which is the late chunk this test is
                    // about.
                    std::erase_if(transfers, [](const Transfer& t) { return t.superseded && !t.due; });
                    // The newer copy takes eight chunks and an empty one, each 150 ms after a
                    // deletion. It is therefore under way for at least 1350 ms, which leaves time
                    // for the older chunk to land in it.
                    transfers.push_back({request->requestor, request->property, first ? older : newer,
                                         first ? std::chrono::milliseconds(1500) : std::chrono::milliseconds(150)});
                    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(owner, request->requestor, XCB_CW_EVENT_MASK, &mask);
                    const std::uint32_t size = std::uint32_t(transfers.back().data.size());
                    xcb_change_property(owner, XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr, 32, 1, &size);
                }
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                notify.property = request->property;
                xcb_send_event(owner, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
                xcb_flush(owner);
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (change->state == XCB_PROPERTY_DELETE) {
                    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
                        // Superseded transfers no longer react to deletions, so a deletion is
                        // credited to the newer transfer on the same window and property.
                        if (it->superseded || it->requestor != change->window || it->property != change->atom)
                            continue;
                        if (it->emptySent) {
                            if (it->data == newer)
                                newerEnded = true;
                            // The iterator is invalid after this, and the loop is left right
                            // below.
                            transfers.erase(it);
                        } else if (!it->due) {
                            // Reached only with nothing due, so a further deletion cannot push a
                            // waiting piece back.
                            it->due = std::chrono::steady_clock::now() + it->delay;
                        }
                        break;
                    }
                }
            }
            std::free(event);
        }
    });

    const ReadResult abandoned = readNow(QStringLiteral("UTF8_STRING"));
    EXPECT_FALSE(abandoned.data.has_value()) << "an owner slower than the read's wait gives no copy";
    const ReadResult next = readNow(QStringLiteral("UTF8_STRING"));
    // The serving thread has to run until the asker has deleted the empty chunk, so it is stopped
    // only after this wait.
    EXPECT_TRUE(testing::waitUntil([&] { return newerEnded.load(); }, 20s)) << "the newer copy's owner never finished";
    stop = true;
    serving.join();
    xcb_disconnect(owner);
    ASSERT_TRUE(next.data.has_value());
    EXPECT_EQ(next.data->size(), newer.size());
    EXPECT_EQ(next.data->count('o'), 0) << "the older copy's late chunk became part of the next read";
    EXPECT_TRUE(*next.data == newer);
}

// Three cases in turn: no manager at all, one that answers, and one that owns its selection but
// stays silent.
TEST_F(ClipboardX11Test, AtQuitWhatWeOwnGoesToTheClipboardManager)
{
    bool done = false;
    // Nobody owns the manager's selection here, so the callback must have run by the time the call
    // returns. No event loop runs before the check.
    board->handOver([&] { done = true; });
    EXPECT_TRUE(done) << "waited without a clipboard manager";

    // A clipboard manager that answers every save request at once.
    xcb_connection_t* manager = connectOwning("CLIPBOARD_MANAGER");
    bool asked = false;
    // Runs on the main thread between the checks of the wait below and takes only the events
    // already there, so it never blocks the loop that the board needs as well.
    auto serveManager = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(manager)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                xcb_selection_notify_event_t reply{};
                reply.response_type = XCB_SELECTION_NOTIFY;
                reply.requestor = request->requestor;
                reply.selection = request->selection;
                reply.target = request->target;
                reply.property = request->property;
                xcb_send_event(manager, 0, request->requestor, 0, reinterpret_cast<const char*>(&reply));
                xcb_flush(manager);
                asked = true;
            }
            std::free(event);
        }
    };
    // A board that would wait an hour for the answer: done within the deadline is the answer heard.
    board = Pasteboard::x11(*session, std::chrono::hours(1));
    ASSERT_TRUE(board->write({{QStringLiteral("text/plain;charset=utf-8"), "keep me"}}));
    done = false;
    board->handOver([&] { done = true; });
    // The board's own limit is an hour and this wait a minute, so the end can only come from the
    // answer and not from the limit.
    EXPECT_TRUE(testing::waitUntil([&] {
        serveManager();
        return done;
    }, 60s)) << "the manager's answer was not heard";
    EXPECT_TRUE(asked);

    // A manager that never answers holds the quit only as long as the limit.
    board = Pasteboard::x11(*session, 100ms);
    // The manager still owns its selection, but serveManager is not called any more and its
    // requests stay unread.
    ASSERT_TRUE(board->write({{QStringLiteral("text/plain;charset=utf-8"), "keep me"}}));
    done = false;
    board->handOver([&] { done = true; });
    EXPECT_TRUE(testing::waitUntil([&] { return done; }, 60s)) << "a silent manager held the quit";
    xcb_disconnect(manager);
}

// The target program writes the text it holds to a file, and the test follows that file. The text
// grows from "a" to "aone" to "aone-two", so each step also shows that nothing else was typed.
TEST_F(ClipboardX11Test, PasteReachesTheWindowWithShiftHeldAndUnderACyrillicLayout)
{
    // Declared before the process, so the folder is removed only after the process object is gone.
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("pasted.txt"));
    QProcess target;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // a window on the X server
    target.setProcessEnvironment(environment);
    target.start(QStringLiteral(PASTE_TARGET_FIXTURE), {marker});
    ASSERT_TRUE(target.waitForStarted(5000));
    std::unique_ptr<WindowSystem> windows = WindowSystem::x11(*session);
    // Keys go to whichever window has the focus, so nothing is sent before the active window
    // belongs to the target process.
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto active = windows->activeWindow();
        return active && active->pid == target.processId();
    }, 10s));
    auto pasted = [&] {
        QFile file(marker);
        // A file that is not there yet reads as an empty text, so the waits simply go on.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    std::unique_ptr<PasteKeystroke> keys = PasteKeystroke::x11(*session);
    // The window takes typed keys: the keyboard is there.
    constexpr std::uint8_t kXKeyA = 38;
    session->postKey(kXKeyA, true);
    session->postKey(kXKeyA, false);
    session->flush();
    ASSERT_TRUE(testing::waitUntil([&] { return pasted() == QStringLiteral("a"); }, 10s)) << pasted().toStdString();

    ASSERT_TRUE(board->write({{QStringLiteral("text/plain;charset=utf-8"), "one"}}));
    constexpr std::uint8_t kXShiftL = 50;
    // Shift goes down and is not released before the paste. The keystroke must still reach the
    // window as plain Ctrl+V, with the user's Shift kept out of it.
    session->postKey(kXShiftL, true);
    session->flush();
    testing::spinFor(100ms);
    ASSERT_TRUE(keys->postPaste(PasteChord::controlV));
    EXPECT_TRUE(testing::waitUntil([&] { return pasted() == QStringLiteral("aone"); }, 10s)) << pasted().toStdString();

    QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us,ru")});
    // The condition is never true, so this runs for the full 300 ms and lets the session take in
    // the news of the changed keyboard before a key is looked up.
    testing::waitUntil([&] { session->dispatchPending(); return false; }, 300ms);
    // Groups count from 0, so 1 is the Russian layout of "us,ru". There the key for V gives a
    // Cyrillic letter, and the paste must still arrive as Ctrl+V.
    session->lockGroup(1);
    testing::spinFor(200ms);
    ASSERT_TRUE(board->write({{QStringLiteral("text/plain;charset=utf-8"), "-two"}}));
    ASSERT_TRUE(keys->postPaste(PasteChord::controlV));
    EXPECT_TRUE(testing::waitUntil([&] { return pasted() == QStringLiteral("aone-two"); }, 10s)) << pasted().toStdString();
    // Group and layout are state of the X server and not of this client, so they are put back for
    // whatever uses the server next.
    session->lockGroup(0);
    QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")});
    target.terminate();
    target.waitForFinished(3000);
}

} // namespace
} // namespace kv
