/*
 * Drives and observes the program from outside, through child processes (a second start, xdotool,
 * xclip, xwininfo) and through the files it leaves on disk. Apart from the second start, the tools
 * get no environment of their own, so they reach the display that the test process's DISPLAY
 * names. Most helpers wait for a bounded time and report failure as false, an empty value or
 * nullopt, which lets a test poll them. The static members hold the suite's X server and session
 * bus, which startSuite fills before any test's SetUp looks at them.
 */
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {

// A second start still running after kSecondStart is killed as `second` goes out of scope, because
// QProcess's destructor ends its child.
bool openLink(const QProcessEnvironment& environment, const QString& link)
{
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KESTROVA_BINARY), {link});
    return second.waitForFinished(kSecondStart);
}

testing::XServer* KestrovaDesktopTest::s_server = nullptr;

QProcess* KestrovaDesktopTest::s_bus = nullptr;
QTemporaryDir* KestrovaDesktopTest::s_busHome = nullptr;

// Empty until startSuite has read the daemon's address; SetUp skips the test while it is.
QString KestrovaDesktopTest::s_busAddress;

// `skip` matches one exact relative path, `skipTrees` a folder and what lies below it. The slash
// added to the prefix keeps ".cache/fontconfig" from also covering ".cache/fontconfig-old".
QStringList openToOthers(const QString& root, const QStringList& skip, const QStringList& skipTrees)
{
    QStringList open;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (skip.contains(relative)
            || std::ranges::any_of(skipTrees, [&](const QString& s) { return relative == s || relative.startsWith(s + u'/'); }))
            continue;
        struct stat st {};
        // lstat looks at the link itself, whose mode on Linux is 0777 and would be reported each
        // time. An entry that vanished since the listing is passed over too.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        // The mask keeps the rights of group and others: 0600 leaves 0 and passes, 0644 leaves
        // 0044 and is listed as "name 0644".
        if (st.st_mode & 0077)
            open << relative + QStringLiteral(" %1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return open;
}

// An empty result means either an empty clipboard or an xclip that did not finish in time.
QString readClipboardWithXclip(const QStringList& more)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")} + more);
    if (!xclip.waitForFinished(5000))
        return {};
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// A difference in size adds nothing to the count, and a null image gives 0, so a caller that cares
// about size compares it separately, as paletteTakes does.
int changedPixels(const QImage& now, const QImage& then)
{
    int count = 0;
    for (int y = 0; y < std::min(now.height(), then.height()); ++y)
        for (int x = 0; x < std::min(now.width(), then.width()); ++x)
            count += now.pixel(x, y) != then.pixel(x, y);
    return count;
}

bool xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(5000) && tool.exitCode() == 0;
}

int cautionPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            // For example, (255, 149, 0) counts, while the yellow (255, 204, 0) and the red (255,
            // 59, 48) fall outside the green range.
            if (c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 90)
                ++count;
        }
    return count;
}

void saveShot(const QImage& shot, const QString& name)
{
    const QString binaryDir = qEnvironmentVariable("KESTROVA_BINARY_DIR");
    const QString folder = binaryDir.isEmpty() ? QDir::currentPath() : binaryDir + QStringLiteral("/app");
    // QImage::save does not create missing folders.
    QDir().mkpath(folder);
    shot.save(folder + u'/' + name + QStringLiteral(".png"));
}

std::optional<DefaultsValue> mainDefault(const Paths& paths, const QString& key)
{
    QtScheduler scheduler;
    // Opened read-only, so that looking at a value cannot write to the file the running program
    // owns.
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(paths, QStringLiteral("com.lornquist.kestrova")), scheduler,
                              FileUserDefaults::Access::readOnly);
    return defaults.value(key);
}

std::optional<ApplicationWindow> openSettingsThroughLink(ApplicationWindows& windows, const QProcessEnvironment& environment,
                                                         qint64 mainPid, const QString& tab)
{
    if (!openLink(environment, QStringLiteral("kestrova://settings/") + tab))
        return std::nullopt;
    std::optional<ApplicationWindow> window;
    const bool appeared = testing::waitUntil(
        [&] {
            // The settings window is known only by a nonzero pid other than `mainPid`, so no other
            // program's window that states its pid may be open. With several matches the last one
            // listed wins.
            for (const ApplicationWindow& w : windows.clientWindows())
                if (w.pid != 0 && w.pid != mainPid)
                    window = w;
            return window.has_value();
        },
        15s);
    const QString id = QString::number(window ? window->id : 0);
    // Activation is tried again until xdotool succeeds. The id 0 of a missing window is never
    // used, since `appeared` is tested first.
    if (!appeared || !testing::waitUntil([&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}); }))
        return std::nullopt;
    return window;
}

bool searchSettingsThenPress(const QString& text, std::initializer_list<const char*> keys)
{
    if (!xdotool({QStringLiteral("key"), QStringLiteral("ctrl+f")}))
        return false;
    // Nothing tells the test that the search field has the focus, so a fixed pause stands between
    // the steps; text typed too early would go elsewhere.
    testing::spinFor(200ms);
    if (!xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}))
        return false;
    testing::spinFor(300ms);
    for (const char* key : keys) {
        if (!xdotool({QStringLiteral("key"), QString::fromLatin1(key)}))
            return false;
        testing::spinFor(250ms);
    }
    return true;
}

QString readMarker(const QString& marker)
{
    QFile file(marker);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QString installFakeBrowser(testing::TemporaryHome& home)
{
    const QString marker = home.path() + QStringLiteral("/opened-link.txt");
    const QString browser = home.path() + QStringLiteral("/fake-browser");
    // The shell's > empties the marker first, so it holds just the latest link. QString::arg fills
    // in %1 and leaves printf's %s alone.
    home.writeFile(QStringLiteral("fake-browser"), QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > %1\n").arg(marker).toUtf8());
    QFile::setPermissions(browser, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    home.writeFile(QStringLiteral(".local/share/applications/fake-browser.desktop"),
                   QStringLiteral("[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=%1 %u\nMimeType=x-scheme-handler/https;\n")
                       .arg(browser)
                       .toUtf8());
    home.writeFile(QStringLiteral(".config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n");
    return marker;
}

// One server-sent event: a "data: " line closed by a blank line. Compact JSON escapes line breaks
// in `text`, so the event stays on one line.
QByteArray chatCompletionFragment(const QString& text)
{
    const QJsonObject delta{{QStringLiteral("content"), text}};
    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}};
    const QJsonObject event{{QStringLiteral("choices"), QJsonArray{choice}}};
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

void enqueueChatReplies(testing::FakeProvider& provider, const QString& reply, int count, qsizetype piece)
{
    for (int i = 0; i < count; ++i) {
        testing::FakeResponse answer;
        // Ten characters with `piece` 4 go out as 4, 4 and 2. With 0 the step is the whole reply,
        // giving one chunk; an empty reply sends only the closing [DONE].
        for (qsizetype at = 0; at < reply.size(); at += piece > 0 ? piece : reply.size())
            answer.chunks.push_back({chatCompletionFragment(piece > 0 ? reply.mid(at, piece) : reply), 10ms});
        answer.chunks.push_back({"data: [DONE]\n\n", 10ms});
        provider.enqueue(answer);
    }
}

QStringList storedMessages(const QString& databasePath)
{
    QStringList rows;
    auto db = sql::Database::open(databasePath, sql::Database::Mode::readOnly, 2000);
    if (!db)
        return rows;
    // Rows are grouped by conversation_id and ordered by position within each. A NULL column
    // becomes an empty string, so the separating spaces stay.
    if (auto query = db->prepare(QStringLiteral("SELECT role, state, text FROM messages ORDER BY conversation_id, position")))
        while (query->step() == 100 /* SQLITE_ROW */)
            rows << query->text(0).value_or(QString()) + u' ' + query->text(1).value_or(QString()) + u' ' + query->text(2).value_or(QString());
    return rows;
}

QStringList clipboardRows(const QString& databasePath)
{
    QStringList texts;
    auto db = sql::Database::open(databasePath, sql::Database::Mode::readOnly, 2000);
    if (!db)
        return texts;
    auto rows = db->prepare(QStringLiteral("SELECT text FROM items ORDER BY rowid DESC"));
    if (!rows)
        return texts;
    // A row without text still adds an empty string, so positions in the list match the rows.
    while (rows->step() == 100 /* SQLITE_ROW */)
        texts << rows->text(0).value_or(QString());
    return texts;
}

// Returns void because ASSERT_TRUE needs it; after a failure the caller goes on unless it checks
// for one.
void copyWithXclip(const QString& text, const QStringList& extra)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")} + extra);
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write(text.toUtf8());
    // xclip reads its input to the end before it takes the selection, so without this the wait
    // below would run out.
    xclip.closeWriteChannel();
    // xclip stays behind in the background to serve the copy; the one started here returns.
    ASSERT_TRUE(xclip.waitForFinished(5000));
}

std::optional<QRect> xwininfoFrame(quintptr window)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-frame"), QStringLiteral("-id"), QString::number(window)});
    if (!info.waitForFinished(5000) || info.exitCode() != 0)
        return std::nullopt;
    std::map<QString, int> values;
    for (const QString& line : QString::fromLocal8Bit(info.readAllStandardOutput()).split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        // "Absolute upper-left X:  100" is stored as 100 under the text before the colon; values
        // that are not whole numbers become 0 and are not read.
        if (colon > 0)
            values[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed().toInt();
    }
    // Needed because operator[] below would turn missing lines into zeros and return an empty
    // rectangle as if measured.
    if (!values.contains(QStringLiteral("Width")))
        return std::nullopt;
    return QRect(values[QStringLiteral("Absolute upper-left X")], values[QStringLiteral("Absolute upper-left Y")],
                 values[QStringLiteral("Width")], values[QStringLiteral("Height")]);
}

} // namespace kv::desktop_test
