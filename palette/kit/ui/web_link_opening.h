#pragma once
// Opening a link the user clicked in one of the program's windows: where no browser takes it,
// a message over that window says why and gives the address to open elsewhere.

class QUrl;
class QWidget;

namespace kv::kit {

// `origin`: the widget clicked. The answer waits on its window, so a row re-drawn meanwhile
// still hears it; nothing is said once the window has gone.
void openWebLinkFromWindow(const QUrl& url, QWidget* origin);

} // namespace kv::kit
