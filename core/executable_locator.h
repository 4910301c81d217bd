#pragma once
// Finding a command-line tool the way the user's login shell would, and the environment a
// tool is started in. A program started from the desktop or at login has only the minimal
// search path; tools (AI agents, MCP servers, Node tools) live in folders that the user's
// shell start-up files add.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv {

using Environment = std::map<QString, QString>;

// This process's environment now.
Environment currentEnvironment();
// As ProcessSpec::environment takes it.
std::vector<std::string> environmentEntries(const Environment& environment);

struct ShellInvocation {
    QString program;
    QStringList arguments;
    bool operator==(const ShellInvocation&) const = default;
};

inline constexpr char kLocatorMarker[] = "kestrova-locator:";
// Debian has no zsh by default; the shell every system has stands in for unknown shells.
inline constexpr char kFallbackLoginShell[] = "/bin/sh";
inline constexpr std::chrono::seconds kLoginShellTimeLimit{5};

// The program and arguments that run the lookup script in `shell` as an interactive login
// shell. The tool name is always an argument of its own, never part of the script.
ShellInvocation loginShellInvocation(const QString& shell, const QString& toolName);

// The path the shell's output names after its last marker line, if it is absolute.
std::optional<QString> parseLocatorOutput(const QString& output);

// Runs the login shell and reads its answer. Blocks for up to `timeLimit` (plus the shell's
// grace to end); call it off the main thread.
std::optional<QString> loginShellLookup(const QString& toolName, const QString& shell,
                                        std::chrono::milliseconds timeLimit = kLoginShellTimeLimit);

// The fallback places a tool may be in, in order, duplicates kept.
QStringList executableCandidates(const QString& toolName, const QStringList& extraLocations,
                                 const Environment& environment);
// The tool in every installed nvm Node version, newest version first.
QStringList nvmNodeCandidates(const QString& toolName);

// Compares runs of digits by value ("20.11.1" > "9.0.0"); negative, zero or positive.
int numericCompare(const QString& a, const QString& b);

// The login shell of the user, or the fallback.
QString loginShellPath();

// Finds `toolName` as the login shell would (run off the main thread), else in the fallback
// places; the absolute path of an executable file, or nothing.
QCoro::Task<std::optional<QString>> locateExecutable(QString toolName, QStringList extraLocations,
                                                     Environment environment);
// The same with the shell and its time limit given, for tests.
QCoro::Task<std::optional<QString>> locateExecutableWithShell(QString toolName, QStringList extraLocations,
                                                              Environment environment, QString shell,
                                                              std::chrono::milliseconds timeLimit);

// The environment to start `executablePath` in: `base` with `overrides` set, the tool's own
// folder first in the search path, colour output off.
Environment childProcessEnvironment(const QString& executablePath, const Environment& overrides,
                                    const Environment& base);

} // namespace kv
