#pragma once
// What a backup reads from and restores into: the stores of the running program, reached on
// the main thread only. The program fills it from its composition root.

#include "backup/settings_backup_live.h"

#include <functional>

namespace kv {

class ClipboardStore;
class SnippetsStore;
class NotesStore;
class LauncherRankingStore;
class FrequentEmojiStore;
namespace calc {
class CalculatorHistoryStore;
}

struct BackupLiveStores {
    SettingsBackupStores settings;
    ClipboardStore& clipboard;
    SnippetsStore& snippets;
    NotesStore& notes;
    LauncherRankingStore& ranking;
    FrequentEmojiStore& frequentEmoji;
    calc::CalculatorHistoryStore& calcHistory;
    // Now, in seconds since 2001-01-01 (the ranking's clock).
    std::function<double()> now;
};

} // namespace kv
