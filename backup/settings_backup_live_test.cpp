// Capturing and applying the settings record over the real stores in memory: values are
// assigned only when valid, shortcuts skip any that clash with one in force (in key order, so
// the winner never varies), item lists replace, and launcher lists replace. The learning parts of a
// restore over their real stores.

#include "backup/settings_backup_live.h"

#include "backup/backup_applier.h"
#include "backup/backup_bundle.h"
#include "calculator/calculator_history_store.h"
#include "clipboard/clipboard_store.h"
#include "launcher/launcher_ranking_store.h"
#include "notes/notes_store.h"
#include "snippets/snippet_markdown_serializer.h"
#include "snippets/snippet_repository.h"
#include "snippets/snippets_store.h"

#include "commands/custom_command.h"
#include "emoji/emoji_stores.h"
#include "hotkeys/hot_key_binding.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/alias_store.h"
#include "launcher/favorites_store.h"
#include "launcher/visibility_store.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_input_sources.h"
#include "platform/memory/memory_key_event_source.h"
#include "platform/memory/memory_keyboard_layout.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "quicklinks/quicklink_store.h"
#include "settings/app_settings.h"
#include "testing/manual_clock.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"
#include "windows/custom_window_size_store.h"
#include "windows/window_layout_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

#include <iostream>

namespace kv {
namespace {

// Fills each backend slot with an in-memory implementation, so the hotkey services in a test
// register shortcuts with no real desktop. The result starts with no state shared with another
// call, which lets two rigs in one test hold the same combination.
HotKeyBackends memoryHotKeyBackends()
{
    HotKeyBackends backends;
    backends.registrar = std::make_unique<MemoryHotKeyRegistrar>();
    backends.keyEvents = std::make_unique<MemoryKeyEventSource>();
    backends.layout = std::make_unique<MemoryKeyboardLayout>();
    backends.inputSources = std::make_unique<MemoryInputSources>();
    return backends;
}

// One complete set of stores for a restore to act on. Members are built in declaration order, and
// later ones take earlier ones as arguments, so `defaults`, `clock` and `backends` must stay above
// their users. A rig must not be copied or moved: `stores` refers to its members and the lambdas
// hold `this`, so a copy would still act on the first rig.
struct Rig {
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    HotKeyBackends backends = memoryHotKeyBackends();
    HotKeyServices hotKeys{backends, defaults, scheduler};
    AppSettings settings{defaults, QStringLiteral("com.lornquist.kestrova"), login};
    CustomCommandStore commands{defaults};
    QuicklinkStore quicklinks{{home.paths().applicationSupport(), home.path(), {}}};
    CustomWindowSizeStore sizes{defaults, home.path() + QStringLiteral("/sizes-copy.json")};
    WindowLayoutStore layouts{defaults, home.path() + QStringLiteral("/layouts-copy.json")};
    FavoritesStore favorites{defaults};
    VisibilityStore visibility{defaults};
    AliasStore aliases{defaults};
    PinnedEmojiStore pinned{home.path() + QStringLiteral("/pinned.json")};
    // The initialisers follow the field order of SettingsBackupStores, so a field added there in
    // the middle needs its value here at the same place. The fields after the four functions keep
    // their defaults: `problems` and `rooms` are null and `restoreRooms` is empty until a test
    // sets them.
    SettingsBackupStores stores{settings, hotKeys.manager, commands, quicklinks, sizes, layouts, favorites, visibility, aliases, pinned,
                                home.path(),
                                [this](const std::vector<CustomCommand>& list) { return commands.replaceAll(list); },
                                [this](const std::vector<Quicklink>& list) { return int(quicklinks.replaceAll(list, true).size()); },
                                [this](const std::vector<CustomWindowSize>& list) {
                                    // The count is read back from the store rather than taken from
                                    // `list`, because the function must return what is held
                                    // afterwards, which may be fewer than were passed in.
                                    sizes.setSizes(list);
                                    return int(sizes.sizes().size());
                                },
                                [this](const std::vector<WindowLayout>& list) {
                                    // The list goes through `sanitized` before it replaces the
                                    // stored one, and the size is read back, so an entry dropped
                                    // on the way is not counted as restored.
                                    layouts.replaceAll(layouts.sanitized(list));
                                    return int(layouts.layouts().size());
                                }};
};

// Decodes a JSON literal for a test. It uses EXPECT because ASSERT cannot be used in a function
// that returns a value; a text that does not decode marks the test as failed, prints the text and
// carries on with an empty record.
SettingsBackup record(const char* json)
{
    auto decoded = SettingsBackup::decode(json);
    EXPECT_TRUE(decoded) << json;
    return decoded.value_or(SettingsBackup{});
}

// Builds the JSON form in which a backup holds a shortcut, by way of HotKeyBinding itself, so the
// tests never spell out that format. The cast is needed because braces refuse to narrow a signed
// variable to an unsigned field.
QJsonObject combo(int key, int modifiers)
{
    return HotKeyBinding::combo(KeyShortcut{key, std::uint32_t(modifiers)}).toJson();
}

// All cases run against one rig, so values pile up from case to case. The checks after the loop
// see the last valid assignment of each setting and prove that the refused values left no trace.
TEST(SettingsBackupApply, ValuesAreAssignedOnlyWhenValid)
{
    Rig rig;
    struct Case {
        const char* json;
        std::int64_t counted;
    };
    // Each count is the number of values assigned, not of values changed: the last case sets the
    // gap to -3 a second time and still counts 1. A list with one unknown command is refused
    // whole, not trimmed to the known one. Negative numbers can be valid, as the gap of -3 and the
    // retention of -1 show; the latter reads back as `forever`.
    const std::vector<Case> cases{
        {R"({"settings":{"language":"xx"}})", 0},
        {R"({"settings":{"language":"zh-Hans"}})", 1},
        {R"({"settings":{"calendarSpan":3,"calendarLauncherLimit":2}})", 0},
        {R"({"settings":{"calendarSpan":7,"calendarLauncherLimit":0}})", 2},
        {R"({"settings":{"compactBarCommands":["command:clipboard-history","command:nope"]}})", 0},
        {R"({"settings":{"windowGap":-3,"clipboardRetentionDays":-1}})", 2},
        {R"({"settings":{"windowGap":-3}})", 1},
    };
    for (const Case& c : cases) {
        // A fresh summary for each case, because applying adds to the counts already there; a
        // shared one would carry the 1 from the second case into the third.
        SettingsBackup::ApplySummary summary;
        applySettingsBackup(record(c.json), rig.stores, summary);
        EXPECT_EQ(summary.settingsFields, c.counted) << c.json;
    }
    EXPECT_EQ(rig.settings.language.value(), AppLanguage::chineseSimplified);
    EXPECT_EQ(rig.settings.calendarSpan.value(), MeetingSpan::nextSevenDays);
    EXPECT_EQ(rig.settings.calendarLauncherLimit.value(), CalendarLauncherLimit::all);
    EXPECT_EQ(rig.settings.windowGap.value(), -3);
    EXPECT_EQ(rig.settings.clipboardRetention.value(), ClipboardRetention::forever);
    // The refused list had two entries, so any other size shows it was not taken. This relies on
    // the default list not having exactly two entries itself.
    EXPECT_NE(rig.settings.compactBarCommands.value().size(), 2u);

    // What was captured applies back whole.
    const SettingsBackup captured = captureSettingsBackup(rig.stores);
    EXPECT_EQ(captured.settings->size(), settingsDataKeys().size());
    // These parts must be present even though nothing here has put a command or an emoji into the
    // stores. A part that is present but empty clears its store on restore, while a part that is
    // absent leaves it alone.
    EXPECT_TRUE(captured.hotkeys && captured.hotkeys->commands && captured.customCommands && captured.pinnedEmoji);
    SettingsBackup::ApplySummary again;
    applySettingsBackup(*SettingsBackup::decode(captured.encode()), rig.stores, again);
    EXPECT_EQ(again.settingsFields, std::int64_t(settingsDataKeys().size()) - 4) << "all but the switches that ask first";
}

// A restore into a fresh home switches AI and MCP servers on as they were; the features that ask
// before they start stay off and the restore names them, once each, and only those still off.
TEST(SettingsBackupApply, FeatureSwitchesComeBackOrAreNamed)
{
    // Six switches are turned on here and `quickActionsEnabled` is left out on purpose: it must
    // stay off in the target and must not be named in the message, since the backup does not carry
    // it as on.
    Rig from;
    for (Setting<bool>* on : {&from.settings.aiEnabled, &from.settings.mcpEnabled, &from.settings.calendarEnabled,
                              &from.settings.dictationEnabled, &from.settings.extensionsEnabled, &from.settings.notesEnabled})
        on->set(true);
    // Going through encode and decode tests the record as it would be read from a file, so a
    // switch lost in the JSON would show up here too.
    const SettingsBackup captured = *SettingsBackup::decode(captureSettingsBackup(from.stores).encode());

    Rig to;
    // Dictation is already running in the target, so the restore has nothing to ask the user for,
    // even though the backup also has it on.
    to.settings.dictationEnabled.set(true);
    QStringList problems;
    // This has to be set before applying: with the default null pointer the messages go nowhere
    // and the comparison below would see an empty list.
    to.stores.problems = &problems;
    SettingsBackup::ApplySummary summary;
    applySettingsBackup(captured, to.stores, summary);
    EXPECT_TRUE(to.settings.aiEnabled.value());
    EXPECT_TRUE(to.settings.mcpEnabled.value());
    EXPECT_TRUE(to.settings.notesEnabled.value());
    EXPECT_FALSE(to.settings.calendarEnabled.value());
    EXPECT_FALSE(to.settings.extensionsEnabled.value());
    EXPECT_FALSE(to.settings.quickActionsEnabled.value());
    // Comparing whole lists also proves there is a single message. Of the switches that ask first,
    // the backup has Calendar, Dictation and Extensions on; Dictation is on in the target already,
    // which leaves two names joined in one sentence.
    EXPECT_EQ(problems, QStringList{QStringLiteral("Turn on Calendar and Extensions in Settings; each asks before it starts.")});

    // A record without the switches (an older backup, a Raycast import) changes none of them.
    Rig older;
    // The list is reused for the older record, so it must be emptied first, or the message from
    // the restore above would fail the last check.
    problems.clear();
    older.stores.problems = &problems;
    applySettingsBackup(record(R"({"settings":{"clipboardEnabled":true}})"), older.stores, summary);
    EXPECT_FALSE(older.settings.aiEnabled.value());
    EXPECT_TRUE(problems.isEmpty());
}

TEST(SettingsBackupApply, ShortcutsSkipClashesListsReplace)
{
    Rig rig;
    CustomCommand kept;
    kept.id = QUuid::createUuid();
    kept.name = QStringLiteral("Kept");
    kept.command = QStringLiteral("true");
    // The command has to be in the store before the restore, because its shortcut is accepted only
    // for a command that exists. The backup below leaves `customCommands` unset, so this list is
    // not replaced.
    rig.commands.replaceAll({kept});
    // Three favourites and an alias `x` that the backup does not contain. If a restore merged
    // instead of replacing, they would still be there in the checks below.
    rig.favorites.setKeys({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    rig.aliases.replaceAll({{QStringLiteral("x"), QStringLiteral("xx")}});

    SettingsBackup backup;
    // The shortcut part is optional and must be given a value before its maps can be reached
    // through `->`.
    backup.hotkeys = SettingsBackup::HotkeyBackup{};
    // Two commands with one combination: the first in key order wins, whatever the order in the file.
    backup.hotkeys->commands = SettingsBackup::BindingMap{
        {QStringLiteral("command:search-emoji"), combo(9, 0x900)},
        {QStringLiteral("command:clipboard-history"), combo(9, 0x900)},
        {QStringLiteral("command:quit"), combo(12, 0x900)},
    };
    // The first id is written in upper case and must still find its command, so ids are matched as
    // UUIDs and not as text. The second belongs to no command, and its shortcut must be skipped
    // without disturbing the first.
    backup.hotkeys->customCommands = SettingsBackup::BindingMap{
        {kept.id.toString(QUuid::WithoutBraces).toUpper(), combo(1, 0x900)},
        {QUuid::createUuid().toString(QUuid::WithoutBraces), combo(2, 0x900)},
    };
    // Besides the replacing lists, this holds two edge cases: the alias for `z` is only blanks and
    // must be dropped, and a hidden kind must not be counted among the hidden items.
    backup.favoriteApps = QStringList{QStringLiteral("d"), QStringLiteral("e")};
    backup.launcherAliases = std::map<QString, QString>{{QStringLiteral("y"), QStringLiteral("why")}, {QStringLiteral("z"), QStringLiteral("  ")}};
    backup.hiddenLauncherKinds = QStringList{QStringLiteral("quicklink")};
    SettingsBackup::ApplySummary summary;
    applySettingsBackup(backup, rig.stores, summary);
    // Five shortcuts are offered and two are bound. `search-emoji` loses its combination to
    // `clipboard-history`, which sorts first; `quit` stays unbound although nothing else here uses
    // its combination; and one id has no command.
    EXPECT_EQ(summary.hotkeys, 2) << "one of the clashing pair, and the command that exists";
    EXPECT_TRUE(rig.hotKeys.manager.binding(HotKeyAction::command(QStringLiteral("command:clipboard-history"))));
    EXPECT_FALSE(rig.hotKeys.manager.binding(HotKeyAction::command(QStringLiteral("command:search-emoji"))));
    EXPECT_FALSE(rig.hotKeys.manager.binding(HotKeyAction::command(QStringLiteral("command:quit"))));
    EXPECT_TRUE(rig.hotKeys.manager.binding(HotKeyAction::customCommand(kept.id)));
    EXPECT_EQ(rig.favorites.keys(), (QStringList{QStringLiteral("d"), QStringLiteral("e")}));
    EXPECT_EQ(summary.favorites, 2);
    EXPECT_EQ(rig.aliases.aliases(), (AliasStore::Aliases{{QStringLiteral("y"), QStringLiteral("why")}}));
    EXPECT_EQ(summary.aliases, 1);
    EXPECT_EQ(summary.hiddenItems, 0);

    // An empty list of custom commands empties the store.
    SettingsBackup::ApplySummary cleared;
    // An empty list is an instruction to remove everything, unlike the missing list in the restore
    // above, which left the kept command in place.
    applySettingsBackup(record(R"({"customCommands":[]})"), rig.stores, cleared);
    EXPECT_TRUE(rig.commands.commands().empty());
    EXPECT_EQ(cleared.customCommands, 0);
}

// Saved window layouts travel with their shortcut: captured from one home, restored into another.
TEST(SettingsBackupApply, WindowLayoutsRoundTripWithTheirShortcut)
{
    Rig from;
    WindowLayout layout;
    layout.name = QStringLiteral("Writing");
    WindowLayoutEntry entry;
    entry.bundleID = QStringLiteral("org.example.Notes");
    entry.display = {QStringLiteral("aaaa"), QStringLiteral("Built-in")};
    layout.entries = {entry};
    ASSERT_TRUE(from.layouts.add(layout));
    // The shortcut is tied to the layout only by its id. The restore must therefore keep that id,
    // and must bring the layout back before the shortcut, or the last check would find nothing
    // bound.
    from.hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{3, 0x900}), HotKeyAction::windowLayout(layout.id));
    const SettingsBackup captured = captureSettingsBackup(from.stores);

    Rig to;
    SettingsBackup::ApplySummary summary;
    applySettingsBackup(*SettingsBackup::decode(captured.encode()), to.stores, summary);
    // ASSERT rather than EXPECT, since the next line indexes the first element and must not run on
    // an empty list.
    ASSERT_EQ(to.layouts.layouts().size(), 1u);
    EXPECT_EQ(to.layouts.layouts()[0], from.layouts.layouts()[0]);
    EXPECT_EQ(summary.windowLayouts, 1);
    EXPECT_TRUE(to.hotKeys.manager.binding(HotKeyAction::windowLayout(layout.id)));
}

// The learning parts replace their stores and count what the backup carried, not what the
// stores keep: a visit whose anchor has passed is not kept, the frequent emoji keep their 300;
// a part that does not decode leaves its store as it was and is named.
TEST(BackupApplierLearning, EachPartReplacesItsStoreAndCountsWhatTheBackupCarried)
{
    Rig rig;
    const QString support = rig.home.path() + QStringLiteral("/support");
    ClipboardStore clipboard{support + QStringLiteral("/clipboard"), rig.clock, false};
    SnippetsStore snippets{SnippetRepository(support + QStringLiteral("/snippets"), support), rig.scheduler};
    NotesStore notes{NotesRepository(support + QStringLiteral("/notes")), rig.scheduler, [] { return std::optional<QString>(); },
                     [](const std::optional<QString>&) {}};
    LauncherRankingStore ranking{support + QStringLiteral("/ranking.json"), rig.clock};
    FrequentEmojiStore frequent{support + QStringLiteral("/emoji.json"), rig.clock};
    calc::CalculatorHistoryStore history{support + QStringLiteral("/calculator.json"), rig.clock};
    // The time is taken once from the manual clock and handed to the restore as a constant, so the
    // dates written below stay in the past or the future however long the test runs.
    const double now = toReferenceSeconds(rig.clock.now());
    BackupLiveStores stores{rig.stores, clipboard, snippets, notes, ranking, frequent, history, [now] { return now; }};

    const BackupBundle bundle(rig.home.path() + QStringLiteral("/bundle"));
    ASSERT_TRUE(bundle.createDirectories({BackupCategory::learning}));
    // An ASSERT inside a lambda leaves only the lambda, not the test. The file is closed when
    // `file` goes out of scope, so the content is on disk before the restore reads it.
    const auto write = [](const QString& path, const QJsonValue& value) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(backup_json::pretty(value));
    };
    // The rig's clock as a UTC date in whole seconds. Every date in the bundle is counted in days
    // from here, so it agrees with the clock the stores use.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(rig.clock.now().time_since_epoch()).count(), Qt::UTC);
    const auto date = [&](qint64 days) { return backup_json::dateText(at.addDays(days)); };
    const auto visit = [&](qint64 anchorDays) {
        return QJsonObject{{QStringLiteral("anchor"), date(anchorDays)}, {QStringLiteral("openedAt"), date(-1)},
                           {QStringLiteral("searchTerms"), QJsonArray{QStringLiteral("sa")}}};
    };
    using P = BackupBundle::LearningPart;
    // Anchors of 10 and 20 days ahead are kept; the one 5 days back has passed, so it adds to the
    // count of 3 but not to the 2 visits in the store.
    write(bundle.learningPath(P::ranking), QJsonObject{{QStringLiteral("app:a"), visit(10)},
                                                      {QStringLiteral("app:b"), visit(20)},
                                                      {QStringLiteral("app:gone"), visit(-5)}});
    QJsonArray emoji;
    // Count and recency run in opposite directions: the first glyph has count 1 and was used
    // today, the last has count 350 and was used 349 days ago. Finding the first glyph at the
    // front afterwards shows the order is by last use and not by count.
    for (int i = 0; i < 350; ++i)
        emoji.append(QJsonObject{{QStringLiteral("glyph"), QString(QChar(0x4E00 + i))},
                                 {QStringLiteral("count"), 1 + i},
                                 {QStringLiteral("lastUsed"), date(-i)}});
    write(bundle.learningPath(P::emoji), emoji);
    // One entry without its result: the whole part is left out.
    write(bundle.learningPath(P::calculator), QJsonArray{QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                                     {QStringLiteral("expression"), QStringLiteral("1+1")},
                                                                     {QStringLiteral("createdAt"), date(0)}}});
    // A known entry is put in beforehand, so that a store left alone can be told from one that was
    // emptied by the part that failed.
    history.replaceAll({calc::CalcHistoryEntry{QUuid::createUuid(), QStringLiteral("2*3"), QStringLiteral("6"), now}});

    QStringList problems;
    // The total of 353 has 3 visits and 350 emoji, although the stores keep only 2 and 300 of
    // them. The calculator part adds nothing, since it was left out whole.
    EXPECT_EQ(BackupApplier::restoreLearning(bundle, stores, &problems), 3 + 350);
    EXPECT_EQ(ranking.visits().size(), 2u);
    EXPECT_TRUE(ranking.visits().contains(QStringLiteral("app:a")) && !ranking.visits().contains(QStringLiteral("app:gone")));
    EXPECT_EQ(frequent.records().size(), 300u);
    EXPECT_EQ(frequent.records().front().glyph, QString(QChar(0x4E00))) << "the most recently used first";
    ASSERT_EQ(history.entries().value().size(), 1u);
    EXPECT_EQ(history.entries().value().front().expression, QStringLiteral("2*3"));
    // Only the undecodable part is reported. The passed visit and the emoji above the cap are
    // dropped without a message.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.front().contains(QStringLiteral("learning/calculator.json"))) << problems.front().toStdString();
}

// The peak of this process's resident memory since the last reset, in bytes; -1 where the kernel
// does not tell.
qint64 residentPeakSinceReset()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The whole file is read at once because files under /proc report a size of zero, which makes
    // reading until the end by size unreliable.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Writing 5 to this Linux file lowers the recorded peak to what is resident at that moment, so
// that earlier tests in the same process do not hide the growth measured next.
bool resetResidentPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// A backup whose notes together are far larger than one note: they come back whole, every one,
// while the restore holds about a batch of them at a time rather than all of them.
TEST(BackupApplierNotes, NotesComeBackABatchAtATime)
{
    Rig rig;
    const QString support = rig.home.path() + QStringLiteral("/support");
    ClipboardStore clipboard{support + QStringLiteral("/clipboard"), rig.clock, false};
    SnippetsStore snippets{SnippetRepository(support + QStringLiteral("/snippets"), support), rig.scheduler};
    NotesStore notes{NotesRepository(support + QStringLiteral("/notes")), rig.scheduler, [] { return std::optional<QString>(); },
                     [](const std::optional<QString>&) {}};
    LauncherRankingStore ranking{support + QStringLiteral("/ranking.json"), rig.clock};
    FrequentEmojiStore frequent{support + QStringLiteral("/emoji.json"), rig.clock};
    calc::CalculatorHistoryStore history{support + QStringLiteral("/calculator.json"), rig.clock};
    BackupLiveStores stores{rig.stores, clipboard, snippets, notes, ranking, frequent, history, [] { return 0.0; }};
    const BackupBundle bundle(rig.home.path() + QStringLiteral("/bundle"));
    ASSERT_TRUE(bundle.createDirectories({BackupCategory::notes}));

    constexpr int kNotes = 8;
    // 16 MB, used both as the size of a note and as the batch limit given to the restore, so a
    // batch holds about one of the eight notes.
    constexpr qint64 kNoteBytes = qint64(16) << 20;
    // 64 bytes including the newline, which divides the note size evenly: 262144 lines make
    // exactly 16 MB.
    const QByteArray line = QByteArray(63, 'n') + '\n';
    for (int i = 0; i < kNotes; ++i) {
        QFile file(bundle.entryPath(BackupCategory::notes) + QStringLiteral("/Note %1.md").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The heading comes on top of the 16 MB of lines, which is why each restored file can be
        // expected to be strictly larger than `kNoteBytes`.
        file.write("# Note " + QByteArray::number(i) + "\n");
        // Written line by line so the test never holds a whole note itself. Memory it had used and
        // freed could be reused by the restore without raising the peak, and the measurement would
        // come out too low.
        for (qint64 written = 0; written < kNoteBytes; written += line.size())
            file.write(line);
    }

    // The reset comes after the files are written and directly before the first reading, so that
    // only the restore counts towards the growth.
    ASSERT_TRUE(resetResidentPeak()) << "the kernel lets no process reset its peak";
    const qint64 before = residentPeakSinceReset();
    QObject context;
    std::optional<BackupApplier::Summary> summary;
    // The result arrives through the callback, and the optional doubles as the sign that it has;
    // the wait below keeps events running until then.
    BackupApplier::apply({BackupCategory::notes}, bundle, stores, &context, [&](BackupApplier::Summary s) { summary = std::move(s); },
                         BackupApplier::ApplyLimits{kNoteBytes});
    ASSERT_TRUE(testing::waitUntil([&] { return summary.has_value(); }, std::chrono::seconds(240)));
    // The limit checked below is 12 times 16 MB, or 192 MB. That leaves room for several copies of
    // one batch but stays under the 256 MB that all eight notes would need as UTF-16.
    const qint64 grown = residentPeakSinceReset() - before;

    EXPECT_EQ(summary->notes, kNotes);
    EXPECT_TRUE(summary->problems.isEmpty()) << summary->problems.join(u'\n').toStdString();
    // The notes are looked up on disk and not through the store, which shows they were really
    // written by the time the summary arrived.
    const QFileInfoList restored = QDir(support + QStringLiteral("/notes")).entryInfoList({QStringLiteral("*.md")}, QDir::Files);
    ASSERT_EQ(restored.size(), kNotes);
    for (const QFileInfo& note : restored)
        EXPECT_GT(note.size(), kNoteBytes) << note.fileName().toStdString();
    // All of them at once would be their text twice over (UTF-16): 256 MB and more.
    EXPECT_LT(grown, 12 * kNoteBytes) << "peak grew by " << grown / (1 << 20) << " MB";
    std::cout << "[ notes restore ] " << kNotes << " notes of " << kNoteBytes / (1 << 20) << " MB, peak grew by "
              << grown / (1 << 20) << " MB" << std::endl;
}

// A snippet file of a backup larger than the library loads is not written into it and counted as
// restored: it is named, and the others come back.
TEST(BackupApplierSnippets, ASnippetTooLargeForTheLibraryIsNamedAndLeftOut)
{
    Rig rig;
    const QString support = rig.home.path() + QStringLiteral("/support");
    ClipboardStore clipboard{support + QStringLiteral("/clipboard"), rig.clock, false};
    SnippetsStore snippets{SnippetRepository(support + QStringLiteral("/snippets"), support), rig.scheduler};
    NotesStore notes{NotesRepository(support + QStringLiteral("/notes")), rig.scheduler, [] { return std::optional<QString>(); },
                     [](const std::optional<QString>&) {}};
    LauncherRankingStore ranking{support + QStringLiteral("/ranking.json"), rig.clock};
    FrequentEmojiStore frequent{support + QStringLiteral("/emoji.json"), rig.clock};
    calc::CalculatorHistoryStore history{support + QStringLiteral("/calculator.json"), rig.clock};
    BackupLiveStores stores{rig.stores, clipboard, snippets, notes, ranking, frequent, history, [] { return 0.0; }};
    const BackupBundle bundle(rig.home.path() + QStringLiteral("/bundle"));
    ASSERT_TRUE(bundle.createDirectories({BackupCategory::snippets}));
    const auto write = [&](const QString& name, const Snippet& snippet) {
        QFile file(bundle.entryPath(BackupCategory::snippets) + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SnippetMarkdownSerializer::serialize(snippet).toUtf8());
    };
    write(QStringLiteral("small.md"), Snippet{QStringLiteral("Small"), QStringLiteral("hello"), QStringLiteral("hh")});
    // The text alone already fills the limit, one byte per character, so whatever the serializer
    // adds around it takes the file over.
    write(QStringLiteral("huge.md"), Snippet{QStringLiteral("Huge"), QString(int(SnippetRepository::kMaxSnippetFileBytes), u'h'), {}});

    QObject context;
    std::optional<BackupApplier::Summary> summary;
    BackupApplier::apply({BackupCategory::snippets}, bundle, stores, &context, [&](BackupApplier::Summary s) { summary = std::move(s); });
    ASSERT_TRUE(testing::waitUntil([&] { return summary.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(summary->snippets, 1);
    ASSERT_EQ(summary->problems.size(), 1) << summary->problems.join(u'\n').toStdString();
    // The message quotes the file name without its extension, in lower case, and not the snippet's
    // own name `Huge`; the comparison is case-sensitive, so it tells the two apart.
    EXPECT_TRUE(summary->problems.front().contains(QStringLiteral("\u201Chuge\u201D"))) << summary->problems.front().toStdString();
    // The limit as the library and sync name it: 4 MiB, more than 4 MB.
    EXPECT_TRUE(summary->problems.front().contains(QLocale().formattedDataSize(SnippetRepository::kMaxSnippetFileBytes)))
        << summary->problems.front().toStdString();
    // The library folder itself is checked, because a count of 1 alone would not show whether the
    // oversized file had been written there.
    EXPECT_FALSE(QDir(support + QStringLiteral("/snippets")).entryList({QStringLiteral("*.md")}).join(u' ').contains(QStringLiteral("huge")));
}

} // namespace
} // namespace kv
