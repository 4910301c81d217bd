/*
 * Turns the list stored under one defaults key into JSON objects and writes a new list back.
 * readObjects() sets the raw bytes aside in m_unreadable when part of them could not be read;
 * write() puts them in a file before it replaces the stored value. The read therefore has to come
 * before the write on the same object, or there is nothing set aside to keep.
 */
#include "windows/stored_json_list.h"

#include "platform/user_defaults.h"
#include "platform/whole_save_file.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace kv {

namespace {
Q_LOGGING_CATEGORY(lcStoredList, "kestrova.windows.stored")
}

std::vector<QJsonObject> StoredJsonList::readObjects(const std::function<bool(const QJsonObject&)>& readable)
{
    // Both are reset at the start, so the count and the kept bytes describe the latest read alone.
    m_skipped = 0;
    m_unreadable.reset();
    const auto value = m_defaults.value(m_key);
    if (!value)
        return {};
    const QByteArray* data = value->asData();
    const QJsonDocument document = data ? QJsonDocument::fromJson(*data) : QJsonDocument();
    // Malformed text parses to a null document, which is not an array, so it ends here as well and
    // the whole value counts as one skipped.
    if (!data || !document.isArray()) {
        qCWarning(lcStoredList) << "The stored" << m_key << "is not a JSON list";
        m_unreadable = data ? *data : QByteArray("<not a data value>");
        m_skipped = 1;
        return {};
    }
    std::vector<QJsonObject> objects;
    for (const QJsonValue& element : document.array()) {
        // With [{}, 5, {}] and a callback that accepts both objects, two come back and m_skipped
        // is 1.
        if (element.isObject() && readable(element.toObject()))
            objects.push_back(element.toObject());
        else
            ++m_skipped;
    }
    if (m_skipped > 0) {
        qCWarning(lcStoredList) << m_skipped << "stored" << m_key << "could not be read";
        // The full list is kept, readable elements included, because the next write replaces all
        // of it.
        m_unreadable = *data;
    }
    return objects;
}

// The copy goes beside any earlier one: that holds what an earlier write replaced.
QString StoredJsonList::freeCopyPath() const
{
    if (!QFileInfo::exists(m_copyPath))
        return m_copyPath;
    const QFileInfo info(m_copyPath);
    const QString stem = info.dir().filePath(info.completeBaseName());
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    // If "rooms.json" is taken this tries "rooms-2.json", then "rooms-3.json", until a name is
    // free.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool StoredJsonList::write(const std::vector<QJsonObject>& objects)
{
    // An empty copy path turns the copy off, and the write goes ahead without one.
    if (m_unreadable && !m_copyPath.isEmpty()) {
        QDir().mkpath(QFileInfo(m_copyPath).absolutePath());
        WholeSaveFile copy(freeCopyPath());
        if (copy.open(QIODevice::WriteOnly) && copy.write(*m_unreadable) == m_unreadable->size() && copy.commit()) {
            // Cleared only after the commit, so a failed copy is tried again at the next write and
            // a finished one is not made twice.
            m_unreadable.reset();
        } else {
            // The stored value is the only place the unreadable records still live.
            qCWarning(lcStoredList) << "Could not keep the unreadable" << m_key << "in" << copy.fileName()
                                    << "; the stored value stays as it is";
            return false;
        }
    }
    QJsonArray array;
    for (const QJsonObject& object : objects)
        array.append(object);
    m_defaults.setValue(m_key, DefaultsValue::data(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    return true;
}

} // namespace kv
