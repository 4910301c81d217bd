#pragma once
// What the launcher screen reaches through the application core: its rows from the catalogue,
// the ranking, favourites and hidden items, and what its rows do. Features that are not part of
// the program yet answer with nothing (no rows, no menu items) or say so to the user; none of
// them is faked. Main thread only.

#include "launcher/app_index.h"
#include "launcher/apps/launcher_coordinator.h"
#include "launcher/ui/launcher_screen.h"

namespace kv {

class AppCore;

// The palette and the features as the launcher coordinator reaches them when an entry runs.
// Features that are not part of the program yet are absent, so their entries do nothing.
class AppCoreLauncherServices final : public LauncherFeatures, public LauncherPalette {
public:
    explicit AppCoreLauncherServices(AppCore& core) : m_core(core) {}

    // LauncherFeatures
    LauncherPalette* palette() override { return this; }
    WindowCommandEntryRunner* windowCommands() override;
    std::optional<QUrl> deepLink(const QString& entryID, const LauncherArguments& arguments) override;
    void openURL(const QUrl& url) override;
    void showFailure(const QString& message) override;

    // LauncherPalette
    void hide(bool focusBack) override;
    std::optional<QString> previousApplicationPath() const override { return std::nullopt; }
    std::optional<LauncherPasteTarget> pasteTarget() const override { return std::nullopt; }
    const std::map<QString, QString>& commandArguments() const override;

private:
    AppCore& m_core;
};

class AppLauncherFeatures final : public launcher_ui::LauncherScreenFeatures, private HotKeyBindingLookup {
public:
    explicit AppLauncherFeatures(AppCore& core);

    launcher_ui::LauncherScreenSources sources(const QString& query, const std::optional<QString>& argumentEntryID) override;
    std::vector<std::int64_t> revisions() const override;

    // Row actions.
    void runEntry(const AppEntry& entry, const QString& query) override;
    void copyAnswer(const launcher_ui::CalcCard& calc) override;
    void copyCalculation(const launcher_ui::CalcCard& calc) override;
    void putAnswerInSearch(const launcher_ui::CalcCard& calc) override;
    bool isComposing() const override { return false; }
    void joinMeeting(const launcher_ui::MeetingCard&) override {}
    void copyMeetingLink(const launcher_ui::MeetingCard&) override {}
    void copyColorText(const QString& text) override;
    void openFile(const launcher_ui::LauncherFileResult& file) override;
    void revealFile(const launcher_ui::LauncherFileResult& file) override;
    void revealEntry(const AppEntry& entry) override;
    void runFallback(const launcher_ui::FallbackItem& fallback, const QString& query) override;
    void configureFallbacks() override {}
    std::optional<QString> deepLink(const AppEntry& entry) const override;
    void copyDeepLink(const QString& link) override;
    std::vector<kit::PopoverMenuItem> calcMenu(const launcher_ui::CalcCard&) override { return {}; }
    std::vector<kit::PopoverMenuItem> meetingMenu(const launcher_ui::MeetingCard&) override { return {}; }
    std::vector<kit::PopoverMenuItem> colorMenu(const launcher_ui::ColorCard&) override { return {}; }
    std::vector<kit::PopoverMenuItem> fileMenu(const launcher_ui::LauncherFileResult&, const launcher_ui::FavoriteContext&) override
    {
        return {};
    }
    launcher_ui::EntryActionLookups& entryLookups() override { return m_lookups; }

    // Screen features.
    bool hasFavoriteKey(const QString& key) const override;
    void toggleFavorite(const QString& key) override;
    void exchangeFavorites(const QString& first, const QString& second) override;
    void hideItem(const QString& key) override;
    void hideQuicklinkFromRoot(const QUuid&) override {}
    void hideCustomCommandFromRoot(const QUuid&) override {}
    void forgetRanking(const QString& key) override;
    bool editEntry(const AppEntry&) override { return false; }
    bool copyQuicklinkLink(const AppEntry&) override { return false; }
    void openMeetingInCalendar(const launcher_ui::MeetingCard&) override {}
    void showMeetingDetails(const launcher_ui::MeetingCard&) override {}
    bool isRunning(const AppEntry& entry) const override;
    void quit(const AppEntry& entry, bool force) override;
    void restart(const AppEntry& entry) override;
    void rowDropped() override;

private:
    // HotKeyBindingLookup
    std::int64_t revision() const override;
    bool hasBinding(const HotKeyAction& action) const override;

    void copyText(const QString& text);

    AppCore& m_core;
    launcher_ui::EntryActionLookups m_lookups;
};

} // namespace kv
