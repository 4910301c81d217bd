#pragma once
// A list of named records (custom sizes, layouts) kept in user defaults as a JSON list: cleaned
// at load (each record by its own rule; no two with one identifier or one folded name, the
// first wins), sorted by name, written back only when something changed, and told to observers
// and `onChange` after each change. A record that cannot be read costs only itself (see
// StoredJsonList). Main thread.

#include "platform/observable.h"
#include "windows/stored_json_list.h"

#include <QCollator>
#include <QUuid>

#include <algorithm>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kv {

template <typename T, typename Error>
class NamedRecordStore {
public:
    // The record as it would be stored, or why it cannot be stored beside the others.
    using Validator = std::function<std::expected<T, Error>(const T& record, const std::vector<T>& stored)>;
    // The record cleaned for storage; none drops it.
    using Cleaner = std::function<std::optional<T>(const T& record)>;

    NamedRecordStore(UserDefaults& defaults, QString key, QString unreadableCopyPath, Validator validator, Cleaner cleaner)
        : m_stored(defaults, std::move(key), std::move(unreadableCopyPath)), m_validator(std::move(validator)),
          m_cleaner(std::move(cleaner))
    {
        const std::vector<T> loaded = load();
        m_records = sanitized(loaded);
        if (m_records != loaded)
            write();
    }

    const std::vector<T>& records() const { return m_records; }
    const T* record(const QUuid& id) const
    {
        const auto it = std::find_if(m_records.begin(), m_records.end(), [&](const T& r) { return r.id == id; });
        return it == m_records.end() ? nullptr : &*it;
    }
    // Stored records that could not be read at the last load.
    int skippedCount() const { return m_stored.skippedCount(); }
    [[nodiscard]] Subscription observe(std::function<void(const std::vector<T>&)> callback)
    {
        return m_observers.add(std::move(callback));
    }
    // Called after every change this store writes and after a reload that changed the list.
    std::function<void(const std::vector<T>&)> onChange;

    std::expected<T, Error> validated(const T& record) const { return m_validator(record, m_records); }

    // Replaces the list, held to the invariants and sorted; nothing happens when it is the same.
    // Lists come from outside too (a restored backup, another computer), so the store cleans
    // them as it cleans what it loads.
    void replaceAll(std::vector<T> list)
    {
        list = sanitized(list);
        if (list == m_records)
            return;
        m_records = std::move(list);
        m_observers.notify(m_records);
        write();
        if (onChange)
            onChange(m_records);
    }
    std::expected<void, Error> add(const T& record)
    {
        auto valid = validated(record);
        if (!valid)
            return std::unexpected(valid.error());
        std::vector<T> list = m_records;
        list.push_back(std::move(*valid));
        replaceAll(std::move(list));
        return {};
    }
    // Replaces the stored record with the same identifier; an unknown one changes nothing.
    std::expected<void, Error> update(const T& record)
    {
        std::vector<T> list = m_records;
        const auto it = std::find_if(list.begin(), list.end(), [&](const T& r) { return r.id == record.id; });
        if (it == list.end())
            return {};
        auto valid = validated(record);
        if (!valid)
            return std::unexpected(valid.error());
        *it = std::move(*valid);
        replaceAll(std::move(list));
        return {};
    }
    std::optional<T> remove(const QUuid& id)
    {
        std::vector<T> list = m_records;
        const auto it = std::find_if(list.begin(), list.end(), [&](const T& r) { return r.id == id; });
        if (it == list.end())
            return std::nullopt;
        T removed = *it;
        list.erase(it);
        replaceAll(std::move(list));
        return removed;
    }
    void reload()
    {
        std::vector<T> fresh = sanitized(load());
        if (fresh == m_records)
            return;
        m_records = std::move(fresh);
        m_observers.notify(m_records);
        if (onChange)
            onChange(m_records);
    }

    // Any list made to hold the invariants.
    std::vector<T> sanitized(const std::vector<T>& list) const
    {
        std::set<QUuid> ids;
        std::set<QString> names;
        std::vector<T> kept;
        for (const T& record : list) {
            auto clean = m_cleaner(record);
            if (!clean || clean->name.isEmpty() || clean->name.contains(QChar(0)))
                continue;
            if (!ids.insert(clean->id).second)
                continue;
            if (!names.insert(clean->name.toCaseFolded()).second)
                continue;
            kept.push_back(std::move(*clean));
        }
        std::stable_sort(kept.begin(), kept.end(), &NamedRecordStore::ordering);
        return kept;
    }
    // By name (locale-aware, ignoring case), then by the identifier's text.
    static bool ordering(const T& a, const T& b)
    {
        static const QCollator collator = [] {
            QCollator c;
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        const int byName = collator.compare(a.name, b.name);
        if (byName != 0)
            return byName < 0;
        return a.id.toString(QUuid::WithoutBraces).toUpper() < b.id.toString(QUuid::WithoutBraces).toUpper();
    }

private:
    std::vector<T> load() { return m_stored.template read<T>(&T::fromJson); }
    void write()
    {
        std::vector<QJsonObject> objects;
        for (const T& record : m_records)
            objects.push_back(record.toJson());
        m_stored.write(objects);
    }

    StoredJsonList m_stored;
    Validator m_validator;
    Cleaner m_cleaner;
    std::vector<T> m_records;
    ObserverList<std::vector<T>> m_observers;
};

} // namespace kv
