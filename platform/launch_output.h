#pragma once
// Where the programs we start write their messages: to the journal under the program's own
// name, as systemd-cat does, or to ~/.xsession-errors where the session has no journal.
// Sending them nowhere would leave the user nothing to read when an application misbehaves.

#include <string>

namespace kv {

struct LaunchOutputPlaces {
    std::string journalSocket;     // the journal's stream socket
    std::string sessionErrorsFile; // appended to when the journal cannot be reached
};
// /run/systemd/journal/stdout and $HOME/.xsession-errors.
LaunchOutputPlaces defaultLaunchOutputPlaces();

// A descriptor for the launched program's standard output and error, closed with this object
// once the program has its copy.
class LaunchOutput {
public:
    // `identifier` names the program in the journal; it is cut at the first line break.
    LaunchOutput(const std::string& identifier, const LaunchOutputPlaces& places);
    ~LaunchOutput();
    LaunchOutput(const LaunchOutput&) = delete;
    LaunchOutput& operator=(const LaunchOutput&) = delete;
    // -1 when neither place can be written (the output then goes nowhere).
    int fd() const { return m_fd; }
    bool isJournal() const { return m_journal; }

private:
    int m_fd = -1;
    bool m_journal = false;
};

} // namespace kv
