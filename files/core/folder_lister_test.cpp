#include "files/core/folder_lister.h"
#include "files/core/search_policy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::files {
namespace {

using namespace FileIndexCrawler;

class FolderListerTest : public ::testing::Test {
protected:
    void touch(const QString& relative, std::int64_t mtime = 1000)
    {
        const QString full = m_dir.path() + "/" + relative;
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, full.toLocal8Bit().constData(), times, 0), 0);
    }
    FileSearchPolicy policy(bool hidden) const
    {
        return FileSearchPolicy(FileSearchPolicy::Request {{"~"}, {"skipme"}, hidden, m_dir.path()});
    }
    // name -> (isDirectory, prior, mtime), in the order the callback was given.
    std::vector<std::tuple<std::string, bool, int, std::uint32_t>> list(const QString& relative, std::int8_t prior, bool hidden,
                                                                        bool* failed = nullptr)
    {
        std::vector<std::tuple<std::string, bool, int, std::uint32_t>> out;
        const bool f = m_lister.list((m_dir.path() + relative).toStdString(), prior, policy(hidden),
                                     [&](const Listing& listing, const std::vector<std::uint32_t>& order) {
                                         for (std::uint32_t i : order) {
                                             const Entry& e = listing.entries[i];
                                             out.emplace_back(std::string(listing.name(e)), e.isDirectory, e.prior, e.mtime);
                                         }
                                     });
        if (failed)
            *failed = f;
        return out;
    }

    QTemporaryDir m_dir;
    Lister m_lister;
};

TEST_F(FolderListerTest, FiltersSortsAndGivesPriors)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("f/.dotdir"));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("f/sub"));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("f/skipme"));
    touch("f/b");
    touch("f/B");
    touch("f/a", -5);
    touch("f/.env", 5000000000);

    using Row = std::tuple<std::string, bool, int, std::uint32_t>;
    auto visible = list("/f", 2, false);
    ASSERT_EQ(visible.size(), 4u);
    EXPECT_EQ(visible[0], Row("B", false, 2, 1000));
    EXPECT_EQ(visible[1], Row("a", false, 2, 0)); // before 1970
    EXPECT_EQ(visible[2], Row("b", false, 2, 1000));
    EXPECT_EQ(std::get<0>(visible[3]), "sub");
    EXPECT_TRUE(std::get<1>(visible[3]));

    auto hidden = list("/f", 2, true);
    ASSERT_EQ(hidden.size(), 6u);
    EXPECT_EQ(hidden[0], Row(".dotdir", true, 1, std::get<3>(hidden[0])));
    EXPECT_EQ(hidden[1], Row(".env", false, 1, 0xFFFFFFFFu)); // after 2106
    auto system = list("/f", 0, true);
    EXPECT_EQ(std::get<2>(system[1]), 0);
}

TEST_F(FolderListerTest, EmptyFolderLinkAndMissingFolder)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("empty"));
    bool failed = true;
    int calls = 0;
    failed = m_lister.list((m_dir.path() + "/empty").toStdString(), 2, policy(false), [&](const Listing& l, const auto& order) {
        ++calls;
        EXPECT_TRUE(l.entries.empty());
        EXPECT_TRUE(order.empty());
    });
    EXPECT_FALSE(failed);
    EXPECT_EQ(calls, 1);

    ASSERT_EQ(::symlink((m_dir.path() + "/empty").toLocal8Bit().constData(), (m_dir.path() + "/link").toLocal8Bit().constData()), 0);
    list("/link", 2, false, &failed);
    EXPECT_TRUE(failed);
    list("/missing", 2, false, &failed);
    EXPECT_TRUE(failed);
}

TEST_F(FolderListerTest, LargeFolderIsDeliveredWholeAndStorageReleased)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("big"));
    for (int i = 0; i < 10000; ++i) {
        const int fd = ::open((m_dir.path() + QStringLiteral("/big/f%1").arg(i)).toLocal8Bit().constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_EQ(list("/big", 2, false).size(), 10000u);
    EXPECT_EQ(m_lister.retainedCapacity(), 0u);
}

} // namespace
} // namespace kv::files
