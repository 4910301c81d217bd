/*
 * Drives the ledger by hand through the steps of a sync: join categories, mark local changes from
 * a listing of key and digest, prepare and confirm uploads, then take in remote changes and
 * deletions. No server or file is involved, so system fields and change tags are short made-up
 * texts and times are small numbers. Several tests write straight into the ledger's entries to
 * reach a state without the calls that lead there. Each test starts from its own ledger, and
 * within a test the calls build on each other, so their order matters.
 */
#include "sync/sync_ledger.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Lets the user's choice of categories pass, so that in the tests using it a refusal to record
// comes from something else: a category not joined, a name held back, or a key without a category.
const SyncLedger::Inclusion all = [](SyncCategory) { return true; };

// Marking records nothing for a category that was not joined, so most tests start here. Settings
// keys count as joined only where they belong to launchAtLogin; a test needing another category
// must join it itself.
SyncLedger joinedLedger()
{
    SyncLedger ledger;
    ledger.join({SyncCategory::notes, SyncCategory::snippets, SyncCategory::launchAtLogin});
    return ledger;
}

// Entries are found by record name, not by key, so lookups, held back names and expected results
// all go through this.
QString noteName(const char* key)
{
    return recordName(SyncSourceID::notes, QLatin1String(key));
}

TEST(SyncLedger, LocalChangesAreMarkedOnlyInJoinedIncludedCategories)
{
    SyncLedger ledger;
    EXPECT_TRUE(ledger.markLocalChanges(SyncSourceID::notes, {{"a.md", "1"}}, 10, {}, all).empty()) << "not joined yet";
    ledger.join({SyncCategory::notes});
    EXPECT_TRUE(ledger.markLocalChanges(SyncSourceID::notes, {{"a.md", "1"}}, 10, {}, [](SyncCategory) { return false; }).empty());
    EXPECT_TRUE(ledger.markLocalChanges(SyncSourceID::notes, {{"a.md", "1"}}, 10, {noteName("a.md")}, all).empty()) << "held back";
    // The same digest and time as in the refused calls above. Had one of them stored an entry, the
    // digest would now count as unchanged and nothing would be marked.
    const auto marked = ledger.markLocalChanges(SyncSourceID::notes, {{"a.md", "1"}}, 10, {}, all);
    EXPECT_EQ(marked, (std::map<QString, SyncLedger::Pending>{{noteName("a.md"), SyncLedger::Pending::save}}));
    // Only the time differs, 11 instead of 10: the digest decides whether an item changed, not the
    // clock.
    EXPECT_TRUE(ledger.markLocalChanges(SyncSourceID::notes, {{"a.md", "1"}}, 11, {}, all).empty()) << "unchanged";
    // Settings keys that never sync are never recorded, even in a joined ledger.
    EXPECT_TRUE(ledger.markLocalChanges(SyncSourceID::settings, {{"general.language", "x"}}, 10, {}, all).empty());
}

TEST(SyncLedger, AnItemMadeAndDeletedBeforeItsUploadLeavesNothing)
{
    SyncLedger ledger = joinedLedger();
    ledger.markLocalChanges(SyncSourceID::notes, {{"a.md", "1"}}, 10, {}, all);
    // An empty listing means that every note is gone. The server never received this one, so no
    // deletion has to be sent and the entry can go at once.
    EXPECT_TRUE(ledger.markLocalChanges(SyncSourceID::notes, {}, 11, {}, all).empty());
    EXPECT_TRUE(ledger.entries.empty());
}

TEST(SyncLedger, AnUploadedItemDeletedHereQueuesADeletion)
{
    SyncLedger ledger = joinedLedger();
    const QString name = noteName("a.md");
    ledger.markLocalChanges(SyncSourceID::notes, {{"a.md", "1"}}, 10, {}, all);
    // Sending comes before saving here as in a real upload: the confirmation settles the pending
    // change only for the version that was sent.
    ASSERT_TRUE(ledger.prepareForSending(name));
    ledger.recordSaved(name, "t1", QStringLiteral("t1"));
    EXPECT_FALSE(ledger.entries.at(name).pending);
    // Once the server holds a record, a missing item must stay in the ledger as a pending
    // deletion; without the entry nothing would remember to delete the record.
    EXPECT_EQ(ledger.markLocalChanges(SyncSourceID::notes, {}, 12, {}, all).at(name), SyncLedger::Pending::delete_);
    // No version is left because there is no local content any more. The entry itself lives on
    // until the deletion is confirmed below.
    EXPECT_FALSE(ledger.entries.at(name).version);
    ledger.recordDeletionSent(name);
    EXPECT_TRUE(ledger.entries.empty());
}

TEST(SyncLedger, OnlyTheItemsMissingFromTheDigestsAreDeleted)
{
    SyncLedger ledger = joinedLedger();
    ledger.markLocalChanges(SyncSourceID::notes, {{"kept.md", "1"}, {"edited.md", "1"}, {"gone.md", "1"}}, 10, {}, all);
    // All three are uploaded first. An item the server never received would simply vanish from the
    // ledger when missing, and gone.md would not show up as a deletion.
    for (const char* key : {"kept.md", "edited.md", "gone.md"}) {
        ASSERT_TRUE(ledger.prepareForSending(noteName(key)));
        ledger.recordSaved(noteName(key), "t", QStringLiteral("t"));
    }
    // A state file may hold an entry under a name other than its key's: its key still counts.
    SyncLedger::Entry odd = ledger.entries.at(noteName("kept.md"));
    // This copy keeps digest "1" and its server state, but its key, odd.md, does not match the
    // name it is stored under.
    odd.key = QStringLiteral("odd.md");
    ledger.entries.emplace(noteName("elsewhere.md"), odd);
    // Another source's entries are none of this listing's business.
    ledger.markLocalChanges(SyncSourceID::snippets, {{"s.md", "1"}}, 10, {}, all);

    // kept.md has the same digest and is not reported, edited.md went from "1" to "2", and gone.md
    // is not listed. odd.md has digest "1" in the misplaced entry, yet is saved as new, since no
    // entry stands under its own record name.
    const auto marked = ledger.markLocalChanges(SyncSourceID::notes, {{"kept.md", "1"}, {"edited.md", "2"}, {"odd.md", "1"}}, 11, {}, all);
    EXPECT_EQ(marked, (std::map<QString, SyncLedger::Pending>{{noteName("edited.md"), SyncLedger::Pending::save},
                                                              {noteName("odd.md"), SyncLedger::Pending::save},
                                                              {noteName("gone.md"), SyncLedger::Pending::delete_}}));
    // A deletion would have cleared the version. The entry is spared because its key is in the
    // listing, although its name belongs to none of the listed keys.
    EXPECT_TRUE(ledger.entries.at(noteName("elsewhere.md")).version);
    EXPECT_TRUE(ledger.entries.contains(recordName(SyncSourceID::snippets, QStringLiteral("s.md"))));
}

TEST(SyncLedger, RepeatedMarkingsNameEveryItemByItsKeyAndMarkingNothingChangesNothing)
{
    SyncLedger ledger = joinedLedger();
    // Between passes keys vanish from the end, the middle and the start of the listing, and come
    // in at the end and the start, so names remembered by position would end up on the wrong
    // items. In the second pass c.md goes and d.md comes; in the last, a.md returns in front.
    const std::vector<std::map<QString, QString>> passes = {
        {{"a.md", "1"}, {"b.md", "1"}, {"c.md", "1"}},
        {{"a.md", "1"}, {"b.md", "2"}, {"d.md", "1"}},
        {{"b.md", "2"}, {"d.md", "1"}, {"e.md", "1"}},
        {{"a.md", "3"}, {"b.md", "2"}, {"d.md", "1"}, {"e.md", "1"}},
    };
    SyncDate now = 10;
    for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        const auto& digests = passes[pass];
        const auto marked = ledger.markLocalChanges(SyncSourceID::notes, digests, now++, {}, all);
        // Another source between two markings of the notes.
        ledger.markLocalChanges(SyncSourceID::snippets, {{QStringLiteral("s%1.md").arg(pass), "1"}}, now, {}, all);
        std::set<QString> names;
        for (const auto& [name, entry] : ledger.entries) {
            EXPECT_EQ(name, recordName(entry.source, entry.key)) << pass;
            // The ledger also holds the snippet marked above, which must not count among the
            // notes.
            if (entry.source == SyncSourceID::notes)
                names.insert(name);
        }
        std::set<QString> expected;
        for (const auto& [key, digest] : digests)
            expected.insert(recordName(SyncSourceID::notes, key));
        // Nothing is uploaded in this test, so an unlisted note leaves no pending deletion behind
        // and the entries match the listing exactly.
        EXPECT_EQ(names, expected) << pass;
        // b.md has digest "2" in both the second and the third pass. Only the entry erased at the
        // end of the second can make it a change again.
        if (pass == 2) {
            EXPECT_TRUE(marked.contains(noteName("b.md"))) << "its entry was dropped after the last marking";
        }

        // Unchanged digests: nothing marked, and the ledger equal to the one before and to the
        // one its file would give back.
        const SyncLedger before = ledger;
        EXPECT_TRUE(ledger.markLocalChanges(SyncSourceID::notes, digests, now++, {}, all).empty()) << pass;
        EXPECT_EQ(ledger, before) << pass;
        SyncLedger copy = before;
        EXPECT_TRUE(copy.markLocalChanges(SyncSourceID::notes, digests, now, {}, all).empty()) << "a copy's names stand too";
        EXPECT_EQ(SyncLedger::fromJson(ledger.toJson()), ledger) << pass;
        // An entry dropped elsewhere (a join afresh, a deletion sent) is made again next time.
        if (pass == 1)
            ledger.entries.erase(noteName("b.md"));
    }
}

TEST(SyncLedger, ManyItemsAreMarkedAsEachAloneWouldBe)
{
    // Checks the marking of a long listing against a result worked out item by item, first with
    // all items new, then with edits, deletions, additions and a held back name mixed.
    SyncLedger ledger = joinedLedger();
    ledger.markLocalChanges(SyncSourceID::snippets, {{"s.md", "1"}}, 1, {}, all);
    std::map<QString, QString> digests;
    for (int i = 0; i < 500; ++i)
        digests[QStringLiteral("%1.md").arg(i)] = QStringLiteral("1");
    std::map<QString, SyncLedger::Pending> expected;
    for (const auto& [key, digest] : digests)
        expected[recordName(SyncSourceID::notes, key)] = SyncLedger::Pending::save;
    EXPECT_EQ(ledger.markLocalChanges(SyncSourceID::notes, digests, 10, {}, all), expected);
    // Both calls run while the loop stands on the entry, and the name passed is that entry's own
    // key. This holds only as long as neither of them erases it.
    for (const auto& [name, entry] : ledger.entries)
        if (entry.source == SyncSourceID::notes) {
            ASSERT_TRUE(ledger.prepareForSending(name));
            ledger.recordSaved(name, "t", QStringLiteral("t"));
        }

    // Every seventh edited, every eleventh gone, a few new, one of them held back.
    expected.clear();
    for (int i = 0; i < 500; ++i) {
        const QString key = QStringLiteral("%1.md").arg(i);
        // Deletion is tested first, so a number divisible by both, such as 77, counts as gone and
        // not as edited. From 0 to 495 that makes 46 deletions, the number used at the end.
        if (i % 11 == 0) {
            digests.erase(key);
            expected[recordName(SyncSourceID::notes, key)] = SyncLedger::Pending::delete_;
        } else if (i % 7 == 0) {
            digests[key] = QStringLiteral("2");
            expected[recordName(SyncSourceID::notes, key)] = SyncLedger::Pending::save;
        }
    }
    for (int i = 500; i < 520; ++i) {
        digests[QStringLiteral("%1.md").arg(i)] = QStringLiteral("1");
        expected[recordName(SyncSourceID::notes, QStringLiteral("%1.md").arg(i))] = SyncLedger::Pending::save;
    }
    const QString held = recordName(SyncSourceID::notes, QStringLiteral("519.md"));
    expected.erase(held);
    // A held back name is left out of the result and, being new, gets no entry either.
    EXPECT_EQ(ledger.markLocalChanges(SyncSourceID::notes, digests, 11, {held}, all), expected);
    EXPECT_FALSE(ledger.entries.contains(held));
    std::size_t notes = 0;
    for (const auto& [name, entry] : ledger.entries) {
        EXPECT_EQ(name, recordName(entry.source, entry.key));
        notes += entry.source == SyncSourceID::notes;
    }
    // 500 notes less 46 gone plus 20 new are 474 digests. One is held back and 46 deletions are
    // still pending, which gives 519 entries.
    EXPECT_EQ(notes, digests.size() - 1 + 46) << "the deletions wait for their sending";
    EXPECT_TRUE(ledger.entries.contains(recordName(SyncSourceID::snippets, QStringLiteral("s.md"))));
}

TEST(SyncLedger, AnEditDuringTheUploadIsSentAgain)
{
    SyncLedger ledger = joinedLedger();
    const QString name = noteName("a.md");
    ledger.markLocalChanges(SyncSourceID::notes, {{"a.md", "1"}}, 10, {}, all);
    ledger.prepareForSending(name);
    // The edit arrives after version "1" was handed out for sending and before its confirmation.
    ledger.markLocalChanges(SyncSourceID::notes, {{"a.md", "2"}}, 11, {}, all);
    ledger.recordSaved(name, "t1", QStringLiteral("t1"));
    // The confirmation covers version "1" while the ledger is at "2", so the change stays pending.
    // The sent version is cleared all the same, as that upload is over.
    EXPECT_EQ(ledger.entries.at(name).pending, SyncLedger::Pending::save);
    EXPECT_FALSE(ledger.entries.at(name).sentVersion);
}

TEST(SyncLedger, MergeRulesOfRemoteChanges)
{
    // The local time is the entry's modifiedAt. It counts only against a pending save: with
    // nothing pending, a remote change is taken even when its time is older, 10 against 50.
    struct Case {
        const char* what;
        std::optional<SyncLedger::Pending> pending;
        SyncDate localTime;
        SyncDate remoteTime;
        SyncLedger::Merge expected;
    } cases[] = {
        {"nothing pending", std::nullopt, 50, 10, SyncLedger::Merge::accept},
        {"same time: remote wins", SyncLedger::Pending::save, 20, 20, SyncLedger::Merge::accept},
        {"remote later", SyncLedger::Pending::save, 20, 30, SyncLedger::Merge::accept},
        {"local strictly later", SyncLedger::Pending::save, 30, 20, SyncLedger::Merge::keepLocal},
        {"deleted here later: the edit elsewhere comes back", SyncLedger::Pending::delete_, 30, 20, SyncLedger::Merge::accept},
        {"deleted here earlier", SyncLedger::Pending::delete_, 10, 20, SyncLedger::Merge::accept},
    };
    for (const Case& c : cases) {
        SyncLedger ledger = joinedLedger();
        const QString name = noteName("a.md");
        // Values follow the order of Entry's fields. The stored tag "t0" must differ from the
        // incoming "t1", or the merge would end as already known before any times are compared.
        ledger.entries[name] = {SyncSourceID::notes, "a.md", "v", c.localTime, "t0", "t0", c.pending, std::nullopt};
        EXPECT_EQ(ledger.mergeRemote(name, {SyncSourceID::notes, "a.md", c.remoteTime}, QStringLiteral("t1"), "t1"), c.expected) << c.what;
        // The server's new tag is stored whichever side wins, also when the local change is kept.
        EXPECT_EQ(ledger.entries.at(name).changeTag, QStringLiteral("t1")) << c.what;
        EXPECT_EQ(ledger.entries.at(name).pending.has_value(), c.expected == SyncLedger::Merge::keepLocal) << c.what;
    }
    SyncLedger ledger = joinedLedger();
    const QString name = noteName("a.md");
    ledger.entries[name] = {SyncSourceID::notes, "a.md", "v", 5, "t1", "t1", std::nullopt, std::nullopt};
    const SyncLedger before = ledger;
    // An equal change tag means the ledger has seen this state of the record. The later time, 9
    // against 5, plays no part and nothing in the ledger may change.
    EXPECT_EQ(ledger.mergeRemote(name, {SyncSourceID::notes, "a.md", 9}, QStringLiteral("t1"), "t1"), SyncLedger::Merge::alreadyKnown);
    EXPECT_EQ(ledger, before);
    EXPECT_EQ(ledger.mergeRemote(noteName("new.md"), {SyncSourceID::notes, "new.md", 9}, QStringLiteral("t"), "t"), SyncLedger::Merge::accept);
    // The entry exists but has no digest yet, because merging only records the remote item and its
    // content has not been seen on this computer.
    EXPECT_FALSE(ledger.entries.at(noteName("new.md")).version);
}

TEST(SyncLedger, RemoteDeletions)
{
    SyncLedger ledger = joinedLedger();
    EXPECT_EQ(ledger.resolveRemoteDeletion(noteName("unknown.md")).kind, SyncLedger::Deletion::Kind::ignore);
    const QString pending = noteName("p.md");
    // A save is still pending, so the deletion made elsewhere loses against the edit made here.
    ledger.entries[pending] = {SyncSourceID::notes, "p.md", "v", 5, "t", "t", SyncLedger::Pending::save, std::nullopt};
    EXPECT_EQ(ledger.resolveRemoteDeletion(pending).kind, SyncLedger::Deletion::Kind::keepLocal);
    EXPECT_FALSE(ledger.entries.at(pending).systemFields) << "uploaded again as a new record";
    const QString synced = noteName("s.md");
    ledger.entries[synced] = {SyncSourceID::notes, "s.md", "v", 5, "t", "t", std::nullopt, std::nullopt};
    const auto applied = ledger.resolveRemoteDeletion(synced);
    EXPECT_EQ(applied.kind, SyncLedger::Deletion::Kind::apply);
    // The ledger no longer has the entry, and a record name holds only a hash of the key. The
    // returned copy is what tells the caller which item to delete.
    EXPECT_EQ(applied.removed->key, QStringLiteral("s.md"));
    EXPECT_FALSE(ledger.entries.contains(synced));
}

TEST(SyncLedger, ForgetKeepsDevicesAndOtherCategoriesAndJsonRoundTrips)
{
    SyncLedger ledger = joinedLedger();
    // This entry fills every field and the two below leave the optional ones empty, so the round
    // trip covers both forms.
    ledger.entries[noteName("a.md")] = {SyncSourceID::notes, "a.md", "v", 5, "t", "t", SyncLedger::Pending::save, "v"};
    const QString device = recordName(SyncSourceID::device, QStringLiteral("me"));
    ledger.entries[device] = {SyncSourceID::device, "me", "v", 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const QString login = recordName(SyncSourceID::settings, QStringLiteral("general.launchAtLogin"));
    ledger.entries[login] = {SyncSourceID::settings, "general.launchAtLogin", "v", 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(SyncLedger::fromJson(ledger.toJson()), ledger);
    ledger.forget(SyncCategory::notes);
    EXPECT_FALSE(ledger.joined.contains(SyncCategory::notes));
    // The device entry belongs to no category and the setting belongs to launchAtLogin, so both
    // outlast forgetting the notes.
    EXPECT_EQ(ledger.entries.size(), 2u);
    // An object with entries alone is refused as a whole, not read as a ledger that has joined
    // nothing.
    EXPECT_FALSE(SyncLedger::fromJson(QJsonObject{{"entries", QJsonObject{}}}));
}

} // namespace
} // namespace kv
