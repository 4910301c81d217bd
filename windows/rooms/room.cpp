/*
 * Stores rooms and their windows as JSON, cleans windows, pairs remembered windows with open ones
 * and orders rooms by when they were last entered. Reading is strict about structure, so one
 * malformed window fails its whole room, but an unknown layout only falls back to automatic.
 * cleaned() deals with values that can be read but not used, such as a frame without width.
 * match() goes from the strongest evidence to the weakest, and adoptingRuntimeState() carries over
 * the window numbers that its first pass relies on.
 */
#include "windows/rooms/room.h"

#include "launcher/matching/fuzzy_match.h"
#include "launcher/matching/text_folding.h"

#include <QCollator>
#include <QCoreApplication>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {

namespace {

// Read in both directions, by roomLayoutKindFromRaw() and roomLayoutKindRaw(). The texts are what
// stored rooms contain: change one, and rooms saved with the old text load as automatic.
constexpr std::pair<RoomLayoutKind, const char*> kKinds[] = {
    {RoomLayoutKind::automatic, "auto"}, {RoomLayoutKind::focus, "focus"},   {RoomLayoutKind::stack, "stack"},
    {RoomLayoutKind::columns, "columns"}, {RoomLayoutKind::grid, "grid"},    {RoomLayoutKind::custom, "custom"},
    {RoomLayoutKind::saved, "saved"},
};

QString roomText(const char* text)
{
    return QCoreApplication::translate("Room", text);
}

// Written as two pairs, [[x, y], [width, height]], the only shape rectFromJson() accepts. The left
// half of the unit square becomes [[0, 0], [0.5, 1]].
QJsonArray rectJson(const QRectF& r)
{
    return QJsonArray{QJsonArray{r.x(), r.y()}, QJsonArray{r.width(), r.height()}};
}

std::optional<QRectF> rectFromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray outer = value.toArray();
    if (outer.size() != 2 || !outer[0].isArray() || !outer[1].isArray())
        return std::nullopt;
    const QJsonArray origin = outer[0].toArray(), size = outer[1].toArray();
    if (origin.size() != 2 || size.size() != 2)
        return std::nullopt;
    for (const QJsonValue& v : {origin[0], origin[1], size[0], size[1]})
        if (!v.isDouble())
            return std::nullopt;
    return QRectF(origin[0].toDouble(), origin[1].toDouble(), size[0].toDouble(), size[1].toDouble());
}

// JSON numbers are doubles, so the range and wholeness are checked before the conversion:
// 4294967295 is accepted, while -1, 3.5 and 4294967296 give none.
std::optional<std::uint32_t> windowNumber(const QJsonValue& value)
{
    const double d = value.toDouble(-1);
    if (!value.isDouble() || d < 0 || d > double(std::numeric_limits<std::uint32_t>::max()) || d != std::floor(d))
        return std::nullopt;
    return std::uint32_t(d);
}

// A live window without a number cannot be looked up among the claimed ones and therefore counts
// as unclaimed.
bool isUnclaimed(const RoomLiveWindow& live, const std::vector<std::uint32_t>& claimed)
{
    return !live.windowID || std::find(claimed.begin(), claimed.end(), *live.windowID) == claimed.end();
}

} // namespace

std::optional<RoomLayoutKind> roomLayoutKindFromRaw(const QString& raw)
{
    // The comparison is exact, case included: "focus" is found, "Focus" is not.
    for (const auto& [kind, text] : kKinds)
        if (raw == QLatin1StringView(text))
            return kind;
    return std::nullopt;
}

QString roomLayoutKindRaw(RoomLayoutKind kind)
{
    for (const auto& [k, text] : kKinds)
        if (k == kind)
            return QString::fromLatin1(text);
    return QStringLiteral("auto");
}

QString roomLayoutKindTitle(RoomLayoutKind kind)
{
    switch (kind) {
    case RoomLayoutKind::automatic: return roomText("Auto");
    case RoomLayoutKind::focus: return roomText("Focus");
    case RoomLayoutKind::stack: return roomText("Stack");
    case RoomLayoutKind::columns: return roomText("Columns");
    case RoomLayoutKind::grid: return roomText("Grid");
    case RoomLayoutKind::custom: return roomText("Custom");
    case RoomLayoutKind::saved: return roomText("As Arranged");
    }
    return {};
}

QJsonObject RoomWindow::toJson() const
{
    QJsonObject o{{QStringLiteral("bundleID"), bundleID},
                  {QStringLiteral("appName"), appName},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("unitFrame"), rectJson(unitFrame)}};
    // Left out when unknown rather than written as some special number. A double holds each 32-bit
    // number exactly.
    if (windowID)
        o.insert(QStringLiteral("windowID"), double(*windowID));
    if (cell)
        o.insert(QStringLiteral("cell"), QJsonObject{{QStringLiteral("column"), cell->column},
                                                     {QStringLiteral("columns"), cell->columns},
                                                     {QStringLiteral("row"), cell->row},
                                                     {QStringLiteral("rows"), cell->rows}});
    return o;
}

// Only the bundleID is required. The other fields may be missing or null and then take a default,
// but one that is present with the wrong type fails the whole window.
std::optional<RoomWindow> RoomWindow::fromJson(const QJsonObject& o)
{
    RoomWindow w;
    const QJsonValue bundle = o.value(QStringLiteral("bundleID"));
    if (!bundle.isString())
        return std::nullopt;
    w.bundleID = bundle.toString();
    // Keeps two cases apart: a missing or null value gives the fallback, while a value of another
    // type gives none, which the caller treats as a failure. The fallback for the appName is the
    // bundleID.
    const auto optionalText = [&o](const char* key, QString fallback) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1StringView(key));
        if (v.isUndefined() || v.isNull())
            return fallback;
        if (!v.isString())
            return std::nullopt;
        return v.toString();
    };
    const auto appName = optionalText("appName", w.bundleID);
    const auto title = optionalText("title", QString());
    if (!appName || !title)
        return std::nullopt;
    w.appName = *appName;
    w.title = *title;
    const QJsonValue id = o.value(QStringLiteral("windowID"));
    if (!id.isUndefined() && !id.isNull()) {
        w.windowID = windowNumber(id);
        if (!w.windowID)
            return std::nullopt;
    }
    const QJsonValue frame = o.value(QStringLiteral("unitFrame"));
    if (!frame.isUndefined() && !frame.isNull()) {
        const auto rect = rectFromJson(frame);
        if (!rect)
            return std::nullopt;
        w.unitFrame = *rect;
    }
    const QJsonValue cell = o.value(QStringLiteral("cell"));
    if (!cell.isUndefined() && !cell.isNull()) {
        if (!cell.isObject())
            return std::nullopt;
        const QJsonObject c = cell.toObject();
        RoomGrid::Cell read;
        int* fields[] = {&read.column, &read.columns, &read.row, &read.rows};
        const char* keys[] = {"column", "columns", "row", "rows"};
        for (int i = 0; i < 4; ++i) {
            const QJsonValue v = c.value(QLatin1StringView(keys[i]));
            // A missing key, a text or a fraction such as 2.5 fails the window. The upper bound
            // lies just under the largest signed 64-bit number.
            if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble()) || std::abs(v.toDouble()) > 9.2e18)
                return std::nullopt;
            // A whole number past any grid is read, and the cell then dropped as invalid, not
            // the window (and with it the room).
            *fields[i] = std::abs(v.toDouble()) > 1e6 ? -1 : v.toInt();
        }
        w.cell = read;
    }
    return w;
}

// Repairs what it can and gives up only on a bundleID that is blank after trimming, since match()
// can pair a window only by that text.
std::optional<RoomWindow> RoomWindow::cleaned() const
{
    RoomWindow w = *this;
    w.bundleID = bundleID.trimmed();
    if (w.bundleID.isEmpty())
        return std::nullopt;
    // A frame with a zero side or a number that is not finite is replaced by the full unit square,
    // so the window still has an area.
    const QRectF u = unitFrame;
    if (!std::isfinite(u.x()) || !std::isfinite(u.y()) || !std::isfinite(u.width()) || !std::isfinite(u.height())
        || u.width() == 0 || u.height() == 0)
        w.unitFrame = QRectF(0, 0, 1, 1);
    // Only the cell is lost; the window stays, with its unitFrame.
    if (w.cell && !RoomGrid::isValid(*w.cell))
        w.cell.reset();
    return w;
}

// Compares folded titles: they resemble each other when one contains the other or when they begin
// alike for long enough.
bool RoomWindow::titlesResemble(const QString& a, const QString& b)
{
    const QStringList x = FuzzyMatch::characters(foldForSearch(a));
    const QStringList y = FuzzyMatch::characters(foldForSearch(b));
    // Very short titles occur inside too many others to prove anything, and an empty one is
    // contained in every text. This check therefore has to come before the contains() test.
    if (x.size() < 4 || y.size() < 4)
        return false;
    const QString fx = x.join(QString()), fy = y.join(QString());
    if (fx.contains(fy) || fy.contains(fx))
        return true;
    qsizetype prefix = 0;
    while (prefix < x.size() && prefix < y.size() && x[prefix] == y[prefix])
        ++prefix;
    // The common beginning must cover two thirds of the shorter title, rounded down, but never
    // more than 12 characters. A shorter title of 11 needs 22 / 3 = 7; from 18 on, 12 are enough.
    const qsizetype m = std::min(x.size(), y.size());
    return prefix >= std::min<qsizetype>(12, 2 * m / 3);
}

// Maps indexes in `stored` to indexes in `live`. Both windows must have the same bundleID in every
// pass, and each live window is given away at most once. A stored window that finds no partner is
// simply absent from the result.
std::map<int, int> RoomWindow::match(const std::vector<RoomWindow>& stored, const std::vector<RoomLiveWindow>& live,
                                     const std::vector<std::uint32_t>& claimed)
{
    std::map<int, int> matches;
    std::vector<bool> taken(live.size(), false);
    using Test = bool (*)(const RoomWindow&, const RoomLiveWindow&, const std::vector<std::uint32_t>&);
    // From strongest to weakest: same number, same title, similar title, any window of the
    // program, and finally even a claimed one. The first two ignore `claimed`, since they identify
    // the window well enough; the third and fourth leave claimed windows alone.
    const Test passes[] = {
        [](const RoomWindow& s, const RoomLiveWindow& l, const std::vector<std::uint32_t>&) {
            return s.windowID && l.windowID && *s.windowID == *l.windowID;
        },
        [](const RoomWindow& s, const RoomLiveWindow& l, const std::vector<std::uint32_t>&) {
            return !s.title.isEmpty() && l.title == s.title;
        },
        [](const RoomWindow& s, const RoomLiveWindow& l, const std::vector<std::uint32_t>& c) {
            return RoomWindow::titlesResemble(s.title, l.title) && isUnclaimed(l, c);
        },
        [](const RoomWindow&, const RoomLiveWindow& l, const std::vector<std::uint32_t>& c) { return isUnclaimed(l, c); },
        [](const RoomWindow&, const RoomLiveWindow&, const std::vector<std::uint32_t>&) { return true; },
    };
    // The passes form the outer loop so that strong evidence for one stored window beats weak
    // evidence for another. Say A has no title, B's title equals that of the single live window,
    // and no numbers match: B gets it in the second pass. With the loops swapped, A would come
    // first and take it in a later test.
    for (const Test test : passes)
        for (std::size_t s = 0; s < stored.size(); ++s) {
            if (matches.contains(int(s)))
                continue;
            // Among equally good candidates the first in `live` order wins.
            for (std::size_t l = 0; l < live.size(); ++l)
                if (!taken[l] && live[l].bundleID == stored[s].bundleID && test(stored[s], live[l], claimed)) {
                    matches[int(s)] = int(l);
                    taken[l] = true;
                    break;
                }
        }
    return matches;
}

QString roomValidationMessage(RoomValidationError error)
{
    switch (error) {
    case RoomValidationError::emptyName: return roomText("Enter a name for the room.");
    case RoomValidationError::duplicateName: return roomText("A room with this name already exists.");
    case RoomValidationError::noWindows: return roomText("Choose at least one window for the room.");
    case RoomValidationError::invalidCharacter: return roomText("Names cannot contain null characters.");
    }
    return {};
}

QJsonObject Room::toJson() const
{
    QJsonArray list;
    for (const RoomWindow& w : windows)
        list.append(w.toJson());
    QJsonObject displays;
    for (const auto& [key, kind] : layoutsByDisplay)
        displays.insert(key, roomLayoutKindRaw(kind));
    // The id is written in upper case without braces, the same form the tie-break in
    // isInRecencyOrder() compares.
    QJsonObject o{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("windows"), list},
                  {QStringLiteral("layout"), roomLayoutKindRaw(layout)},
                  {QStringLiteral("layoutsByDisplay"), displays}};
    if (lastEnteredAt)
        o.insert(QStringLiteral("lastEnteredAt"), *lastEnteredAt);
    return o;
}

std::optional<Room> Room::fromJson(const QJsonObject& o)
{
    Room room;
    const QJsonValue id = o.value(QStringLiteral("id"));
    // A missing or null id keeps the one a new Room starts with. An id that is present but
    // unreadable fails the room; QUuid::fromString() reports that as a null id.
    if (!id.isUndefined() && !id.isNull()) {
        const QUuid uuid = id.isString() ? QUuid::fromString(id.toString()) : QUuid();
        if (uuid.isNull())
            return std::nullopt;
        room.id = uuid;
    }
    const QJsonValue name = o.value(QStringLiteral("name"));
    if (!name.isString())
        return std::nullopt;
    room.name = name.toString();
    const QJsonValue windows = o.value(QStringLiteral("windows"));
    if (!windows.isUndefined() && !windows.isNull()) {
        if (!windows.isArray())
            return std::nullopt;
        // One unreadable window fails the room, so a room never loads with some of its windows
        // silently missing.
        for (const QJsonValue& w : windows.toArray()) {
            const auto window = w.isObject() ? RoomWindow::fromJson(w.toObject()) : std::nullopt;
            if (!window)
                return std::nullopt;
            room.windows.push_back(*window);
        }
    }
    // A layout that is missing, not a text or unknown becomes automatic and does not cost the
    // room.
    room.layout = roomLayoutKindFromRaw(o.value(QStringLiteral("layout")).toString()).value_or(RoomLayoutKind::automatic);
    const QJsonValue displays = o.value(QStringLiteral("layoutsByDisplay"));
    if (displays.isObject()) {
        const QJsonObject map = displays.toObject();
        // A single value that is not a text discards the whole map, whereas an unknown text drops
        // only its own display. The room loads either way.
        const bool allTexts = std::all_of(map.begin(), map.end(), [](const QJsonValueConstRef& v) { return v.isString(); });
        if (allTexts)
            for (auto it = map.begin(); it != map.end(); ++it)
                // Keys are looked up in lower case; one written otherwise would never be found.
                if (const auto kind = roomLayoutKindFromRaw(it.value().toString()))
                    room.layoutsByDisplay[it.key().toLower()] = *kind;
    }
    const QJsonValue entered = o.value(QStringLiteral("lastEnteredAt"));
    if (!entered.isUndefined() && !entered.isNull()) {
        // Infinity and NaN are refused, since the ordering by recency compares these numbers
        // directly.
        if (!entered.isDouble() || !std::isfinite(entered.toDouble()))
            return std::nullopt;
        room.lastEnteredAt = entered.toDouble();
    }
    return room;
}

// The display's own layout wins; without a key, or without an entry for it, the room's general
// layout applies. The key is lowered to match the form fromJson() stores.
RoomLayoutKind Room::layoutKind(const std::optional<QString>& displayKey) const
{
    if (displayKey)
        if (const auto it = layoutsByDisplay.find(displayKey->toLower()); it != layoutsByDisplay.end())
            return it->second;
    return layout;
}

QString Room::windowSummary() const
{
    // Without a translation loaded, "%n windows" would read "1 windows".
    if (windows.size() == 1)
        return QCoreApplication::translate("Room", "1 window");
    return QCoreApplication::translate("Room", "%n windows", nullptr, int(windows.size()));
}

// Gives this room the entry time and window numbers of `stored` and keeps everything else, such as
// the name and layouts. Windows are paired by position and bundleID: if the order changed from A,
// B to B, A, neither takes a number. A paired window also takes over a missing number.
Room Room::adoptingRuntimeState(const Room& stored) const
{
    Room adopted = *this;
    adopted.lastEnteredAt = stored.lastEnteredAt;
    for (std::size_t i = 0; i < adopted.windows.size() && i < stored.windows.size(); ++i)
        if (adopted.windows[i].bundleID == stored.windows[i].bundleID)
            adopted.windows[i].windowID = stored.windows[i].windowID;
    return adopted;
}

bool Room::isInRecencyOrder(const Room& a, const Room& b)
{
    // A room never entered counts as infinitely long ago, so it comes after every entered one. Two
    // such rooms are equal here and go on to the comparison by name.
    const double da = a.lastEnteredAt.value_or(-std::numeric_limits<double>::infinity());
    const double db = b.lastEnteredAt.value_or(-std::numeric_limits<double>::infinity());
    if (da != db)
        return da > db;
    // Each thread builds its collator once, at first use, so sorting does not create one per
    // comparison and threads do not share one.
    static thread_local const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    if (const int byName = collator.compare(a.name, b.name); byName != 0)
        return byName < 0;
    // Rooms with the same time and name are ordered by id, which keeps the result independent of
    // the input order.
    return a.id.toString(QUuid::WithoutBraces).toUpper() < b.id.toString(QUuid::WithoutBraces).toUpper();
}

// Finds the latest in one pass without sorting. Rooms never entered are skipped, so the result is
// none when no other room has been entered, even if the list is not empty.
std::optional<Room> Room::mostRecentlyEntered(const std::vector<Room>& rooms, const std::optional<QUuid>& excluding)
{
    std::optional<Room> best;
    for (const Room& room : rooms) {
        if ((excluding && room.id == *excluding) || !room.lastEnteredAt)
            continue;
        if (!best || isInRecencyOrder(room, *best))
            best = room;
    }
    return best;
}

} // namespace kv
