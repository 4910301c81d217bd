#pragma once
// How an agent kind is started: the executable the user named (or none), the user's own
// variables for it, the variables the program always sets for the kind, and the environment of
// an agent process assembled in one fixed order. Pure values and functions; any thread.

#include "ai/providers/ai_model_selection.h"
#include "core/executable_locator.h"

#include <QString>

#include <map>

namespace kv {

struct InstalledAILaunch {
    QString commandPath;
    std::map<QString, QString> environment;
    bool operator==(const InstalledAILaunch&) const = default;

    // How the executable of a kind is chosen.
    struct Command {
        enum class Case { executable, missing, automatic };
        Case kind = Case::automatic;
        QString path; // executable: the absolute path; missing: the text as the user typed it
        bool operator==(const Command&) const = default;

        static Command executable(QString absolutePath) { return {Case::executable, std::move(absolutePath)}; }
        static Command missing(QString typed) { return {Case::missing, std::move(typed)}; }
        static Command automatic() { return {Case::automatic, {}}; }
    };

    // The command a stored path means: automatic when blank; an executable file named by an
    // absolute path (a leading "~" is the home folder); anything else is missing.
    static Command command(const QString& commandPath, const QString& homeFolder);
    // What the kind's status says when its command is missing.
    static QString missingCommandMessage(const QString& typedPath);

    static bool isValidVariableName(const QString& name);
    // Names the program sets itself: never taken from the user.
    static bool isReservedVariableName(const QString& name, InstalledAIKind kind);
    static std::map<QString, QString> fixedEnvironment(InstalledAIKind kind);
    // The entries of `environment` that are valid and not reserved for the kind.
    static std::map<QString, QString> userEnvironment(const std::map<QString, QString>& environment,
                                                      InstalledAIKind kind);

    // The environment of an agent turn: the program's environment, the user's variables, PWD as
    // the workspace, colour off and the search path, then the kind's fixed variables.
    static Environment processEnvironment(const QString& executable, InstalledAIKind kind, const QString& workspace,
                                          const InstalledAILaunch& launch, const Environment& base);
    // The shorter environment of checks and Claude control sessions: no PWD, no fixed variables.
    static Environment checkEnvironment(const QString& executable, InstalledAIKind kind,
                                        const InstalledAILaunch& launch, const Environment& base);
};

// The OpenCode configuration every OpenCode turn gets unless it offers tools: sharing and
// snapshots off, and an agent "kestrova" that may do nothing but write text.
const QString& openCodeBaseConfiguration();

} // namespace kv
