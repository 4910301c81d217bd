#pragma once
// The window that tells the user, at start, which of their stores could not be read: for each,
// what happened, where the file as it was is kept, and Restore where the store can take the
// kept file back once the user has mended it. Shown once with every entry of the process's
// report, and again when a store opened later adds one. Main thread only.

#include "platform/store_damage.h"

#include <QPointer>
#include <QWidget>

namespace kv {

class StoreDamageWindow final : public QWidget {
public:
    static QString windowTitleText();

    // `afterRestore` runs after a store took its kept file back (the program re-reads its state).
    explicit StoreDamageWindow(StoreDamageReport& report, std::function<void(const StoreDamage&)> afterRestore = {});

    // Lists the report's entries again; false when there are none.
    bool refresh();

    // Shows the window when the report holds anything and marks the report told; the window is
    // made once and kept for later entries. Returns the window, or null when nothing was shown.
    static StoreDamageWindow* showIfDamaged(StoreDamageReport& report, std::function<void(const StoreDamage&)> afterRestore = {});

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();

    StoreDamageReport& m_report;
    std::function<void(const StoreDamage&)> m_afterRestore;
    QWidget* m_list = nullptr;
};

} // namespace kv
