#pragma once
// In-memory window list for tests and desktops without X11: the windows a test sets, and the
// closes asked for. A request succeeds when its window is listed, as a window manager's would.

#include "platform/application_windows.h"
#include "platform/observable.h"

#include <algorithm>
#include <vector>

namespace kv {

class MemoryApplicationWindows final : public ApplicationWindows {
public:
    std::vector<ApplicationWindow> clientWindows() const override { return windows; }
    quintptr activeWindow() const override { return 0; }
    bool activate(quintptr id) override { return isListed(id); }
    bool minimize(quintptr id) override { return isListed(id); }
    bool close(quintptr id) override
    {
        closed.push_back(id);
        return isListed(id);
    }

    Subscription observeClientList(std::function<void()> callback) override { return listChanged.add(std::move(callback)); }

    std::vector<ApplicationWindow> windows;
    std::vector<quintptr> closed;
    // A test tells that the list changed, as the window manager would.
    ObserverList<> listChanged;

private:
    bool isListed(quintptr id) const
    {
        return std::any_of(windows.begin(), windows.end(), [id](const ApplicationWindow& w) { return w.id == id; });
    }
};

} // namespace kv
