/*
 * Builds the File Search settings page and words its notes on the state of the index. The pane
 * writes edits straight to the settings; observers of those settings then queue a redraw of the
 * lists, so the remove button that made the change is not deleted while its click is still
 * running. The scope rows combine three sources: the settings, the refused folders from the last
 * finished build, and facts from the disk. The disk is looked up on another thread, and the rows
 * are drawn at once with older facts until the answer arrives. Status texts come from plain
 * functions that take the time and locale as arguments.
 */
#include "settings_window/panes/file_search_settings_pane.h"

#include "files/core/search_policy.h"
#include "files/file_indexer.h"
#include "files/file_search_settings_edits.h"
#include "palette/kit/symbols.h"
#include "platform/async.h"
#include "palette/kit/ui/middle_cut_label.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/turning_arc.h"
#include "settings_window/panes/feature_commands_section.h"
#include "settings_window/panes/settings_panes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <map>

namespace kv::files {

namespace {

using T = SettingsTab;
namespace Edits = FileSearchSettingsEdits;

QString paneText(const char* english) { return QCoreApplication::translate("FileSearchSettings", english); }

// The refused folders the last build reported for `scope`, matched by the folder the worker
// crawled (links resolved, `real`, by the bytes the worker reports, also where the link leads to
// a name that is not UTF-8) or the folder as written.
const RefusedScope* refusedForScope(const std::vector<RefusedScope>& refused, const QString& resolved, const std::string& real)
{
    // Roots are compared as bytes. An empty `real` means the links could not be resolved, and the
    // check keeps it from matching a report whose root is empty.
    const std::string written = resolved.toStdString();
    for (const RefusedScope& scope : refused)
        if (scope.root == written || (!real.empty() && scope.root == real))
            return &scope;
    return nullptr;
}

// The mount table of this process's view of the system; empty when it cannot be read.
QByteArray readMountTable()
{
    // Made by the kernel as it is read: its size says nothing, and a system with thousands of
    // mounts has a table of a megabyte or two.
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    // At most 8 MiB is read (8 << 20 = 8,388,608 bytes), which bounds the memory used and leaves
    // ample room above the size named above.
    return table.read(8 << 20);
}

// What the scope rows tell of each scope from the disk. Looking it up resolves each scope's
// links and stats it, which a network share whose server went away (a stopped sshfs) holds for
// as long as it stays away: never on the interface thread.
struct ScopeDiskFacts {
    bool missing = false;
    std::string real;       // its path with the links resolved, as bytes; empty when it cannot be
    QStringList unsearched; // disks and shares mounted inside it
};
// The facts are keyed by the scope as written in the settings, the same string showScopes() looks
// up. `homeShown` is the home folder with its links resolved, and is empty when that folder does
// not exist.
struct ScopeDiskAnswer {
    std::map<QString, ScopeDiskFacts> byScope;
    QString homeShown;
};

// Works in two passes, because the mounts inside one scope are judged against the resolved paths
// of all scopes: the first loop must have finished before the second begins. It runs off the
// interface thread, so it uses its arguments and touches neither widgets nor settings.
ScopeDiskAnswer lookUpScopeDiskFacts(const QStringList& scopes, const QString& home, bool includesHidden)
{
    ScopeDiskAnswer answer;
    const QSet<QString> missing = FileSearchSettingsEdits::missingScopes(scopes, home);
    const std::string homePath = home.toStdString();
    // The mount table's paths have their links resolved: so are the scopes compared.
    QStringList real;
    std::vector<std::string> realBytes;
    for (const QString& scope : scopes) {
        const QString resolved = QString::fromStdString(FileSearchPolicy::resolveScope(scope, homePath));
        char buffer[PATH_MAX];
        // realpath returns null when the path does not exist or a folder on the way cannot be
        // entered. PATH_MAX is the buffer size it requires.
        const char* found = ::realpath(QFile::encodeName(resolved).constData(), buffer);
        // Both lists gain one item for each scope, found or not, so index i below fits `scopes`,
        // `real` and `realBytes` alike. On failure the bytes stay empty, while `real` falls back
        // to the unresolved path.
        realBytes.emplace_back(found ? found : "");
        real << (found ? QFile::decodeName(found) : resolved);
    }
    // Read once, so all scopes are compared with the same table.
    const QByteArray mounts = readMountTable();
    for (qsizetype i = 0; i < scopes.size(); ++i) {
        ScopeDiskFacts& facts = answer.byScope[scopes[i]];
        facts.missing = missing.contains(scopes[i]);
        facts.real = realBytes[std::size_t(i)];
        facts.unsearched = FileSearchSettingsEdits::unsearchedMounts(real[i], real, mounts, includesHidden);
    }
    answer.homeShown = QFileInfo(home).canonicalFilePath();
    return answer;
}

} // namespace

// Chooses one message, from the widest loss to the narrowest: a scope left out as a whole, then
// the scope folder itself refused, then a single folder inside it, then a count. The order
// matters, as the later texts speak of a scope that was otherwise searched.
QString refusedFoldersNote(const RefusedScope& refused, const QString& home)
{
    // Folders in the home folder as the user writes them in a terminal.
    const QString homeFolder = QDir::cleanPath(home);
    // The slash after the home path keeps neighbours out: with home /home/me, /home/me/Music
    // becomes ~/Music, but /home/me2/Music stays as it is. cleanPath has dropped a trailing slash,
    // so none is doubled. A home of "/" is not shortened, or every path would start with a tilde.
    auto shown = [&homeFolder](const std::string& path) {
        const QString full = QString::fromStdString(path);
        if (homeFolder.size() > 1 && full.startsWith(homeFolder + u'/'))
            return QStringLiteral("~") + full.mid(homeFolder.size());
        return full;
    };
    // A scope left out as a whole: the rest is searched, this one is not until it can be read.
    if (refused.lost == "vanished")
        return paneText("This folder went away while it was being indexed (unmounted, moved or removed), so none of its files "
                        "are found. When it is back, it is indexed the next time File Search opens, or choose Rebuild Index.");
    if (refused.lost == "notAnswering")
        return paneText("This folder does not answer (a network share whose server is away, or a disk that stopped): File "
                        "Search left it out of this build, so none of its files are found, and indexed the other scopes. "
                        "When it answers again, it is indexed the next time File Search opens, or choose Rebuild Index.");
    if (refused.lost == "failed")
        return paneText("This folder could not be read (%1), so none of its files are found. If it is on a disk or a network "
                        "share, mount it again: it is indexed the next time File Search opens, or choose Rebuild Index.")
            .arg(refused.error.empty() ? paneText("no reason given") : QString::fromStdString(refused.error));
    // `first` holds the folders reported by name and `count` the total, so the count can be larger
    // than this list.
    QStringList named;
    for (const std::string& path : refused.first)
        named << shown(path);
    // A lone refused folder that is the scope's own root gets the same text as "refused": nothing
    // in the scope was read, so the advice is about the scope and not about ignore patterns.
    if (refused.lost == "refused" || (refused.count == 1 && named.size() == 1 && refused.first.front() == refused.root))
        return paneText("This folder could not be read: its owner or permissions keep Kestrova out, so none of its files "
                        "are found. Remove it from the scopes, or let your account read it (chmod u+rx, or ask its owner), "
                        "then choose Rebuild Index.");
    if (refused.count == 1 && named.size() == 1)
        return paneText("%1 could not be read: its owner or permissions keep Kestrova out, so its files are not found. "
                        "Add it to Ignore Patterns to leave it out, or let your account read it (chmod u+rx, or ask its "
                        "owner), then choose Rebuild Index.")
            .arg(named.front());
    // The leading space belongs to this piece, so the sentence closes cleanly when no folder was
    // named.
    const QString first = named.isEmpty() ? QString() : paneText(" First: %1.").arg(named.join(QStringLiteral(", ")));
    // translate() takes an int for %n, so a larger count is cut to INT_MAX instead of wrapping to
    // a negative number.
    const int count = refused.count > INT_MAX ? INT_MAX : static_cast<int>(refused.count);
    const QString sentence = QCoreApplication::translate("FileSearchSettings",
        "%n folders here could not be read: their owner or permissions keep Kestrova out, so their files are not found.%1 "
        "Add them to Ignore Patterns to leave them out, or let your account read them (chmod u+rx, or ask their owner), "
        "then choose Rebuild Index.",
        nullptr, count);
    // translate() fills in %n but leaves %1 for this call. A count of 5 with two names reads "5
    // folders here could not be read…" followed by "First: ~/a, ~/b."
    return sentence.arg(first);
}

QString unsearchedMountsNote(const QStringList& mountPoints, const QString& home)
{
    // Paths are shortened by the same rule as in refusedFoldersNote(): below the home folder and
    // past a slash, never for a home of "/".
    const QString homeFolder = QDir::cleanPath(home);
    QStringList shown;
    for (const QString& point : mountPoints)
        shown << (homeFolder.size() > 1 && point.startsWith(homeFolder + u'/') ? QStringLiteral("~") + point.mid(homeFolder.size()) : point);
    // The text holds %1 twice; one arg() call fills both places.
    if (shown.size() == 1)
        return paneText("%1 is another disk or share mounted inside this folder. File Search does not cross into it, so its "
                        "files are not found: to search them, add %1 with Add….")
            .arg(shown.front());
    // A few by name: a system can have hundreds of mounts below "/".
    constexpr qsizetype kNamed = 3;
    // With five mounts this gives three names and then "and 2 more", while the sentence around it
    // still counts all 5. With two or three mounts mid() returns them all and the shorter form is
    // used.
    QString named = QStringList(shown.mid(0, kNamed)).join(QStringLiteral(", "));
    if (shown.size() > kNamed) {
        const int more = static_cast<int>(std::min<qsizetype>(shown.size() - kNamed, INT_MAX));
        named = QCoreApplication::translate("FileSearchSettings", "%1 and %n more", nullptr, more).arg(named);
    }
    const int count = static_cast<int>(std::min<qsizetype>(shown.size(), INT_MAX));
    return QCoreApplication::translate("FileSearchSettings",
                                       "%n other disks or shares are mounted inside this folder (%1). File Search does not "
                                       "cross into them, so their files are not found: to search one, add it with Add….",
                                       nullptr, count)
        .arg(named);
}

// Words a distance in time in one unit, rounded down. A build 5400 seconds ago passes the hour
// step, 5400 / 3600 gives 1 in whole numbers, and the text says one hour ago.
QString relativeBuildTime(const QDateTime& then, const QDateTime& now, const QLocale& locale)
{
    // Positive when `then` lies in the past. It can be negative, for instance after the clock was
    // set back, and the text then speaks of the future.
    const qint64 seconds = now.toSecsSinceEpoch() - then.toSecsSinceEpoch();
    const qint64 size = std::abs(seconds);
    constexpr qint64 minute = 60, hour = 3600, day = 86400;
    struct Step {
        qint64 length;
        URelativeDateTimeUnit unit;
    };
    // The largest unit the distance fills at least once.
    constexpr Step steps[] {{365 * day, UDAT_REL_UNIT_YEAR}, {30 * day, UDAT_REL_UNIT_MONTH}, {7 * day, UDAT_REL_UNIT_WEEK},
                            {day, UDAT_REL_UNIT_DAY},         {hour, UDAT_REL_UNIT_HOUR},       {minute, UDAT_REL_UNIT_MINUTE},
                            {1, UDAT_REL_UNIT_SECOND}};
    // The second is the starting choice for a distance of 0, which reaches no step in the loop and
    // is formatted with a count of 0.
    Step chosen = steps[6];
    // The steps run from longest to shortest, so the first one that fits is the largest. Eight
    // days (691,200 s) miss the 30-day month, fit the week (604,800 s) and give 1 week.
    for (const Step& step : steps)
        if (size >= step.length) {
            chosen = step;
            break;
        }
    // The formatter takes a negative count as the past. The division is done in integers before
    // the conversion, which drops the remainder: 364 days count as 12 months of 30 days.
    const double count = static_cast<double>(size / chosen.length) * (seconds > 0 ? -1.0 : 1.0);
    // ICU reports errors through `status`, and a call that receives a failed status does nothing.
    // One check at the end therefore covers both the constructor and the formatting.
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(locale.name().toLatin1().constData()), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString out;
    if (U_SUCCESS(status))
        formatter.format(count, chosen.unit, out, status);
    // If ICU cannot word it, the plain date and time in the locale's short form is shown instead.
    if (U_FAILURE(status))
        return QLocale(locale).toString(then, QLocale::ShortFormat);
    // ICU and Qt both hold UTF-16 units, so the buffer can be read as QChar. The length is passed
    // because the buffer need not end in a zero, and the text is copied before `out` goes away.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// Turns the index status into the row's text and two flags, for the spinner and for the Rebuild
// button. Building shows the spinner and blocks a rebuild; ready and failed allow one; waiting for
// access and off have neither.
FileIndexStatusLine fileIndexStatusLine(const QJsonObject& fileIndex, const QDateTime& now, const QLocale& locale)
{
    using Case = FileIndexerStatus::Case;
    // The parser takes bytes, so the object is written out as JSON and read back. A status it
    // cannot read is shown as off, that is "Not indexed".
    const auto status = FileIndexerStatus::fromJson(QJsonDocument(fileIndex).toJson(QJsonDocument::Compact));
    const FileIndexerStatus shown = status ? *status : FileIndexerStatus::off();
    switch (shown.kind) {
    case Case::building:
        return {paneText("Indexing… %1 items").arg(locale.toString(static_cast<qint64>(shown.items))), true, false};
    case Case::ready: {
        // The build time is a chrono time point and QDateTime counts milliseconds from the epoch,
        // hence the conversion.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(shown.builtAt.time_since_epoch()).count();
        const QString built = relativeBuildTime(QDateTime::fromMSecsSinceEpoch(ms), now, locale);
        QString text = paneText("%1 items · Built %2").arg(locale.toString(static_cast<qint64>(shown.items)), built);
        if (shown.watchesLimited)
            text += u'\n'
                + paneText("Some folders are not followed as they change: the system's limit of folder watches is reached. "
                           "Their changes show after Rebuild Index; to follow them all, raise the limit: "
                           "sudo sysctl fs.inotify.max_user_watches=524288 (and in /etc/sysctl.d to keep it).");
        return {text, false, true};
    }
    case Case::needsAccess: return {paneText("Waiting for Full Disk Access"), false, false};
    case Case::failed:
        // The full disk is tested first because it needs other advice: trying again is no use
        // until space is free. Both tests check that a failure is present, and without one the
        // bare sentence below is shown.
        if (shown.failure && shown.failure->diskFull)
            return {paneText("The last build failed: the disk is full (%1). Free some space, then choose Rebuild Index.")
                        .arg(QString::fromStdString(shown.failure->reason)),
                    false, true};
        if (shown.failure)
            return {paneText("The last build failed: %1. Choose Rebuild Index to try again.").arg(QString::fromStdString(shown.failure->reason)),
                    false, true};
        return {paneText("The last build failed"), false, true};
    // Leaves the switch for the "Not indexed" line at the end, which also serves as the return for
    // a kind that no case handles.
    case Case::off: break;
    }
    return {paneText("Not indexed"), false, false};
}

namespace {

QHBoxLayout* buttonLine(QWidget* holder)
{
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(10);
    return line;
}

// Draws the remove sign at 35 percent opacity. The pixmap has 32 pixels at a ratio of 2, so the
// painter sees a square of 16 by 16, the size of the rectangle below.
QIcon removeSymbol(const QWidget* widget)
{
    QColor tertiary = widget->palette().color(QPalette::WindowText);
    tertiary.setAlphaF(0.35f);
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::drawSymbol(painter, QStringLiteral("xmark.circle.fill"), QRectF(0, 0, 16, 16), tertiary);
    return QIcon(pixmap);
}

// A pattern of the ignore list and its remove button.
QWidget* patternRow(const QString& pattern, std::function<void()> onRemove)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("ignorePatternRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 4, 12, 4);
    line->setSpacing(8);
    auto* label = new kit::MiddleCutLabel(pattern, row);
    // The ignored width lets a long pattern be cut in the middle; with its natural width the label
    // would force the pane to grow.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(label, 1);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("ignorePatternRemove"));
    remove->setAutoRaise(true);
    remove->setIcon(removeSymbol(row));
    remove->setAccessibleName(paneText("Remove ") + pattern);
    remove->setToolTip(remove->accessibleName());
    // `onRemove` runs inside the button's own signal, so it must not delete this row directly. The
    // pane's handler changes the settings, and the row goes in the queued rebuild.
    QObject::connect(remove, &QToolButton::clicked, remove, std::move(onRemove));
    line->addWidget(remove);
    return row;
}

// Deletes every row of a list section's body, then the rows are added again.
void clearLayout(QVBoxLayout* layout)
{
    // The widgets are deleted at once and not later, so the caller must not be inside a signal of
    // one of these rows.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Holds the state and handlers behind the page. It is no widget itself: it is a child of the form,
// which owns it and deletes it.
class FileSearchPane : public QObject {
public:
    FileSearchPane(SettingsForm& form, SettingsEnvironment& environment)
        : QObject(&form), m_form(form), m_environment(environment), m_settings(environment.settings),
          m_home(environment.paths.home())
    {
        setObjectName(QStringLiteral("fileSearchPane"));
        // The sections appear on the form in the order of these calls. buildIndex() also runs
        // before buildScopes(), so the refused folders are already known when the scopes are first
        // drawn.
        buildSwitch();
        buildIndex();
        FeatureCommandsWidgets commands =
            addFeatureCommandsSection(form, environment, T::fileSearch, SettingsAnchor::of(T::fileSearch, "Commands"));
        m_dimmed.push_back(commands.section);
        buildScopes();
        buildIgnore();
        // Comes after all sections were built, because it goes through m_dimmed. The switch's own
        // section is not in that list, so it stays usable and the feature can be turned on again.
        followFeatureSwitch();
        m_form.keep(m_settings.fileSearchEnabled.observe([this](const bool&) { followFeatureSwitch(); }));
    }

private:
    void buildSwitch()
    {
        FeatureSwitchBinding binding;
        AppSettings& s = m_settings;
        binding.isEnabled = [&s] { return s.fileSearchEnabled.value(); };
        binding.setEnabled = [&s](bool on) { s.fileSearchEnabled.set(on); };
        binding.showsInLauncher = [&s] { return s.fileSearchShowInLauncher.value(); };
        binding.setShowsInLauncher = [&s](bool on) { s.fileSearchShowInLauncher.set(on); };
        // Reports a change of either setting through the one callback. The subscriptions are
        // returned to the caller, which has to keep them for as long as it wants to be told.
        binding.observe = [&s](std::function<void()> changed) {
            std::vector<Subscription> kept;
            kept.push_back(s.fileSearchEnabled.observe([changed](const bool&) { changed(); }));
            kept.push_back(s.fileSearchShowInLauncher.observe([changed](const bool&) { changed(); }));
            return kept;
        };
        // Linux asks no permission of an indexer: the user's account decides what it reads.
        addFeatureSwitchSection(m_form, SettingsAnchor::of(T::fileSearch, "File Search"), paneText("Enable File Search"),
                                paneText("Indexes your disk for instant results."), std::move(binding), true, false);
    }

    void buildIndex()
    {
        const SettingsAnchor anchor = SettingsAnchor::of(T::fileSearch, "Index");
        SettingsFormSection* section = m_form.addSection(anchor);
        m_dimmed.push_back(section);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("fileIndexRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 7, 12, 7);
        line->setSpacing(10);
        auto* labels = new QVBoxLayout;
        labels->setSpacing(2);
        labels->addWidget(makeSettingsRowTitle(m_form, anchor, paneText("Indexed Items")));
        auto* status = new QHBoxLayout;
        status->setContentsMargins(6, 0, 6, 0);
        status->setSpacing(4);
        m_spinner = new TurningArc(12, QStringLiteral("fileIndexSpinner"), row);
        status->addWidget(m_spinner);
        m_statusLine = new QLabel(row);
        m_statusLine->setObjectName(QStringLiteral("fileIndexStatus"));
        // A failure text can carry a reason from elsewhere; as plain text, a "<" in it is shown
        // and not read as markup.
        m_statusLine->setTextFormat(Qt::PlainText);
        m_statusLine->setWordWrap(true); // a failure or a limit says why and how to go on
        m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse); // the command can be copied
        QColor secondary = m_statusLine->palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.6f);
        QPalette palette = m_statusLine->palette();
        palette.setColor(QPalette::WindowText, secondary);
        m_statusLine->setPalette(palette);
        status->addWidget(m_statusLine, 1);
        labels->addLayout(status);
        line->addLayout(labels, 1);
        m_rebuild = new QPushButton(paneText("Rebuild Index"), row);
        m_rebuild->setObjectName(QStringLiteral("rebuildFileIndex"));
        m_rebuild->setToolTip(paneText("Crawls every scope again from scratch."));
        // The click just asks for a rebuild. The button and the text change when the new status
        // arrives through the observer below.
        QObject::connect(m_rebuild, &QPushButton::clicked, this,
                         [this] { settingsPerform(m_environment, SettingsActionKind::rebuildFileIndex); });
        line->addWidget(m_rebuild, 0, Qt::AlignVCenter);
        m_form.setTargetControl(SettingsTarget::row(anchor, paneText("Indexed Items")), m_rebuild);
        section->addRow(row);
        section->setFooter(paneText("Built once, then kept current as files change. Indexing uses extra memory only while it runs."));
        // Fills the row now, since the observer and the timer below serve later changes.
        showStatus();
        m_form.keep(observeSettingsStatus(m_environment, [self = QPointer<FileSearchPane>(this)] {
            if (self)
                self->showStatus();
        }));
        // "Built 5 minutes ago" keeps counting while the pane stays open: the status itself
        // changes only with the next build.
        auto* ageing = new QTimer(m_statusLine);
        // Half a minute is shorter than the minute the text counts in, so a shown number of
        // minutes lags by about 30 seconds at most.
        ageing->setInterval(30'000);
        QObject::connect(ageing, &QTimer::timeout, this, [this] { showStatus(); });
        ageing->start();
    }

    // Runs on a status change and on every tick of the timer. It first updates the index row, then
    // passes refused folders on to the scope rows if they differ.
    void showStatus()
    {
        const FileIndexStatusLine shown =
            fileIndexStatusLine(settingsStatus(m_environment).fileIndex, QDateTime::currentDateTime(), QLocale());
        m_statusLine->setText(shown.text);
        m_spinner->setVisible(shown.showsSpinner);
        m_rebuild->setEnabled(shown.canRebuild);
        // A build in progress keeps what the last one found until it has its own answer.
        const auto status = FileIndexerStatus::fromJson(
            QJsonDocument(settingsStatus(m_environment).fileIndex).toJson(QJsonDocument::Compact));
        // Returning here leaves m_refused alone, so the warnings under the scopes do not vanish
        // for the length of a build.
        if (status && status->kind == FileIndexerStatus::Case::building)
            return;
        std::vector<RefusedScope> refused = status ? status->refused : std::vector<RefusedScope>();
        // The timer comes by every 30 seconds with mostly the same answer. Without this check each
        // tick would delete and redraw the scope rows, with the button the user may be about to
        // press.
        if (refused == m_refused)
            return;
        // Stored before the redraw, which reads m_refused. During construction the callback is
        // still empty; buildScopes() then draws from the stored value.
        m_refused = std::move(refused);
        if (m_rebuildScopes)
            m_rebuildScopes();
    }

    // The pointers are borrowed from the form. Callers unpack them by position, so the order of
    // section, body and rows must not change.
    struct ListSection {
        SettingsFormSection* section;
        QWidget* body;
        QVBoxLayout* rows;
    };
    // A section that follows the feature switch, opening with a list whose rows are rebuilt
    // whenever the list changes.
    ListSection addListSection(const SettingsAnchor& anchor, const QString& name)
    {
        SettingsFormSection* section = m_form.addSection(anchor);
        // Being in this list is what makes a section follow the feature switch.
        m_dimmed.push_back(section);
        auto* body = new QWidget;
        body->setObjectName(name);
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        section->addRow(body);
        return {section, body, rows};
    }

    void buildScopes()
    {
        const SettingsAnchor anchor = SettingsAnchor::of(T::fileSearch, "Search Scopes");
        auto [section, body, rows] = addListSection(anchor, QStringLiteral("fileSearchScopes"));

        auto* buttons = new QWidget;
        QHBoxLayout* line = buttonLine(buttons);
        auto* add = new QPushButton(paneText("Add…"), buttons);
        add->setObjectName(QStringLiteral("addFileSearchScope"));
        add->setToolTip(paneText("Add a folder to index and search."));
        // A cancelled dialog gives an empty list and changes nothing. The current scopes are read
        // after the dialog has closed, so a change made while it was open is kept.
        QObject::connect(add, &QPushButton::clicked, this, [this, add] {
            const QStringList chosen = settingsChooseFolders(m_environment, paneText("Choose folders to index and search."), add);
            if (!chosen.isEmpty())
                m_settings.fileSearchScopes.set(Edits::addScopes(m_settings.fileSearchScopes.value(), chosen, m_home));
        });
        line->addWidget(add);
        auto* restore = new QPushButton(paneText("Restore Defaults"), buttons);
        restore->setObjectName(QStringLiteral("restoreFileSearchScopes"));
        QObject::connect(restore, &QPushButton::clicked, this,
                         [this] { m_settings.fileSearchScopes.set(Edits::defaultScopes()); });
        line->addWidget(restore);
        line->addStretch(1);
        section->addRow(buttons);

        SettingsRow::Options hidden;
        hidden.title = paneText("Include hidden files");
        hidden.subtitle = paneText("Files and folders whose names start with a dot, like ~/.config.");
        hidden.anchor = anchor;
        hidden.trailing = boundSwitch(m_form, m_settings.fileSearchIncludesHiddenFiles);
        section->addRow(new SettingsRow(m_form, hidden));
        section->setFooter(paneText("Only these folders and their contents are indexed. Subfolders already included do not need "
                                    "to be added separately."));

        // All three must be set before refreshScopes() below, which clears the rows, shows or
        // hides the restore button and marks the body as waiting.
        m_scopesBody = body;
        m_scopeRows = rows;
        m_restoreScopes = restore;
        // Status changes name other refused folders: told from what is known of the disk.
        m_rebuildScopes = [this] { showScopes(); };
        refreshScopes();
        // The rows go after the change has been told to everyone: a remove button may be the
        // one that changed the list.
        const auto queued = [this, body] {
            // The body is the context of the queued call, so a call still waiting is dropped when
            // the body is destroyed.
            QMetaObject::invokeMethod(body, [this] { refreshScopes(); }, Qt::QueuedConnection);
        };
        m_form.keep(m_settings.fileSearchScopes.observe([queued](const QStringList&) { queued(); }));
        // Mounts below hidden folders are named only while hidden files are indexed.
        m_form.keep(m_settings.fileSearchIncludesHiddenFiles.observe([queued](bool) { queued(); }));
    }

    // The rows at once from the settings, with what the last look at the disk told of each scope,
    // then again once the disk has been looked at anew.
    void refreshScopes()
    {
        // Drawn first so that an added or removed scope shows immediately, even if the disk takes
        // long to answer.
        showScopes();
        lookUpScopes();
    }

    // Redraws all rows from the settings, m_scopeFacts and m_refused. A scope takes up to three
    // widgets: its own row, a warning about refused folders and a note on mounts inside it.
    void showScopes()
    {
        QVBoxLayout* rows = m_scopeRows;
        clearLayout(rows);
        const QStringList scopes = m_settings.fileSearchScopes.value();
        const std::string home = m_home.toStdString();
        // Mount points and crawled folders are reported with links resolved, so home must be
        // resolved too. If /home/me links to /data/me, a folder /data/me/Music becomes ~/Music
        // only against the resolved path. Until the first answer the plain home path has to do.
        const QString homeShown = m_homeShown.isEmpty() ? m_home : m_homeShown;
        for (const QString& scope : scopes) {
            const QString resolved = QString::fromStdString(FileSearchPolicy::resolveScope(scope, home));
            const auto known = m_scopeFacts.find(scope);
            // Null for a scope not looked up yet, such as one just added. It is then shown as
            // present and without a note on mounts, until the answer redraws the rows.
            const ScopeDiskFacts* facts = known == m_scopeFacts.end() ? nullptr : &known->second;
            rows->addWidget(makeSettingsScopeRow(
                Edits::scopeTitle(scope), resolved, facts && facts->missing,
                [this, scope] { m_settings.fileSearchScopes.set(Edits::removeScope(m_settings.fileSearchScopes.value(), scope)); },
                true));
            // Without facts an empty `real` is passed, and the match rests on the path as written.
            if (const RefusedScope* refused = refusedForScope(m_refused, resolved, facts ? facts->real : std::string()))
                rows->addWidget(refusedLine(*refused, homeShown));
            if (facts && !facts->unsearched.isEmpty())
                rows->addWidget(mountsLine(unsearchedMountsNote(facts->unsearched, homeShown)));
        }
        // Restoring is offered only while the scopes differ from the defaults.
        m_restoreScopes->setVisible(scopes != Edits::defaultScopes());
    }

    // One look at a time, on a thread of its own that the quit does not wait for; a newer request
    // replaces one still waiting, and only the newest answer is shown.
    void lookUpScopes()
    {
        // Numbers the requests so that an old answer can be told from the newest. Say look 1 is
        // running and a scope is added: the number becomes 2 and the request waits. Answer 1 no
        // longer matches and is dropped, then look 2 starts.
        ++m_scopeLookupGeneration;
        // Stays true through dropped answers, until the newest one has been drawn.
        m_scopesBody->setProperty("scopeLookupPending", true);
        m_waitingScopeLookup = true;
        startScopeLookup();
    }

    void startScopeLookup()
    {
        // Called for a new request and again after each answer; it does nothing while a look is
        // running or when none is waiting.
        if (m_scopeLookupRunning || !m_waitingScopeLookup)
            return;
        m_waitingScopeLookup = false;
        m_scopeLookupRunning = true;
        // The first function runs on the other thread, so it owns copies of the settings and does
        // not capture `this`. They are copied at the start of the look, not at the request, so
        // several changes made during one look are covered by a single new one.
        runOnThreadTheQuitCutsShort(
            this,
            [scopes = m_settings.fileSearchScopes.value(), home = m_home, hidden = m_settings.fileSearchIncludesHiddenFiles.value()] {
                return lookUpScopeDiskFacts(scopes, home, hidden);
            },
            [this, generation = m_scopeLookupGeneration](ScopeDiskAnswer answer) {
                // Cleared even when the answer turns out to be old; otherwise no further look
                // could ever start.
                m_scopeLookupRunning = false;
                // The numbers differ only if another request came in meanwhile. That request is
                // still waiting, and the call at the end starts it.
                if (generation == m_scopeLookupGeneration) {
                    m_scopeFacts = std::move(answer.byScope);
                    m_homeShown = answer.homeShown;
                    showScopes();
                    m_scopesBody->setProperty("scopeLookupPending", false);
                }
                startScopeLookup();
            });
    }

    // What the mounts inside a scope are, told as a refused folder is, with the sign of a note.
    static QWidget* mountsLine(const QString& note)
    {
        // The note is a row of its own in the list's layout, so clearLayout() removes it together
        // with the scope rows.
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("scopeMountsLine"));
        auto* indent = new QHBoxLayout(holder);
        indent->setContentsMargins(44, 0, 12, 6);
        auto* line = new SettingsStatusLine(holder);
        line->set(QStringLiteral("info.circle"), QColor(0x8E, 0x8E, 0x93), note);
        line->textLabel()->setObjectName(QStringLiteral("scopeMounts"));
        line->textLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
        indent->addWidget(line);
        return holder;
    }

    // Said under the scope's row in words beside the warning sign, as a missing scope is.
    static QWidget* refusedLine(const RefusedScope& refused, const QString& home)
    {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("scopeRefusedLine"));
        auto* indent = new QHBoxLayout(holder);
        indent->setContentsMargins(44, 0, 12, 6);
        auto* line = new SettingsStatusLine(holder);
        line->set(QStringLiteral("exclamationmark.triangle.fill"), SettingsStatusLine::problemColor(), refusedFoldersNote(refused, home));
        // The paths can be copied into a terminal.
        line->textLabel()->setObjectName(QStringLiteral("scopeRefused"));
        // Selectable text lets the user copy the folder names and the chmod command out of the
        // note.
        line->textLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
        indent->addWidget(line);
        return holder;
    }

    // The ignore list is stored in two parts: the patterns the user added and the built-in ones
    // the user removed. Edits work on both together.
    Edits::PatternLists patternLists() const
    {
        return {m_settings.fileSearchIgnorePatterns.value(), m_settings.fileSearchRemovedDefaultPatterns.value()};
    }

    void storePatterns(const Edits::PatternLists& before, const Edits::PatternLists& after)
    {
        // Only a part that changed is written, so an edit of the user's patterns does not touch
        // the list of removed defaults, and the other way round.
        if (after.user != before.user)
            m_settings.fileSearchIgnorePatterns.set(after.user);
        if (after.removedDefaults != before.removedDefaults)
            m_settings.fileSearchRemovedDefaultPatterns.set(after.removedDefaults);
    }

    void addPattern(const QString& text)
    {
        // `text` must not refer to the field's own content, which is emptied here. The callers
        // pass the string returned by text(), which keeps its value.
        m_draft->clear();
        const Edits::PatternLists before = patternLists();
        // No result means the pattern was refused: the settings stay as they are, though the field
        // has already been emptied.
        if (const auto after = Edits::addPattern(before, text))
            storePatterns(before, *after);
    }

    void buildIgnore()
    {
        auto [section, body, rows] =
            addListSection(SettingsAnchor::of(T::fileSearch, "Ignore Patterns"), QStringLiteral("fileSearchIgnorePatterns"));

        auto* entry = new QWidget;
        QHBoxLayout* line = buttonLine(entry);
        m_draft = new QLineEdit(entry);
        m_draft->setObjectName(QStringLiteral("ignorePatternDraft"));
        m_draft->setAccessibleName(paneText("Pattern"));
        m_draft->setPlaceholderText(paneText("node_modules, *.tmp or ~/Movies"));
        line->addWidget(m_draft, 1);
        auto* add = new QPushButton(paneText("Add"), entry);
        add->setObjectName(QStringLiteral("addIgnorePattern"));
        // The field starts empty and has not sent textChanged yet, so the button is switched off
        // by hand.
        add->setEnabled(false);
        line->addWidget(add);
        auto* addFolder = new QPushButton(paneText("Add Folder…"), entry);
        addFolder->setObjectName(QStringLiteral("addIgnoredFolder"));
        addFolder->setToolTip(paneText("Skip a folder and everything in it."));
        line->addWidget(addFolder);
        auto* restore = new QPushButton(paneText("Restore Defaults"), entry);
        restore->setObjectName(QStringLiteral("restoreIgnorePatterns"));
        line->addWidget(restore);
        section->addRow(entry);
        section->setFooter(paneText("Matching folders are skipped while indexing. A name like node_modules or *.tmp matches "
                                    "anywhere; a path like ~/Movies skips that folder."));

        // Spaces and tabs do not count as text: a field holding three spaces leaves Add off.
        // Emptying the field in addPattern() also sends this signal and switches the button off
        // again.
        QObject::connect(m_draft, &QLineEdit::textChanged, add, [add](const QString& text) {
            add->setEnabled(std::any_of(text.begin(), text.end(), [](QChar c) { return c != u' ' && c != u'\t'; }));
        });
        QObject::connect(m_draft, &QLineEdit::returnPressed, this, [this] { addPattern(m_draft->text()); });
        QObject::connect(add, &QPushButton::clicked, this, [this] { addPattern(m_draft->text()); });
        QObject::connect(addFolder, &QPushButton::clicked, this, [this, addFolder] {
            const QStringList chosen =
                settingsChooseFolders(m_environment, paneText("Choose folders to leave out of the index."), addFolder);
            // Each folder as if typed: the field empties, a listed one is refused, a removed
            // default comes back at its place.
            for (const QString& folder : chosen)
                addPattern(Edits::folderPattern(folder, m_home));
        });
        // Both parts have to be emptied: the user's patterns go, and the removed built-in ones
        // return.
        QObject::connect(restore, &QPushButton::clicked, this, [this] {
            m_settings.fileSearchIgnorePatterns.set({});
            m_settings.fileSearchRemovedDefaultPatterns.set({});
        });

        // Draws the list from the effective patterns, which join the built-in ones still in force
        // with the user's. It is used for the first fill and, queued, after each change.
        auto rebuild = [this, rows, restore] {
            clearLayout(rows);
            const Edits::PatternLists lists = patternLists();
            for (const QString& pattern : FileSearchIgnoreList::effectivePatterns(lists.user, lists.removedDefaults))
                rows->addWidget(patternRow(pattern, [this, pattern] {
                    // The lists are read at the click and not when the row was drawn, so the
                    // removal applies to what is stored by then.
                    const Edits::PatternLists before = patternLists();
                    storePatterns(before, Edits::removePattern(before, pattern));
                }));
            restore->setVisible(!Edits::isDefaultList(lists));
        };
        rebuild();
        // Queued on the body for the same reason as the scope rows: the change may come from a
        // remove button that the rebuild deletes. An edit that changes both settings queues two
        // rebuilds, and each draws the full list.
        auto queued = [body, rebuild](const QStringList&) { QMetaObject::invokeMethod(body, rebuild, Qt::QueuedConnection); };
        m_form.keep(m_settings.fileSearchIgnorePatterns.observe(queued));
        m_form.keep(m_settings.fileSearchRemovedDefaultPatterns.observe(queued));
    }

    // Applies the current value of the switch, so it serves both for the first state and for later
    // changes.
    void followFeatureSwitch()
    {
        const bool on = m_settings.fileSearchEnabled.value();
        for (QWidget* section : m_dimmed)
            setSettingsSectionUsable(section, on);
    }

    // The form, environment and settings are borrowed and must outlive the pane.
    SettingsForm& m_form;
    SettingsEnvironment& m_environment;
    AppSettings& m_settings;
    QString m_home;
    // The sections that follow the feature switch, gathered while the page is built. The form owns
    // them.
    std::vector<QWidget*> m_dimmed;
    TurningArc* m_spinner = nullptr;
    QLabel* m_statusLine = nullptr;
    QPushButton* m_rebuild = nullptr;
    QLineEdit* m_draft = nullptr;
    // The refused folders of the last finished build, kept while a new one runs and compared to
    // see whether the scope rows need a redraw.
    std::vector<RefusedScope> m_refused;
    // Empty until buildScopes() sets it, so callers check it first.
    std::function<void()> m_rebuildScopes;
    QWidget* m_scopesBody = nullptr;
    QVBoxLayout* m_scopeRows = nullptr;
    QPushButton* m_restoreScopes = nullptr;
    // The last answer from the disk, possibly older than the current scopes; it is replaced as a
    // whole when the newest look ends.
    std::map<QString, ScopeDiskFacts> m_scopeFacts;
    QString m_homeShown;
    // These three are read and written on the interface thread alone: the number of the newest
    // request, whether a look is running, and whether one waits behind it.
    std::uint64_t m_scopeLookupGeneration = 0;
    bool m_scopeLookupRunning = false;
    bool m_waitingScopeLookup = false;
};

} // namespace

SettingsForm* makeFileSearchSettingsPane(SettingsPaneContext& context)
{
    auto* form = new SettingsForm(context.navigation, T::fileSearch, context.environment.scheduler);
    // The pane makes itself a child of the form, so no pointer is kept here. Its constructor adds
    // all sections, which is why the stretch that fills the rest of the page comes after it.
    new FileSearchPane(*form, context.environment);
    form->addStretch();
    return form;
}

} // namespace kv::files
