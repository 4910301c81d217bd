#pragma once
// Watching one file or folder for changes, the way an editor's save, a rename over the file or
// the removal of its folder show up. A watch is tied to what the path named when it was
// opened (a file renamed over it is a new file: open a new watch). Events arrive on the
// thread that opened the watch (the main thread). Linux backend: inotify.

#include <QString>

#include <functional>
#include <memory>

namespace kv {

class FileWatch {
public:
    enum Event : unsigned {
        write = 1u << 0,  // contents written (for a folder: an entry added, removed or renamed)
        extend = 1u << 1, // grew (reported together with write on Linux)
        remove = 1u << 2, // the watched object was deleted
        rename = 1u << 3, // the watched object was moved away
        revoke = 1u << 4, // its file system went away
        attribute = 1u << 5, // its mode, owner or times changed (a file made unreadable)
    };

    virtual ~FileWatch() = default;

    // Starts watching `path` for the events in `mask`; nothing when the path cannot be
    // opened (it does not exist, or is a link whose target is missing). `onEvent` gets the
    // events seen together.
    static std::unique_ptr<FileWatch> open(const QString& path, unsigned mask, std::function<void(unsigned events)> onEvent);
};

} // namespace kv
