/*
 * Restores the ticked categories of an unpacked bundle as a chain: settings entries at once on the
 * calling thread, then clipboard, snippets, notes and last the learning files. A step hands over
 * to the next even when it failed or its category was not ticked, so one bad category does not
 * stop the others. The steps share one Run on the heap, kept alive by the callbacks that hold it,
 * and failures gather as lines in its summary. Clipboard, snippet and note files are read in
 * workers that get copies of the paths, and the live stores are touched again in the callback that
 * follows. Each learning file is decoded whole before its store is changed, and the same decoders
 * also count records without restoring them.
 */
#include "backup/backup_applier.h"

#include "calculator/calculator_history_store.h"
#include "clipboard/clipboard_store.h"
#include "emoji/emoji_stores.h"
#include "launcher/launcher_ranking_store.h"
#include "notes/notes_repository.h"
#include "notes/notes_store.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "settings/app_settings.h"
#include "snippets/snippet_markdown_serializer.h"
#include "snippets/snippet_repository.h"
#include "snippets/snippets_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QUuid>

#include <limits>
#include <memory>

namespace kv {

namespace BackupApplier {

namespace {

// Looks the text up under one fixed translation context, since free functions have no class name
// to supply it.
QString tr(const char* text)
{
    return QCoreApplication::translate("Backup", text);
}

// The line a category that could not be read adds to the result, naming it and its file.
QString unreadableProblem(BackupCategory category, const QString& file)
{
    // Both values go into one arg call, which fills the two places in a single pass, so a percent
    // sign inside the label cannot be taken for the second place.
    return tr("Couldn't import %1: “%2” can't be read whole, so nothing of it was imported.")
        .arg(backupCategoryDescriptor(category).label, file);
}

// Whole seconds since the Unix epoch; milliseconds are dropped. Clipboard items use this scale,
// the learning records use referenceSeconds, and the two must not be mixed.
double unixSeconds(const QDateTime& date)
{
    return static_cast<double>(date.toSecsSinceEpoch());
}

// The same whole seconds counted from the reference date instead: a date 10 s after that offset
// gives 10.0, and an earlier one gives a negative number.
double referenceSeconds(const QDateTime& date)
{
    return static_cast<double>(date.toSecsSinceEpoch() - kReferenceDateOffset.count());
}

// Gives none both when the file cannot be opened and when it is not valid JSON. A caller that must
// tell a missing file from a damaged one has to check that it exists first.
std::optional<QJsonDocument> readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

// All or nothing: one bad visit rejects the whole file, so a damaged ranking never replaces part
// of the live one. An empty object is valid and gives an empty map.
std::optional<LauncherVisits> decodeRanking(const QJsonDocument& document)
{
    if (!document.isObject())
        return std::nullopt;
    LauncherVisits visits;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A value that is not an object turns into an empty object here, so the lookups below find
        // nothing; the check after them then rejects the file.
        const QJsonObject visit = it.value().toObject();
        const auto anchor = backup_json::parseDate(visit.value(QStringLiteral("anchor")));
        const auto opened = backup_json::parseDate(visit.value(QStringLiteral("openedAt")));
        const QJsonValue terms = visit.value(QStringLiteral("searchTerms"));
        if (!it.value().isObject() || !anchor || !opened || !terms.isArray())
            return std::nullopt;
        LauncherVisit record{referenceSeconds(*anchor), referenceSeconds(*opened), {}};
        for (const QJsonValue& term : terms.toArray()) {
            if (!term.isString())
                return std::nullopt;
            record.searchTerms << term.toString();
        }
        visits.emplace(it.key(), std::move(record));
    }
    return visits;
}

// Decodes the whole array or nothing, as decodeRanking does; the order of the file is kept.
std::optional<std::vector<FrequentEmoji>> decodeEmoji(const QJsonDocument& document)
{
    if (!document.isArray())
        return std::nullopt;
    std::vector<FrequentEmoji> records;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        const QJsonValue glyph = object.value(QStringLiteral("glyph"));
        const auto count = backup_json::integer(object.value(QStringLiteral("count")));
        const auto used = backup_json::parseDate(object.value(QStringLiteral("lastUsed")));
        if (!element.isObject() || !glyph.isString() || !count || !used)
            return std::nullopt;
        // Going through referenceSeconds cuts the date to whole seconds before it is turned back
        // into the type the record holds.
        records.push_back(FrequentEmoji{glyph.toString(), *count, fromReferenceSeconds(referenceSeconds(*used))});
    }
    return records;
}

// Decodes the whole array or nothing, keeping the order of the file.
std::optional<std::vector<calc::CalcHistoryEntry>> decodeCalculator(const QJsonDocument& document)
{
    if (!document.isArray())
        return std::nullopt;
    std::vector<calc::CalcHistoryEntry> entries;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        // A missing, non-text or malformed id becomes the null id, which the check below refuses,
        // so every entry handed on has a real one.
        const QUuid id = QUuid::fromString(object.value(QStringLiteral("id")).toString());
        const QJsonValue expression = object.value(QStringLiteral("expression"));
        const QJsonValue result = object.value(QStringLiteral("result"));
        const auto created = backup_json::parseDate(object.value(QStringLiteral("createdAt")));
        if (!element.isObject() || id.isNull() || !expression.isString() || !result.isString() || !created)
            return std::nullopt;
        entries.push_back(calc::CalcHistoryEntry{id, expression.toString(), result.toString(), referenceSeconds(*created)});
    }
    return entries;
}

// What the asynchronous steps share. Each callback holds it through a shared pointer, so it lives
// until the last pending step lets go. The context is a QPointer and turns null when its object is
// destroyed, which the steps test before they start more work.
struct Run {
    std::set<BackupCategory> categories;
    BackupBundle bundle;
    BackupLiveStores stores;
    QPointer<QObject> context;
    std::function<void(Summary)> done;
    ApplyLimits limits;
    Summary summary;
    Subscription waitForSnippets;
    bool snippetsSettled = false;
};

// Every path of the chain ends here, exactly once per run, because the summary is moved out.
// Learning comes first so that its count and problems are still in the summary that `done`
// receives.
void finish(const std::shared_ptr<Run>& run)
{
    if (run->categories.contains(BackupCategory::learning))
        run->summary.learning = restoreLearning(run->bundle, run->stores, &run->summary.problems);
    if (run->context)
        run->done(std::move(run->summary));
}

// A batch at a time: a backup's notes together can be far more than a restore should hold in
// memory at once, and each batch is on disk before the next is read.
void restoreNoteBatch(const std::shared_ptr<Run>& run, std::shared_ptr<const QStringList> names, qsizetype from)
{
    // Ends the chain after the last batch, for a backup without notes, and when the context is
    // gone. `from` is the index of the first name not yet read.
    if (from >= names->size() || !run->context)
        return finish(run);
    // The live store is asked for its folder here, before the worker starts; the worker gets the
    // value and never touches the store.
    runOffMain(
        run->context.data(),
        [folder = run->bundle.entryPath(BackupCategory::notes), notesFolder = run->stores.notes.notesDirectory.value(), names,
         from, batchBytes = run->limits.notesBatchBytes] {
            // Takes names from `from` on until about batchBytes are read, and also says where the
            // next batch begins. Notes already in the folder are dropped in the worker, since
            // finding them means reading files.
            auto [notes, next] = BackupBundle::textFileBatch(folder, *names, from, batchBytes);
            return std::pair(notesNotHeld(std::move(notes), notesFolder), next);
        },
        [run, names](std::pair<std::vector<std::pair<QString, QString>>, qsizetype> batch) {
            std::vector<NotesRepository::Incoming> incoming;
            // The title is the file name up to its last dot: “Trip 2.md” gives “Trip 2”, and
            // “v1.2.md” gives “v1.2”.
            for (auto& [name, text] : batch.first)
                incoming.push_back(NotesRepository::Incoming{name.left(name.lastIndexOf(u'.')), std::move(text)});
            batch.first.clear();
            const qsizetype next = batch.second;
            // A batch whose notes are all held already has nothing to write, but later batches
            // may, so the chain goes on from `next` instead of ending.
            if (incoming.empty())
                return restoreNoteBatch(run, names, next);
            // The next batch is read only from this callback, after the store has reported on the
            // current one; starting it earlier would put two batches in memory.
            run->stores.notes.importNotes(std::move(incoming), [run, names, next](std::optional<int> written) {
                if (!written) {
                    // The text marks its place with %@, which QString::arg does not fill, hence
                    // the plain replace. A failed write skips the remaining batches, while notes
                    // counted from earlier ones stay in the summary and learning is still
                    // restored.
                    run->summary.problems << tr("Couldn't import notes: %@").replace(QStringLiteral("%@"), tr("The notes folder couldn't be written."));
                    return finish(run);
                }
                run->summary.notes += *written;
                restoreNoteBatch(run, names, next);
            });
        });
}

// Lists the names once, off the main thread, and shares that list between all batches, so the
// indexes passed from batch to batch keep their meaning even if the folder changes.
void restoreNotes(const std::shared_ptr<Run>& run)
{
    if (!run->categories.contains(BackupCategory::notes) || !run->context)
        return finish(run);
    runOffMain(
        run->context.data(), [folder = run->bundle.entryPath(BackupCategory::notes)] { return BackupBundle::textFileNames(folder, QStringLiteral("md")); },
        [run](QStringList names) { restoreNoteBatch(run, std::make_shared<const QStringList>(std::move(names)), 0); });
}

using Pairs = std::set<std::pair<QString, QString>>;

// The library's files as they are on disk, so that a library not loaded (snippets off, or still
// starting) does not make every snippet of a backup look new.
Pairs snippetPairsIn(const QString& folder)
{
    // A snippet is identified by its name and text together, not by its file name: the same
    // snippet stored under another file name still counts as held. Files that do not parse are
    // passed over.
    Pairs pairs;
    for (const auto& [name, text] : BackupBundle::textFiles(folder, QStringLiteral("md")))
        if (const auto parsed = SnippetMarkdownSerializer::parse(text, folder + u'/' + name))
            pairs.emplace(parsed->name, parsed->text);
    return pairs;
}

// Imports what is in neither the files on disk nor the loaded store. Two snippets with one name
// but different texts are different pairs, so both are kept.
void importSnippetFiles(const std::shared_ptr<Run>& run, std::vector<std::pair<QString, QString>> files, Pairs known)
{
    // The store is read now and not earlier, because it may have finished loading since the worker
    // looked at the disk.
    for (const StoredSnippet& stored : run->stores.snippets.snippets.value())
        known.emplace(stored.snippet.name, stored.snippet.text);
    std::vector<Snippet> kept;
    for (const auto& [name, text] : files) {
        const auto parsed = SnippetMarkdownSerializer::parse(text, run->bundle.entryPath(BackupCategory::snippets) + u'/' + name);
        if (parsed && !known.contains({parsed->name, parsed->text}))
            kept.push_back(*parsed);
    }
    if (kept.empty())
        return restoreNotes(run);
    run->stores.snippets.importSnippets(kept, [run](SnippetResult<std::vector<StoredSnippet>> stored) {
        if (stored) {
            run->summary.snippets = static_cast<std::int64_t>(stored->size());
            // Snippets can be written while the feature is off; the flag lets the report say that
            // they stay idle until it is enabled.
            run->summary.snippetsNeedEnabling = !stored->empty() && !run->stores.settings.settings.snippetsEnabled.value();
        } else {
            run->summary.problems << tr("Couldn't import snippets: %@").replace(QStringLiteral("%@"), stored.error().description());
        }
        restoreNotes(run);
    });
}

// With snippets off there is no load to wait for, and the pairs read from disk alone tell what is
// held. With snippets on, the import waits until the library is ready or has failed; a failed
// library does not block it.
void awaitLibraryThenImport(const std::shared_ptr<Run>& run, std::vector<std::pair<QString, QString>> files, Pairs onDisk)
{
    SnippetsStore& store = run->stores.snippets;
    if (!run->stores.settings.settings.snippetsEnabled.value())
        return importSnippetFiles(run, std::move(files), std::move(onDisk));
    store.start();
    // The library's own snippets first, so that those it holds are not added twice.
    auto settled = [&store] {
        const auto kind = store.state.value().kind;
        return kind == SnippetsStoreState::Kind::ready || kind == SnippetsStoreState::Kind::failed;
    };
    // Tested before observing, so that a library already loaded is used at once and needs no
    // further state change to get going.
    if (settled())
        return importSnippetFiles(run, std::move(files), std::move(onDisk));
    // Held through a shared pointer because the observer may be called, and is copied, more than
    // once, while the files should exist in memory once.
    auto pending = std::make_shared<std::pair<std::vector<std::pair<QString, QString>>, Pairs>>(std::move(files), std::move(onDisk));
    // The observer holds the run and the run holds the subscription, a cycle that lasts until the
    // queued call below clears the subscription.
    run->waitForSnippets = store.state.observe([run, pending, settled](const SnippetsStoreState&) {
        if (!settled() || run->snippetsSettled || !run->context)
            return;
        // Set before the call is queued: another state change could arrive before it runs, and a
        // second import would find the files already moved out.
        run->snippetsSettled = true;
        // Queued, so that the subscription is dropped and the import begins after the observer has
        // returned, not from inside it.
        QMetaObject::invokeMethod(
            run->context.data(),
            [run, pending] {
                run->waitForSnippets = {};
                importSnippetFiles(run, std::move(pending->first), std::move(pending->second));
            },
            Qt::QueuedConnection);
    });
}

// The worker sorts out files that are too large, reads the rest and collects the library's pairs;
// the callback reports the large ones and goes on to the import or, with nothing to import, to the
// notes.
void restoreSnippets(const std::shared_ptr<Run>& run)
{
    if (!run->categories.contains(BackupCategory::snippets) || !run->context)
        return restoreNotes(run);
    struct Read {
        std::vector<std::pair<QString, QString>> files;
        Pairs onDisk;
        QStringList tooLarge;
    };
    runOffMain(
        run->context.data(),
        [folder = run->bundle.entryPath(BackupCategory::snippets), library = run->stores.snippets.snippetsDirectory.value()] {
            // A file the library would refuse to load is not written into it.
            QStringList names;
            Read read;
            for (const QString& name : BackupBundle::textFileNames(folder, QStringLiteral("md"))) {
                // A file of exactly the limit still passes; only a larger one is left out and
                // named in the problems.
                if (QFileInfo(folder + u'/' + name).size() > SnippetRepository::kMaxSnippetFileBytes)
                    read.tooLarge << name;
                else
                    names << name;
            }
            // The limit is out of reach, so a single batch holds every file. That is bearable
            // because each is capped in size, unlike the notes.
            read.files = BackupBundle::textFileBatch(folder, names, 0, std::numeric_limits<qint64>::max()).first;
            // Reading the whole library is worth it only when there is something to compare with
            // it.
            if (!read.files.empty())
                read.onDisk = snippetPairsIn(library);
            return read;
        },
        [run](Read read) {
            for (const QString& name : read.tooLarge)
                run->summary.problems << tr("Left out the snippet \u201C%1\u201D: it is larger than %2, more than a snippet can hold.")
                                             .arg(name.left(name.lastIndexOf(u'.')),
                                                  QLocale().formattedDataSize(SnippetRepository::kMaxSnippetFileBytes));
            if (read.files.empty())
                return restoreNotes(run);
            awaitLibraryThenImport(run, std::move(read.files), std::move(read.onDisk));
        });
}

} // namespace

// Turns one record into an item for the store, or none when its content is missing or cannot be
// used here; restoreClipboard then skips it and goes on.
std::optional<ClipboardItem> clipboardItem(const BackupClipboardItem& record, const BackupBundle& bundle)
{
    ClipboardItem item;
    // A fresh id for each item, so an id in the live history can't clash with one from the backup.
    // Repeats therefore cannot be recognised by id.
    item.id = QUuid::createUuid();
    item.createdAt = unixSeconds(record.createdAt);
    item.sourceBundleID = record.sourceBundleID;
    if (record.pinnedAt)
        item.pinnedAt = unixSeconds(*record.pinnedAt);
    switch (record.kind) {
    case BackupClipboardItem::Kind::text:
        if (!record.text)
            return std::nullopt;
        item.kind = ClipboardItem::Kind::text;
        item.text = record.text;
        return item;
    case BackupClipboardItem::Kind::image: {
        // The name comes out of the backup and is joined to a folder, so it must be a plain file
        // name that cannot lead elsewhere.
        if (!record.imageName || !isSafeBackupFileName(*record.imageName))
            return std::nullopt;
        const QString path = bundle.clipboardImagesPath() + u'/' + *record.imageName;
        // isFile follows links, so a link to a regular file would pass it; the second test refuses
        // links, whose target may lie outside the bundle.
        const QFileInfo info(path);
        if (!info.isFile() || info.isSymLink())
            return std::nullopt;
        item.kind = ClipboardItem::Kind::image;
        item.imagePath = path;
        return item;
    }
    case BackupClipboardItem::Kind::file:
        // A file entry holds just a path, so it is kept only if that path exists on the machine
        // restoring it.
        if (!record.text || !QFileInfo::exists(*record.text))
            return std::nullopt;
        item.kind = ClipboardItem::Kind::file;
        item.text = record.text;
        return item;
    }
    return std::nullopt;
}

std::optional<int> restoreClipboard(const BackupBundle& bundle, const QString& database, const QString& imagesDirectory)
{
    QFile file(bundle.clipboardItemsPath());
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QByteArray data;
    // An empty file cannot be mapped; it leaves `data` empty and the result is 0, not the -1 of an
    // unreadable file.
    if (file.size() > 0) {
        // The bytes are used in place, without a copy, so a long history does not fill the heap.
        // They stay valid only while `file` lives, which is why nothing built on `data` may
        // outlive this function. Reading the file is the fallback when mapping fails.
        if (uchar* mapped = file.map(0, file.size()))
            data = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), static_cast<qsizetype>(file.size()));
        else
            data = file.readAll();
    }
    // Each line becomes an entry only when the store asks for the next one.
    qsizetype position = 0;
    auto next = [&]() -> std::optional<ClipboardItem> {
        // Lines that do not decode and records clipboardItem refuses are skipped, so none means
        // the end of the file, not a bad line.
        while (const auto line = BackupBundle::nextLine(data, position))
            if (const auto record = BackupBundle::decodeClipboardLine(*line))
                if (auto item = clipboardItem(*record, bundle))
                    return item;
        return std::nullopt;
    };
    // The first usable item is fetched before the store is involved, so a file with none returns 0
    // without opening the database.
    auto first = next();
    if (!first)
        return 0;
    // Hands out the item already fetched, then continues with the file. For items A and B, `first`
    // holds A; the calls give A, then B, then none.
    auto pull = [&first, &next]() -> std::optional<ClipboardItem> {
        if (first)
            return std::exchange(first, std::nullopt);
        return next();
    };
    bool committed = true;
    const int added = ClipboardStore::mergeItems(database, imagesDirectory, pull, &committed);
    if (!committed)
        return std::nullopt;
    return added;
}

// The three parts are independent: a damaged one is named while the others are still restored. A
// missing part is no failure and leaves its store as it is. Returns the number of records decoded.
std::int64_t restoreLearning(const BackupBundle& bundle, BackupLiveStores& stores, QStringList* problems)
{
    using P = BackupBundle::LearningPart;
    std::int64_t count = 0;
    QStringList failed;
    // A part that is there but does not decode whole changes nothing and is named.
    auto read = [&](P part) -> std::optional<QJsonDocument> {
        const QString path = bundle.learningPath(part);
        if (!QFileInfo::exists(path))
            return std::nullopt;
        auto document = readJson(path);
        if (!document)
            failed << QStringLiteral("learning/") + QFileInfo(path).fileName();
        return document;
    };
    auto undecodable = [&](P part) { failed << QStringLiteral("learning/") + QFileInfo(bundle.learningPath(part)).fileName(); };
    if (const auto document = read(P::ranking)) {
        if (const auto visits = decodeRanking(*document)) {
            const double now = stores.now();
            LauncherVisits kept;
            // Visits whose anchor is not later than now are dropped, as are those with an empty
            // key. The count still includes them: of 5 visits with 2 past their anchor, 3 go live
            // and 5 are counted, the number learningRecordCount gives as well.
            for (const auto& [key, visit] : *visits)
                if (!key.isEmpty() && visit.anchor > now)
                    kept.emplace(key, visit);
            stores.ranking.replaceVisits(std::move(kept));
            stores.ranking.save();
            count += static_cast<std::int64_t>(visits->size());
        } else {
            undecodable(P::ranking);
        }
    }
    if (const auto document = read(P::emoji)) {
        if (const auto records = decodeEmoji(*document)) {
            stores.frequentEmoji.restore(*records);
            count += static_cast<std::int64_t>(records->size());
        } else {
            undecodable(P::emoji);
        }
    }
    if (const auto document = read(P::calculator)) {
        if (const auto entries = decodeCalculator(*document)) {
            stores.calcHistory.replaceAll(*entries);
            count += static_cast<std::int64_t>(entries->size());
        } else {
            undecodable(P::calculator);
        }
    }
    if (problems)
        for (const QString& file : failed)
            *problems << unreadableProblem(BackupCategory::learning, file);
    return count;
}

// Uses the decoders of the restore itself, so a part that is counted here is one restoreLearning
// can read. A valid but empty part gives 0, which is not the same as none.
std::optional<std::int64_t> learningRecordCount(BackupBundle::LearningPart part, const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    switch (part) {
    case BackupBundle::LearningPart::ranking:
        if (const auto visits = decodeRanking(document))
            return static_cast<std::int64_t>(visits->size());
        return std::nullopt;
    case BackupBundle::LearningPart::emoji:
        if (const auto records = decodeEmoji(document))
            return static_cast<std::int64_t>(records->size());
        return std::nullopt;
    case BackupBundle::LearningPart::calculator:
        if (const auto entries = decodeCalculator(document))
            return static_cast<std::int64_t>(entries->size());
        return std::nullopt;
    }
    return std::nullopt;
}

// Looks for each note under its title and then under numbered copies, comparing bytes. A name that
// yields no usable file stem cannot be looked up, so that note is kept.
std::vector<std::pair<QString, QString>> notesNotHeld(std::vector<std::pair<QString, QString>> notes, const QString& notesFolder)
{
    std::vector<std::pair<QString, QString>> kept;
    for (auto& [name, text] : notes) {
        const auto stem = NotesRepository::fileStem(name.left(name.lastIndexOf(u'.')));
        bool held = false;
        if (stem) {
            const QByteArray bytes = text.toUtf8();
            // A copy written beside a note of the same title is numbered ("Trip 2.md"); the notes
            // folder also shows a "Trip.MD", which a backup carries as "Trip.md".
            for (int n = 1; n <= 1000 && !held; ++n) {
                const QString base = notesFolder + u'/' + (n == 1 ? *stem : *stem + u' ' + QString::number(n));
                // Numbers are tried without gaps. With “Trip.md”, “Trip 2.md” and “Trip 4.md” in
                // the folder, 1 and 2 are compared, 3 is not there and the search ends, so “Trip
                // 4.md” is not read.
                bool found = false;
                for (const char* extension : {".md", ".MD", ".Md", ".mD"}) {
                    QFile file(base + QLatin1String(extension));
                    if (!file.exists())
                        continue;
                    found = true;
                    // Sizes are compared first, so a file of another length is never read; once a
                    // match is found, further spellings are not read either.
                    held = held || (file.size() == bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == bytes);
                }
                if (!found)
                    break;
            }
        }
        if (!held)
            kept.emplace_back(std::move(name), std::move(text));
    }
    return kept;
}

void apply(const std::set<BackupCategory>& categories, const BackupBundle& bundle, BackupLiveStores stores, QObject* context,
           std::function<void(Summary)> done, ApplyLimits limits)
{
    // The last two braces are the empty summary and subscription; snippetsSettled keeps its
    // default.
    auto run = std::shared_ptr<Run>(new Run{categories, bundle, stores, context, std::move(done), limits, {}, {}});
    // Settings entries, always in the order quicklinks, custom commands, window management,
    // configuration, each cut to its own category.
    SettingsBackup::ApplySummary settings;
    bool applied = false;
    // Lets the settings step add its own lines to the shared summary. The pointer stays good
    // because the run sits on the heap and is not moved.
    run->stores.settings.problems = &run->summary.problems;
    for (BackupCategory category : backup_category::settingsOrder) {
        if (!categories.contains(category))
            continue;
        QFile file(bundle.entryPath(category));
        // A file that cannot be opened becomes the same kind of failure as one that does not
        // decode, so both lead to one message below.
        const auto record = file.open(QIODevice::ReadOnly) ? SettingsBackup::decode(file.readAll())
                                                           : std::expected<SettingsBackup, QString>(std::unexpected(QString()));
        const auto slice = record ? record->slice(category) : std::nullopt;
        if (!slice) {
            run->summary.problems << unreadableProblem(category, backupCategoryDescriptor(category).subpath);
            continue;
        }
        // `settings` is passed to every slice and gathers what all of them did.
        applySettingsBackup(*slice, run->stores.settings, settings);
        applied = true;
    }
    // Left unset when no settings category was applied, which differs from one applied with
    // nothing to change.
    if (applied)
        run->summary.settings = settings;
    if (!categories.contains(BackupCategory::clipboard))
        return restoreSnippets(run);
    // The paths are taken from the store here and copied into the worker, which must not touch the
    // live store.
    const QString database = stores.clipboard.dbPath();
    const QString images = stores.clipboard.imagesDir();
    runOffMain(
        context, [bundle, database, images] { return restoreClipboard(bundle, database, images); },
        [run](std::optional<int> added) {
            // Three outcomes to tell apart: none is a failed write, a negative number an
            // unreadable file, and 0 simply nothing new, which is neither reported nor reloaded.
            if (!added)
                run->summary.problems << tr("Couldn't import clipboard history: %@")
                                             .replace(QStringLiteral("%@"), tr("The clipboard database couldn't be written."));
            else if (*added < 0)
                run->summary.problems << unreadableProblem(BackupCategory::clipboard, QStringLiteral("clipboard/items.jsonl"));
            else if (*added > 0) {
                run->summary.clipboard = *added;
                // The import wrote to the database behind the live store's back, so the store must
                // read it again to show the new entries.
                run->stores.clipboard.reload();
            }
            restoreSnippets(run);
        });
}

} // namespace BackupApplier

} // namespace kv
