// A settings process for tests that only shows its window: it answers each show with the
// activation the real one sends, then waits, so that a test can end it with a signal.

#include "settings/link/scripted_settings_process.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::testing::ScriptedSettingsChild::End link(0, 1);
    link.onReceive = [&link](kv::ToSettings message) {
        if (const auto* show = std::get_if<kv::wire_msg::Show>(&message))
            link.send(kv::wire_msg::Activate{show->id});
    };
    link.onClose = [](std::optional<kv::link::FrameError>) { QCoreApplication::exit(0); };
    link.startReading();
    return app.exec();
}
