/*
 * Builds a small desktop in a temporary folder and checks how DesktopApplications ranks, filters
 * and names the entries found there. Before each fixture test, desktop entries and association
 * lists are written, then a folders value is filled with the user's folders ahead of the system's,
 * since that order decides which file wins. The fixture tests build their own lookup from that
 * value and compare desktop IDs or paths. The last test needs no folders, because the type of a
 * path or URL comes from a static method.
 */
#include "extensions/management/extension_desktop_applications.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace kv::extensions {
namespace {

// A user's and a system's data and configuration folders on a GNOME session.
class DesktopApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The extra text lands in the same group as the other keys, so a caller can add types, a
        // translated name or NoDisplay. Name is the file's base name: "kde/writer.desktop" gets
        // "writer", without its folder.
        const auto app = [this](const QString& where, const QString& extra) {
            write(where, "[Desktop Entry]\nType=Application\nName=" + QFileInfo(where).baseName() + "\nExec=true %f\n" + extra);
        };
        app("sys/applications/editor.desktop", "MimeType=text/plain;\n");
        app("sys/applications/ide.desktop", "MimeType=text/x-csrc;\n");
        app("sys/applications/viewer.desktop", "MimeType=image/png;text/plain;\n");
        app("sys/applications/painter.desktop", "MimeType=image/png;\n");
        app("sys/applications/browser.desktop", "MimeType=text/html;x-scheme-handler/https;\n");
        app("sys/applications/kde/writer.desktop", "Name[de]=Schreiber\nMimeType=text/plain;\n");
        // NoDisplay keeps an application out of the menu list but not out of the openers of a
        // type, so "helper" is expected in one list and absent from the other.
        app("sys/applications/helper.desktop", "NoDisplay=true\nMimeType=text/plain;\n");
        app("sys/applications/gone.desktop", "MimeType=text/plain;\n");
        app("sys/applications/link.desktop", "MimeType=text/plain;\n");
        // Replaces the application entry just written, as write truncates. What stays is a link
        // that still names text/plain, so leaving it out of the results depends on its Type alone.
        write("sys/applications/link.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.com\nMimeType=text/plain;\n");
        // The user deleted "gone" by hiding it.
        write("user/applications/gone.desktop", "[Desktop Entry]\nType=Application\nName=gone\nHidden=true\n");
        // The system prefers "editor" (the first choice is not installed); the user's GNOME file
        // prefers the KDE writer, whose ID comes from its folder.
        write("sysconfig/mimeapps.list", "[Default Applications]\ntext/plain=missing.desktop;editor.desktop\n"
                                         "[Added Associations]\nimage/png=painter.desktop;editor.desktop;\n");
        // The spaces around "=" are deliberate: the parser has to trim them for this default to be
        // found.
        write("userconfig/gnome-mimeapps.list", "[Default Applications]\ntext/plain = kde-writer.desktop\n");
        // Here the user's removal of "painter" has to beat both the system's added association and
        // the type that "painter" names itself.
        write("userconfig/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=browser.desktop\ntext/plain=gone.desktop\n"
                                          "[Removed Associations]\nimage/png=painter.desktop\n");
        // The user's folder comes first so that its hidden "gone" masks the system's visible entry
        // of the same ID.
        folders.applications = {root("user/applications"), root("sys/applications")};
        folders.configs = {root("userconfig"), root("sysconfig")};
        folders.desktops = {QStringLiteral("gnome")};
    }
    QString root(const QString& relative) const { return dir.path() + u'/' + relative; }
    void write(const QString& relative, const QString& text)
    {
        // QFile does not create missing folders, so they are made first. ASSERT_TRUE returns from
        // the function it stands in, which must therefore return void.
        QDir().mkpath(QFileInfo(root(relative)).path());
        QFile file(root(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    // Turns full paths into IDs, so that expectations do not depend on the temporary folder's
    // name.
    QStringList ids(const QStringList& files) const
    {
        const DesktopApplications applications(folders);
        QStringList result;
        for (const QString& file : files)
            result << applications.desktopIDOfFile(file);
        return result;
    }

    QTemporaryDir dir;
    DesktopApplicationFolders folders;
};

TEST_F(DesktopApplicationsTest, DefaultsFollowTheMimeappsRules)
{
    const DesktopApplications applications(folders);
    const struct {
        const char* mime;
        const char* expected; // "" for none
    } cases[] = {
        {"text/plain", "kde-writer.desktop"},        // the desktop's own file first; a hidden default is skipped
        {"text/x-csrc", "ide.desktop"},              // the type's own application before those of text/plain
        {"image/png", "editor.desktop"},             // the system's added association, the removed one skipped
        {"x-scheme-handler/https", "browser.desktop"},
        {"text/html", "browser.desktop"},            // no default: the first application that names it
        {"text/x-python", "kde-writer.desktop"},     // nothing of its own: the default of text/plain
        {"application/x-nothing-opens-this", ""},
    };
    for (const auto& c : cases) {
        const auto found = applications.defaultApplication(QString::fromLatin1(c.mime));
        // A null QString equals an empty one, so a type without a default matches the rows that
        // expect "".
        EXPECT_EQ(found ? applications.desktopIDOfFile(*found) : QString(), QString::fromLatin1(c.expected)) << c.mime;
    }
}

TEST_F(DesktopApplicationsTest, ApplicationsForATypeComeDefaultsFirstWithoutRemovedOrHiddenOnes)
{
    const DesktopApplications applications(folders);
    // "kde-writer" and "editor" are the defaults in order of their lists, with "gone" and
    // "missing" dropped between them; "helper" and "viewer" follow because they name the type.
    EXPECT_EQ(ids(applications.applicationsFor(QStringLiteral("text/plain"))),
              (QStringList{"kde-writer.desktop", "editor.desktop", "helper.desktop", "viewer.desktop"}));
    // The type's own application leads, then the whole text/plain list follows through
    // inheritance.
    EXPECT_EQ(ids(applications.applicationsFor(QStringLiteral("text/x-csrc"))),
              (QStringList{"ide.desktop", "kde-writer.desktop", "editor.desktop", "helper.desktop", "viewer.desktop"}));
    EXPECT_EQ(ids(applications.applicationsFor(QStringLiteral("image/png"))), (QStringList{"editor.desktop", "viewer.desktop"}));
    // Without a type: every application a user sees, once.
    EXPECT_TRUE(applications.applicationsFor(QString()).isEmpty()); // a type nobody knows
    // "painter" is back here: removing an association affects one type, not the menu list.
    EXPECT_EQ(ids(applications.allApplications()),
              (QStringList{"browser.desktop", "editor.desktop", "ide.desktop", "kde-writer.desktop", "painter.desktop", "viewer.desktop"}));

    const QJsonObject record = applications.record(*applications.desktopFileOfID(QStringLiteral("kde-writer")));
    EXPECT_EQ(record.value("bundleId").toString(), QStringLiteral("kde-writer"));
    EXPECT_EQ(record.value("path").toString(), root("sys/applications/kde/writer.desktop"));
    EXPECT_EQ(record.value("name").toString(), QStringLiteral("writer"));
}

TEST_F(DesktopApplicationsTest, IDsNeverReachOutsideTheApplicationFolders)
{
    // The first file sits one level above the applications folder, the second inside it under a
    // dotted name; neither may be reached by an ID.
    write("user/secret.desktop", "[Desktop Entry]\nType=Application\nName=secret\nExec=true\n");
    write("user/applications/.hidden.desktop", "[Desktop Entry]\nType=Application\nName=hidden\nExec=true\n");
    const DesktopApplications applications(folders);
    const struct {
        const char* id;
        const char* expected; // relative to the temporary folder, "" for none
    } cases[] = {
        {"editor", "sys/applications/editor.desktop"},
        {"editor.desktop", "sys/applications/editor.desktop"},
        {"kde-writer", "sys/applications/kde/writer.desktop"},
        {"gone", ""},
        {"link", ""},
        {"../secret", ""},
        {"..-secret", ""},
        {".hidden", ""},
        {"", ""},
        {".desktop", ""},
    };
    // As a hyphen can stand for a folder, "..-secret" would become "../secret" if the parts were
    // not checked after the split.
    for (const auto& c : cases) {
        const auto found = applications.desktopFileOfID(QString::fromLatin1(c.id));
        EXPECT_EQ(found.value_or(QString()), *c.expected ? root(QString::fromLatin1(c.expected)) : QString()) << c.id;
    }
}

TEST(DesktopApplicationTargetTest, TypesOfPathsAndURLs)
{
    EXPECT_EQ(DesktopApplications::mimeTypeOfTarget(QStringLiteral("/tmp/notes.txt")), QStringLiteral("text/plain"));
    EXPECT_EQ(DesktopApplications::mimeTypeOfTarget(QStringLiteral("file:///tmp/photo.png")), QStringLiteral("image/png"));
    // The scheme is written in capitals to show that it is lowercased in the result.
    EXPECT_EQ(DesktopApplications::mimeTypeOfTarget(QStringLiteral("HTTPS://example.com/a")), QStringLiteral("x-scheme-handler/https"));
}

} // namespace
} // namespace kv::extensions
