/*
 * Carries out the export and the first half of an import, and words what the user is told about a
 * backup file. An export composes a bundle in a staging folder, packs it to the destination and
 * drops the staging. An import unpacks into staging, reads the manifest, checks every category and
 * counts the commands that could run code. On success the staging folder is kept and handed on
 * with the preview; on failure it is removed. The remaining functions turn previews into JSON and
 * back, and build the file name and the warnings.
 */
#include "backup/backup_actions.h"

#include "backup/backup_check.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

namespace kv {

QJsonObject BackupPreview::toJson() const
{
    // The id is written without braces and in capitals; fromJson() accepts that form, since QUuid
    // parses text with or without braces and in either case.
    return QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("manifest"), manifest.toJson()},
                       {QStringLiteral("customCommands"), static_cast<qint64>(customCommands)},
                       {QStringLiteral("globalShortcuts"), static_cast<qint64>(globalShortcuts)}};
}

std::optional<BackupPreview> BackupPreview::fromJson(const QJsonValue& value)
{
    // A value that isn't an object gives an empty one here, so the reads below are harmless and
    // one test at the end covers it all. Any part that is missing or unreadable refuses the whole
    // preview, and so does a null id.
    const QJsonObject object = value.toObject();
    const QUuid id = QUuid::fromString(object.value(QStringLiteral("id")).toString());
    const auto manifest = BackupManifest::fromJson(object.value(QStringLiteral("manifest")));
    const auto commands = backup_json::integer(object.value(QStringLiteral("customCommands")));
    const auto shortcuts = backup_json::integer(object.value(QStringLiteral("globalShortcuts")));
    if (!value.isObject() || id.isNull() || !manifest || !commands || !shortcuts)
        return std::nullopt;
    return BackupPreview{id, *manifest, *commands, *shortcuts};
}

namespace BackupActions {

QString proposedFileName(const QString& baseName, const QString& extension, const QDate& today)
{
    // The extension comes without its dot, which is added here. Year first and padded numbers make
    // files with the same base name sort by day.
    return baseName + u'-' + today.toString(QStringLiteral("yyyy-MM-dd")) + u'.' + (extension.isEmpty() ? QStringLiteral("json") : extension);
}

std::expected<BackupComposer::Result, QString> exportBody(const BackupComposer::Plan& plan, const QString& destination,
                                                         const QString& workFolder, const WakeSignal* stop)
{
    auto staging = BackupStaging::make(workFolder);
    if (!staging)
        return std::unexpected(staging.error());
    // Stopped by the quit, the copies are left to the next start's sweep: removing a whole tree of
    // them here could hold the quit past its bound on a busy disk.
    const auto discard = [&] {
        if (!stop || !stop->isWoken())
            staging->discard();
    };
    // Composing comes first and touches only staging, so when it fails nothing has been done at
    // the destination.
    auto composed = BackupComposer::compose(plan, BackupBundle(staging->root()), stop);
    if (!composed) {
        discard();
        return std::unexpected(composed.error().message);
    }
    auto packed = BackupArchive::pack(staging->root(), destination, stop);
    // Runs before the result is looked at, so the copies go whether or not the packing worked.
    discard();
    if (!packed)
        return std::unexpected(packed.error().message());
    return *composed;
}

std::expected<PreparedBackup, QString> prepareBody(const QString& file, const QUuid& id, const QString& workFolder,
                                                   const BackupCheckLimits& limits)
{
    // From here on each failing return discards the folder first. The successful one doesn't: the
    // caller receives the folder in the result and has to discard it when done.
    auto staging = BackupStaging::make(workFolder);
    if (!staging)
        return std::unexpected(staging.error());
    // Entries left out don't fail the import; their paths travel with the result so that the user
    // can be told.
    QStringList skipped;
    if (auto unpacked = BackupArchive::unpack(file, staging->root(), {}, &skipped); !unpacked) {
        staging->discard();
        return std::unexpected(unpacked.error().message());
    }
    const BackupBundle bundle(staging->root());
    auto manifest = bundle.readManifest();
    if (!manifest) {
        staging->discard();
        return std::unexpected(manifest.error().message());
    }
    // Every category is read the way its restore reads it before any is offered, so a damaged
    // file is refused here by name instead of restoring as nothing.
    if (const auto damages = checkBackupBundle(bundle, *manifest, limits); !damages.empty()) {
        staging->discard();
        return std::unexpected(backupDamageMessage(damages));
    }
    // Both counts start at zero and are filled separately, so a record with commands but no
    // hotkeys reports the commands and zero shortcuts.
    BackupPreview preview{id, *manifest, 0, 0};
    if (manifest->categories().contains(BackupCategory::customCommands)) {
        QFile entry(bundle.entryPath(BackupCategory::customCommands));
        if (entry.open(QIODevice::ReadOnly))
            if (const auto record = SettingsBackup::decode(entry.readAll()))
                if (const auto slice = record->slice(BackupCategory::customCommands)) {
                    if (slice->customCommands)
                        preview.customCommands = slice->customCommands->size();
                    // Counts only the hotkeys bound to custom commands, as those are the ones that
                    // can start shell code; other hotkeys in the record don't add to it.
                    if (slice->hotkeys && slice->hotkeys->customCommands)
                        preview.globalShortcuts = static_cast<std::int64_t>(slice->hotkeys->customCommands->size());
                }
    }
    return PreparedBackup{*staging, preview, skipped};
}

std::optional<QString> skippedEntriesMessage(const QStringList& skipped)
{
    if (skipped.isEmpty())
        return std::nullopt;
    // The names come from the file: shown quoted, without control characters, a few at most.
    constexpr qsizetype kShown = 5;
    // The limit includes the ellipsis: a name of 100 characters is shown as its first 79 and the
    // mark, 80 in all.
    constexpr qsizetype kLongest = 80;
    QStringList names;
    for (qsizetype i = 0; i < std::min(kShown, skipped.size()); ++i) {
        QString name;
        // Line breaks and text-direction marks count as unprintable too, so a name can't break up
        // or reorder the sentence it is shown in.
        for (const QChar c : skipped[i])
            name += c.isPrint() ? c : QChar(u'\uFFFD');
        if (name.size() > kLongest)
            name = name.left(kLongest - 1) + QChar(u'\u2026');
        names << (name.isEmpty() ? QCoreApplication::translate("Backup", "an entry without a name") : u'\u201C' + name + u'\u201D');
    }
    // With 8 entries left out, five are named and the sixth item reads "3 more".
    if (skipped.size() > kShown)
        names << QCoreApplication::translate("Backup", "%lld more").replace(QStringLiteral("%lld"), QString::number(skipped.size() - kShown));
    QString text = skipped.size() == 1
        ? QCoreApplication::translate("Backup", "Left out 1 entry of this file whose path leads outside the backup: %@.")
        : QCoreApplication::translate("Backup", "Left out %lld entries of this file whose paths lead outside the backup: %@.");
    // The count goes in before the names. The other way round, an entry called "%lld" would have
    // its own name replaced by the number.
    text.replace(QStringLiteral("%lld"), QString::number(skipped.size()));
    return text.replace(QStringLiteral("%@"), names.join(QStringLiteral(", ")));
}

std::optional<QString> executableImportMessage(std::int64_t customCommands, std::int64_t globalShortcuts)
{
    // One positive count is enough for the warning; zero and negative counts both mean there is
    // none.
    if (customCommands < 1 && globalShortcuts < 1)
        return std::nullopt;
    QString text = QCoreApplication::translate("Backup", "This backup contains %lld custom commands and %lld global shortcuts. "
                                                         "Custom commands can run arbitrary shell code. Only import files you trust.");
    // Each call replaces the first placeholder still left, so the commands take the first and the
    // shortcuts the second; a translation must keep them in that order.
    text.replace(text.indexOf(QStringLiteral("%lld")), 4, QString::number(customCommands));
    text.replace(text.indexOf(QStringLiteral("%lld")), 4, QString::number(globalShortcuts));
    return text;
}

} // namespace BackupActions

} // namespace kv
