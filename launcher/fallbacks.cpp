/*
 * Builds the launcher's fallback rows from what the environment offers, the saved order and the
 * switched-off set. available() lists the usable built-ins and quicklinks, ordered() arranges them
 * by saved key, and rows() drops the disabled ones and attaches the entry to show; perform() then
 * hands the query to the chosen feature. Both saved lists hold the strings made by
 * Fallback::key(), so changing their form would cut existing settings loose. The store keeps the
 * lists as observables and writes changes through to the defaults, except in reload(), which only
 * reads.
 */
#include "launcher/fallbacks.h"

#include "launcher/matching/name_order.h"
#include "launcher/visibility_store.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kv {
namespace {
const QString kOrderKey = QStringLiteral("fallbackOrder");
const QString kDisabledKey = QStringLiteral("disabledFallbacks");

// The switch names each enumerator and has no default, so a compiler can warn when a new built-in
// is left out. The last return serves only a value outside the enum.
CommandID commandOf(Fallback::Builtin b)
{
    switch (b) {
    case Fallback::Builtin::quickAI: return CommandID::quickAI;
    case Fallback::Builtin::searchFiles: return CommandID::searchFiles;
    case Fallback::Builtin::runShellCommand: return CommandID::runShellCommand;
    case Fallback::Builtin::define: return CommandID::define;
    }
    return CommandID::quickAI;
}

// True when a '}' follows the first '{'. "find?q={text}" passes, with the braces at 7 and 12, and
// so does "{}", while "}{" does not. Trying only the first '{' is enough, since a later pair also
// closes after it.
bool takesArgument(const QString& link)
{
    const qsizetype open = link.indexOf(QLatin1Char('{'));
    return open >= 0 && link.indexOf(QLatin1Char('}'), open + 1) > open;
}

// Splits at the boundaries of visible characters, so a cut between two items cannot break a
// surrogate pair or part a letter from its combining mark.
QStringList graphemes(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}
} // namespace

// This is also the default order: available() walks the list from front to back, and ordered()
// keeps that sequence for keys without a saved place.
const std::vector<Fallback::Builtin>& Fallback::allBuiltins()
{
    static const std::vector<Builtin> all{Builtin::quickAI, Builtin::searchFiles, Builtin::runShellCommand, Builtin::define};
    return all;
}

QString Fallback::key() const
{
    if (kind == Case::quicklink)
        return QStringLiteral("quicklink:") + quicklink.toString(QUuid::WithoutBraces).toLower();
    return rawValue(commandOf(builtin)).data();
}

QString Fallback::title() const
{
    if (kind == Case::quicklink)
        return QCoreApplication::translate("Fallback", "Open Quicklink");
    switch (builtin) {
    case Builtin::quickAI: return QCoreApplication::translate("Fallback", "Ask Quick AI");
    case Builtin::searchFiles: return QCoreApplication::translate("Fallback", "Search Files");
    case Builtin::runShellCommand: return QCoreApplication::translate("Fallback", "Run Shell Command");
    case Builtin::define: return QCoreApplication::translate("Fallback", "Define Word");
    }
    return {};
}

// Saved keys come first, then the remaining fallbacks in the order of available. A key leaves the
// map once it is placed, so repeats give one row, and saved keys with no match are skipped. With
// A, B, C available and the order C, X, A, C the result is C, A, B.
std::vector<Fallback> Fallback::ordered(const std::vector<Fallback>& available, const QStringList& order)
{
    QHash<QString, Fallback> byKey;
    for (const Fallback& f : available) {
        if (!byKey.contains(f.key()))
            byKey.insert(f.key(), f);
    }
    std::vector<Fallback> result;
    for (const QString& key : order) {
        const auto it = byKey.find(key);
        if (it == byKey.end())
            continue;
        // Copied before the erase, which invalidates the iterator.
        result.push_back(*it);
        byKey.erase(it);
    }
    for (const Fallback& f : available) {
        const auto it = byKey.find(f.key());
        if (it == byKey.end())
            continue;
        result.push_back(*it);
        byKey.erase(it);
    }
    return result;
}

QString Fallback::sectionTitle(const QString& query, int limit)
{
    QString shown = query;
    const QStringList characters = graphemes(query);
    if (characters.size() > limit) {
        // The limit counts the ellipsis too. A limit of 10 keeps 5 characters at the start and 4
        // at the end; a limit of 1 leaves the ellipsis alone.
        const int head = limit / 2;
        const int tail = limit - head - 1;
        shown = characters.mid(0, head).join(QString()) + QStringLiteral("…") + characters.mid(characters.size() - tail).join(QString());
    }
    // With a single arg() call, a "%1" typed into the query is shown as typed and not filled in.
    return QCoreApplication::translate("Fallback", "Use “%1” with…").arg(shown);
}

// Missing values read as empty lists, which means the default order with nothing switched off.
// Loading does not write anything back.
FallbackStore::FallbackStore(UserDefaults& defaults)
    : m_defaults(defaults)
    , m_orderedIDs(defaults.stringArrayValue(kOrderKey).value_or(QStringList{}))
{
    const QStringList disabled = defaults.stringArrayValue(kDisabledKey).value_or(QStringList{});
    m_disabledIDs.set(std::set<QString>(disabled.begin(), disabled.end()));
}

void FallbackStore::writeOrder() { m_defaults.setValue(kOrderKey, DefaultsValue::stringArray(m_orderedIDs.value())); }

// The set iterates in sorted order, so the saved array does not depend on the sequence in which
// fallbacks were switched off.
void FallbackStore::writeDisabled()
{
    const auto& ids = m_disabledIDs.value();
    m_defaults.setValue(kDisabledKey, DefaultsValue::stringArray(QStringList(ids.begin(), ids.end())));
}

// Picks up values changed in the defaults by someone else. It must not write, or it could
// overwrite what it has come to read.
void FallbackStore::reload()
{
    m_orderedIDs.set(m_defaults.stringArrayValue(kOrderKey).value_or(QStringList{}));
    const QStringList disabled = m_defaults.stringArrayValue(kDisabledKey).value_or(QStringList{});
    m_disabledIDs.set(std::set<QString>(disabled.begin(), disabled.end()));
}

// Only the switched-off keys are recorded, so a fallback not met before, such as a new quicklink,
// starts out enabled.
void FallbackStore::setEnabled(bool enabled, const Fallback& fallback)
{
    std::set<QString> next = m_disabledIDs.value();
    if (enabled)
        next.erase(fallback.key());
    else
        next.insert(fallback.key());
    m_disabledIDs.set(std::move(next));
    writeDisabled();
}

// Works on the rows as shown, because the saved order may lack some of them. The whole shown
// sequence becomes the new order: with A, B, C shown, swapping A and C saves C, B, A. Keys that
// are not shown drop out of the saved order, and nothing changes if either fallback is absent.
void FallbackStore::swap(const Fallback& first, const Fallback& second, const std::vector<Fallback>& shown)
{
    const auto a = std::find(shown.begin(), shown.end(), first);
    const auto b = std::find(shown.begin(), shown.end(), second);
    if (a == shown.end() || b == shown.end())
        return;
    std::vector<Fallback> list = shown;
    std::iter_swap(list.begin() + (a - shown.begin()), list.begin() + (b - shown.begin()));
    QStringList keys;
    for (const Fallback& f : list)
        keys.append(f.key());
    m_orderedIDs.set(std::move(keys));
    writeOrder();
}

// Takes keys without checking them; those that match no fallback are ignored when the rows are
// built.
void FallbackStore::apply(const QStringList& order, const std::set<QString>& disabled)
{
    m_orderedIDs.set(order);
    m_disabledIDs.set(disabled);
    writeOrder();
    writeDisabled();
}

FallbackCoordinator::FallbackCoordinator(FallbackStore& store, const VisibilityStore& visibility, Environment environment)
    : m_store(store), m_visibility(visibility), m_environment(std::move(environment))
{
}

std::vector<Fallback> FallbackCoordinator::available() const
{
    // An unset callback counts as off, so an environment can leave a feature out.
    auto on = [](const std::function<bool()>& f) { return f && f(); };
    std::vector<Fallback> result;
    for (Fallback::Builtin b : Fallback::allBuiltins()) {
        bool include = false;
        switch (b) {
        case Fallback::Builtin::quickAI: include = on(m_environment.aiEnabled); break;
        case Fallback::Builtin::searchFiles: include = on(m_environment.fileSearchEnabled); break;
        case Fallback::Builtin::runShellCommand: include = true; break;
        case Fallback::Builtin::define: include = m_visibility.isVisible(AppEntry::commandEntry(CommandID::define)); break;
        }
        if (include)
            result.push_back(Fallback::of(b));
    }
    if (on(m_environment.quicklinksEnabled) && m_environment.quicklinks) {
        std::vector<FallbackQuicklink> links = m_environment.quicklinks();
        std::erase_if(links, [](const FallbackQuicklink& q) { return !q.isEnabled || !takesArgument(q.link); });
        const NameOrder::CaseInsensitiveCollator collator;
        // Pinned links come first by ascending pinnedAt, the others follow by name, and the ID
        // settles ties in both groups. Z pinned at 100, A pinned at 200 and an unpinned B give Z,
        // A, B. The ID also makes the result independent of the order in which the links were
        // delivered.
        std::stable_sort(links.begin(), links.end(), [&](const FallbackQuicklink& a, const FallbackQuicklink& b) {
            if (a.pinnedAt.has_value() != b.pinnedAt.has_value())
                return a.pinnedAt.has_value();
            if (a.pinnedAt && *a.pinnedAt != *b.pinnedAt)
                return *a.pinnedAt < *b.pinnedAt;
            if (!a.pinnedAt) {
                const int c = collator.compare(a.name, b.name);
                if (c != 0)
                    return c < 0;
            }
            return a.id.toString(QUuid::WithoutBraces).toUpper() < b.id.toString(QUuid::WithoutBraces).toUpper();
        });
        for (const FallbackQuicklink& link : links)
            result.push_back(Fallback::ofQuicklink(link.id));
    }
    return result;
}

// Quicklinks are looked up afresh on each call, so one that has been deleted meanwhile gives
// nullopt and rows() leaves it out. Whether the link is enabled is not asked here; available()
// does that.
std::optional<AppEntry> FallbackCoordinator::entry(const Fallback& fallback) const
{
    if (fallback.kind == Fallback::Case::builtin)
        return AppEntry::commandEntry(commandOf(fallback.builtin));
    if (!m_environment.quicklinks)
        return std::nullopt;
    for (const FallbackQuicklink& link : m_environment.quicklinks()) {
        if (link.id == fallback.quicklink)
            return link.entry;
    }
    return std::nullopt;
}

std::vector<FallbackCoordinator::Row> FallbackCoordinator::rows(const QString& query) const
{
    // The trimmed view serves only to detect a blank query, such as two spaces and a tab, which
    // gets no rows.
    QStringView trimmed = query;
    while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
        trimmed = trimmed.sliced(1);
    while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
        trimmed.chop(1);
    if (trimmed.isEmpty())
        return {};
    std::vector<Row> result;
    // Disabled fallbacks are skipped after ordering, and setEnabled() leaves the order alone, so
    // one that is switched on again returns to its saved place.
    for (const Fallback& fallback : Fallback::ordered(available(), m_store.orderedIDs())) {
        if (m_store.disabledIDs().count(fallback.key()) > 0)
            continue;
        if (auto e = entry(fallback)) {
            const bool isShell = fallback.kind == Fallback::Case::builtin && fallback.builtin == Fallback::Builtin::runShellCommand;
            result.push_back(Row{fallback, std::move(*e), !isShell});
        }
    }
    return result;
}

// Does not check again whether the fallback is enabled or available, since rows() has filtered
// already. An unset target makes the call do nothing.
void FallbackCoordinator::perform(const Fallback& fallback, const QString& query) const
{
    auto call = [&query](const std::function<void(const QString&)>& target) {
        if (target)
            target(query);
    };
    if (fallback.kind == Fallback::Case::quicklink) {
        if (m_environment.runQuicklink)
            m_environment.runQuicklink(fallback.quicklink, query);
        return;
    }
    switch (fallback.builtin) {
    case Fallback::Builtin::quickAI: call(m_environment.askQuickAI); break;
    case Fallback::Builtin::searchFiles: call(m_environment.searchFiles); break;
    case Fallback::Builtin::runShellCommand: call(m_environment.runShellCommand); break;
    case Fallback::Builtin::define: call(m_environment.define); break;
    }
}

void FallbackCoordinator::openSettings() const
{
    if (m_environment.openSettings)
        m_environment.openSettings();
}

// With the shell command first and file search second this gives 1; with the shell command alone
// it gives nullopt, so Return has no row to run.
std::optional<qsizetype> FallbackCoordinator::defaultRow(const std::vector<Row>& rows)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].canBeDefault)
            return static_cast<qsizetype>(i);
    }
    return std::nullopt;
}

} // namespace kv
