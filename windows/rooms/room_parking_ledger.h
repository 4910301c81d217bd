#pragma once
// The windows rooms have set aside ("room-parking.json" in application support): for each, where
// it was before, so that it can be put back, also after a restart. A parked window keeps a
// one-point corner on its screen, or, where the window manager keeps more of it on screen, is
// iconified with its frame still recorded here. X reuses window ids, so an entry also names the
// window's application and is dropped when its window is destroyed. Main thread.

#include <QRectF>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class RoomParkingLedger {
public:
    struct Entry {
        std::uint32_t windowID = 0;
        QString bundleID;
        QString title;
        QRectF frame;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit RoomParkingLedger(QString filePath);

    const std::map<std::uint32_t, Entry>& entries() const { return m_entries; }
    std::optional<Entry> entry(std::uint32_t windowID) const;
    // Keeps an earlier entry of the same window; writes either way and answers whether it could.
    bool record(const Entry& entry);
    bool save() const;
    void prune(const std::set<QString>& keeping);
    // Drops entries; writes when one was there.
    void drop(const std::vector<std::uint32_t>& windowIDs);

    static QPointF parkingOrigin(QSizeF size, const QRectF& screen, const std::vector<QRectF>& otherScreens);
    static QRectF landingFrame(const QRectF& frame, const std::vector<QRectF>& screens);

private:
    void load();

    QString m_path;
    std::map<std::uint32_t, Entry> m_entries;
};

// Per application, the smallest size its windows have been seen to insist on, kept in user
// defaults under "roomMinimumWindowSizes"; sizes only grow.
class UserDefaults;
class RoomMinimumSizeStore {
public:
    explicit RoomMinimumSizeStore(UserDefaults& defaults);
    const std::map<QString, QSizeF>& sizes() const { return m_sizes; }
    QSizeF size(const QString& bundleID) const;
    bool learn(const QString& bundleID, QSizeF size);

private:
    UserDefaults& m_defaults;
    std::map<QString, QSizeF> m_sizes;
};

} // namespace kv
