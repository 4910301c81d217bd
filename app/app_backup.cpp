/*
 * Exports, previews and restores backups, and imports a Raycast export, for two kinds of caller:
 * the dialogs started by exportBackup and importBackup, and requests that reach runCall by name.
 * Work on files runs through runOffMain, and its answers continue the flow in callbacks. A restore
 * has two steps: prepare unpacks into a staging area, then the applier reads from it, so the
 * staging must last until the applier reports. Between two requests the prepared backup waits in
 * m_staged, which holds one at most; liveStores collects what export and restore work on.
 */
#include "app/app_backup.h"

#include "app/app_core.h"
#include "app/features/emoji.h"
#include "app/features/quicklinks.h"
#include "app/app_rooms.h"
#include "app/app_window_layouts.h"
#include "app/app_custom_commands.h"
#include "backup/ui/backup_file_panels.h"
#include "commands/custom_command.h"
#include "launcher/app_entry.h"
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

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcAppBackup, "com.kestrova.backup")

QString backupText(const char* text)
{
    return QCoreApplication::translate("Backup", text);
}

// Reads a list of category names. Unknown names are skipped and duplicates fall together; a value
// that is not an array gives an empty set.
std::set<BackupCategory> categoriesOf(const QJsonValue& value)
{
    std::set<BackupCategory> categories;
    for (const QJsonValue& element : value.toArray())
        if (auto category = backupCategoryFromRaw(element.toString()))
            categories.insert(*category);
    return categories;
}

QString localPath(const QJsonValue& value)
{
    const QUrl url(value.toString());
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

SettingsReply failureReply(const QString& text)
{
    return SettingsReply{SettingsReply::Kind::failure, {}, text};
}

} // namespace

AppBackup::AppBackup(AppCore& core) : m_core(core)
{
    // Both pickers start in the home folder. They report through `done`, and the flows below take
    // an answer without a path as a cancelled choice and end silently.
    chooseSavePath = [this](const QString& name, std::function<void(std::optional<QString>)> done) {
        showBackupFilePanel(BackupFilePanel::saveBackup, nullptr, m_core.services().environment.paths.home(), name, std::move(done));
    };
    chooseOpenPath = [this](std::function<void(std::optional<QString>)> done) {
        showBackupFilePanel(BackupFilePanel::openBackup, nullptr, m_core.services().environment.paths.home(), {}, std::move(done));
    };
}

AppBackup::~AppBackup()
{
    // A preview that was prepared but never applied would otherwise leave its staging behind.
    discardStaged();
}

QString AppBackup::workFolder() const
{
    return m_core.services().environment.paths.caches();
}

// Gathers the stores and restore callbacks anew for each export or restore. Lists whose entries
// have shortcuts or launcher items attached are restored through callbacks, because replacing them
// takes more than writing the store.
BackupLiveStores AppBackup::liveStores()
{
    AppCore& core = m_core;
    SettingsBackupStores settings{core.settings,
                                  core.hotKeys.manager,
                                  core.customCommandStore,
                                  core.quicklinkStore,
                                  core.customWindowSizes,
                                  core.windowLayouts,
                                  core.favorites,
                                  core.visibility,
                                  core.aliases,
                                  core.feature<EmojiFeature>().pinned,
                                  core.services().environment.paths.home(),
                                  [this](const std::vector<CustomCommand>& list) { return restoreCustomCommands(list); },
                                  [&core](const std::vector<Quicklink>& list) { return core.feature<QuicklinksFeature>().coordinator().restoreBackup(list); },
                                  [this](const std::vector<CustomWindowSize>& list) { return restoreCustomWindowSizes(list); },
                                  [&core](const std::vector<WindowLayout>& list) {
                                      // Without a layouts coordinator nothing is restored, and the
                                      // count reported is 0.
                                      if (AppWindowLayouts* layouts = core.windowLayoutsCoordinator())
                                          return layouts->replaceLayouts(list);
                                      return 0;
                                  }};
    // --- Rooms: backed up and restored with the other window-management lists
    if (AppRooms* rooms = core.rooms()) {
        // Set only when the core has rooms; otherwise both fields keep their defaults.
        settings.rooms = &rooms->store;
        settings.restoreRooms = [rooms](const std::vector<Room>& list) { return rooms->replaceRooms(list); };
    }
    // --- end rooms
    return BackupLiveStores{settings,
                            core.clipboardStore,
                            core.snippetsStore,
                            core.notesStore,
                            core.launcherRanking,
                            core.feature<EmojiFeature>().frequent,
                            core.calcHistory,
                            [&core] { return toReferenceSeconds(core.clock().now()); }};
}

int AppBackup::restoreCustomCommands(const std::vector<CustomCommand>& list)
{
    // The coordinator replaces the list and forgets what belonged to the commands it dropped.
    return m_core.customCommandCoordinator().replaceCommands(list);
}

// Replaces the whole list and forgets the shortcut and launcher item of each size that is gone.
// With A and B before and B and C restored, A is forgotten. The result counts what the store holds
// afterwards, not what was passed in.
int AppBackup::restoreCustomWindowSizes(const std::vector<CustomWindowSize>& list)
{
    // Copied before setSizes, since the dropped sizes cannot be found in the store afterwards, and
    // their names are needed for the launcher entry.
    const std::vector<CustomWindowSize> before = m_core.customWindowSizes.sizes();
    m_core.customWindowSizes.setSizes(list);
    // Compared by id, so a size that comes back under a new name keeps its shortcut.
    for (const CustomWindowSize& size : before)
        if (!m_core.customWindowSizes.size(size.id))
            m_core.forgetLauncherItems({HotKeyAction::customWindowSize(size.id)}, {AppEntry::customWindowSizeEntry(size.id, size.name).id});
    return static_cast<int>(m_core.customWindowSizes.sizes().size());
}

void AppBackup::exportTo(const QString& path, const std::set<BackupCategory>& categories,
                         std::function<void(std::expected<BackupComposer::Result, QString>)> done)
{
    // The plan is made from the live stores here, on the calling thread. The work below gets the
    // plan, the path and the folder by value and does not touch the stores.
    BackupComposer::Plan plan = BackupComposer::plan(categories, liveStores(), QCoreApplication::applicationVersion());
    runOffMain(
        &m_answers, [plan = std::move(plan), path, work = workFolder()] { return BackupActions::exportBody(plan, path, work); },
        std::move(done));
}

void AppBackup::prepare(const QString& path, const QUuid& id, std::function<void(std::expected<PreparedBackup, QString>)> done)
{
    runOffMain(&m_answers, [path, id, work = workFolder()] { return BackupActions::prepareBody(path, id, work); }, std::move(done));
}

void AppBackup::exportBackup()
{
    const QString name = BackupActions::proposedFileName(QStringLiteral("Kestrova"), QString::fromLatin1(BackupActions::kBackupExtension),
                                                         QDate::currentDate());
    chooseSavePath(name, [this](std::optional<QString> path) {
        if (!path)
            return;
        exportTo(*path, allBackupCategories(), [this](std::expected<BackupComposer::Result, QString> result) {
            if (result)
                m_core.showNoticeDialog(backupText("Backup Exported"), BackupMessages::exportSummary(*result),
                                        QStringLiteral("square.and.arrow.up"), kit::DialogTone::success, {});
            else
                m_core.showNoticeDialog(backupText("Export Failed"), result.error(), QStringLiteral("square.and.arrow.up"),
                                        kit::DialogTone::danger, {});
        });
    });
}

// Runs in up to four steps: choose a file, prepare it, ask if it brings commands or shortcuts that
// need consent, restore. Each step starts in the callback of the one before, and a cancelled
// choice or a failed prepare ends the chain.
void AppBackup::importBackup()
{
    chooseOpenPath([this](std::optional<QString> path) {
        if (!path)
            return;
        prepare(*path, QUuid::createUuid(), [this](std::expected<PreparedBackup, QString> prepared) {
            if (!prepared)
                return m_core.showNoticeDialog(backupText("Import Failed"), prepared.error(), QStringLiteral("square.and.arrow.down"),
                                               kit::DialogTone::danger, {});
            const auto message = BackupActions::executableImportMessage(prepared->preview.customCommands, prepared->preview.globalShortcuts);
            // No message means there is nothing to ask about, and the restore starts at once.
            if (!message)
                return restoreChosen(std::move(*prepared));
            // The dialog answers after `prepared` is gone, so the backup moves into a shared
            // holder that the callback keeps alive.
            auto held = std::make_shared<PreparedBackup>(std::move(*prepared));
            m_core.confirm(backupText("Import executable commands?"), *message, QStringLiteral("square.and.arrow.down"),
                           backupText("Import"), kit::DialogTone::danger, kit::DialogAction::Role::standard,
                           [this, held](bool confirmed) {
                               // A refusal has to discard the staging itself, because
                               // restoreChosen, which does so otherwise, is not reached.
                               if (!confirmed)
                                   return held->staging.discard();
                               restoreChosen(std::move(*held));
                           });
        });
    });
}

// Restores all categories the manifest lists, without a choice. The staging is passed on to the
// closing dialog, whose callback discards it; the applier reads its files from there, so it must
// not go earlier.
void AppBackup::restoreChosen(PreparedBackup prepared)
{
    const BackupStaging staging = prepared.staging;
    BackupApplier::apply(prepared.preview.manifest.categories(), BackupBundle(staging.root()), liveStores(), &m_answers,
                         [this, staging](BackupApplier::Summary summary) {
                             m_core.showNoticeDialog(backupText("Backup Imported"), BackupMessages::restoreSummary(summary),
                                                     QStringLiteral("square.and.arrow.down"), kit::DialogTone::success,
                                                     [staging] { staging.discard(); });
                         });
}

// Imports in a fixed order: the file is decoded and its images copied off the main thread, then
// come snippets, quicklinks, settings and clipboard. Once the file has been read, a failing part
// does not stop the others; it is noted in `outcome`, from which the final summary is made. `done`
// gets an error only if decoding or parsing fails.
void AppBackup::importRaycast(const QString& path, QByteArray passphrase, RaycastImportOptions options,
                              std::function<void(std::expected<QString, QString>)> done)
{
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // A fresh folder for each import, so two runs cannot mix or remove each other's copies.
    const QString copies = workFolder() + QStringLiteral("/raycast-images-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    struct Read {
        std::expected<RaycastImport::Result, RaycastImportError> result;
    };
    runOffMain(
        &m_answers,
        [path, passphrase = std::move(passphrase), options, now, copies]() mutable {
            QFile file(path);
            // This error stands if the file cannot be opened.
            std::expected<QByteArray, RaycastImportError> json = std::unexpected(RaycastImportError::corrupt);
            if (file.open(QIODevice::ReadOnly))
                json = RaycastDecoder::decode(file.readAll(), passphrase);
            // Comes before the error check, so the passphrase is wiped whether or not decoding
            // worked.
            RaycastDecoder::wipe(passphrase);
            if (!json)
                return Read{std::unexpected(json.error())};
            auto parsed = RaycastImport::parse(*json, desktopEntryIdentifierForPath, now);
            if (!parsed)
                return Read{std::unexpected(parsed.error())};
            // Filtered before the loop below, so images of items the options leave out are not
            // copied.
            RaycastImport::Result result = parsed->filtered(options);
            // The images the export names are copied here; the store takes the copies, never the originals.
            QDir().mkpath(copies);
            std::vector<ClipboardItem> kept;
            for (ClipboardItem item : result.clipboard) {
                // Text items, and image items without a path, are kept as they are.
                if (item.kind == ClipboardItem::Kind::image && item.imagePath) {
                    // A new name avoids clashes between images of the same name from different
                    // folders; the suffix is kept, so "shot.png" becomes a UUID ending in ".png".
                    const QString copy = copies + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.'
                                       + QFileInfo(*item.imagePath).suffix();
                    // An image that is gone or unreadable costs just its own item: it is counted
                    // for the summary and left out.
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
                QDir(copies).removeRecursively();
                return done(std::unexpected(raycastImportErrorMessage(read.result.error())));
            }
            // The remaining steps run in later callbacks, after `read` is gone, so result and
            // outcome are shared among them.
            auto result = std::make_shared<RaycastImport::Result>(std::move(*read.result));
            auto outcome = std::make_shared<BackupMessages::RaycastOutcome>();
            outcome->missingImages = result->missingImages;
            // Quicklinks, settings and clipboard follow the snippets, in that order.
            auto rest = [this, result, outcome, done, copies] {
                if (!result->quicklinks.empty()) {
                    if (!m_core.quicklinkStore.available()) {
                        outcome->quicklinksError =
                            backupText("The quicklinks database could not be opened, so changes can't be saved.");
                    } else {
                        // The incoming quicklinks are prepared against the current list, and the
                        // store is then given the prepared list as a whole.
                        const auto prepared = QuicklinkArchive::prepareImport(result->quicklinks, m_core.quicklinkStore.list());
                        outcome->quicklinksImported = static_cast<std::int64_t>(m_core.quicklinkStore.replaceAll(prepared.quicklinks, false).size());
                        // Saved quicklinks switch the feature on. If none were saved, it counts as
                        // a write error only when there was something to save.
                        if (outcome->quicklinksImported >= 1)
                            m_core.settings.quicklinksEnabled.set(true);
                        else if (!prepared.quicklinks.empty())
                            outcome->quicklinksError = backupText("The quicklinks database couldn't be written.");
                    }
                }
                BackupLiveStores stores = liveStores();
                applySettingsBackup(result->backup, stores.settings, outcome->summary);
                // Called once at the end on either path. The copies go here and not earlier,
                // because the clipboard merge reads them. The snippets switch is read after the
                // settings were applied, so it reflects what the import itself may have set: 5
                // snippets imported with the switch off ask for enabling.
                auto finish = [this, outcome, done, copies] {
                    QDir(copies).removeRecursively();
                    outcome->snippetsNeedEnabling = outcome->snippetsImported >= 1 && !m_core.settings.snippetsEnabled.value();
                    done(BackupMessages::importSummary(*outcome));
                };
                if (result->clipboard.empty())
                    return finish();
                runOffMain(
                    &m_answers,
                    [items = result->clipboard, database = m_core.clipboardStore.dbPath(), images = m_core.clipboardStore.imagesDir()] {
                        // Works on the database and image paths instead of the live store, as it
                        // runs off the main thread. The live store therefore has to reload
                        // afterwards, which is skipped when nothing was added.
                        return ClipboardStore::mergeItems(database, images, items);
                    },
                    [this, outcome, finish](int added) {
                        outcome->clipboardImported = added;
                        if (added > 0)
                            m_core.clipboardStore.reload();
                        finish();
                    });
            };
            // Without snippets the chain goes straight on; importSnippets would otherwise start
            // `rest` from its answer.
            if (result->snippets.empty())
                return rest();
            if (m_core.settings.snippetsEnabled.value())
                m_core.snippetsStore.start();
            m_core.snippetsStore.importSnippets(result->snippets, [outcome, rest](SnippetResult<std::vector<StoredSnippet>> stored) {
                if (stored)
                    outcome->snippetsImported = static_cast<std::int64_t>(stored->size());
                else
                    outcome->snippetsError = stored.error().description();
                // Runs after success and failure alike, so a snippets error does not hold up the
                // other parts.
                rest();
            });
        });
}

void AppBackup::discardStaged(const QUuid& previewId)
{
    // Discards only the preview that is named: a late request for an older preview leaves a newer
    // one in place.
    if (m_staged && m_staged->preview.id == previewId) {
        m_staged->staging.discard();
        m_staged.reset();
    }
}

void AppBackup::discardStaged()
{
    if (m_staged)
        m_staged->staging.discard();
    m_staged.reset();
}

// Carries out one request, found by its operation name, and answers through `done`. The returned
// function cancels it; it is empty where the request was already answered on the spot. Cancelling
// does not stop running work: prepare, export and importRaycast look at the flag when they finish
// and then answer "cancelled", while apply does not look at it and reports its summary.
std::function<void()> AppBackup::runCall(const QUuid& id, const SettingsCall& call, std::function<void(SettingsReply)> done)
{
    // A plain bool shared by the cancel function and the callbacks, so both have to run on the
    // same thread.
    auto cancelled = std::make_shared<bool>(false);
    const QString name = call.operationName();
    const QJsonObject payload = call.operation.value(name).toObject();
    if (name == QLatin1String("prepare")) {
        const QString path = localPath(payload.value(QStringLiteral("_0")));
        prepare(path, id, [this, cancelled, done](std::expected<PreparedBackup, QString> prepared) {
            // A backup prepared for a cancelled request is discarded at once, as nobody will apply
            // it. An earlier one in m_staged is left alone.
            if (*cancelled) {
                if (prepared)
                    prepared->staging.discard();
                return done(SettingsReply{SettingsReply::Kind::cancelled, {}, {}});
            }
            if (!prepared)
                return done(failureReply(prepared.error()));
            // The old staging goes only now that the new backup is ready, so a failed prepare
            // leaves the earlier preview usable.
            discardStaged();
            m_staged = std::move(*prepared);
            done(SettingsReply{SettingsReply::Kind::backupPreview, QJsonValue(m_staged->preview.toJson()), {}});
        });
    } else if (name == QLatin1String("apply")) {
        const QUuid previewId = QUuid::fromString(payload.value(QStringLiteral("_0")).toString());
        // Only the preview held right now can be applied. An id that was replaced, discarded or
        // already applied answers "cancelled".
        if (!m_staged || m_staged->preview.id != previewId) {
            done(SettingsReply{SettingsReply::Kind::cancelled, {}, {}});
            return {};
        }
        // Taken out of m_staged before the applier starts, so neither a new prepare nor
        // discardStaged can remove the files while they are being read. A second apply with the
        // same id finds nothing.
        PreparedBackup prepared = std::move(*m_staged);
        m_staged.reset();
        std::set<BackupCategory> categories;
        const std::set<BackupCategory> listed = prepared.preview.manifest.categories();
        // Keeps what was both asked for and listed in the manifest: asking for A and B of a backup
        // with B and C restores B.
        for (BackupCategory category : categoriesOf(payload.value(QStringLiteral("_1"))))
            if (listed.contains(category))
                categories.insert(category);
        const BackupStaging staging = prepared.staging;
        BackupApplier::apply(categories, BackupBundle(staging.root()), liveStores(), &m_answers,
                             [staging, done](BackupApplier::Summary summary) {
                                 // The staging has served its purpose once the applier reports, so
                                 // it is discarded right after the answer.
                                 done(SettingsReply{SettingsReply::Kind::backupMessage, {}, BackupMessages::restoreSummary(summary)});
                                 staging.discard();
                             });
    } else if (name == QLatin1String("export")) {
        const QString path = localPath(payload.value(QStringLiteral("_0")));
        // Anything but a file URL ends here as a write error, before a plan is made.
        if (path.isEmpty()) {
            done(failureReply(BackupArchiveError{BackupArchiveError::Case::cannotWrite}.message()));
            return {};
        }
        exportTo(path, categoriesOf(payload.value(QStringLiteral("_1"))),
                 [cancelled, done](std::expected<BackupComposer::Result, QString> result) {
                     // A late cancel changes just the answer; the export itself has run to its end
                     // by then.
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
        const auto options = backup_json::integer(payload.value(QStringLiteral("options")));
        // Without a readable options number, all parts are imported. The bytes are moved, so
        // importRaycast holds them from here on and wipes them after decoding.
        importRaycast(path, std::move(bytes), RaycastImportOptions{options.value_or(RaycastImportOptions::all)},
                      [cancelled, done](std::expected<QString, QString> result) {
                          if (*cancelled)
                              return done(SettingsReply{SettingsReply::Kind::cancelled, {}, {}});
                          if (!result)
                              return done(failureReply(result.error()));
                          done(SettingsReply{SettingsReply::Kind::backupMessage, {}, *result});
                      });
    } else {
        // An unknown name is logged and answered with a failure, so the caller is not left
        // waiting.
        qCInfo(lcAppBackup) << "unknown backup call:" << name;
        done(failureReply(backupText("This isn't available in this version of Kestrova.")));
        return {};
    }
    return [cancelled] { *cancelled = true; };
}

} // namespace kv
