/*
 * Lets clipboard code that knows only `ClipboardPaletteAccess` read and steer the palette, with no
 * copy of the palette's state kept in between. It can be made before the palette exists, since
 * each call looks the palette up anew.
 */
#pragma once
// The palette as the clipboard history's actions reach it, through the core's services. Main
// thread only.

#include "clipboard/clipboard_coordinator.h"

namespace kv {

struct CoreServices;

class CoreClipboardPalette final : public ClipboardPaletteAccess {
public:
    explicit CoreClipboardPalette(CoreServices& services) : m_services(services) {}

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
    // Not owned: the services must outlive this object, which reaches through them on every call.
    CoreServices& m_services;
};

} // namespace kv
