#pragma once
// Watches single folders (not their subfolders) for entries that appear, go, are renamed or
// are rewritten. One reader thread per watcher delivers batches in the order the kernel
// reported them; `setup` and every batch callback run on that thread, one at a time, and
// add()/remove() are meant to be called from them. Linux backend: inotify.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv {

class DirectoryWatcher {
public:
    struct Event {
        enum class Kind {
            changed,    // an entry of `folder` changed
            folderGone, // the watched folder itself was deleted or moved away
            overflow,   // the kernel dropped events; nothing can be trusted any more
        };
        Kind kind = Kind::changed;
        std::string folder;
    };
    using Batch = std::vector<Event>;

    // Starts the reader thread. After `setup`, events are gathered for `coalesce` after the
    // first one of a quiet spell and handed over as one batch. Nothing when the system offers
    // no watching at all.
    static std::unique_ptr<DirectoryWatcher> start(std::function<void(DirectoryWatcher&)> setup,
                                                   std::function<void(DirectoryWatcher&, Batch)> onBatch,
                                                   std::chrono::milliseconds coalesce);
    // Stops the thread (waiting for a running callback to end) and drops every watch.
    virtual ~DirectoryWatcher() = default;

    // False when the folder cannot be watched (gone, not a folder, no permission, or the
    // system's watch limit is reached).
    virtual bool add(const std::string& folder) = 0;
    // Drops the folder's watch and those of every folder below it.
    virtual void removeTree(const std::string& folder) = 0;
    virtual std::size_t watchCount() const = 0;
    // True once add() has failed for want of watches.
    virtual bool limitReached() const = 0;
};

} // namespace kv
