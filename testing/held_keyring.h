#pragma once
// A keyring in front of another whose reads wait until the test lets them go (ten seconds at
// most), the way one does while it asks for its password, and which says how often and on
// which thread it was asked. Either every read waits from the start, or every read, write and
// removal, or only the next read after holdNextRead() (or the one after a few more), which takes
// its answer first: a read that began before a change and ends after the reads that followed it.

#include "platform/secret_store.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace kv::testing {

class HeldKeyring final : public SecretStore {
public:
    enum class Holds { everyRead, everyCall, nextRead };
    explicit HeldKeyring(SecretStore& inner, Holds holds = Holds::everyRead)
        : m_inner(inner), m_holdEvery(holds != Holds::nextRead), m_holdChanges(holds == Holds::everyCall)
    {
    }

    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override
    {
        askedOnMain = askedOnMain || QThread::currentThread() == QCoreApplication::instance()->thread();
        ++asked;
        std::optional<std::expected<std::optional<QByteArray>, SecretStoreError>> early;
        {
            std::unique_lock lock(m_mutex);
            bool holdsThis = m_holdEvery;
            if (!holdsThis && m_holdNext) {
                if (m_skipping > 0) {
                    --m_skipping;
                } else {
                    m_holdNext = false;
                    holdsThis = true;
                }
            }
            if (holdsThis && !m_released) {
                if (!m_holdEvery)
                    early = m_inner.read(service, account);
                ++m_waiting;
                m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
                --m_waiting;
            }
        }
        return early ? *early : m_inner.read(service, account);
    }
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override
    {
        holdChange();
        return m_inner.write(service, account, data);
    }
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override
    {
        holdChange();
        return m_inner.remove(service, account);
    }

    // Holds the next read, or the one after `skipping` more have passed.
    void holdNextRead(int skipping = 0)
    {
        std::lock_guard lock(m_mutex);
        m_holdNext = true;
        m_skipping = skipping;
        m_released = false;
    }
    // Holds again what the mode holds, until the next release().
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_released = false;
    }
    bool isHolding()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    std::atomic<int> asked{0};
    std::atomic<bool> askedOnMain{false};

private:
    void holdChange()
    {
        if (!m_holdChanges)
            return;
        askedOnMain = askedOnMain || QThread::currentThread() == QCoreApplication::instance()->thread();
        ++asked;
        std::unique_lock lock(m_mutex);
        if (m_released)
            return;
        ++m_waiting;
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
        --m_waiting;
    }

    SecretStore& m_inner;
    const bool m_holdEvery;
    const bool m_holdChanges;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holdNext = false;
    int m_skipping = 0;
    bool m_released = false;
    int m_waiting = 0;
};

} // namespace kv::testing
