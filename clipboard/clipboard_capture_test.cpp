#include "clipboard/clipboard_capture.h"

#include "clipboard/clipboard_coordinator.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_store.h"
#include "clipboard/clipboard_test_desktop.h"
#include "core/zlib.h"
#include "platform/memory/memory_accessible_text.h"
#include "testing/event_loop.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using Reps = std::vector<PasteboardRepresentation>;

const QString kText = QStringLiteral("text/plain;charset=utf-8");

QByteArray imageBytes(const char* format)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString describe(const CapturedCopy& copy)
{
    if (const auto* files = std::get_if<CapturedFiles>(&copy))
        return QStringLiteral("files:") + files->paths.join(u',');
    if (const auto* text = std::get_if<CapturedText>(&copy))
        return QStringLiteral("text:") + text->text.left(20);
    if (const auto* image = std::get_if<CapturedImage>(&copy))
        return QImage::fromData(image->png, "PNG").isNull() ? QStringLiteral("image:bad") : QStringLiteral("image:png");
    if (std::holds_alternative<CapturedTooLong>(copy))
        return QStringLiteral("too long");
    return QStringLiteral("nothing");
}

class CaptureTest : public ::testing::Test {
protected:
    CaptureTest()
    {
        QDir().mkpath(home.path() + QStringLiteral("/docs"));
        for (int i = 0; i < 40; ++i)
            touch(QStringLiteral("docs/f%1.txt").arg(i, 2, 10, QChar(u'0')));
        touch(QStringLiteral(".var/app/org.example.Paint/cache/shot.png"));
        touch(QStringLiteral("cache/x.txt"));
    }
    void touch(const QString& relative)
    {
        const QString path = home.path() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString uri(const QString& relative) const { return QUrl::fromLocalFile(home.path() + u'/' + relative).toString(); }

    QString capture(Reps reps, std::optional<QString> source = std::nullopt)
    {
        MemoryPasteboard board;
        board.copy(std::move(reps));
        CapturedCopy copy;
        board.read([&](PasteboardReader& reader) {
            copy = readCopy(reader, {defaultExcludedPrefixes(home.path() + QStringLiteral("/cache"), QString()), home.path(), source});
        }, {});
        QString out = describe(copy);
        return out.replace(home.path() + u'/', QString());
    }

    // Not under /tmp or /var/tmp, whose files are never recorded: the build folder, unless it
    // is there itself (a checkout in /tmp), then the shared-memory file system.
    static QString homeTemplate()
    {
        QString base = QDir::currentPath();
        if ((base + u'/').startsWith(QStringLiteral("/tmp/")) || (base + u'/').startsWith(QStringLiteral("/var/tmp/")))
            base = QStringLiteral("/dev/shm");
        return base + QStringLiteral("/clipboard-capture-XXXXXX");
    }
    QTemporaryDir home{homeTemplate()};
};

// An SVG picture with `padding` bytes of comment in it.
QByteArray svgOf(qint64 padding)
{
    return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><!--") + QByteArray(padding, 'a') +
           QByteArray("--><rect width='16' height='16' fill='red'/></svg>");
}

TEST_F(CaptureTest, WhatACopyBecomes)
{
    const QByteArray longText(32001, 'x');
    const QByteArray html = "<p>Hello <b>world</b></p>";
    const struct {
        const char* name;
        Reps reps;
        std::optional<QString> source;
        const char* expected;
    } cases[] = {
        {"plain text", {{kText, "hello"}}, {}, "text:hello"},
        {"X text names", {{QStringLiteral("UTF8_STRING"), "héllo"}}, {}, "text:héllo"},
        {"a C string's NUL at the end", {{QStringLiteral("UTF8_STRING"), QByteArray("hello\0", 6)}}, {}, "text:hello"},
        {"our own write", {{kText, "mine"}, {QStringLiteral("com.kestrova.internal"), {}}}, {}, "nothing"},
        {"password manager", {{kText, "hunter2"}, {QStringLiteral("x-kde-passwordManagerHint"), "secret"}}, {}, "nothing"},
        {"concealed", {{kText, "hunter2"}, {QStringLiteral("org.nspasteboard.ConcealedType"), {}}}, {}, "nothing"},
        {"32,000 characters", {{kText, QByteArray(32000, 'y')}}, {}, "text:yyyyyyyyyyyyyyyyyyyy"},
        {"32,001 characters, image not tried", {{kText, longText}, {QStringLiteral("image/png"), imageBytes("PNG")}}, {}, "too long"},
        {"over 4 MiB", {{kText, QByteArray(4 * 1024 * 1024 + 1, 'z')}}, {}, "too long"},
        {"blank text with an image", {{kText, " \n\t"}, {QStringLiteral("image/png"), imageBytes("PNG")}}, {}, "image:png"},
        {"bitmap converted", {{QStringLiteral("image/bmp"), imageBytes("BMP")}}, {}, "image:png"},
        {"corrupt image", {{QStringLiteral("image/bmp"), "garbage"}}, {}, "nothing"},
        {"gzipped svg converted", {{QStringLiteral("image/svg+xml-compressed"), *Zlib::gzip(svgOf(16))}}, {}, "image:png"},
        {"gzipped svg inflating past the bound", {{QStringLiteral("image/svg+xml-compressed"), *Zlib::gzip(svgOf(kCaptureImageBytes))}}, {}, "nothing"},
        {"bitmap offered as a PNG", {{QStringLiteral("image/png"), imageBytes("BMP")}}, {}, "image:png"},
        {"gzipped svg offered as a PNG", {{QStringLiteral("image/png"), *Zlib::gzip(svgOf(kCaptureImageBytes))}}, {}, "nothing"},
        {"rtf only", {{QStringLiteral("text/rtf"), "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 Hello\\par W\\'f6rld}"}}, {}, "text:Hello\nWörld"},
        {"rtf unicode with its fallback",
         {{QStringLiteral("text/rtf"), "{\\rtf1\\ansi\\ansicpg1252 \\u8220\\'93Hi\\u8221\\'94 {\\uc2\\u8364 EU}!}"}},
         {},
         "text:\u201cHi\u201d \u20ac!"},
        {"rtf in the Windows code page", {{QStringLiteral("text/rtf"), "{\\rtf1\\ansi \\'93Hi\\'94 \\'80\\'85}"}}, {}, "text:\u201cHi\u201d \u20ac\u2026"},
        {"html only", {{QStringLiteral("text/html"), html}}, {}, "text:Hello world"},
        {"html character references", {{QStringLiteral("text/html"), "It&#8217;s &#x2014; &amp;#38;"}}, {}, "text:It\u2019s \u2014 &#38;"},
        {"html too large", {{QStringLiteral("text/html"), QByteArray(262145, 'a')}}, {}, "nothing"},
        {"one file", {{QStringLiteral("text/uri-list"), uri("docs/f00.txt").toUtf8()}, {kText, "f00"}}, {}, "files:docs/f00.txt"},
        {"missing file falls to text", {{QStringLiteral("text/uri-list"), uri("docs/none.txt").toUtf8()}, {kText, "t"}}, {}, "text:t"},
        {"file in /tmp", {{QStringLiteral("text/uri-list"), "file:///tmp"}}, {}, "nothing"},
        {"file in the caches", {{QStringLiteral("text/uri-list"), uri("cache/x.txt").toUtf8()}}, {}, "nothing"},
        {"image and a file of its own sandbox",
         {{QStringLiteral("text/uri-list"), uri(".var/app/org.example.Paint/cache/shot.png").toUtf8()},
          {QStringLiteral("image/png"), imageBytes("PNG")}},
         QStringLiteral("org.example.Paint"),
         "image:png"},
        {"the same file from elsewhere",
         {{QStringLiteral("text/uri-list"), uri(".var/app/org.example.Paint/cache/shot.png").toUtf8()}},
         QStringLiteral("org.gnome.Nautilus"),
         "files:.var/app/org.example.Paint/cache/shot.png"},
        {"gnome file list", {{QStringLiteral("x-special/gnome-copied-files"), "copy\n" + uri("docs/f01.txt").toUtf8()}}, {}, "files:docs/f01.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(capture(c.reps, c.source), QString::fromUtf8(c.expected)) << c.name;
}

TEST_F(CaptureTest, FortyFilesRecordTheFirstThirtyTwoWithTheFirstNewest)
{
    QByteArray list;
    for (int i = 0; i < 40; ++i)
        list += uri(QStringLiteral("docs/f%1.txt").arg(i, 2, 10, QChar(u'0'))).toUtf8() + "\r\n";
    const QString result = capture({{QStringLiteral("text/uri-list"), list}});
    const QStringList paths = result.mid(6).split(u',');
    ASSERT_EQ(paths.size(), 32);
    EXPECT_EQ(paths.front(), QStringLiteral("docs/f31.txt"));
    EXPECT_EQ(paths.back(), QStringLiteral("docs/f00.txt"));
}

// Capture and the paste actions over the in-memory clipboard, windows and keystrokes.
class ClipboardFlowTest : public ::testing::Test, public testing::ClipboardTestDesktop, public ClipboardPaletteAccess {
protected:
    ClipboardFlowTest()
        : store(dir.path(), clock, true),
          manager(store, board, scheduler, {[this] { return disabled; }, [this] { return source; }, {}, dir.path()}),
          coordinator({store, manager, board, keys, windows, scheduler, clock, *this,
                       [this](const QString& m, kit::DialogTone) { messages << m; },
                       [this](kit::DialogRequest request, std::function<void(int)> answer) {
                           dialogs << request.message.value_or(QString());
                           answer(dialogAnswer);
                       },
                       {},
                       [this](const ClipboardItem&, const std::function<bool()>&) { return recognized; },
                       [this](const QString& path) { opened << path; }, [this](const QString& path) { opened << path; },
                       [this] { return synced; }, [this](const QString& m) { messages << u'…' + m; }})
    {
        windows.mapped = {7, 9};
        windows.active = DesktopWindow{9, 0, QStringLiteral("Palette")};
    }

    // ClipboardPaletteAccess
    std::optional<DesktopWindow> previousWindow() const override { return previous; }
    bool isPanelVisible() const override { return visible; }
    void close(bool) override { visible = false; }
    bool isShowingClipboard() const override { return visible; }
    QString query() const override { return {}; }
    ClipboardFilter filter() const override { return ClipboardFilter::all; }
    std::int64_t selection() const override { return selected; }
    void setSelection(std::int64_t s) override { selected = s; }
    void resetToLauncher() override {}
    void setFilter(ClipboardFilter) override {}
    void setQuery(const QString&) override {}
    void followSelection() override {}
    void toggleQuickLook(const QString& path, const QString& title) override { previewed << path + u'|' + title; }
    void closeQuickLook() override { ++previewClosed; }
    bool lendFocus() override
    {
        lent = canLend && visible;
        return lent;
    }
    void takeFocusBack() override
    {
        lent = false;
        ++focusTakenBack;
    }

    QStringList texts() const
    {
        QStringList out;
        for (const auto& item : store.items())
            out << item.text.value_or(QString());
        return out;
    }

    QTemporaryDir dir;
    ClipboardStore store;
    ClipboardManager manager;
    ClipboardCoordinator coordinator;
    QStringList disabled;
    std::optional<QString> source;
    std::optional<DesktopWindow> previous = DesktopWindow{7, 0, QStringLiteral("gedit")};
    bool visible = true;
    bool canLend = true;
    bool lent = false;
    int focusTakenBack = 0;
    std::int64_t selected = 0;
    QStringList messages;
    QStringList opened;
    QStringList previewed;
    int previewClosed = 0;
    QStringList dialogs;
    int dialogAnswer = 1;
    bool synced = false;
    std::expected<QString, int> recognized = QString();
};

TEST_F(ClipboardFlowTest, CaptureRecordsNewCopiesOnly)
{
    board.copyText(QStringLiteral("there before"));
    manager.start();
    scheduler.advance(1s);
    EXPECT_TRUE(texts().isEmpty()) << "what the clipboard held at start was recorded";

    board.copyText(QStringLiteral("one"));
    scheduler.advance(60ms); // the step after the change notice
    EXPECT_EQ(texts(), QStringList{"one"});

    source = QStringLiteral("org.example.Vault");
    disabled = {QStringLiteral("org.example.Vault")};
    board.copyText(QStringLiteral("from a disabled app"));
    scheduler.advance(1s);
    disabled.clear();
    scheduler.advance(1s);
    EXPECT_EQ(texts(), QStringList{"one"}) << "a skipped change was looked at again";

    manager.setCapturePaused(true);
    board.copyText(QStringLiteral("while paused"));
    scheduler.advance(1s);
    EXPECT_EQ(texts(), QStringList{"one"});
    manager.setCapturePaused(false);
    scheduler.advance(600ms);
    EXPECT_EQ(texts(), (QStringList{"while paused", "one"}));
    EXPECT_EQ(store.items().front().sourceBundleID, QStringLiteral("org.example.Vault"));

    manager.stop();
    board.copyText(QStringLiteral("after stop"));
    scheduler.advance(2s);
    EXPECT_EQ(texts().size(), 2);
}

// The injector runs a step and pauses capture before it borrows the clipboard; the read of that
// step ends during the pause. Its copy is kept, as nothing would read it again; a read whose
// clipboard changed hands meanwhile is not, and the step after the pause reads what is there.
TEST_F(ClipboardFlowTest, AReadUnderWayWhenCapturePausesKeepsItsCopy)
{
    manager.start();
    board.holdsReads = true;
    board.copyText(QStringLiteral("copied before the pause"));
    manager.captureChange();
    manager.setCapturePaused(true);
    board.releaseReads();
    EXPECT_EQ(texts(), QStringList{"copied before the pause"});
    manager.setCapturePaused(false);

    board.copyText(QStringLiteral("read when a new owner came"));
    manager.captureChange();
    manager.setCapturePaused(true);
    board.copyText(QStringLiteral("copied during the pause"));
    board.releaseReads();
    EXPECT_EQ(texts(), QStringList{"copied before the pause"});
    board.holdsReads = false;
    manager.setCapturePaused(false);
    scheduler.advance(1s);
    EXPECT_EQ(texts(), (QStringList{"copied during the pause", "copied before the pause"}));
}

// Ten megabytes of text are not kept, and the history says so until the next copy is.
TEST_F(ClipboardFlowTest, AnOverLongCopyIsNotKeptAndTheHistorySaysSo)
{
    manager.start();
    scheduler.advance(1s);
    EXPECT_FALSE(store.skippedCopyNotice());
    board.copyText(QString(10 * 1024 * 1024, u'x'));
    scheduler.advance(1s);
    EXPECT_TRUE(texts().isEmpty());
    EXPECT_EQ(store.skippedCopyNotice(), QStringLiteral("Not kept: the last text copied is over 32,000 characters."));
    board.copyText(QStringLiteral("short"));
    scheduler.advance(1s);
    EXPECT_EQ(texts(), QStringList{"short"});
    EXPECT_FALSE(store.skippedCopyNotice());
}

// A clipboard that announces its changes is not polled: nothing stays scheduled while nobody
// copies, and copies (also one made during a pause, and our own) are still recorded.
TEST_F(ClipboardFlowTest, AnnouncedChangesNeedNoPoll)
{
    board.announces = true;
    manager.start();
    scheduler.advance(10s);
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "the idle program still wakes up";

    board.copyText(QStringLiteral("one"));
    scheduler.advance(1ms);
    EXPECT_EQ(texts(), QStringList{"one"}) << "an announced copy waited for the later step";
    scheduler.advance(60ms);
    EXPECT_EQ(texts(), QStringList{"one"});

    manager.setCapturePaused(true);
    board.copyText(QStringLiteral("while paused"));
    scheduler.advance(1s);
    EXPECT_EQ(texts(), QStringList{"one"});
    manager.setCapturePaused(false);
    scheduler.advance(60ms);
    EXPECT_EQ(texts(), (QStringList{"while paused", "one"}));

    ASSERT_TRUE(board.write({{QStringLiteral("text/plain;charset=utf-8"), QByteArray("ours")}}));
    scheduler.advance(60ms);
    EXPECT_EQ(texts(), (QStringList{"ours", "while paused", "one"}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(ClipboardFlowTest, PasteWritesMarkedMovesToTopAndPostsTheKeystrokeOnceTheWindowIsBack)
{
    manager.start();
    for (const char* text : {"older", "newer"}) {
        board.copyText(QString::fromLatin1(text));
        scheduler.advance(600ms);
    }
    const ClipboardItem older = store.items().back();
    coordinator.paste(older);
    EXPECT_FALSE(visible);
    EXPECT_EQ(board.dataFor(kText), QByteArray("older"));
    EXPECT_TRUE(board.dataFor(QStringLiteral("com.kestrova.internal")).has_value());
    EXPECT_EQ(texts(), (QStringList{"older", "newer"}));
    EXPECT_EQ(windows.activations, std::vector<quintptr>{7});
    EXPECT_TRUE(keys.posted.empty()) << "the keystroke went out before the window was back";
    scheduler.advance(100ms);
    EXPECT_EQ(keys.posted, std::vector<bool>{false});
    // Our own write is not recorded again.
    scheduler.advance(1s);
    EXPECT_EQ(texts(), (QStringList{"older", "newer"}));
}

TEST_F(ClipboardFlowTest, PasteSaysWhyWhenItCannotPaste)
{
    store.addText(QStringLiteral("entry"), std::nullopt);
    const ClipboardItem entry = store.items().front();

    // The window never comes back: the entry stays copied and no keys go anywhere.
    windows.mapped = {9};
    coordinator.paste(entry);
    scheduler.advance(1s);
    EXPECT_TRUE(keys.posted.empty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(board.dataFor(kText), QByteArray("entry"));

    // The window manager names the window active while the keyboard stays elsewhere (a menu,
    // our own panel): posted keys would land there, so none go and the HUD says why.
    windows.mapped = {7};
    windows.keyboardFocus = 9;
    coordinator.paste(entry);
    scheduler.advance(1s);
    EXPECT_TRUE(keys.posted.empty());
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.last(), QStringLiteral("Copied to clipboard: the window to paste into didn’t come forward."));
    windows.keyboardFocus.reset();
    messages.removeLast();

    // No window to paste into.
    previous.reset();
    coordinator.paste(entry);
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.last(), QStringLiteral("Copied to clipboard: there was no window to paste into."));
    // A desktop that lets no program post keys names no window either: the HUD says why.
    keys.reason = QStringLiteral("This desktop lets no program post keys.");
    coordinator.paste(entry);
    EXPECT_EQ(messages.last(), QStringLiteral("Copied to clipboard. This desktop lets no program post keys."));
    keys.reason.reset();

    // Terminals paste with Ctrl+Shift+V.
    windows.mapped = {7};
    previous = DesktopWindow{7, 0, QStringLiteral("kitty")};
    windows.active = DesktopWindow{9, 0, {}};
    coordinator.paste(entry);
    // MemoryWindowSystem reports activated windows without their class; the target's class is
    // what counts.
    scheduler.advance(200ms);
    EXPECT_EQ(keys.posted, std::vector<bool>{true});
    EXPECT_TRUE(board.primary.empty());

    // xterm pastes with Shift+Insert, which reads PRIMARY: the entry goes there too.
    previous = DesktopWindow{7, 0, QStringLiteral("XTerm")};
    coordinator.paste(entry);
    scheduler.advance(200ms);
    EXPECT_EQ(keys.chords, (std::vector<PasteChord>{PasteChord::controlShiftV, PasteChord::shiftInsert}));
    bool primaryHoldsEntry = false;
    for (const auto& representation : board.primary)
        primaryHoldsEntry |= representation.type == kText && representation.data == "entry";
    EXPECT_TRUE(primaryHoldsEntry);

    // A stored image that is gone.
    ClipboardItem image{QUuid::createUuid(), ClipboardItem::Kind::image, std::nullopt, dir.path() + QStringLiteral("/images/gone.png"), 0, {}, {}};
    coordinator.paste(image);
    EXPECT_TRUE(testing::waitUntil([&] { return messages.last() == QStringLiteral("That image is no longer available."); }));
}

// Where the desktop asks the user before a program may post keys, the paste waits on the
// clipboard for the answer: keys once allowed, the sentence and nothing posted once refused.
TEST_F(ClipboardFlowTest, APasteTheDesktopMustAllowWaitsForTheAnswer)
{
    store.addText(QStringLiteral("entry"), std::nullopt);
    const ClipboardItem entry = store.items().front();
    keys.asks = true;
    coordinator.paste(entry);
    scheduler.advance(5s);
    EXPECT_TRUE(keys.posted.empty()) << "the keystroke went out before the user answered";
    EXPECT_EQ(board.dataFor(kText), QByteArray("entry"));
    ASSERT_EQ(keys.questions.size(), 1u);
    std::exchange(keys.questions, {}).front()(std::nullopt);
    scheduler.advance(200ms);
    EXPECT_EQ(keys.chords, std::vector<PasteChord>{PasteChord::controlV});
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();

    coordinator.paste(entry);
    ASSERT_EQ(keys.questions.size(), 1u);
    std::exchange(keys.questions, {}).front()(QStringLiteral("The user said no."));
    scheduler.advance(1s);
    EXPECT_EQ(keys.chords.size(), 1u);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Copied to clipboard. The user said no.")});
    EXPECT_EQ(board.dataFor(kText), QByteArray("entry"));
}

// A desktop that names no window but lets keys reach the app in front (GNOME on Wayland): the
// paste goes out once our own window has let the keyboard go, and not while it holds it.
TEST_F(ClipboardFlowTest, WithoutAWindowListThePasteGoesToTheAppInFrontOnceOurWindowLetsTheKeyboardGo)
{
    bool ownKeyboard = true;
    ClipboardCoordinator::Services services{store, manager, board, keys, windows, scheduler, clock, *this,
                                            [this](const QString& m, kit::DialogTone) { messages << m; }};
    services.ownWindowHasKeyboard = [&ownKeyboard] { return ownKeyboard; };
    ClipboardCoordinator frontPaster(std::move(services));
    store.addText(QStringLiteral("entry"), std::nullopt);
    const ClipboardItem entry = store.items().front();
    previous.reset();
    frontPaster.paste(entry);
    scheduler.advance(100ms);
    EXPECT_TRUE(keys.posted.empty()) << "the keystroke went to our own window";
    ownKeyboard = false;
    scheduler.advance(200ms);
    EXPECT_EQ(keys.chords, std::vector<PasteChord>{PasteChord::controlV});

    // Our window keeps the keyboard: nothing is posted and the HUD says why.
    ownKeyboard = true;
    frontPaster.paste(entry);
    scheduler.advance(2s);
    EXPECT_EQ(keys.chords.size(), 1u);
    EXPECT_EQ(messages.last(), QStringLiteral("Copied to clipboard: the window to paste into didn’t come forward."));
}

// The desktop took the keystroke but dropped it on its way (GNOME's portal stopped taking keys):
// the entry stays on the clipboard and the sentence says so, where it said nothing before.
TEST_F(ClipboardFlowTest, AKeystrokeTheDesktopDroppedOnItsWaySaysSo)
{
    ClipboardCoordinator::Services services{store, manager, board, keys, windows, scheduler, clock, *this,
                                            [this](const QString& m, kit::DialogTone) { messages << m; }};
    services.ownWindowHasKeyboard = [] { return false; };
    ClipboardCoordinator frontPaster(std::move(services));
    store.addText(QStringLiteral("entry"), std::nullopt);
    previous.reset();
    keys.lost = QStringLiteral("The desktop stopped taking keys.");
    frontPaster.paste(store.items().front());
    scheduler.advance(2s);
    EXPECT_EQ(keys.chords, std::vector<PasteChord>{PasteChord::controlV});
    EXPECT_EQ(messages, QStringList{QStringLiteral("Copied to clipboard. The desktop stopped taking keys.")});
    EXPECT_EQ(board.dataFor(kText), QByteArray("entry"));
}

// Our window letting the keyboard go is not yet the app in front having it: the paste waits
// while the accessibility bus shows the focus on the desktop's dialog or nowhere, goes once
// another program has it, and stays a copy, saying so, when the focus never leaves the shell.
TEST_F(ClipboardFlowTest, WithoutAWindowListThePasteWaitsUntilTheBusShowsTheAppInFrontWithTheKeyboard)
{
    using Focus = AccessibleText::Focus;
    MemoryAccessibleText bus;
    ClipboardCoordinator::Services services{store, manager, board, keys, windows, scheduler, clock, *this,
                                            [this](const QString& m, kit::DialogTone) { messages << m; }};
    services.ownWindowHasKeyboard = [] { return false; };
    services.appInFrontFocus = AppInFrontFocus{&bus, 1, {}, {QStringLiteral("gnome-shell"), QStringLiteral("xdg-desktop-portal-gnome")}};
    ClipboardCoordinator frontPaster(std::move(services));
    store.addText(QStringLiteral("entry"), std::nullopt);
    const ClipboardItem entry = store.items().front();
    previous.reset();

    bus.focus = Focus{Focus::Kind::object, 99, QStringLiteral("xdg-desktop-portal-gnome")};
    frontPaster.paste(entry);
    scheduler.advance(1s);
    bus.focus = Focus{Focus::Kind::nothing, 0, {}};
    scheduler.advance(1s);
    EXPECT_TRUE(keys.chords.empty()) << "the keystroke went out before the app in front had the keyboard";
    bus.focus = Focus{Focus::Kind::object, 500, QStringLiteral("zenity")};
    scheduler.advance(200ms);
    EXPECT_EQ(keys.chords, std::vector<PasteChord>{PasteChord::controlV});

    bus.focus = Focus{Focus::Kind::object, 98, QStringLiteral("gnome-shell")};
    frontPaster.paste(entry);
    scheduler.advance(10s);
    EXPECT_EQ(keys.chords.size(), 1u);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), QStringLiteral("Copied to clipboard. Kestrova didn't paste or type: the keyboard didn't come back to the "
                                              "app you were using. Paste with Ctrl+V yourself."));
}

// Our window takes the keyboard back while the paste waits for the bus (the palette called
// again): a bus with nothing to tell, which lets the keystroke go blind after a moment, does not
// send it into our own window; the entry stays a copy, saying so.
TEST_F(ClipboardFlowTest, WithoutAWindowListThePasteNeverGoesIntoOurWindowThatTookTheKeyboardBackMeanwhile)
{
    bool ownKeyboard = false;
    MemoryAccessibleText bus;
    ClipboardCoordinator::Services services{store, manager, board, keys, windows, scheduler, clock, *this,
                                            [this](const QString& m, kit::DialogTone) { messages << m; }};
    services.ownWindowHasKeyboard = [&ownKeyboard] { return ownKeyboard; };
    services.appInFrontFocus = AppInFrontFocus{&bus, 1, {}, {QStringLiteral("gnome-shell")}};
    ClipboardCoordinator frontPaster(std::move(services));
    store.addText(QStringLiteral("entry"), std::nullopt);
    previous.reset();
    bus.focus = AccessibleText::Focus{AccessibleText::Focus::Kind::nothing, 0, {}};
    frontPaster.paste(store.items().front());
    scheduler.advance(300ms);
    ownKeyboard = true;
    scheduler.advance(10s);
    EXPECT_TRUE(keys.chords.empty()) << "the keystroke went into our own window";
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), QStringLiteral("Copied to clipboard. Kestrova didn't paste or type: the keyboard didn't come back to the "
                                              "app you were using. Paste with Ctrl+V yourself."));
    EXPECT_EQ(board.dataFor(kText), QByteArray("entry"));
}

// Without a window list (GNOME on Wayland), Paste Sequentially pastes into the app in front once
// our window has let the keyboard go; a paste that keeps the palette open cannot reach another
// app, so the entry is only copied and the sentence says so.
TEST_F(ClipboardFlowTest, WithoutAWindowListPasteSequentiallyGoesToTheAppInFrontAndKeepingThePaletteOpenSaysWhyNot)
{
    bool ownKeyboard = true;
    ClipboardCoordinator::Services services{store, manager, board, keys, windows, scheduler, clock, *this,
                                            [this](const QString& m, kit::DialogTone) { messages << m; }};
    services.ownWindowHasKeyboard = [&ownKeyboard] { return ownKeyboard; };
    ClipboardCoordinator frontPaster(std::move(services));
    manager.start();
    for (const char* text : {"b", "a"}) {
        board.copyText(QString::fromLatin1(text));
        scheduler.advance(600ms);
    }
    previous.reset();
    windows.active.reset();
    frontPaster.pasteNext();
    EXPECT_FALSE(visible) << "the palette stayed over the app in front";
    scheduler.advance(100ms);
    EXPECT_TRUE(keys.posted.empty()) << "the keystroke went to our own window";
    ownKeyboard = false;
    scheduler.advance(200ms);
    EXPECT_EQ(keys.chords, std::vector<PasteChord>{PasteChord::controlV});
    EXPECT_EQ(board.dataFor(kText), QByteArray("a"));
    // Run again with the keyboard in the app (a shortcut, the palette hidden): the next entry.
    frontPaster.pasteNext();
    scheduler.advance(300ms);
    EXPECT_EQ(keys.chords.size(), 2u);
    EXPECT_EQ(board.dataFor(kText), QByteArray("b"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();

    visible = true;
    ownKeyboard = true;
    frontPaster.pasteKeepingPaletteOpen(store.items().back());
    ASSERT_TRUE(testing::waitUntil([&] { return !messages.isEmpty(); })) << "nothing was said";
    scheduler.advance(2s);
    EXPECT_EQ(keys.chords.size(), 2u) << "a key went out while the palette had the keyboard";
    EXPECT_TRUE(visible);
    EXPECT_FALSE(lent);
    EXPECT_EQ(board.dataFor(kText), store.items().back().text->toUtf8());
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("Copied to clipboard: this desktop can't paste into another app while the palette stays open.")))
        << messages.join(u'|').toStdString();
}

TEST_F(ClipboardFlowTest, PasteKeepingThePaletteOpenLendsFocusUntilTheWindowFetchesTheEntry)
{
    store.addText(QStringLiteral("older"), std::nullopt);
    store.addText(QStringLiteral("newer"), std::nullopt);
    const ClipboardItem older = store.items().back();

    coordinator.pasteKeepingPaletteOpen(older);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(lent);
    EXPECT_EQ(board.dataFor(kText), QByteArray("older"));
    EXPECT_EQ(texts(), (QStringList{"newer", "older"})) << "the entry keeps its row while the palette stays open";
    EXPECT_EQ(windows.activations, std::vector<quintptr>{7});
    board.fetch(); // another reader before the keystroke is not the paste
    scheduler.advance(100ms);
    EXPECT_EQ(keys.posted, std::vector<bool>{false});
    EXPECT_EQ(focusTakenBack, 0);
    board.fetch();
    scheduler.advance(10ms);
    EXPECT_EQ(focusTakenBack, 1);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(messages.isEmpty());
    scheduler.advance(3s);
    EXPECT_EQ(focusTakenBack, 1) << "the time-out ran after the fetch";

    // A window that never fetches: the palette takes the keyboard back after 2 s.
    coordinator.pasteKeepingPaletteOpen(older);
    scheduler.advance(1900ms);
    EXPECT_EQ(focusTakenBack, 1);
    scheduler.advance(200ms);
    EXPECT_EQ(focusTakenBack, 2);

    // The window does not come forward: no keystroke, focus back at once, and the HUD says why.
    windows.mapped = {9};
    windows.active = DesktopWindow{9, 0, QStringLiteral("Palette")};
    keys.posted.clear();
    coordinator.pasteKeepingPaletteOpen(older);
    scheduler.advance(600ms);
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_EQ(focusTakenBack, 3);
    ASSERT_EQ(messages.size(), 1);

    // Focus cannot be lent: copied, and said so.
    canLend = false;
    coordinator.pasteKeepingPaletteOpen(older);
    EXPECT_EQ(messages.last(), QStringLiteral("Copied to Clipboard"));
    EXPECT_TRUE(keys.posted.empty());
}

TEST_F(ClipboardFlowTest, CopyPathIsRecordedAsTextAndAMissingFileIsReported)
{
    manager.start();
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    store.addFiles({file.fileName()}, std::nullopt);
    const ClipboardItem entry = store.items().front();
    coordinator.copyPath(entry);
    EXPECT_EQ(messages.last(), QStringLiteral("Copied path"));
    scheduler.advance(600ms);
    EXPECT_EQ(store.items().front().kind, ClipboardItem::Kind::text);
    EXPECT_EQ(store.items().front().text, file.fileName());

    QFile::remove(file.fileName());
    coordinator.revealInFileManager(entry);
    EXPECT_EQ(messages.last(), QStringLiteral("That file has moved or been deleted."));
    coordinator.paste(entry);
    EXPECT_EQ(messages.last(), QStringLiteral("That file has moved or been deleted."));
}

// Nothing that takes an image entry's file (paste, copy, open, reveal) may wait on a FIFO or a
// device put in the picture's place: they count as gone, at once.
TEST_F(ClipboardFlowTest, AnImageEntryOnAFifoOrADeviceIsNeitherReadNorOpened)
{
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(fifo, link));
    const QString picture = dir.filePath(QStringLiteral("picture.png"));
    QImage(4, 4, QImage::Format_RGB32).save(picture, "PNG");
    for (const QString& path : {fifo, link, QStringLiteral("/dev/zero"), picture}) {
        SCOPED_TRACE(path.toStdString());
        const ClipboardItem entry{QUuid::createUuid(), ClipboardItem::Kind::image, std::nullopt, path, 1.0, std::nullopt, std::nullopt};
        const bool readable = path == picture;
        EXPECT_EQ(clipboardRepresentations(entry, store).has_value(), readable);
        messages.clear();
        opened.clear();
        coordinator.open(entry);
        coordinator.revealInFileManager(entry);
        EXPECT_EQ(opened.size(), readable ? 2 : 0);
        EXPECT_EQ(messages.size(), readable ? 0 : 2);
    }
}

TEST_F(ClipboardFlowTest, PasteSequentiallyWalksTheHistoryNewestFirst)
{
    manager.start();
    for (const char* text : {"c", "b", "a"}) {
        board.copyText(QString::fromLatin1(text));
        scheduler.advance(600ms);
    }
    visible = false;
    windows.active = DesktopWindow{7, 0, QStringLiteral("gedit")};
    QStringList pasted;
    for (int i = 0; i < 4; ++i) {
        coordinator.pasteNext();
        pasted << QString::fromUtf8(board.dataFor(kText).value_or("-"));
        scheduler.advance(300ms);
    }
    EXPECT_EQ(pasted, (QStringList{"a", "b", "c", "c"}));
    EXPECT_EQ(messages.last(), QStringLiteral("Nothing left to paste"));
    EXPECT_EQ(texts(), (QStringList{"a", "b", "c"})) << "the sequence reordered the history";
    // A new copy starts again from the newest entry.
    board.copyText(QStringLiteral("d"));
    scheduler.advance(600ms);
    coordinator.pasteNext();
    EXPECT_EQ(board.dataFor(kText), QByteArray("d"));
}

// A sequence lasts a minute of the calendar: one left before the computer slept for hours starts
// again from the newest entry, although the waking time since is only a moment.
TEST_F(ClipboardFlowTest, PasteSequentiallyStartsAgainAfterTheComputerSlept)
{
    manager.start();
    for (const char* text : {"c", "b", "a"}) {
        board.copyText(QString::fromLatin1(text));
        scheduler.advance(600ms);
    }
    visible = false;
    windows.active = DesktopWindow{7, 0, QStringLiteral("gedit")};
    coordinator.pasteNext();
    EXPECT_EQ(board.dataFor(kText), QByteArray("a"));
    scheduler.advance(300ms);
    coordinator.pasteNext();
    EXPECT_EQ(board.dataFor(kText), QByteArray("b"));
    // Asleep for two hours: the calendar moves on, the monotonic clock does not.
    clock.setWallTime(clock.now() + std::chrono::hours(2));
    scheduler.advance(300ms);
    coordinator.pasteNext();
    EXPECT_EQ(board.dataFor(kText), QByteArray("a"));
    // A calendar set back (a clock correction) does not hold the sequence up.
    scheduler.advance(300ms);
    clock.setWallTime(clock.now() - std::chrono::hours(5));
    coordinator.pasteNext();
    EXPECT_EQ(board.dataFor(kText), QByteArray("b"));
    scheduler.advance(300ms);
    coordinator.pasteNext();
    EXPECT_EQ(board.dataFor(kText), QByteArray("c"));
}

// Copy Text says what came of the recognition, and never replaces a copy the user made meanwhile.
TEST_F(ClipboardFlowTest, CopyTextReportsEachOutcomeAndKeepsALaterCopy)
{
    const QString picture = dir.filePath(QStringLiteral("scan.png"));
    QImage(8, 8, QImage::Format_RGB32).save(picture, "PNG");
    const ClipboardItem entry{QUuid::createUuid(), ClipboardItem::Kind::image, std::nullopt, picture, 1.0, std::nullopt, std::nullopt};
    const auto run = [&](std::expected<QString, int> outcome, const std::function<void()>& meanwhile = {}) {
        recognized = std::move(outcome);
        messages.clear();
        coordinator.copyText(entry);
        if (meanwhile)
            meanwhile();
        EXPECT_TRUE(testing::waitUntil([&] { return messages.size() == 2; }));
        EXPECT_EQ(messages.value(0), QStringLiteral("…Reading text…")) << "shown with progress";
        return messages.value(1);
    };
    EXPECT_EQ(run(QStringLiteral("INVOICE 42")), QStringLiteral("Copied text"));
    EXPECT_EQ(board.dataFor(kText), QByteArray("INVOICE 42"));
    EXPECT_FALSE(board.dataFor(QString::fromLatin1(kOwnPasteboardType))) << "the text is recorded as an entry of its own";
    EXPECT_EQ(run(QString()), QStringLiteral("No text found"));
    EXPECT_EQ(run(std::unexpected(1)), QStringLiteral("Couldn’t read the text"));
    EXPECT_EQ(run(QStringLiteral("late"), [&] { board.copyText(QStringLiteral("mine")); }),
              QStringLiteral("Clipboard changed, text not copied"));
    EXPECT_EQ(board.dataFor(kText), QByteArray("mine"));
    QFile::remove(picture);
    EXPECT_EQ(run(QStringLiteral("x")), QStringLiteral("That image is no longer available."));
}

// A clipboard that refuses our write (another program holds on to it, no desktop clipboard)
// is said as such: not as a missing picture, and never as "Copied".
TEST_F(ClipboardFlowTest, ARefusedClipboardWriteIsReportedAsSuch)
{
    const QString picture = dir.filePath(QStringLiteral("shot.png"));
    QImage(8, 8, QImage::Format_RGB32).save(picture, "PNG");
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const ClipboardItem image{QUuid::createUuid(), ClipboardItem::Kind::image, std::nullopt, picture, 1.0, std::nullopt, std::nullopt};
    const ClipboardItem path{QUuid::createUuid(), ClipboardItem::Kind::file, file.fileName(), std::nullopt, 1.0, std::nullopt, std::nullopt};
    const QString refused = QStringLiteral("Couldn’t copy to the clipboard.");
    board.refusesWrites = true;

    coordinator.paste(image);
    ASSERT_TRUE(testing::waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList{refused});
    scheduler.advance(1s);
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_TRUE(windows.activations.empty()) << "nothing to paste, yet the window was brought back";

    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"paste as plain text", [&] { coordinator.pastePlainText(path); }},
        {"copy path", [&] { coordinator.copyPath(path); }},
        {"sequential paste", [&] {
             store.addText(QStringLiteral("entry"), std::nullopt);
             visible = false;
             windows.active = DesktopWindow{7, 0, QStringLiteral("gedit")};
             coordinator.pasteNext();
         }},
    };
    for (const auto& c : cases) {
        messages.clear();
        c.act();
        EXPECT_EQ(messages, QStringList{refused}) << c.what;
    }

    recognized = QStringLiteral("INVOICE 42");
    messages.clear();
    coordinator.copyText(image);
    ASSERT_TRUE(testing::waitUntil([&] { return messages.size() == 2; }));
    EXPECT_EQ(messages.last(), refused) << "recognised text said copied while the clipboard refused it";
    EXPECT_TRUE(keys.posted.empty());
}

// Deleting everything asks first, in words that say when other computers lose it too; pinned
// entries stay, and the preview window closes.
TEST_F(ClipboardFlowTest, DeleteAllAsksAndKeepsPinnedEntries)
{
    coordinator.start(true, ClipboardRetention::forever);
    for (const char* text : {"keep", "drop"})
        store.addText(QString::fromLatin1(text), std::nullopt);
    store.pin(store.items().back());
    coordinator.deleteAll();
    EXPECT_EQ(dialogs.last(), QStringLiteral("Are you sure you want to proceed with deleting all clipboard history entries?"));
    EXPECT_EQ(store.items().size(), 2u) << "cancelled";
    synced = true;
    dialogAnswer = 0;
    coordinator.deleteAll();
    EXPECT_EQ(dialogs.last(), QStringLiteral("Are you sure you want to delete all clipboard history entries on every computer?"));
    EXPECT_EQ(texts(), QStringList{"keep"});
    EXPECT_EQ(previewClosed, 1);
}

// The confirmation and the text-recognition sentences are looked up in the interface
// language's catalogue, as every other sentence of the history is.
TEST_F(ClipboardFlowTest, TheConfirmationAndRecognitionSentencesFollowTheInterfaceLanguage)
{
    class Catalogue : public QTranslator {
    public:
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            if (QLatin1String(context) != QLatin1String("Kestrova"))
                return {};
            return QStringLiteral("«") + QString::fromUtf8(source) + QStringLiteral("»");
        }
    } catalogue;
    QCoreApplication::installTranslator(&catalogue);
    coordinator.start(true, ClipboardRetention::forever);
    store.addText(QStringLiteral("entry"), std::nullopt);
    coordinator.deleteAll();
    const QString picture = dir.filePath(QStringLiteral("scan.png"));
    QImage(8, 8, QImage::Format_RGB32).save(picture, "PNG");
    recognized = QString();
    coordinator.copyText({QUuid::createUuid(), ClipboardItem::Kind::image, std::nullopt, picture, 1.0, std::nullopt, std::nullopt});
    const bool answered = testing::waitUntil([&] { return messages.size() == 2; });
    QCoreApplication::removeTranslator(&catalogue);
    ASSERT_TRUE(answered);
    EXPECT_EQ(dialogs.last(), QStringLiteral("«Are you sure you want to proceed with deleting all clipboard history entries?»"));
    EXPECT_EQ(messages, (QStringList{QStringLiteral("…«Reading text…»"), QStringLiteral("«No text found»")}));
}

TEST_F(ClipboardFlowTest, QuickLookShowsTheFileOrSaysItIsGone)
{
    const QString picture = dir.filePath(QStringLiteral("shot.png"));
    QImage(8, 8, QImage::Format_RGB32).save(picture, "PNG");
    coordinator.quickLook({QUuid::createUuid(), ClipboardItem::Kind::image, std::nullopt, picture, 1.0, std::nullopt, std::nullopt});
    coordinator.quickLook({QUuid::createUuid(), ClipboardItem::Kind::file, picture, std::nullopt, 1.0, std::nullopt, std::nullopt});
    EXPECT_EQ(previewed, (QStringList{picture + QStringLiteral("|Image"), picture + u'|'}));
    EXPECT_TRUE(visible) << "the palette stays open";
    coordinator.quickLook({QUuid::createUuid(), ClipboardItem::Kind::file, dir.filePath(QStringLiteral("gone.txt")), std::nullopt, 1.0,
                           std::nullopt, std::nullopt});
    EXPECT_EQ(messages.last(), QStringLiteral("That file has moved or been deleted."));
    EXPECT_EQ(previewed.size(), 2);
}

} // namespace
} // namespace kv
