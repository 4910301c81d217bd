#pragma once
// The desktop's clipboard as the clipboard history and the paste actions need it (the X
// CLIPBOARD selection; PRIMARY changes with every selection and is never recorded).
//  - changeCount: grows by one for each new owner of the clipboard (a copy by another program)
//    and inside each write of ours, never again when the desktop reports our own ownership.
//  - read: the offered types and their data are read off the main thread (another program may
//    answer slowly or never); `done` runs on the main thread afterwards.
//  - write: we own the clipboard and serve its representations until someone else copies.
// Main thread, except the reader handed to `read`'s work.

#include "platform/subscription.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class WaylandSession;
class X11Session;

// What a read sees of the clipboard: its types and, on request, the bytes of one of them.
class PasteboardReader {
public:
    virtual ~PasteboardReader() = default;
    // The MIME types (and X target names) the owner offers; empty when there is no owner.
    virtual QStringList types() = 0;
    // The bytes of one type; none when the owner refused or did not answer in time. At most
    // `maxBytes` + 1 bytes are kept, so a caller can tell data that is over its limit.
    virtual std::optional<QByteArray> data(const QString& type, qint64 maxBytes) = 0;
};

struct PasteboardRepresentation {
    QString type;
    QByteArray data;
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual bool isAvailable() const = 0;
    virtual std::int64_t changeCount() const = 0;
    // `work` runs off the main thread (the memory backend runs it at once).
    virtual void read(std::function<void(PasteboardReader&)> work, std::function<void()> done) = 0;
    // Replaces the clipboard's content; false when the clipboard could not be taken.
    virtual bool write(std::vector<PasteboardRepresentation> representations) = 0;
    // Offers what this program last wrote to the clipboard as the PRIMARY selection too, for
    // terminals whose paste key reads PRIMARY; PRIMARY stays ours until something else is
    // selected. False when we do not own the clipboard or PRIMARY could not be taken.
    virtual bool offerAsPrimary() { return false; }
    // A change of owner was noticed (so that a capture step can run soon).
    [[nodiscard]] virtual Subscription observeChanges(std::function<void()> callback) = 0;
    // Whether every growth of changeCount (our own writes included) is announced through
    // observeChanges, so that nobody has to poll the count.
    virtual bool announcesChanges() const { return false; }
    // Another program fetched data we own (a paste of our content went through).
    [[nodiscard]] virtual Subscription observeFetched(std::function<void()> callback) = 0;
    // At quit: hands what we own to the desktop's clipboard manager, so that it stays on the
    // clipboard after we are gone; `done` runs on the main thread once it took it, refused, or
    // after a second (also at once when there is nothing to hand over).
    virtual void handOver(std::function<void()> done) = 0;

    // `handOverLimit`: how long `handOver` waits for the clipboard manager's answer.
    static std::unique_ptr<Pasteboard> x11(X11Session& session, std::chrono::milliseconds handOverLimit = std::chrono::seconds(1));
    // The compositor's data-control protocol; null where the compositor lacks it (or a seat).
    static std::unique_ptr<Pasteboard> wayland(WaylandSession& session);
};

// The type that marks our own writes, which capture skips.
inline constexpr char kOwnPasteboardType[] = "com.kestrova.internal";

} // namespace kv
