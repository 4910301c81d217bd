#pragma once
// Where bindings and the bound-item lists live: the user-defaults domain. The manager works
// against this narrow interface; the composition root adapts the program's user defaults to it,
// and tests use the in-memory one.

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace kv {

class HotKeyStorage {
public:
    virtual ~HotKeyStorage() = default;
    virtual std::optional<QString> string(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
    // A missing list is none; callers treat it as empty.
    virtual std::optional<QStringList> stringList(const QString& key) const = 0;
    virtual void setStringList(const QString& key, const QStringList& value) = 0;
};

class MemoryHotKeyStorage final : public HotKeyStorage {
public:
    std::optional<QString> string(const QString& key) const override
    {
        auto it = m_strings.find(key);
        return it == m_strings.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void setString(const QString& key, const QString& value) override { m_strings[key] = value; }
    void remove(const QString& key) override
    {
        m_strings.erase(key);
        m_lists.erase(key);
    }
    std::optional<QStringList> stringList(const QString& key) const override
    {
        auto it = m_lists.find(key);
        return it == m_lists.end() ? std::nullopt : std::optional<QStringList>(it->second);
    }
    void setStringList(const QString& key, const QStringList& value) override { m_lists[key] = value; }
    bool contains(const QString& key) const { return m_strings.contains(key) || m_lists.contains(key); }

private:
    std::map<QString, QString> m_strings;
    std::map<QString, QStringList> m_lists;
};

} // namespace kv
