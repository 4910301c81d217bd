#pragma once
// The clipboard in memory: tests copy into it as another program would and inspect what the
// program wrote. Where the desktop has no clipboard the program uses it too; it then holds only
// what the program itself wrote.

#include "platform/observable.h"
#include "platform/pasteboard.h"

#include <map>
#include <utility>
#include <vector>

namespace kv {

class MemoryPasteboard final : public Pasteboard {
public:
    bool isAvailable() const override { return true; }
    std::int64_t changeCount() const override { return m_changeCount; }

    void read(std::function<void(PasteboardReader&)> work, std::function<void()> done) override
    {
        Reader reader(*this);
        work(reader);
        if (done && holdsReads)
            m_heldReads.push_back(std::move(done));
        else if (done)
            done();
    }
    // Set, a read's end waits for releaseReads(): the clipboard owner is slow to answer.
    bool holdsReads = false;
    void releaseReads()
    {
        auto held = std::exchange(m_heldReads, {});
        for (auto& done : held)
            done();
    }

    bool write(std::vector<PasteboardRepresentation> representations) override
    {
        if (refusesWrites)
            return false;
        m_content = std::move(representations);
        ++m_changeCount;
        if (announces)
            m_changes.notify();
        return true;
    }

    bool offerAsPrimary() override
    {
        if (refusesWrites)
            return false;
        primary = m_content;
        return true;
    }
    std::vector<PasteboardRepresentation> primary; // what offerAsPrimary put on PRIMARY

    Subscription observeChanges(std::function<void()> callback) override { return m_changes.add(std::move(callback)); }
    // Set, the board announces its own writes too, as the X11 clipboard does; unset, it stands
    // for a clipboard that has to be polled.
    bool announces = false;
    bool announcesChanges() const override { return announces; }
    Subscription observeFetched(std::function<void()> callback) override { return m_fetched.add(std::move(callback)); }
    void handOver(std::function<void()> done) override
    {
        if (done)
            done();
    }

    // Another program copies.
    void copy(std::vector<PasteboardRepresentation> representations)
    {
        m_content = std::move(representations);
        ++m_changeCount;
        m_changes.notify();
    }
    void copyText(const QString& text) { copy({{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}}); }
    // Another program pastes what we own.
    void fetch() { m_fetched.notify(); }

    const std::vector<PasteboardRepresentation>& content() const { return m_content; }
    std::optional<QByteArray> dataFor(const QString& type) const
    {
        for (const auto& representation : m_content)
            if (representation.type == type)
                return representation.data;
        return std::nullopt;
    }
    bool refusesWrites = false;
    int reads = 0;

private:
    std::vector<std::function<void()>> m_heldReads;

    class Reader final : public PasteboardReader {
    public:
        explicit Reader(MemoryPasteboard& board) : m_board(board) {}
        QStringList types() override
        {
            ++m_board.reads;
            QStringList types;
            for (const auto& representation : m_board.m_content)
                types << representation.type;
            return types;
        }
        std::optional<QByteArray> data(const QString& type, qint64 maxBytes) override
        {
            auto bytes = m_board.dataFor(type);
            if (bytes && bytes->size() > maxBytes + 1)
                bytes->truncate(maxBytes + 1);
            return bytes;
        }

    private:
        MemoryPasteboard& m_board;
    };

    std::vector<PasteboardRepresentation> m_content;
    std::int64_t m_changeCount = 0;
    ObserverList<> m_changes;
    ObserverList<> m_fetched;
};

} // namespace kv
