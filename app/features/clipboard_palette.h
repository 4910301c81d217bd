#pragma once
// The clipboard history as the application core wires it: the palette as the clipboard actions
// reach it, and the launcher's two clipboard commands. Main thread only.

#include "clipboard/clipboard_coordinator.h"
#include "launcher/apps/launcher_coordinator.h"

namespace kv {

class AppCore;

class AppCoreClipboardPalette final : public ClipboardPaletteAccess {
public:
    explicit AppCoreClipboardPalette(AppCore& core) : m_core(core) {}

    std::optional<DesktopWindow> previousWindow() const override;
    bool isPanelVisible() const override;
    void close(bool focusBack) override;
    bool isShowingClipboard() const override;
    QString query() const override;
    ClipboardFilter filter() const override;
    std::int64_t selection() const override;
    void setSelection(std::int64_t selection) override;
    void resetToLauncher() override;
    void setFilter(ClipboardFilter filter) override;
    void setQuery(const QString& query) override;
    void followSelection() override;
    bool lendFocus() override;
    void takeFocusBack() override;
    void toggleQuickLook(const QString& path, const QString& title) override;
    void closeQuickLook() override;

private:
    AppCore& m_core;
};

} // namespace kv
