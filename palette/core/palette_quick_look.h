#pragma once
// The quick preview of a file or stored item from a palette screen (file search, clipboard
// history): Ctrl+Y shows the selected row's file in the preview window and the same chord closes
// it again. The preview window is our own (behind QuickLookPanel); it only reads the file to draw
// it, it never opens or runs it. Main thread only.

#include "palette/core/palette_key.h"
#include "platform/scheduler.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kv {

class KeyboardLayout;

struct PreviewItem {
    QUrl url;                     // the file shown
    std::optional<QString> title; // none: the file name
    friend bool operator==(const PreviewItem&, const PreviewItem&) = default;
};

// The preview window as the controller drives it.
class QuickLookPanel {
public:
    virtual ~QuickLookPanel() = default;
    virtual bool isVisible() const = 0;
    // Shows the item (again, if it changed), above the palette, with the keyboard.
    virtual void present(const PreviewItem& item) = 0;
    virtual void orderOut() = 0;
};

class PaletteQuickLookController {
public:
    using PanelFactory = std::function<std::unique_ptr<QuickLookPanel>()>;
    // `hasKeyWindow` answers whether any window of the program has the keyboard.
    PaletteQuickLookController(Scheduler& scheduler, PanelFactory makePanel, std::function<bool()> hasKeyWindow);
    ~PaletteQuickLookController();

    // The preview window lost the keyboard and no window of ours has it (the user went to
    // another program): the palette hides.
    std::function<void()> onKeyLost;
    // The preview closed while the palette shows: the palette takes the keyboard back.
    std::function<void()> onControlEnded;

    // Shows the row's file, or closes the preview when it already shows that file.
    void toggle(const QUrl& url, const QString& title);
    // Closes the preview when it is up.
    void close();
    bool isPanelVisible() const;
    const std::optional<PreviewItem>& item() const { return m_item; }
    // The preview answers for the palette only while it holds an item of the palette's.
    bool acceptsControl() const { return m_item.has_value(); }

    // One turn of the loop later (when the new key window is known): the key-loss check.
    void scheduleKeyLossCheck();
    // Events of the preview window.
    void panelDidResignKey();
    void panelDidClose();
    // The preview window's key handler: Ctrl+Y closes it (once; repeats are swallowed). True
    // when the key was taken.
    bool handleKey(const PaletteKeyPress& press, const KeyboardLayout* layout);

    QuickLookPanel* panel() const { return m_panel.get(); }

private:
    QuickLookPanel& panelOnDemand();
    void keyLossCheck();

    PanelFactory m_makePanel;
    std::function<bool()> m_hasKeyWindow;
    std::unique_ptr<QuickLookPanel> m_panel;
    std::optional<PreviewItem> m_item;
    ScheduledTask m_keyLossCheck;
};

} // namespace kv
