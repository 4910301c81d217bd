// The diagnostics snapshot's JSON form (optional members may be missing, required ones may
// not), the remappers found in a fixture /proc, and the XKB options that move Caps Lock.
#include "keyboard/hyper_key_diagnostics.h"

#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Goes there and back with a filled snapshot and with a default one, then damages the filled one
// in a single place at a time, so that a refusal can have no other cause.
TEST(HyperKeyDiagnostics, JsonKeepsEveryFieldAndRefusesMissingRequiredOnes)
{
    HyperKeyDiagnostics full;
    full.isActive = true;
    full.activeKeyTitle = QStringLiteral("Caps Lock (⇪)");
    full.remappedKeyboards = {QStringLiteral("AT Translated Set 2 keyboard")};
    full.conflictingApps = {{QStringLiteral("keyd"), QStringLiteral("warning")}};
    full.capsLockMappingConflicts = {QStringLiteral("All keyboards (caps:escape)")};
    full.takeover = HyperKeyDiagnostics::Takeover{{QStringLiteral("USB Keyboard")}, {}};
    full.keyboardTaps = {{QStringLiteral("Tapper"), true}};
    // The owner is left empty inside a `secureInput` that is set: the inner optional has to
    // survive the trip separately from the outer one.
    full.secureInput = HyperKeyDiagnostics::SecureInput{std::nullopt, true, {QStringLiteral("KeePassXC")}};
    EXPECT_EQ(HyperKeyDiagnostics::fromJson(full.toJson()), full);

    // A default snapshot has no optional member set, so this checks that they are omitted and not
    // written as null.
    const QJsonObject bare = HyperKeyDiagnostics().toJson();
    for (const char* absent : {"activeKeyTitle", "eventTapEnabled", "runLoopSourceValid", "takeover", "secureInput"})
        EXPECT_FALSE(bare.contains(QLatin1StringView(absent))) << absent;
    EXPECT_EQ(HyperKeyDiagnostics::fromJson(bare), HyperKeyDiagnostics());
    for (const char* needed : {"keyboardTaps", "isActive", "conflictingApps", "capsLockMappingConflicts"}) {
        QJsonObject missing = full.toJson();
        missing.remove(QLatin1StringView(needed));
        EXPECT_EQ(HyperKeyDiagnostics::fromJson(missing), std::nullopt) << needed;
    }
    QJsonObject wrong = full.toJson();
    // The insert replaces the valid list. The element has both members with the right type, so
    // only the unknown severity can refuse it.
    wrong.insert(QStringLiteral("conflictingApps"), QJsonArray{QJsonObject{{"name", "x"}, {"severity", "fatal"}}});
    EXPECT_EQ(HyperKeyDiagnostics::fromJson(wrong), std::nullopt);
}

TEST(HyperKeyConflicts, RemappersByProcessNameAndCapsLockOptions)
{
    testing::TemporaryHome home;
    const QString proc = home.path() + QStringLiteral("/proc");
    // ASSERT_TRUE returns from this lambda alone: after a failed open the test goes on, already
    // marked as failed.
    const auto process = [&](const char* pid, const char* comm) {
        QDir().mkpath(proc + u'/' + QLatin1StringView(pid));
        QFile file(proc + u'/' + QLatin1StringView(pid) + QStringLiteral("/comm"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(comm) + '\n');
    };
    // The process numbers run against the table order (7 is Input Remapper, 30 and 31 are xcape),
    // so the expected list below can only come from sorting by table index.
    process("12", "kanata");
    process("7", "input-remapper-"); // the kernel cuts names at 15 characters
    process("30", "xcape");
    process("31", "xcape");
    process("40", "keydd");      // not keyd
    process("self", "keyd");     // not a process directory
    QDir().mkpath(proc + QStringLiteral("/99")); // gone while read: no comm
    const auto found = HyperKeyConflicts::runningRemappers(proc);
    QStringList names;
    for (const auto& app : found) {
        names << app.name;
        EXPECT_EQ(app.severity, QStringLiteral("warning"));
    }
    // Two xcape processes give two entries, while "keydd", "self" and the empty directory 99 give
    // none.
    EXPECT_EQ(names, (QStringList{"xcape", "xcape", "Kanata", "Input Remapper"}));

    // Three options are kept in their given order. "ctrl:ralt_rctrl" shows that the "ctrl:" group
    // is not taken as a whole.
    EXPECT_EQ(HyperKeyConflicts::capsLockOptions({"grp:alt_shift_toggle", "caps:escape", "ctrl:nocaps", "ctrl:swapcaps",
                                                  "ctrl:ralt_rctrl", "compose:ralt"}),
              (QStringList{"caps:escape", "ctrl:nocaps", "ctrl:swapcaps"}));
}

} // namespace
} // namespace kv
