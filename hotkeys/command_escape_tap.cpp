/*
 * `start` registers the chord with the center and `stop` withdraws it; the handler holds their
 * shared flag only weakly, so it cannot keep a session alive.
 */
#include "hotkeys/command_escape_tap.h"

#include "platform/modifier_flags.h"

namespace kv {

CommandEscapeTap::CommandEscapeTap(HotKeyRegistering& center, std::function<void()> onChord)
    : m_center(center), m_onChord(std::move(onChord))
{
}

CommandEscapeTap::~CommandEscapeTap()
{
    stop();
}

void CommandEscapeTap::start()
{
    if (m_session)
        return;
    m_session = std::make_shared<bool>(true);
    std::weak_ptr<bool> session = m_session;
    m_center.registerKey(QString::fromLatin1(registrationKey), KeyShortcut{53, modflags::kCarbonCommand}, [this, session](std::uint64_t) {
        const auto active = session.lock();
        // The session is tested before `m_onChord`, which is reached through `this`, so a handler
        // run after destruction never touches the object.
        if (active && *active && m_onChord)
            m_onChord();
    });
}

void CommandEscapeTap::stop()
{
    if (!m_session)
        return;
    *m_session = false;
    m_session.reset();
    m_center.unregister(QString::fromLatin1(registrationKey));
}

} // namespace kv
