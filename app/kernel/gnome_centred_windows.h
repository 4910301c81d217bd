#pragma once
// Under GNOME on Wayland Mutter places each new window of a program itself: beside the program's
// other windows, or at the top left of the work area where they or another program's windows
// leave it no room. A window that GNOME's own shell protocol (gtk_shell1) calls a modal dialog,
// and that has no parent, it centres on the output instead: the palette is called one each time
// it is shown, so that it opens centred whatever lies in front.

#include <QPointer>
#include <QWindow>

#include <cstdint>
#include <map>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_surface;
struct gtk_shell1;
struct gtk_surface1;

namespace kv {

class GnomeCentredWindows {
public:
    // On the toolkit's Wayland connection; none where it has none or the compositor offers no
    // gtk_shell1.
    static std::unique_ptr<GnomeCentredWindows> onToolkitConnection();
    ~GnomeCentredWindows();
    GnomeCentredWindows(const GnomeCentredWindows&) = delete;
    GnomeCentredWindows& operator=(const GnomeCentredWindows&) = delete;

    // Has Mutter centre `window`, just shown, as it maps.
    void centre(QWindow* window);

    // For the registry's listener.
    void announce(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);

private:
    explicit GnomeCentredWindows(wl_display* display) : m_display(display) {}

    struct Shown {
        QPointer<QWindow> window;
        wl_surface* surface = nullptr;
        gtk_surface1* gtk = nullptr;
    };
    void drop(Shown& shown);

    wl_display* m_display;
    gtk_shell1* m_shell = nullptr;
    std::uint32_t m_version = 0;
    std::map<QWindow*, Shown> m_shown;
};

} // namespace kv
