/*
 * Runs backup export, backup import and the import of another launcher's export, either through
 * file panels and dialogs or as settings calls answered with a SettingsReply. File work goes
 * through runOffMain with m_answers as the receiver of its result, while the live stores are
 * gathered by liveStores() for each operation. A prepared backup owns a staging folder, and
 * whichever path ends with it must discard it. In the settings window "prepare" comes first and
 * leaves its result in m_staged; "apply" takes it from there by the preview's id.
 */
#include "app/features/backup_app.h"

#include "app/kernel/core_services.h"
#include "clipboard/clipboard_store.h"
#include "hotkeys/hot_key_services.h"
#include "hotkeys/hot_key_action.h"
#include "settings/app_settings.h"
#include "quicklinks/quicklink_store.h"
#include "windows/custom_window_size_store.h"
#include "backup/ui/backup_file_panels.h"
#include "commands/custom_command.h"
#include "launcher/app_entry.h"
#include "palette/ui/palette_assembly.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "settings/link/wire_json.h"
#include "windows/custom_window_size.h"

#include "quicklinks/quicklink_archive.h"
#include "snippets/snippets_store.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QTimer>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcAppBackup, "com.kestrova.backup")

QString backupText(const char* text)
{
    return QCoreApplication::translate("Backup", text);
}

// The local path of a file URL. Any other URL, or a value that is not a string, gives an empty
// path, which the export call refuses.
QString localPath(const QJsonValue& value)
{
    const QUrl url(value.toString());
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// A call or a value only another version of the program knows.
QString unknownCallText()
{
    return backupText("This isn't available in this version of Kestrova.");
}

// A staging folder holds a whole unpacked backup, clipboard images included: it is removed on
// the shared pool, never on the main thread; what a quit cuts short is swept at the next start.
void discardOffMain(const BackupStaging& staging)
{
    // The lambda has its own copy of the staging handle, so the caller may drop the prepared
    // backup at once.
    async_detail::startOnPool(*QThreadPool::globalInstance(), [staging] { staging.discard(); });
}

SettingsReply failureReply(const QString& text)
{
    return SettingsReply{SettingsReply::Kind::failure, {}, text};
}

} // namespace

AppBackup::AppBackup(CoreServices& services, AppBackupStores stores, std::function<BackupParts()> parts)
    : m_services(services)
    , m_stores(stores)
    , m_parts(std::move(parts))
{
    // exportBackup and importBackup reach the file panels through these two members, so another
    // function set here changes where the path comes from and nothing else. No value means that no
    // file was chosen.
    chooseSavePath = [this](const QString& name, std::function<void(std::optional<QString>)> done) {
        showBackupFilePanel(BackupFilePanel::saveBackup, nullptr, m_services.paths.home(), name, std::move(done));
    };
    chooseOpenPath = [this](std::function<void(std::optional<QString>)> done) {
        showBackupFilePanel(BackupFilePanel::openBackup, nullptr, m_services.paths.home(), {}, std::move(done));
    };
}

// A preview that was prepared but neither applied nor discarded still has its folder; it goes with
// this object.
AppBackup::~AppBackup()
{
    discardStaged();
}

QString AppBackup::workFolder() const
{
    return m_services.paths.caches();
}

// Gathers the stores anew on each call and asks m_parts again, so a backup works with what the
// modules offer at that moment. The result refers to live objects and is not a snapshot; the
// snapshot for an export is the plan made in exportTo.
BackupLiveStores AppBackup::liveStores()
{
    BackupParts parts = m_parts();
    // The emoji stores are the emoji module's, which is always in the feature list.
    if (!parts.pinnedEmoji || !parts.frequentEmoji)
        qFatal("a backup needs the emoji module's stores");
    // A list no feature restores keeps what it holds.
    const auto holdsNothing = [](const auto&) { return 0; };
    SettingsBackupStores settings{m_services.settings,
                                  m_services.hotKeys.manager,
                                  m_stores.customCommands,
                                  m_stores.quicklinks,
                                  m_stores.customWindowSizes,
                                  m_stores.windowLayouts,
                                  m_stores.favorites,
                                  m_stores.visibility,
                                  m_stores.aliases,
                                  *parts.pinnedEmoji,
                                  m_services.paths.home(),
                                  parts.restoreCustomCommands ? parts.restoreCustomCommands : holdsNothing,
                                  parts.restoreQuicklinks ? parts.restoreQuicklinks : holdsNothing,
                                  [this](const std::vector<CustomWindowSize>& list) { return restoreCustomWindowSizes(list); },
                                  parts.restoreWindowLayouts ? parts.restoreWindowLayouts : holdsNothing};
    // Handed on just as the parts give them; holdsNothing does not replace an absent restoreRooms
    // as it does for the lists above.
    settings.rooms = parts.rooms;
    settings.restoreRooms = parts.restoreRooms;
    // The last member is a function and not a time, so the moment is read from the services' clock
    // when it is called.
    return BackupLiveStores{settings,
                            m_services.clipboard,
                            m_stores.snippets,
                            m_stores.notes,
                            m_stores.ranking,
                            *parts.frequentEmoji,
                            m_stores.calcHistory,
                            [clock = &m_services.clock] { return toReferenceSeconds(clock->now()); }};
}

// Replaces the whole list, then clears up after the sizes that are gone. With A and B before and B
// and C restored, only A loses its shortcut and its launcher entry. The result is the number the
// store holds afterwards, not the length of the list given.
int AppBackup::restoreCustomWindowSizes(const std::vector<CustomWindowSize>& list)
{
    // A copy, as setSizes replaces the list and the names of the removed sizes are still needed
    // for their launcher entries.
    const std::vector<CustomWindowSize> before = m_stores.customWindowSizes.sizes();
    m_stores.customWindowSizes.setSizes(list);
    for (const CustomWindowSize& size : before)
        if (!m_stores.customWindowSizes.size(size.id))
            m_services.forgetLauncherItems({HotKeyAction::customWindowSize(size.id)}, {AppEntry::customWindowSizeEntry(size.id, size.name).id});
    return static_cast<int>(m_stores.customWindowSizes.sizes().size());
}

void AppBackup::exportTo(const QString& path, const std::set<BackupCategory>& categories,
                         std::function<void(std::expected<BackupComposer::Result, QString>)> done)
{
    // The plan is made here from the live stores, before the work leaves this thread. The export
    // body gets only the plan, the paths and the quit signal, so changes made meanwhile do not
    // reach the file.
    BackupComposer::Plan plan = BackupComposer::plan(categories, liveStores(), QCoreApplication::applicationVersion());
    runOffMain(
        &m_answers, [plan = std::move(plan), path, work = workFolder()] { return BackupActions::exportBody(plan, path, work, &quitSignal()); },
        std::move(done));
}

// Unpacks and checks nothing on this thread: the body gets copies of the path, the id and the work
// folder. On success the caller owns the staging folder and must apply or discard it.
void AppBackup::prepare(const QString& path, const QUuid& id, std::function<void(std::expected<PreparedBackup, QString>)> done)
{
    runOffMain(&m_answers, [path, id, work = workFolder()] { return BackupActions::prepareBody(path, id, work); }, std::move(done));
}

void AppBackup::exportBackup()
{
    const QString name = BackupActions::proposedFileName(QStringLiteral("Kestrova"), QString::fromLatin1(BackupActions::kBackupExtension),
                                                         QDate::currentDate());
    // A closed panel ends the export without a notice.
    chooseSavePath(name, [this](std::optional<QString> path) {
        if (!path)
            return;
        exportTo(*path, allBackupCategories(), [this](std::expected<BackupComposer::Result, QString> result) {
            if (result)
                showOutcome(backupText("Backup Exported"), BackupMessages::exportSummary(*result), QStringLiteral("square.and.arrow.up"),
                            kit::DialogTone::success, {});
            else
                showOutcome(backupText("Export Failed"), result.error(), QStringLiteral("square.and.arrow.up"), kit::DialogTone::danger, {});
        });
    });
}

void AppBackup::showOutcome(const QString& title, const QString& message, const QString& symbol, kit::DialogTone tone,
                            std::function<void()> dismissed)
{
    // The core's notices wait while the user types in the palette.
    m_services.showNotice(title, message, symbol, tone, std::move(dismissed));
}

// Goes from the file panel through prepare to, if needed, a question, and then to restoreChosen.
// Nothing in the live stores changes before that last step.
void AppBackup::importBackup()
{
    chooseOpenPath([this](std::optional<QString> path) {
        if (!path)
            return;
        prepare(*path, QUuid::createUuid(), [this](std::expected<PreparedBackup, QString> prepared) {
            if (!prepared)
                return showOutcome(backupText("Import Failed"), prepared.error(), QStringLiteral("square.and.arrow.down"),
                                   kit::DialogTone::danger, {});
            // Made from the custom commands and global shortcuts the preview counted. No message
            // means there is nothing to ask about, and the restore starts straight away.
            const auto message = BackupActions::executableImportMessage(prepared->preview.customCommands, prepared->preview.globalShortcuts);
            if (!message)
                return restoreChosen(std::move(*prepared));
            // Shared so that the answer can move the backup out: a plain capture is const in the
            // callback below, and moving from it would not be possible.
            auto held = std::make_shared<PreparedBackup>(std::move(*prepared));
            m_services.confirm(backupText("Import executable commands?"), *message, QStringLiteral("square.and.arrow.down"),
                           backupText("Import"), kit::DialogTone::danger, kit::DialogAction::Role::standard,
                           [this, held](bool confirmed) {
                               // A refused import still has its unpacked folder, which nobody else
                               // would remove in this run.
                               if (!confirmed)
                                   return discardOffMain(held->staging);
                               restoreChosen(std::move(*held));
                           });
        });
    });
}

void AppBackup::restoreChosen(PreparedBackup prepared)
{
    // Copied out because prepared ends with this function, while the folder is read by the restore
    // and removed only when the notice is dismissed.
    const BackupStaging staging = prepared.staging;
    // Restores every category the manifest lists; the settings window's "apply" is the way that
    // lets the user choose among them.
    BackupApplier::apply(prepared.preview.manifest.categories(), BackupBundle(staging.root()), liveStores(), &m_answers,
                         [this, staging, skipped = prepared.skipped](BackupApplier::Summary summary) {
                             // Entries left out while the backup was prepared are told along with
                             // the restore's own problems, so the summary covers both steps.
                             if (const auto leftOut = BackupActions::skippedEntriesMessage(skipped))
                                 summary.problems << *leftOut;
                             showOutcome(backupText("Backup Imported"), BackupMessages::restoreSummary(summary),
                                         QStringLiteral("square.and.arrow.down"), kit::DialogTone::success,
                                         [staging] { discardOffMain(staging); });
                         });
}

// Works in two halves. Off the main thread the file is read, decoded, parsed and filtered and its
// images copied; then the stores are changed one after another, snippets first. A store that fails
// leaves its error in the outcome and the next one still gets its turn, so done reports a partial
// import as a message and not as a failure.
void AppBackup::importRaycast(const QString& path, QByteArray passphrase, RaycastImportOptions options,
                              std::function<void(std::expected<QString, QString>)> done)
{
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // A new name for each import, so two of them never share a folder and removing one leaves the
    // other's images in place.
    const QString copies = workFolder() + QStringLiteral("/raycast-images-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    struct Read {
        std::expected<RaycastImport::Result, RaycastImportError> result;
    };
    runOffMain(
        &m_answers,
        [path, passphrase = std::move(passphrase), options, now, copies]() mutable {
            const auto file = RaycastDecoder::readExport(path);
            // Starts as an error, since file.error() may be asked only when the read failed. For a
            // file that was read, "corrupt" stands just until decode gives its own result on the
            // next lines.
            std::expected<QByteArray, RaycastImportError> json = std::unexpected(file ? RaycastImportError::corrupt : file.error());
            if (file)
                json = RaycastDecoder::decode(*file, passphrase);
            // Comes before the check of the result, so the bytes are wiped after a failed decode
            // too.
            RaycastDecoder::wipe(passphrase);
            if (!json)
                return Read{std::unexpected(json.error())};
            auto parsed = RaycastImport::parse(*json, desktopEntryIdentifierForPath, now);
            if (!parsed)
                return Read{std::unexpected(parsed.error())};
            // Filtered before the copying below, so images of items the options leave out are not
            // copied.
            RaycastImport::Result result = parsed->filtered(options);
            // The images the export names are copied here; the store takes the copies, never the originals.
            QDir().mkpath(copies);
            std::vector<ClipboardItem> kept;
            for (ClipboardItem item : result.clipboard) {
                if (item.kind == ClipboardItem::Kind::image && item.imagePath) {
                    const QString copy = copies + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.'
                                       + QFileInfo(*item.imagePath).suffix();
                    // QFile::copy fails for a source that is gone and does not overwrite. The item
                    // is then dropped and counted: of five items with two images, one of them
                    // missing, four are kept and missingImages is 1.
                    if (!QFile::copy(*item.imagePath, copy)) {
                        ++result.missingImages;
                        continue;
                    }
                    item.imagePath = copy;
                }
                kept.push_back(std::move(item));
            }
            result.clipboard = std::move(kept);
            return Read{std::move(result)};
        },
        [this, done = std::move(done), copies](Read read) {
            if (!read.result) {
                // An error may come before the folder was made; removing a folder that does not
                // exist does no harm.
                QDir(copies).removeRecursively();
                return done(std::unexpected(raycastImportErrorMessage(read.result.error())));
            }
            // Shared, because the steps below run in callbacks after this one has returned.
            auto result = std::make_shared<RaycastImport::Result>(std::move(*read.result));
            auto outcome = std::make_shared<BackupMessages::RaycastOutcome>();
            outcome->missingImages = result->missingImages;
            // Quicklinks, settings and clipboard follow the snippets, in that order.
            auto rest = [this, result, outcome, done, copies] {
                if (!result->quicklinks.empty()) {
                    if (!m_stores.quicklinks.available()) {
                        outcome->quicklinksError =
                            backupText("The quicklinks database could not be opened, so changes can't be saved.");
                    } else {
                        // The import is prepared against the present list, because replaceAll then
                        // writes the whole list and not just the additions.
                        const auto prepared = QuicklinkArchive::prepareImport(result->quicklinks, m_stores.quicklinks.list());
                        outcome->quicklinksImported = static_cast<std::int64_t>(m_stores.quicklinks.replaceAll(prepared.quicklinks, false).size());
                        // Quicklinks that were stored turn the feature on. Nothing stored counts
                        // as a write error only if there was something to store; an empty prepared
                        // list is no failure.
                        if (outcome->quicklinksImported >= 1)
                            m_services.settings.quicklinksEnabled.set(true);
                        else if (!prepared.quicklinks.empty())
                            outcome->quicklinksError = backupText("The quicklinks database couldn't be written.");
                    }
                }
                // Gathered only now, after the snippets and quicklinks, and the export's settings
                // are applied to it before the clipboard is merged.
                BackupLiveStores stores = liveStores();
                applySettingsBackup(result->backup, stores.settings, outcome->summary);
                // The common end of every import that could be read. The image copies may go only
                // here, since the clipboard merge still reads them.
                auto finish = [this, outcome, done, copies] {
                    QDir(copies).removeRecursively();
                    // Looked up at the end, once the export's settings have been applied, so the
                    // hint fits the setting as it now is.
                    outcome->snippetsNeedEnabling = outcome->snippetsImported >= 1 && !m_services.settings.snippetsEnabled.value();
                    done(BackupMessages::importSummary(*outcome));
                };
                if (result->clipboard.empty())
                    return finish();
                // The merge gets the database and image paths and a copy of the items, not the
                // live store, which stays with the main thread.
                runOffMain(
                    &m_answers,
                    [items = result->clipboard, database = m_services.clipboard.dbPath(), images = m_services.clipboard.imagesDir()] {
                        return ClipboardStore::mergeItems(database, images, items);
                    },
                    [this, outcome, finish](int added) {
                        outcome->clipboardImported = added;
                        // The merge wrote past the live store, which has to load again to show the
                        // new items. With none added there is nothing to load.
                        if (added > 0)
                            m_services.clipboard.reload();
                        finish();
                    });
            };
            if (result->snippets.empty())
                return rest();
            // Starts the store before the import only when snippets are on. With the feature off
            // the snippets are still imported, and the outcome says that it needs enabling.
            if (m_services.settings.snippetsEnabled.value())
                m_stores.snippets.start();
            m_stores.snippets.importSnippets(result->snippets, [outcome, rest](SnippetResult<std::vector<StoredSnippet>> stored) {
                if (stored)
                    outcome->snippetsImported = static_cast<std::int64_t>(stored->size());
                else
                    outcome->snippetsError = stored.error().description();
                // Called after a failure as well, or the quicklinks, settings and clipboard would
                // be skipped and done would not be called.
                rest();
            });
        });
}

// Does nothing unless the id is that of the held preview, so a late discard for an earlier preview
// does not remove the one that replaced it.
void AppBackup::discardStaged(const QUuid& previewId)
{
    if (m_staged && m_staged->preview.id == previewId) {
        discardOffMain(m_staged->staging);
        m_staged.reset();
    }
}

void AppBackup::discardStaged()
{
    if (m_staged)
        discardOffMain(m_staged->staging);
    m_staged.reset();
}

// Carries out one settings call and answers through done. Calls refused on the spot have answered
// before this returns and give back an empty function; the others return one that marks the call
// cancelled.
std::function<void()> AppBackup::runCall(const QUuid& id, const SettingsCall& call, std::function<void(SettingsReply)> done)
{
    // Shared by the returned function and the callbacks. Setting it does not stop work under way;
    // it changes what the callback answers when that work ends.
    auto cancelled = std::make_shared<bool>(false);
    const QString name = call.operationName();
    const QJsonObject payload = call.operation.value(name).toObject();
    if (name == QLatin1String("prepare")) {
        const QString path = localPath(payload.value(QStringLiteral("_0")));
        prepare(path, id, [this, cancelled, done](std::expected<PreparedBackup, QString> prepared) {
            // The preparation may have succeeded before the cancel was noticed. It is not put in
            // m_staged, so its folder must be discarded here.
            if (*cancelled) {
                if (prepared)
                    discardOffMain(prepared->staging);
                return done(SettingsReply{SettingsReply::Kind::cancelled, {}, {}});
            }
            if (!prepared)
                return done(failureReply(prepared.error()));
            // Only one preview is held. The earlier one is discarded before the assignment, which
            // would otherwise lose the last handle to its folder.
            discardStaged();
            m_staged = std::move(*prepared);
            done(SettingsReply{SettingsReply::Kind::backupPreview, QJsonValue(m_staged->preview.toJson()), {}});
        });
    } else if (name == QLatin1String("apply")) {
        const QUuid previewId = QUuid::fromString(payload.value(QStringLiteral("_0")).toString());
        // An id that is not the held one, say of a preview since replaced, applies nothing and is
        // answered as cancelled.
        if (!m_staged || m_staged->preview.id != previewId) {
            done(SettingsReply{SettingsReply::Kind::cancelled, {}, {}});
            return {};
        }
        const std::optional<std::set<BackupCategory>> chosen = backupCategorySetFromRaw(payload.value(QStringLiteral("_1")));
        // The check comes before the preview is taken, so after this failure it is still held and
        // can be applied or discarded.
        if (!chosen) {
            done(failureReply(unknownCallText()));
            return {};
        }
        // Taken out before the restore starts: a second "apply" with the same id finds nothing,
        // and a new "prepare" cannot discard the folder being read.
        PreparedBackup prepared = std::move(*m_staged);
        m_staged.reset();
        std::set<BackupCategory> categories;
        const std::set<BackupCategory> listed = prepared.preview.manifest.categories();
        // Keeps only what was both chosen and listed. Clipboard and notes chosen for a backup that
        // lists only notes restores notes alone.
        for (BackupCategory category : *chosen)
            if (listed.contains(category))
                categories.insert(category);
        const BackupStaging staging = prepared.staging;
        // This callback does not look at the cancelled flag: a restore that has begun has changed
        // the stores, so its real result is told.
        BackupApplier::apply(categories, BackupBundle(staging.root()), liveStores(), &m_answers,
                             [staging, done, skipped = prepared.skipped](BackupApplier::Summary summary) {
                                 if (const auto leftOut = BackupActions::skippedEntriesMessage(skipped))
                                     summary.problems << *leftOut;
                                 done(SettingsReply{SettingsReply::Kind::backupMessage, {}, BackupMessages::restoreSummary(summary)});
                                 // Unlike restoreChosen, which waits for its notice to be
                                 // dismissed, the folder goes as soon as the reply is given.
                                 discardOffMain(staging);
                             });
    } else if (name == QLatin1String("export")) {
        const QString path = localPath(payload.value(QStringLiteral("_0")));
        // Refused before any store is read, as an export needs a local file to write to.
        if (path.isEmpty()) {
            done(failureReply(BackupArchiveError{BackupArchiveError::Case::cannotWrite}.message()));
            return {};
        }
        const std::optional<std::set<BackupCategory>> chosen = backupCategorySetFromRaw(payload.value(QStringLiteral("_1")));
        if (!chosen) {
            done(failureReply(unknownCallText()));
            return {};
        }
        exportTo(path, *chosen,
                 [cancelled, done](std::expected<BackupComposer::Result, QString> result) {
                     // The flag is not given to the export, so a cancelled call still runs to its
                     // end and only its answer is different.
                     if (*cancelled)
                         return done(SettingsReply{SettingsReply::Kind::cancelled, {}, {}});
                     if (!result)
                         return done(failureReply(result.error()));
                     done(SettingsReply{SettingsReply::Kind::backupMessage, {}, BackupMessages::exportSummary(*result)});
                 });
    } else if (name == QLatin1String("importRaycast")) {
        const QString path = localPath(payload.value(QStringLiteral("_0")));
        QString passphrase = payload.value(QStringLiteral("passphrase")).toString();
        QByteArray bytes = passphrase.toUtf8();
        std::fill(passphrase.begin(), passphrase.end(), QChar(0));
        // Options that are absent or not an integer mean that everything is imported.
        const auto options = backup_json::integer(payload.value(QStringLiteral("options")));
        importRaycast(path, std::move(bytes), RaycastImportOptions{options.value_or(RaycastImportOptions::all)},
                      [cancelled, done](std::expected<QString, QString> result) {
                          if (*cancelled)
                              return done(SettingsReply{SettingsReply::Kind::cancelled, {}, {}});
                          if (!result)
                              return done(failureReply(result.error()));
                          done(SettingsReply{SettingsReply::Kind::backupMessage, {}, *result});
                      });
    } else {
        qCInfo(lcAppBackup) << "unknown backup call:" << name;
        done(failureReply(unknownCallText()));
        return {};
    }
    return [cancelled] { *cancelled = true; };
}

} // namespace kv
