#pragma once
// What the benchmarks that drive the real program with extensions share: a temporary home with
// one extension installed and the feature switched on, and the resident program started in it
// under the private X server and waited for until it says it is ready; and what they watch and
// post there (the magenta the fixtures paint, xdotool).

#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/modifier_flags.h"
#include "platform/scheduler.h"
#include "testing/temp_home.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kv::testing {

// Installs extension `name` (its manifest and `scripts`: command name → built script to copy),
// switches extensions on, binds the launcher shortcut to Ctrl+Alt+K and marks the first-run
// window as seen, so the palette opens at once;
// false when the settings could not be written.
inline bool installBenchExtension(const TemporaryHome& home, const QString& name, const QByteArray& manifest,
                                  const std::vector<std::pair<QString, QString>>& scripts)
{
    const QString folder = home.paths().applicationSupport() + QStringLiteral("/extensions/") + name;
    QDir().mkpath(folder);
    home.writeFile(folder.mid(home.path().size() + 1) + QStringLiteral("/package.json"), manifest);
    for (const auto& [command, script] : scripts)
        QFile::copy(script, folder + u'/' + command + QStringLiteral(".js"));
    home.writeFile(home.paths().applicationSupport().mid(home.path().size() + 1) + QStringLiteral("/onboarded"), {});
    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
    defaults.setValue(QStringLiteral("extensionsEnabled"), DefaultsValue::boolean(true));
    // The launcher shortcut is bound before the first start (Ctrl+Alt+K, as the desktop tests do):
    // the binding a first start suggests is not there when a desktop already holds it.
    defaults.setValue(HotKeyAction::togglePalette().identifier(),
                      DefaultsValue::string(QString::fromUtf8(
                          HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
    defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
    return defaults.flush().has_value();
}

// Starts the program on the X server of DISPLAY; false (with what it said in `log`) when it
// did not report ready within 30 s.
inline bool startResidentProgram(QProcess& program, const QString& binary, QByteArray& log)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("bench"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("openbox"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(binary, QStringList{});
    QDeadlineTimer ready(30000);
    while (!log.contains("ready") && !ready.hasExpired() && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(200);
        log += program.readAll();
    }
    return log.contains("ready");
}

// Pixels of pure magenta on the screen (the mark a benchmark's fixture paints).
inline int magentaPixels(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels, ~0u),
        nullptr);
    if (!reply)
        return 0;
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
    const int count = xcb_get_image_data_length(reply) / 4;
    int magenta = 0;
    for (int i = 0; i < count; ++i)
        magenta += (pixels[i] & 0xFFFFFF) == 0xFF00FF;
    std::free(reply);
    return magenta;
}

inline bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

} // namespace kv::testing
