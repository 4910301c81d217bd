#pragma once
// A value that a main-thread callback hands over, to co_await from a coroutine on the main
// thread. It is a plain shared slot, not a QPromise: a QPromise dropped unfinished cancels
// itself and posts to the watchers of its future, which at quit happens while the toolkit
// deletes the events still queued under its own lock, and the process waits on that lock for
// good. Here an answer that never comes leaves the waiting coroutine suspended, and dropping
// it does nothing.
//
//     CallbackAnswer<int> answer;
//     store.read([fill = answer.filler()](int value) { fill(value); });
//     const int value = co_await answer;
//
// Main thread only: the filler is called on the thread that awaits. The coroutine resumes
// from the event loop, never inside the callback that filled the answer, as a QFuture's would.
// A coroutine that uses an object's members takes `filler(object)`: it resumes only while that
// object lives, and an answer that comes after it went, or is still queued as it goes, resumes
// nothing.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kv {

namespace callback_answer_detail {

template <typename T>
struct Slot {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::coroutine_handle<> waiter;
    bool filled = false;

    // Posted to `receiver`: a receiver deleted first takes the call with it.
    void resumeLater(const std::shared_ptr<Slot>& self, QObject* receiver)
    {
        if (!waiter || !receiver)
            return;
        // The waiter is read when the call runs: an awaiter that went meanwhile cleared it.
        QMetaObject::invokeMethod(receiver, [self] {
            if (auto handle = std::exchange(self->waiter, {}))
                handle.resume();
        }, Qt::QueuedConnection);
    }
};

} // namespace callback_answer_detail

template <typename T>
class CallbackAnswer {
    using Slot = callback_answer_detail::Slot<T>;

public:
    // Copies share the one answer (a coroutine's co_await may take a copy).
    CallbackAnswer() : m_slot(std::make_shared<Slot>()) {}
    CallbackAnswer(const CallbackAnswer& other) : m_slot(other.m_slot) {}
    CallbackAnswer& operator=(const CallbackAnswer&) = delete;
    ~CallbackAnswer()
    {
        // The copy a coroutine waits on goes with its frame: nothing may resume it after that.
        if (m_waiting)
            m_slot->waiter = {};
    }

    // The callable that fills the answer; only its first call counts.
    auto filler() const { return makeFiller(nullptr, false); }
    // The same, resuming the waiter only while `context` lives.
    auto filler(QObject* context) const { return makeFiller(context, true); }
    bool isFilled() const { return m_slot->filled; }

    bool await_ready() const noexcept { return m_slot->filled; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_waiting = true;
        m_slot->waiter = waiter;
    }
    T await_resume()
    {
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_slot->value);
    }

private:
    auto makeFiller(QObject* receiver, bool bound) const
    {
        // A bound filler follows its context; the application object outlives every waiter.
        const auto target = [receiver = QPointer<QObject>(receiver), bound]() -> QObject* {
            return bound ? receiver.data() : QCoreApplication::instance();
        };
        if constexpr (std::is_void_v<T>) {
            return [slot = m_slot, target]() {
                if (slot->filled)
                    return;
                slot->filled = true;
                slot->resumeLater(slot, target());
            };
        } else {
            return [slot = m_slot, target](T value) {
                if (slot->filled)
                    return;
                slot->filled = true;
                slot->value = std::move(value);
                slot->resumeLater(slot, target());
            };
        }
    }

    std::shared_ptr<Slot> m_slot;
    bool m_waiting = false;
};

} // namespace kv
