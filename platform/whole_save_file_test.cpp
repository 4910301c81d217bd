#include "platform/whole_save_file.h"

#include "testing/file_size_limit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kv {
namespace {

QByteArray wholeSaveFileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool writeOver(const QString& path, const QByteArray& bytes, QString* reason, bool throughBase = false)
{
    WholeSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes); // the callers' pattern: the result is judged at commit()
    QSaveFile& base = file;
    const bool committed = throughBase ? base.commit() : file.commit();
    *reason = file.errorString();
    return committed;
}

// A write that stays in Qt's buffer until commit() and one that overflows it part way: on a
// full disk neither may replace what was there.
TEST(WholeSaveFile, AFullDiskLeavesTheOldFileAndSaysWhy)
{
    for (const qsizetype size : {qsizetype(104), qsizetype(1 << 20)}) {
        SCOPED_TRACE(size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.json"));
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old contents");
        }
        QString reason;
        bool committed = true;
        {
            const testing::FileSizeLimit full(64);
            committed = writeOver(path, QByteArray(size, 'x'), &reason);
        }
        EXPECT_FALSE(committed);
        EXPECT_EQ(reason, QStringLiteral("File too large"));
        EXPECT_EQ(wholeSaveFileContents(path), "old contents");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("store.json")});

        // A helper that only knows a QSaveFile commits through the base's commit(), which must
        // not put the cut-off file in place either.
        {
            const testing::FileSizeLimit full(64);
            committed = writeOver(path, QByteArray(size, 'x'), &reason, true);
        }
        EXPECT_FALSE(committed);
        EXPECT_EQ(wholeSaveFileContents(path), "old contents");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("store.json")});

        EXPECT_TRUE(writeOver(path, QByteArray(size, 'y'), &reason)) << reason.toStdString();
        EXPECT_EQ(wholeSaveFileContents(path), QByteArray(size, 'y'));
    }
}

} // namespace
} // namespace kv
