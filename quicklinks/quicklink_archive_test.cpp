/*
 * Checks the archive functions in memory, without a store or a file on disk. One test follows
 * quicklinks through encode, decode and prepareImport, one runs decode over a table of documents,
 * and one covers which entries an import drops.
 */
#include "quicklinks/quicklink_archive.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Both dates carry fractions (400 and 900 ms), so a round trip shows them being cut.
// openWithBundleID stays unset, which covers a key that is left out.
Quicklink make(const QString& name, const QString& link)
{
    Quicklink q;
    q.id = QUuid::createUuid();
    q.name = name;
    q.link = link;
    q.iconSymbol = QStringLiteral("star");
    q.pinnedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'100'400, Qt::UTC);
    q.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'900, Qt::UTC);
    return q;
}

// Differs from the dates in make, so a createdAt that wrongly fell back to it would fail the
// comparison.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

TEST(QuicklinkArchive, ExportRoundTripsExceptIdsAndFractions)
{
    const std::vector<Quicklink> library{make(QStringLiteral("Docs"), QStringLiteral("https://docs.rs")),
                                         make(QStringLiteral("Mail"), QStringLiteral("mailto:a@b.c"))};
    const QByteArray file = QuicklinkArchive::encode(library);
    // Keys are written sorted, so the list comes before the version; the space after the colon
    // belongs to the indented form.
    EXPECT_LT(file.indexOf("\"quicklinks\""), file.indexOf("\"version\": 1"));
    const auto decoded = QuicklinkArchive::decode(file, kNow);
    ASSERT_TRUE(decoded);
    const auto prepared = QuicklinkArchive::prepareImport(decoded->quicklinks, {});
    ASSERT_EQ(prepared.quicklinks.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The original with the two expected changes: the new id, and dates cut to whole seconds,
        // as 1'700'000'000'900 ms becomes 1'700'000'000 s.
        Quicklink expected = library[i];
        expected.id = prepared.quicklinks[i].id;
        expected.createdAt = QDateTime::fromSecsSinceEpoch(expected.createdAt.toSecsSinceEpoch(), Qt::UTC);
        expected.pinnedAt = QDateTime::fromSecsSinceEpoch(expected.pinnedAt->toSecsSinceEpoch(), Qt::UTC);
        EXPECT_EQ(prepared.quicklinks[i], expected);
        EXPECT_NE(prepared.quicklinks[i].id, library[i].id);
    }
}

TEST(QuicklinkArchive, ReadsDocumentsAndArraysAndRefusesFilesWithABadElement)
{
    // nullopt marks text that must decode. Version 7 passes because any integer does; a missing
    // version, 1.5 and 1e300, which is beyond 64-bit integers, do not.
    const std::vector<std::pair<const char*, std::optional<QuicklinkArchive::ArchiveError>>> cases{
        {R"({"version":7,"quicklinks":[{"name":"A","link":"a.com"}]})", std::nullopt},
        {R"([{"name":"A","link":"a.com"}])", std::nullopt},
        {R"({"quicklinks":[{"name":"A","link":"a.com"}]})", QuicklinkArchive::ArchiveError::unreadable},
        {R"({"version":1.5,"quicklinks":[{"name":"A","link":"a.com"}]})", QuicklinkArchive::ArchiveError::unreadable},
        {R"({"version":1e300,"quicklinks":[{"name":"A","link":"a.com"}]})", QuicklinkArchive::ArchiveError::unreadable},
        {R"({"version":1,"quicklinks":[]})", QuicklinkArchive::ArchiveError::empty},
        {R"({"version":1,"quicklinks":[{"name":"A"}]})", QuicklinkArchive::ArchiveError::unreadable},
        {"not json", QuicklinkArchive::ArchiveError::unreadable},
        // One element that is no quicklink makes the whole file unreadable.
        {R"([{"name":"A","link":"a.com"},{"name":"No link"},{"name":"C","link":"c.com"}])", QuicklinkArchive::ArchiveError::unreadable},
        {R"([{"name":"A","link":"a.com"},7])", QuicklinkArchive::ArchiveError::unreadable},
        {R"([{"name":"B","link":"b.com","isEnabled":"yes"}])", QuicklinkArchive::ArchiveError::unreadable},
    };
    for (const auto& [text, error] : cases) {
        const auto decoded = QuicklinkArchive::decode(QByteArray(text), kNow);
        EXPECT_EQ(decoded.has_value(), !error) << text;
        // error() may be read only when decoded holds no value, and *error only when the case
        // names one.
        if (!decoded && error) {
            EXPECT_EQ(decoded.error(), *error) << text;
        }
    }
    EXPECT_EQ(QuicklinkArchive::archiveErrorMessage(QuicklinkArchive::ArchiveError::unreadable),
              QStringLiteral("This file isn't a Kestrova quicklinks export."));
}

TEST(QuicklinkArchive, PreparingDropsRepeatsOfNamesAndLinks)
{
    const std::vector<Quicklink> stored{make(QStringLiteral("Docs"), QStringLiteral("https://docs.rs"))};
    const std::vector<Quicklink> read{
        make(QStringLiteral(" docs "), QStringLiteral("https://new.rs")),      // stored name
        make(QStringLiteral("Other"), QStringLiteral(" https://docs.rs ")),    // stored link
        make(QStringLiteral("Case"), QStringLiteral("https://DOCS.rs")),       // links keep their case
        make(QStringLiteral("Other"), QStringLiteral("https://third.rs")),     // blocked by the skipped one's name
        make(QStringLiteral(" "), QStringLiteral("https://blank.rs")),
    };
    const auto prepared = QuicklinkArchive::prepareImport(read, stored);
    // Five are read and one is kept. The second "Other" has a new link, yet the first claimed the
    // name before its own link was refused. The last name trims to nothing.
    ASSERT_EQ(prepared.quicklinks.size(), 1u);
    EXPECT_EQ(prepared.quicklinks[0].name, QStringLiteral("Case"));
    EXPECT_EQ(prepared.skipped, 4);
    // Month and day are padded to two digits.
    EXPECT_EQ(QuicklinkArchive::suggestedFileName(QDate(2026, 1, 2)), QStringLiteral("Kestrova-Quicklinks-2026-01-02.json"));
}

} // namespace
} // namespace kv
