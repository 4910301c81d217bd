#pragma once
// A JSON list kept as a data value in user defaults, read element by element so that one
// unreadable element costs only itself. Whatever could not be read is copied to a file before
// the first write replaces the stored value, so nothing the user had goes without a trace.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

class UserDefaults;

class StoredJsonList {
public:
    StoredJsonList(UserDefaults& defaults, QString key, QString unreadableCopyPath)
        : m_defaults(defaults), m_key(std::move(key)), m_copyPath(std::move(unreadableCopyPath))
    {
    }

    // The elements `decode` reads, in stored order; the others are counted in skippedCount().
    template <typename T>
    std::vector<T> read(const std::function<std::optional<T>(const QJsonObject&)>& decode)
    {
        std::vector<T> out;
        for (const QJsonObject& object : readObjects(
                 [&decode](const QJsonObject& o) { return decode(o).has_value(); }))
            out.push_back(*decode(object));
        return out;
    }
    int skippedCount() const { return m_skipped; }
    // False, and the stored value left alone, when what could not be read was not kept first.
    bool write(const std::vector<QJsonObject>& objects);

private:
    QString freeCopyPath() const;
    std::vector<QJsonObject> readObjects(const std::function<bool(const QJsonObject&)>& readable);

    UserDefaults& m_defaults;
    QString m_key;
    QString m_copyPath;
    int m_skipped = 0;
    std::optional<QByteArray> m_unreadable;
};

} // namespace kv
