#pragma once
// Puts the palette's search field on one configured keyboard layout while the palette is open
// and gives the user's layout back when it closes, unless the user switched layouts meanwhile.
// Also the one-shot toggle between the Latin layout and the last non-Latin one.

#include "platform/input_sources.h"

#include <optional>
#include <vector>

namespace kv {

class InputSourceSwitcher {
public:
    struct Option {
        QString id;
        QString title;
        friend bool operator==(const Option&, const Option&) = default;
    };

    explicit InputSourceSwitcher(InputSources& sources);

    void begin(const std::optional<QString>& preferredID);
    // The search field holds the focus: switch now.
    void apply();
    void restore();
    std::vector<Option> availableSources(const std::optional<QString>& currentID) const;
    void toggleASCII();
    bool hasSession() const { return m_session.has_value(); }

private:
    struct Session {
        InputSource previous;
        QString preferredID;
        bool applied = false;
    };
    InputSources& m_sources;
    std::optional<Session> m_session;
    // The non-Latin sources the user was on, most recent first: the toggle goes back there.
    std::vector<QString> m_history;
    Subscription m_changes;
};

} // namespace kv
