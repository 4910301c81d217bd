/*
 * Builds the launcher's rows once, in the constructor, and afterwards answers by row index what a
 * row is called, whether it can be selected and what acting on it does. The sources are narrowed
 * by two conditions, a blank query and a command collecting arguments, and then written twice:
 * flat into m_rows and section by section into m_list, so a change to the order or contents of one
 * belongs in the other too. The remaining methods are const and dispatch on the type of payload a
 * row holds. Effects leave through LauncherRowActions, which gets the query kept in m_query where
 * a row needs it.
 */
#include "launcher/ui/launcher_screen_model.h"

#include <QCoreApplication>

#include <cmath>

namespace kv::launcher_ui {

namespace {
// Looks the text up at each call under the context "LauncherScreen" and not once at start, so a
// translator installed later shows in the next title asked for. Without a translation Qt gives the
// English text back.
QString screenText(const char* english) { return QCoreApplication::translate("LauncherScreen", english); }

} // namespace

// The cards can have fixed ids because the constructor adds at most one card. The fallback prefix
// keeps a command apart from itself when it is both a result and a fallback:
// "command:search-files" and "fallback-command:search-files".
QString LauncherScreenRow::id() const
{
    switch (kind()) {
    case Case::calc: return QStringLiteral("calc-card");
    case Case::meeting: return QStringLiteral("meeting-card");
    case Case::color: return QStringLiteral("color-card");
    case Case::entry: return std::get<AppEntry>(payload).id;
    case Case::file: return launcherFileRowID(std::get<LauncherFileResult>(payload).id, std::get<LauncherFileResult>(payload).url);
    case Case::fallback: return QStringLiteral("fallback-") + std::get<FallbackItem>(payload).entry.id;
    }
    return {};
}

LauncherScreenModel::LauncherScreenModel(LauncherScreenSources s)
    : m_query(s.query)
{
    // Trimming is for this test alone: two spaces count as an empty query, while m_query, the
    // calculator and the colour parser get the text as it was typed.
    const bool queryEmpty = s.query.trimmed().isEmpty();
    m_pinsFavorites = queryEmpty;

    std::vector<AppEntry> entries;
    int favoriteCount = 0, meetingCount = 0, suggestionCount = 0, matchCount = 0;
    std::optional<calc::CalcResult> calc;
    std::optional<calc::ColorValue> color;
    std::vector<LauncherFileResult> files;
    // The command being given arguments replaces the ranked entries. The favourite, meeting and
    // suggestion counts stay 0, and the calculator, colours, web address and files are skipped;
    // fallbacks are still taken.
    if (s.argumentEntry) {
        entries = {*s.argumentEntry};
        matchCount = 1;
    } else {
        entries = std::move(s.entries);
        // The count is used as an iterator offset below, so it must lie within the vector: for
        // three entries, 5 becomes 3 and -1 becomes 0.
        favoriteCount = std::clamp(s.favoriteCount, 0, static_cast<int>(entries.size()));
        meetingCount = s.meetingCount;
        suggestionCount = s.suggestionCount;
        matchCount = s.matchCount;
        if (s.webAddressEntry) {
            // Goes in right behind the favourites, which makes it the first unpinned result. With
            // one favourite it lands at index 1. The given matchCount does not include it, hence
            // the increment.
            entries.insert(entries.begin() + favoriteCount, *s.webAddressEntry);
            ++matchCount;
        }
        if (s.calculate)
            calc = s.calculate(s.query);
        // A calculator answer wins: the query is not read as a colour at all.
        if (!calc && s.parseColor)
            color = s.parseColor(s.query);
        files = s.files;
    }
    m_fallbacks = s.fallbacks;

    // Both halves are moved out of `entries`, so its elements must not be read after this. In
    // argument mode the favourite count is 0 and the command falls into the results.
    std::vector<AppEntry> favoriteEntries(std::make_move_iterator(entries.begin()),
                                          std::make_move_iterator(entries.begin() + favoriteCount));
    std::vector<AppEntry> results(std::make_move_iterator(entries.begin() + favoriteCount),
                                  std::make_move_iterator(entries.end()));
    const std::vector<FavoriteFile> favoriteFiles = queryEmpty && !s.argumentEntry ? s.favoriteFiles : std::vector<FavoriteFile>{};
    std::vector<FavoritesStore::Item> pinned;
    // The pin function decides how favourite entries and files are mixed. Without one the entries
    // keep their order and the favourite files get no rows.
    if (s.pin)
        pinned = s.pin(favoriteEntries, favoriteFiles);
    else
        for (auto& entry : favoriteEntries)
            pinned.emplace_back(entry);

    std::optional<MeetingCard> meeting = queryEmpty && !s.argumentEntry ? s.meeting : std::nullopt;
    // Needs `meeting` settled first: once a card is there nothing is awaited, even if the source
    // still reports loading.
    m_leadLoading = queryEmpty && !s.argumentEntry && !meeting && s.meetingLoading;
    // Only the section counts are cleared for a typed query; meeting entries among the results
    // keep their rows.
    if (!queryEmpty) {
        meetingCount = 0;
        suggestionCount = 0;
    }

    m_rows.reserve(1 + pinned.size() + results.size() + files.size() + m_fallbacks.size());
    // One card at most, and in front: an answer beats a colour, and either beats a meeting.
    // leadCard() looks at the first row alone, so nothing may be pushed before this.
    if (calc)
        m_rows.push_back({*calc});
    else if (color)
        m_rows.push_back({*color});
    else if (meeting)
        m_rows.push_back({*meeting});
    for (const auto& item : pinned) {
        if (const auto* entry = std::get_if<AppEntry>(&item))
            m_rows.push_back({*entry});
        else {
            const auto& file = std::get<FavoriteFile>(item);
            // A pinned file gets the same payload as a found one, so titles, opening, revealing
            // and menus need no case of their own.
            m_rows.push_back({LauncherFileResult{file.id, file.name, file.isDirectory, file.url}});
        }
    }
    for (const auto& entry : results)
        m_rows.push_back({entry});
    for (const auto& file : files)
        m_rows.push_back({file});
    for (const auto& fallback : m_fallbacks)
        m_rows.push_back({fallback});

    // These moves must stay after the loops above, which copy the same vectors into m_rows.
    m_list.results = std::move(results);
    m_list.favorites = std::move(pinned);
    m_list.meetingCount = meetingCount;
    m_list.suggestionCount = suggestionCount;
    m_list.matchCount = matchCount;
    // Reads m_rows, so it has to follow the row building.
    m_list.card = leadCard();
    if (!files.empty())
        m_list.files = std::move(files);
    if (!m_fallbacks.empty()) {
        LauncherFallbackSection section{s.fallbackSectionTitle, {}};
        for (const auto& fallback : m_fallbacks)
            section.entries.push_back(fallback.entry);
        m_list.fallbacks = std::move(section);
    }
}

std::optional<LeadCardKind> LauncherScreenModel::leadCard() const
{
    if (m_rows.empty() || !m_rows.front().isCard())
        return std::nullopt;
    // Relies on LeadCardKind numbering its values like the first three payload alternatives:
    // answer 0, meeting 1, colour 2. Reordering the variant also breaks Case and isCard().
    return static_cast<LeadCardKind>(m_rows.front().payload.index());
}

// The bounds check behind the index-taking methods: -1 or a position past the last row gives null,
// which they treat as no row. The pointer leads into m_rows and lasts as long as the model.
const LauncherScreenRow* LauncherScreenModel::row(std::int64_t index) const
{
    if (index < 0 || index >= static_cast<std::int64_t>(m_rows.size()))
        return nullptr;
    return &m_rows[static_cast<std::size_t>(index)];
}

std::optional<QString> LauncherScreenModel::rowID(std::int64_t index) const
{
    if (const auto* r = row(index))
        return r->id();
    return std::nullopt;
}

bool LauncherScreenModel::isSelectable(std::int64_t index) const
{
    const auto* r = row(index);
    // A position without a row counts as selectable; a calculator card that holds no value, such
    // as a division by zero, is refused.
    if (!r)
        return true;
    if (const auto* calc = std::get_if<calc::CalcResult>(&r->payload))
        return calc->isValue();
    return true;
}

QString LauncherScreenModel::primaryActionTitle(std::int64_t selection) const
{
    if (m_rows.empty())
        return screenText("Open Application");
    // Clamps where the other methods reject: with seven rows, selection 99 reads row 6. The empty
    // case has to return before this, as the upper bound would then be -1, below the lower one.
    const auto& r = m_rows[static_cast<std::size_t>(std::clamp<std::int64_t>(selection, 0, static_cast<std::int64_t>(m_rows.size()) - 1))];
    switch (r.kind()) {
    case LauncherScreenRow::Case::calc: return screenText("Copy Answer");
    case LauncherScreenRow::Case::meeting:
        return std::get<MeetingCard>(r.payload).link ? screenText("Join Meeting") : screenText("Open in Calendar");
    case LauncherScreenRow::Case::color: return screenText("Copy Color");
    case LauncherScreenRow::Case::entry: return runVerb(std::get<AppEntry>(r.payload).kind);
    case LauncherScreenRow::Case::file:
        return std::get<LauncherFileResult>(r.payload).isDirectory ? screenText("Open Folder") : screenText("Open File");
    case LauncherScreenRow::Case::fallback: return std::get<FallbackItem>(r.payload).title;
    }
    return {};
}

void LauncherScreenModel::activate(std::int64_t index, LauncherRowActions& actions) const
{
    const auto* r = row(index);
    if (!r)
        return;
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            // The last branch takes whatever type is left, today FallbackItem. A new payload type
            // needs its own branch here.
            if constexpr (std::is_same_v<T, calc::CalcResult>) {
                if (payload.isValue())
                    actions.copyAnswer(payload);
            } else if constexpr (std::is_same_v<T, MeetingCard>) {
                // Called with or without a link, though the title differs between the two, so the
                // receiver has to deal with a meeting that has none.
                actions.joinMeeting(payload);
            } else if constexpr (std::is_same_v<T, calc::ColorValue>) {
                actions.copyColorText(QString::fromStdString(payload.text(payload.defaultFormat())));
            } else if constexpr (std::is_same_v<T, AppEntry>) {
                actions.runEntry(payload, m_query);
            } else if constexpr (std::is_same_v<T, LauncherFileResult>) {
                actions.openFile(payload);
            } else {
                actions.runFallback(payload, m_query);
            }
        },
        r->payload);
}

bool LauncherScreenModel::activateWithCommand(std::int64_t index, LauncherRowActions& actions) const
{
    const auto* r = row(index);
    if (!r)
        return false;
    // The card and a meeting entry share one path. An entry whose meeting is not found leaves this
    // empty and goes on to the reveal rule of its kind.
    std::optional<MeetingCard> meeting;
    if (const auto* card = std::get_if<MeetingCard>(&r->payload))
        meeting = *card;
    else if (const auto* entry = r->entry(); entry && entry->kind == AppEntry::Kind::meeting)
        meeting = actions.meetingForEntry(*entry);
    if (meeting) {
        if (!meeting->link)
            return false;
        actions.copyMeetingLink(*meeting);
        return true;
    }
    if (const auto* calc = std::get_if<calc::CalcResult>(&r->payload)) {
        // The answer goes into the search only when it is a value, may be chained and no text is
        // being composed.
        if (!calc->isValue() || !calc->canChain || actions.isComposing())
            return false;
        actions.putAnswerInSearch(*calc);
        return true;
    }
    if (const auto* file = std::get_if<LauncherFileResult>(&r->payload)) {
        actions.revealFile(*file);
        return true;
    }
    if (const auto* entry = std::get_if<AppEntry>(&r->payload)) {
        if (!kindDescriptor(entry->kind).canRevealInFinder)
            return false;
        actions.revealEntry(*entry);
        return true;
    }
    return false;
}

QString meetingCardAccessibleLabel(const MeetingCard& card)
{
    QStringList parts;
    for (const QString& part : {card.title, card.subtitle, card.badge})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral(", "));
}

std::optional<kit::PopoverMenuContent> LauncherScreenModel::actionMenu(std::int64_t index, LauncherRowActions& actions,
                                                                       const EntryMenuCallbacks& callbacks, bool isRunning) const
{
    const auto* r = row(index);
    if (!r)
        return std::nullopt;
    switch (r->kind()) {
    case LauncherScreenRow::Case::calc: {
        const auto& calc = std::get<calc::CalcResult>(r->payload);
        if (!calc.isValue())
            return std::nullopt;
        return actions.calcMenu(calc);
    }
    case LauncherScreenRow::Case::meeting: {
        // Headed by the meeting's title, as the menus of meeting entries and schedule rows are.
        const auto& card = std::get<MeetingCard>(r->payload);
        return kit::PopoverMenuContent{card.title, actions.meetingMenu(card)};
    }
    case LauncherScreenRow::Case::color:
        return actions.colorMenu(std::get<calc::ColorValue>(r->payload));
    case LauncherScreenRow::Case::entry: {
        auto menu = launcherEntryActions(std::get<AppEntry>(r->payload), m_query, isRunning,
                                         callbacks, actions.entryLookups());
        return kit::PopoverMenuContent{menu.title, std::move(menu.items)};
    }
    case LauncherScreenRow::Case::file:
        return kit::PopoverMenuContent{std::nullopt, actions.fileMenu(std::get<LauncherFileResult>(r->payload), callbacks.favorite)};
    case LauncherScreenRow::Case::fallback: {
        const auto& fallback = std::get<FallbackItem>(r->payload);
        // The menu can stay open after this model is replaced, so its action captures copies of
        // the fallback and the query. `actions` is captured by reference and must outlive the
        // menu.
        const QString query = m_query;
        kit::PopoverMenuItem run;
        run.title = fallback.title;
        run.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("list.bullet.rectangle"));
        run.shortcut = QStringLiteral("↵");
        run.action = [&actions, fallback, query] { actions.runFallback(fallback, query); };
        kit::PopoverMenuItem configure;
        configure.title = screenText("Configure Fallbacks…");
        configure.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("slider.horizontal.3"));
        configure.startsSection = true;
        configure.action = [&actions] { actions.configureFallbacks(); };
        return kit::PopoverMenuContent{fallback.entry.name, {std::move(run), std::move(configure)}};
    }
    }
    return std::nullopt;
}

} // namespace kv::launcher_ui
