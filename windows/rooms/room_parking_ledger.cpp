/*
 * Remembers where parked windows came from in a JSON file and learnt minimum window sizes in user
 * defaults, and computes where a window is parked and where it lands again. Both stores read what
 * was saved once, in their constructor, and from then on answer from a map in memory. A change
 * goes into the map first and the whole map is then written out again. Stored data is taken
 * completely or not at all, so a half-read list can't be mistaken for the full one.
 */
#include "windows/rooms/room_parking_ledger.h"

#include "platform/user_defaults.h"
#include "platform/whole_save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cmath>
#include <limits>

namespace kv {

namespace {

// Rectangles that merely share an edge have a width or height of 0 here and count as apart, which
// matters for screens lying side by side.
double intersectionArea(const QRectF& a, const QRectF& b)
{
    const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return w > 0 && h > 0 ? w * h : 0;
}

// Expects the form that save() writes, with the frame as [[x, y], [width, height]]. Nothing is
// repaired or defaulted: one empty answer makes load() set the whole file aside.
std::optional<RoomParkingLedger::Entry> entryFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QStringLiteral("windowID")), bundle = o.value(QStringLiteral("bundleID")),
                     title = o.value(QStringLiteral("title")), frame = o.value(QStringLiteral("frame"));
    if (!id.isDouble() || !bundle.isString() || !title.isString() || !frame.isArray())
        return std::nullopt;
    // JSON numbers arrive as doubles. The range is checked before the cast because converting an
    // out-of-range double to an integer is undefined, and the floor test turns away ids such as
    // 12.5.
    const double number = id.toDouble();
    if (number < 0 || number > double(std::numeric_limits<std::uint32_t>::max()) || number != std::floor(number))
        return std::nullopt;
    const QJsonArray parts = frame.toArray();
    if (parts.size() != 2 || !parts[0].isArray() || !parts[1].isArray())
        return std::nullopt;
    const QJsonArray origin = parts[0].toArray(), size = parts[1].toArray();
    if (origin.size() != 2 || size.size() != 2)
        return std::nullopt;
    for (const QJsonValue& v : {origin[0], origin[1], size[0], size[1]})
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            return std::nullopt;
    return RoomParkingLedger::Entry{std::uint32_t(number), bundle.toString(), title.toString(),
                                    QRectF(origin[0].toDouble(), origin[1].toDouble(), size[0].toDouble(), size[1].toDouble())};
}

} // namespace

RoomParkingLedger::RoomParkingLedger(QString filePath) : m_path(std::move(filePath))
{
    load();
}

// Runs from the constructor, while m_entries is still empty. A file that can't be opened, as on
// the first run, leaves the ledger empty.
void RoomParkingLedger::load()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Entries gather here and reach m_entries after the last one has parsed, so a bad third entry
    // doesn't leave the first two behind.
    std::vector<Entry> read;
    bool readable = error.error == QJsonParseError::NoError && document.isArray();
    if (readable)
        for (const QJsonValue& value : document.array()) {
            const auto entry = entryFromJson(value);
            if (!entry) {
                readable = false;
                break;
            }
            read.push_back(*entry);
        }
    if (!readable) {
        // Kept aside, never overwritten: the next save starts a fresh file.
        const QFileInfo info(m_path);
        // For room-parking.json the new name is room-parking.unreadable-, a fresh UUID and .json.
        // The UUID keeps names apart, as QFile::rename won't replace an existing file.
        QFile::rename(m_path, info.dir().filePath(info.completeBaseName() + QStringLiteral(".unreadable-")
                                                  + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                                  + QStringLiteral(".json")));
        return;
    }
    // Of two entries with the same window id the earlier in the file stays, the same rule as in
    // record().
    for (const Entry& entry : read)
        m_entries.try_emplace(entry.windowID, entry);
}

std::optional<RoomParkingLedger::Entry> RoomParkingLedger::entry(std::uint32_t windowID) const
{
    const auto it = m_entries.find(windowID);
    return it == m_entries.end() ? std::nullopt : std::optional(it->second);
}

// The first frame wins because a window recorded again while parked would bring its parked
// position, and the place to return it to would be lost. When the answer is false the entry is
// still in memory, so a later successful save() includes it.
bool RoomParkingLedger::record(const Entry& entry)
{
    m_entries.try_emplace(entry.windowID, entry);
    return save();
}

bool RoomParkingLedger::save() const
{
    // Members in their documented order, which QJsonObject would sort away.
    const auto json = [](const QJsonValue& value) {
        // Borrows Qt's escaping and number format for a single value: it is wrapped in an array,
        // since a JSON document holds an array or object at its top, and the two brackets are cut
        // off again.
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    QByteArray text = "[";
    for (const auto& [id, e] : m_entries) {
        // The text is still just the opening bracket before the first entry, so that one gets no
        // comma.
        if (text.size() > 1)
            text += ',';
        text += "{\"windowID\":" + json(double(e.windowID)) + ",\"bundleID\":" + json(e.bundleID) + ",\"title\":" + json(e.title)
                + ",\"frame\":[[" + json(e.frame.x()) + ',' + json(e.frame.y()) + "],[" + json(e.frame.width()) + ','
                + json(e.frame.height()) + "]]}";
    }
    text += ']';
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    // Window titles can be private, so the folder and then the file are limited to their owner,
    // the file before any text goes into it.
    QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WholeSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
    return file.commit();
}

// Goes by application, not by window: an empty set clears the ledger. An unchanged count skips the
// write.
void RoomParkingLedger::prune(const std::set<QString>& keeping)
{
    const std::size_t before = m_entries.size();
    std::erase_if(m_entries, [&](const auto& item) { return !keeping.contains(item.second.bundleID); });
    if (m_entries.size() != before)
        save();
}

void RoomParkingLedger::drop(const std::vector<std::uint32_t>& windowIDs)
{
    bool dropped = false;
    // The erase stands to the left of the || so that it runs for each id. The other way round, the
    // first hit would short-circuit the rest and leave their entries in place.
    for (std::uint32_t id : windowIDs)
        dropped = m_entries.erase(id) > 0 || dropped;
    if (dropped)
        save();
}

QPointF RoomParkingLedger::parkingOrigin(QSizeF size, const QRectF& s, const std::vector<QRectF>& otherScreens)
{
    const double w = size.width(), h = size.height();
    // Each origin leaves one point of the window in a corner of the screen: bottom right, bottom
    // left, top right, top left. An 800 x 600 window on a 1440 x 900 screen at 0, 0 gets (1439,
    // 899) first. With an equal screen to the right it would cover 799 x 1 points there, so (-799,
    // 899) is taken instead.
    const QPointF candidates[] = {{s.right() - 1, s.bottom() - 1},
                                  {s.left() + 1 - w, s.bottom() - 1},
                                  {s.right() - 1, s.top() + 1 - h},
                                  {s.left() + 1 - w, s.top() + 1 - h}};
    std::optional<std::pair<double, QPointF>> best;
    for (const QPointF& c : candidates) {
        double overlap = 0;
        for (const QRectF& other : otherScreens)
            overlap += intersectionArea(QRectF(c, size), other);
        if (overlap == 0)
            return c;
        if (!best || overlap < best->first)
            best = std::pair{overlap, c};
    }
    // Has a value whenever this is reached, as the first candidate that didn't return has set it.
    // Equal overlaps keep the earlier corner.
    return best->second;
}

// Any visible part, however small, leaves the frame as it is. Otherwise the window is shrunk to
// the first screen if need be and centred there.
QRectF RoomParkingLedger::landingFrame(const QRectF& frame, const std::vector<QRectF>& screens)
{
    if (screens.empty())
        return frame;
    for (const QRectF& screen : screens)
        if (intersectionArea(frame, screen) > 0)
            return frame;
    const QRectF v = screens.front();
    const double w = std::min(frame.width(), v.width()), h = std::min(frame.height(), v.height());
    const QRectF centred(v.center().x() - w / 2, v.center().y() - h / 2, w, h);
    // Rounds the edges and derives the size from them: 801 points centred in 1440 run from 319.5
    // to 1120.5, which become 320 and 1121, still 801.
    const double x = std::round(centred.left()), y = std::round(centred.top());
    return QRectF(x, y, std::max(0.0, std::round(centred.right()) - x), std::max(0.0, std::round(centred.bottom()) - y));
}

RoomMinimumSizeStore::RoomMinimumSizeStore(UserDefaults& defaults) : m_defaults(defaults)
{
    const auto value = defaults.value(QStringLiteral("roomMinimumWindowSizes"));
    if (!value || value->kind() != DefaultsValue::Kind::data)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*value->asData());
    if (!document.isObject())
        return;
    // Adopted as a whole at the end; one malformed pair leaves m_sizes empty.
    std::map<QString, QSizeF> read;
    const QJsonObject o = document.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonArray pair = it.value().toArray();
        if (!it.value().isArray() || pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble())
            return;
        read[it.key()] = QSizeF(pair[0].toDouble(), pair[1].toDouble());
    }
    m_sizes = std::move(read);
}

QSizeF RoomMinimumSizeStore::size(const QString& bundleID) const
{
    const auto it = m_sizes.find(bundleID);
    return it == m_sizes.end() ? QSizeF(0, 0) : it->second;
}

// Width and height grow separately: 400 x 300 known and 350 x 500 seen give 400 x 500. Infinite or
// NaN sizes are refused because Qt writes them to JSON as null, and the constructor would then
// discard the sizes of every application. False also means that nothing grew and nothing was
// written.
bool RoomMinimumSizeStore::learn(const QString& bundleID, QSizeF size)
{
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()))
        return false;
    const QSizeF old = this->size(bundleID);
    const QSizeF grown(std::max(old.width(), size.width()), std::max(old.height(), size.height()));
    if (grown == old)
        return false;
    m_sizes[bundleID] = grown;
    QJsonObject o;
    for (const auto& [id, s] : m_sizes)
        o.insert(id, QJsonArray{s.width(), s.height()});
    m_defaults.setValue(QStringLiteral("roomMinimumWindowSizes"), DefaultsValue::data(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    return true;
}

} // namespace kv
