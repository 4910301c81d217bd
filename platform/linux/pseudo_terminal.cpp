#include "platform/pseudo_terminal.h"

#include <cerrno>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace kv {

std::unique_ptr<PseudoTerminal> PseudoTerminal::spawn(const std::string& executable,
                                                      const std::vector<std::string>& arguments,
                                                      const std::vector<std::string>& environment,
                                                      const std::string& workingDirectory)
{
    // Raw input and control flags, canonical input with signal characters and no echo, and
    // output that turns each newline into CR LF.
    termios attributes {};
    ::cfmakeraw(&attributes);
    attributes.c_oflag = OPOST | ONLCR;
    attributes.c_lflag = ISIG | ICANON;
    // Raw mode leaves every control character off; the end-of-file one must be on for the
    // Control-D written after the start to mean "no input" to a command that reads.
    attributes.c_cc[VEOF] = 0x04;

    int parent = -1;
    int child = -1;
    if (::openpty(&parent, &child, nullptr, &attributes, nullptr) != 0)
        return nullptr;
    ::fcntl(parent, F_SETFD, FD_CLOEXEC);
    ::fcntl(child, F_SETFD, FD_CLOEXEC);
    char name[128] = {};
    if (::ttyname_r(child, name, sizeof name) != 0) {
        ::close(parent);
        ::close(child);
        return nullptr;
    }

    ProcessSpec spec;
    spec.executable = executable;
    spec.arguments = arguments;
    spec.environment = environment;
    spec.workingDirectory = workingDirectory;
    spec.controllingTerminal = name;
    std::expected<std::unique_ptr<ChildProcess>, std::error_code> spawned =
        std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    if (!executable.empty() && executable.front() == '/')
        spawned = ChildProcess::spawn(spec);
    // The child opened its own copy by name; ours would keep the terminal open after it ends.
    ::close(child);
    if (!spawned) {
        ::close(parent);
        return nullptr;
    }
    // End of input for a shell that reads from the terminal; a command line is not waiting for it.
    const char endOfTransmission = 0x04;
    while (::write(parent, &endOfTransmission, 1) < 0 && errno == EINTR) {
    }
    return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(std::move(*spawned), parent));
}

PseudoTerminal::~PseudoTerminal()
{
    closeParentEnd();
}

void PseudoTerminal::closeParentEnd()
{
    if (m_parentEnd >= 0) {
        ::close(m_parentEnd);
        m_parentEnd = -1;
    }
}

int PseudoTerminal::waitForExit()
{
    const ExitStatus status = m_child->wait();
    return status.signaled ? 128 + status.code : status.code;
}

} // namespace kv
