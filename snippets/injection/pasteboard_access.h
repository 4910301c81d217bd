#pragma once
// The clipboard as the text injector borrows it: a change counter, a full copy of what it
// holds (all or nothing), writing items back, writing injected text with the program's marker
// type (so clipboard history skips it), and whether another program has fetched the injected
// text since it was written (so the user's contents are put back only after the paste read
// them). Clipboard capture as the injector steers it is the other interface here.

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kv {

inline constexpr char kInternalPasteboardType[] = "com.kestrova.internal";

struct PasteboardSnapshot {
    // One item (the X clipboard offers one), as (type, data) pairs in the owner's order.
    std::vector<std::pair<QString, QByteArray>> values;
    qint64 changeCount = 0;
    bool isEmpty() const { return values.empty(); }
    std::optional<QByteArray> plainTextData() const;
};

class PasteboardAccess {
public:
    virtual ~PasteboardAccess() = default;
    virtual qint64 changeCount() const = 0;
    virtual std::optional<PasteboardSnapshot> capture() = 0;
    // Clears the clipboard and, unless `values` is empty, owns it with them.
    virtual bool write(const std::vector<std::pair<QString, QByteArray>>& values) = 0;
    virtual bool writeInjectedText(const QString& text) = 0;
    virtual bool wasFetched() const = 0;
    virtual void resetFetched() = 0;
    // Whether the clipboard still holds contents written here (injected text, a restore, a
    // copied snippet), so that clipboard capture, which counts changes on a connection of its
    // own, can pass them over.
    virtual bool holdsOwnWrite() const { return false; }
    // The injected text as the PRIMARY selection too, for terminals whose paste key reads it;
    // a fetch of it counts as a fetch of the injected text. PRIMARY is not put back afterwards:
    // selecting anything replaces it anyway.
    virtual bool offerAsPrimary(const QString& text)
    {
        (void)text;
        return false;
    }
};

} // namespace kv
