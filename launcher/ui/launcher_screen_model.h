#pragma once
// The launcher's rows for one query and what each row does: the lead card, favourites, ranked
// results, files and fallbacks flattened in display order; which rows can be selected; the
// primary action's title; Return and Command+Return per kind; the action menu of each row.
// Features are reached through LauncherRowActions so the screen logic stays testable.

#include "calculator/calc_types.h"
#include "calculator/colours.h"
#include "launcher/favorites_store.h"
#include "launcher/ui/launcher_entry_actions.h"
#include "launcher/ui/launcher_list_rows.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace kv::launcher_ui {

struct MeetingCard {
    QString eventID;
    QString title;
    std::optional<QUrl> link;
    QString subtitle; // the time range and the service, when the calendar gives them
    QString badge;    // the countdown ("in 3 min", "Now")
    // The service's symbol ("video.fill" for a named service, "link" for a plain web link,
    // "calendar" without a link); empty: chosen from `link` alone.
    QString symbol;
    // The colour of the event's calendar, drawn as a dot before the subtitle.
    std::optional<QColor> calendarColor;
    friend bool operator==(const MeetingCard&, const MeetingCard&) = default;
};
// The end of a meeting entry's row: the time range (primary while the meeting runs), then the
// badge, which keeps the width of the widest of `reserved` and its own text so that rows line up
// while a countdown changes; without a text the badge has no background.
struct MeetingTimingLine {
    QString range;
    QString badge;
    bool emphasised = false;
    bool running = false;
    QStringList reserved;
};
// What assistive technology reads for the meeting card: the title, the time range with its
// service, and the countdown, joined by ", " (an empty part is left out).
QString meetingCardAccessibleLabel(const MeetingCard& card);
struct FallbackItem {
    QString title; // the fallback's own title, also the primary action
    AppEntry entry;
    friend bool operator==(const FallbackItem&, const FallbackItem&) = default;
};

struct LauncherScreenRow {
    enum class Case { calc, meeting, color, entry, file, fallback };
    std::variant<calc::CalcResult, MeetingCard, calc::ColorValue, AppEntry, LauncherFileResult, FallbackItem> payload;

    Case kind() const { return static_cast<Case>(payload.index()); }
    QString id() const;
    bool isCard() const { return payload.index() <= 2; }
    const AppEntry* entry() const { return std::get_if<AppEntry>(&payload); }
    friend bool operator==(const LauncherScreenRow&, const LauncherScreenRow&) = default;
};

// What the screen needs of the features for one query.
struct LauncherScreenSources {
    QString query;
    // The custom command the palette is collecting arguments for, when its name is the query.
    std::optional<AppEntry> argumentEntry;
    std::vector<AppEntry> entries; // ranked, favourites first
    int favoriteCount = 0;
    int meetingCount = 0;
    int suggestionCount = 0;
    int matchCount = 0;
    std::optional<AppEntry> webAddressEntry; // already checked against the hidden items
    std::function<std::optional<calc::CalcResult>(const QString&)> calculate;
    std::function<std::optional<calc::ColorValue>(const QString&)> parseColor;
    std::vector<LauncherFileResult> files;
    std::vector<FallbackItem> fallbacks;
    QString fallbackSectionTitle;
    std::vector<FavoriteFile> favoriteFiles; // asked only for an empty query
    std::function<std::vector<FavoritesStore::Item>(const std::vector<AppEntry>&, const std::vector<FavoriteFile>&)> pin;
    std::optional<MeetingCard> meeting; // candidate card, kept only for an empty query
    // The calendar is still being read for the first time: the card may yet come.
    bool meetingLoading = false;
};

// The features behind the rows. Every answer reports whether something was done.
class LauncherRowActions {
public:
    virtual ~LauncherRowActions() = default;
    virtual void runEntry(const AppEntry& entry, const QString& query) = 0;
    virtual void copyAnswer(const calc::CalcResult& calc) = 0;
    virtual void copyCalculation(const calc::CalcResult& calc) = 0;
    virtual void putAnswerInSearch(const calc::CalcResult& calc) = 0;
    virtual bool isComposing() const = 0;
    virtual void joinMeeting(const MeetingCard& meeting) = 0;
    virtual void copyMeetingLink(const MeetingCard& meeting) = 0;
    // The calendar's meeting behind a meeting entry, none once it is gone.
    virtual std::optional<MeetingCard> meetingForEntry(const AppEntry&) const { return std::nullopt; }
    virtual void copyColorText(const QString& text) = 0; // hides the palette first
    virtual void openFile(const LauncherFileResult& file) = 0;
    virtual void revealFile(const LauncherFileResult& file) = 0;
    virtual void revealEntry(const AppEntry& entry) = 0;
    virtual void runFallback(const FallbackItem& fallback, const QString& query) = 0;
    virtual void configureFallbacks() = 0;
    virtual std::optional<QString> deepLink(const AppEntry& entry) const = 0;
    virtual void copyDeepLink(const QString& link) = 0;
    // The answer's menu, titled with its expression.
    virtual kit::PopoverMenuContent calcMenu(const calc::CalcResult& calc) = 0;
    virtual std::vector<kit::PopoverMenuItem> meetingMenu(const MeetingCard& meeting) = 0;
    virtual kit::PopoverMenuContent colorMenu(const calc::ColorValue& color) = 0;
    // The file search's menu of a file row, with the row's favourite toggle and moves.
    virtual std::vector<kit::PopoverMenuItem> fileMenu(const LauncherFileResult& file, const FavoriteContext& favorite) = 0;
    virtual EntryActionLookups& entryLookups() = 0;
};

class LauncherScreenModel {
public:
    // Entries are moved out of `sources`, not copied: a catalogue's worth of them per build.
    explicit LauncherScreenModel(LauncherScreenSources sources);

    const std::vector<LauncherScreenRow>& rows() const { return m_rows; }
    bool pinsFavorites() const { return m_pinsFavorites; }
    const LauncherListInput& listInput() const { return m_list; }
    std::optional<LeadCardKind> leadCard() const;
    // The meeting card may still come in front of these rows.
    bool leadLoading() const { return m_leadLoading; }

    bool isSelectable(std::int64_t index) const;
    QString primaryActionTitle(std::int64_t selection) const;
    std::optional<QString> rowID(std::int64_t index) const;

    // Return, Command+Return and the row's menu; an index outside the rows does nothing.
    void activate(std::int64_t index, LauncherRowActions& actions) const;
    bool activateWithCommand(std::int64_t index, LauncherRowActions& actions) const;
    std::optional<kit::PopoverMenuContent> actionMenu(std::int64_t index, LauncherRowActions& actions,
                                                      const EntryMenuCallbacks& callbacks, bool isRunning) const;

private:
    const LauncherScreenRow* row(std::int64_t index) const;

    QString m_query;
    std::vector<LauncherScreenRow> m_rows;
    std::vector<FallbackItem> m_fallbacks;
    LauncherListInput m_list;
    bool m_pinsFavorites = false;
    bool m_leadLoading = false;
};

} // namespace kv::launcher_ui
