#pragma once
// A child process attached to a new pseudo-terminal: it leads its own session with the
// terminal as its controlling terminal on standard input, output and error, and reaches us
// through the parent end. Output lines end in CR LF and nothing typed is echoed. The child is
// one of the process layer's children: signalled by group and always reaped.
//
// Threads: spawn on any thread; waitForExit blocks and belongs on a worker thread; the child's
// process (for signals) may be used from any thread.

#include "platform/process.h"

#include <memory>
#include <string>
#include <vector>

namespace kv {

class PseudoTerminal {
public:
    // Starts `executable` (an absolute path) with `arguments` after its name, exactly the
    // `environment` entries ("NAME=value") and `workingDirectory` (an existing folder). None
    // when the terminal cannot be opened or the child cannot be started (a missing program
    // or folder included); nothing is left open then.
    static std::unique_ptr<PseudoTerminal> spawn(const std::string& executable, const std::vector<std::string>& arguments,
                                                 const std::vector<std::string>& environment,
                                                 const std::string& workingDirectory);

    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Our side of the terminal (blocking, close-on-exec); -1 once closed.
    int parentEnd() const { return m_parentEnd; }
    void closeParentEnd();
    pid_t processID() const { return m_child->pid(); }
    ChildProcess& process() const { return *m_child; }
    // Blocks until the child has ended: its exit code, or 128 plus the signal that ended it.
    int waitForExit();

private:
    PseudoTerminal(std::unique_ptr<ChildProcess> child, int parentEnd) : m_child(std::move(child)), m_parentEnd(parentEnd) {}
    std::unique_ptr<ChildProcess> m_child;
    int m_parentEnd = -1;
};

} // namespace kv
