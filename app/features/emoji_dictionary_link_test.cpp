/*
 * Runs openDictionaryLink against a temporary applications folder, with desktop entries written by
 * hand and a callback standing in for the hand-over to the desktop. Three cases walk through the
 * outcomes: no entry takes the scheme, one does and the hand-over succeeds, one does and it fails.
 * The cases share the folder, so their order matters.
 */
#include "app/features/emoji.h"

#include "testing/event_loop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace kv {
namespace {

using namespace std::chrono_literals;

// "Open in Dictionary" hands the link over only where an application says it opens dictionary
// links; where none does, the user is told, as when the desktop then fails to open it.
TEST(DictionaryLink, OpensOnlyWhereAnApplicationSaysItOpensDictionaryLinksAndSaysWhyOtherwise)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto writeEntry = [&](const QString& name, const QByteArray& types) {
        QFile file(QDir(folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=true %u\nMimeType=" + types + "\n");
    };
    // An entry for another scheme must not count, so the first case has an application to turn
    // down rather than an empty folder.
    writeEntry(QStringLiteral("browser.desktop"), "x-scheme-handler/https;");
    QObject context;
    const struct {
        bool dictionaryEntry;
        std::optional<QString> failure; // what the desktop answers to the link
        bool opened;
    } cases[] = {{false, std::nullopt, false},
                 {true, std::nullopt, true},
                 {true, QStringLiteral("The desktop could not open dict://ice%20cream."), false}};
    for (const auto& c : cases) {
        // The entry stays in the folder for the cases after it, so the case without one has to
        // come first.
        if (c.dictionaryEntry)
            writeEntry(QStringLiteral("dictionary.desktop"), "x-scheme-handler/dict;");
        std::optional<QString> started, refused;
        openDictionaryLink(
            &context, QStringLiteral("dict://ice%20cream"), {folder.path()},
            [&](const QString& link, std::function<void(std::optional<QString>)> answered) {
                started = link;
                answered(c.failure);
            },
            [&](const QString& why) { refused = why; });
        // The event loop runs until the outcome is in. A start alone ends the wait only where
        // opening is expected; the failing case waits on for refused.
        ASSERT_TRUE(testing::waitUntil([&] { return (started && c.opened) || refused.has_value(); }, 30s));
        EXPECT_EQ(started.has_value(), c.dictionaryEntry) << c.dictionaryEntry << c.failure.value_or(QString()).toStdString();
        if (started) {
            EXPECT_EQ(*started, QStringLiteral("dict://ice%20cream"));
        }
        if (c.opened) {
            EXPECT_FALSE(refused);
        } else {
            EXPECT_EQ(refused, c.failure.value_or(QStringLiteral("No application on this computer opens dictionary links.")));
        }
    }
}

} // namespace
} // namespace kv
