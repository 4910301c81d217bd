#pragma once
// Fallbacks: the rows under every non-empty launcher search that hand the typed text to
// another feature. The value and its key, the store of the user's order and switched-off set
// ("fallbackOrder", "disabledFallbacks"), and the coordinator that builds the rows.

#include "launcher/app_entry.h"
#include "platform/observable.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class UserDefaults;
class VisibilityStore;

struct Fallback {
    enum class Builtin { quickAI, searchFiles, runShellCommand, define };
    enum class Case { builtin, quicklink };
    Case kind = Case::builtin;
    Builtin builtin = Builtin::quickAI;
    QUuid quicklink;

    static Fallback of(Builtin b) { return {Case::builtin, b, {}}; }
    static Fallback ofQuicklink(const QUuid& id) { return {Case::quicklink, Builtin::quickAI, id}; }
    static const std::vector<Builtin>& allBuiltins();

    QString key() const;
    QString title() const;
    static std::vector<Fallback> ordered(const std::vector<Fallback>& available, const QStringList& order);
    static QString sectionTitle(const QString& query, int limit);

    friend bool operator==(const Fallback& a, const Fallback& b)
    {
        return a.kind == b.kind && (a.kind == Case::builtin ? a.builtin == b.builtin : a.quicklink == b.quicklink);
    }
};

class FallbackStore {
public:
    explicit FallbackStore(UserDefaults& defaults);

    const QStringList& orderedIDs() const { return m_orderedIDs.value(); }
    const std::set<QString>& disabledIDs() const { return m_disabledIDs.value(); }

    void reload();
    void setEnabled(bool enabled, const Fallback& fallback);
    void swap(const Fallback& first, const Fallback& second, const std::vector<Fallback>& shown);
    void apply(const QStringList& order, const std::set<QString>& disabled);

    [[nodiscard]] Subscription observeOrder(std::function<void(const QStringList&)> callback)
    {
        return m_orderedIDs.observe(std::move(callback));
    }
    [[nodiscard]] Subscription observeDisabled(std::function<void(const std::set<QString>&)> callback)
    {
        return m_disabledIDs.observe(std::move(callback));
    }

private:
    void writeOrder();
    void writeDisabled();

    UserDefaults& m_defaults;
    Observable<QStringList> m_orderedIDs;
    Observable<std::set<QString>> m_disabledIDs;
};

// What the coordinator needs of the quicklinks feature.
struct FallbackQuicklink {
    QUuid id;
    QString name;
    QString link;
    bool isEnabled = true;
    std::optional<double> pinnedAt;
    AppEntry entry;
};

class FallbackCoordinator {
public:
    struct Environment {
        std::function<bool()> aiEnabled;
        std::function<bool()> fileSearchEnabled;
        std::function<bool()> quicklinksEnabled;
        std::function<std::vector<FallbackQuicklink>()> quicklinks;
        // The features a fallback hands the query to, and the settings pane of fallbacks.
        std::function<void(const QString& query)> askQuickAI;
        std::function<void(const QString& query)> searchFiles;
        std::function<void(const QString& query)> runShellCommand;
        std::function<void(const QString& query)> define;
        std::function<void(const QUuid& quicklink, const QString& query)> runQuicklink;
        std::function<void()> openSettings;
    };
    struct Row {
        Fallback fallback;
        AppEntry entry;
        // Whether Return may run this row when nothing else is selected. Never for the shell
        // command: a query that matched nothing must not run as a shell command by accident.
        bool canBeDefault = true;
    };

    FallbackCoordinator(FallbackStore& store, const VisibilityStore& visibility, Environment environment);

    std::vector<Fallback> available() const;
    std::vector<Row> rows(const QString& query) const;
    std::optional<AppEntry> entry(const Fallback& fallback) const;
    // Hands the query, untrimmed, to the fallback's feature.
    void perform(const Fallback& fallback, const QString& query) const;
    // "Configure Fallbacks…".
    void openSettings() const;
    // The row Return runs when the launcher has no result selected, if any.
    static std::optional<qsizetype> defaultRow(const std::vector<Row>& rows);

private:
    FallbackStore& m_store;
    const VisibilityStore& m_visibility;
    Environment m_environment;
};

} // namespace kv
