/*
 * Keeps the state behind the backup controls and turns user actions into asynchronous requests
 * through the injected effects. An export goes from a chosen path to a backup call to a status. A
 * restore first prepares the chosen file into a preview, may then ask about executable commands,
 * and applies the preview by its id. The Raycast import runs beside these with its own file,
 * status and busy flag. Callbacks test the shared alive flag before they touch a member, and a
 * change is followed by one notification that lets the view read everything again.
 */
#include "backup/ui/backup_pane_model.h"

#include "settings/link/wire_json.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

namespace kv {

namespace {

// The set is written in the order orderedBackupCategories gives it.
QJsonArray categoriesJson(const std::set<BackupCategory>& categories)
{
    QJsonArray array;
    for (BackupCategory category : orderedBackupCategories(categories))
        array.append(backupCategoryRawValue(category));
    return array;
}

// A message becomes a success, a failure's text a failure; a cancelled request changes nothing.
void record(std::optional<BackupPaneModel::Status>& status, const std::expected<QString, BackupPaneModel::Failure>& answer)
{
    if (answer)
        status = BackupPaneModel::Status{true, *answer};
    else if (answer.error())
        status = BackupPaneModel::Status{false, *answer.error()};
}

// Wraps the arguments under the call's name, as in {"export": {"_0": url, "_1": [categories]}}.
QJsonObject backupCall(const QString& name, QJsonObject payload)
{
    return QJsonObject{{name, payload}};
}

} // namespace

BackupPaneModel::BackupPaneModel(Effects effects) : m_effects(std::move(effects)) {}

// Pending callbacks hold their own copy of this flag's pointer, so they can read it after the
// model is gone, when `this` can no longer be used.
BackupPaneModel::~BackupPaneModel()
{
    *m_alive = false;
}

QString BackupPaneModel::backupFileSubtitle() const
{
    if (!m_backupFile)
        return QCoreApplication::translate("Backup", "A .kestrova file exported from Kestrova.");
    const QString name = QFileInfo(*m_backupFile).fileName();
    // A chosen file with neither a running preparation nor a preview is one whose preparation
    // failed or was cancelled.
    if (m_preparing || m_preview)
        return name;
    return name + QCoreApplication::translate("Backup", " — couldn't be read");
}

std::map<BackupCategory, std::int64_t> BackupPaneModel::categoryCounts() const
{
    std::map<BackupCategory, std::int64_t> counts;
    // A category the manifest lists without a count is kept with 0, so it still gets its box.
    if (m_preview)
        for (BackupCategory category : orderedBackupCategories(m_preview->manifest.categories()))
            counts[category] = m_preview->manifest.count(category).value_or(0);
    return counts;
}

void BackupPaneModel::toggle(std::set<BackupCategory>& selection, BackupCategory category, bool on)
{
    if (on)
        selection.insert(category);
    else
        selection.erase(category);
    notify();
}

void BackupPaneModel::toggleAll(std::set<BackupCategory>& selection, const std::vector<BackupCategory>& listed)
{
    // One tick is enough to clear: with 2 of 5 ticked the first press empties the set and the
    // second ticks all 5.
    if (!selection.empty())
        selection.clear();
    else
        selection.insert(listed.begin(), listed.end());
    notify();
}

void BackupPaneModel::startExport()
{
    if (m_exporting || exportSelection.empty())
        return;
    const QString name = BackupActions::proposedFileName(QStringLiteral("Kestrova"), QString::fromLatin1(BackupActions::kBackupExtension),
                                                         QDate::currentDate());
    m_effects.chooseSavePath(name, [this, alive = m_alive](std::optional<QString> path) {
        if (!*alive || !path)
            return;
        // Set only once a path exists, so a cancelled panel leaves the pane and its last outcome
        // as they were.
        m_exporting = true;
        m_status.reset();
        notify();
        const QJsonObject call = backupCall(QStringLiteral("export"), {{QStringLiteral("_0"), wire::encodeURL(QUrl::fromLocalFile(*path))},
                                                                       {QStringLiteral("_1"), categoriesJson(exportSelection)}});
        m_effects.backup(call, [this, alive](std::expected<QString, Failure> answer) {
            if (!*alive)
                return;
            record(m_status, answer);
            m_exporting = false;
            notify();
        });
    });
}

void BackupPaneModel::chooseBackupFile()
{
    if (m_importing || m_preparing)
        return;
    m_effects.chooseOpenPath([this, alive = m_alive](std::optional<QString> path) {
        if (!*alive || !path)
            return;
        // The earlier preview is given up before the new path replaces it, since its id is needed
        // to tell the main application.
        discardPreview();
        m_backupFile = *path;
        m_status.reset();
        m_preparing = true;
        // Each preparation gets a flag of its own; cancelPreparation sets it to false, which marks
        // this run and no later one.
        auto preparation = std::make_shared<bool>(true);
        m_preparation = preparation;
        notify();
        auto withdraw = m_effects.prepare(*path, [this, alive, preparation](std::expected<BackupPreview, Failure> answer) {
            if (!*alive)
                return;
            if (answer) {
                m_preview = *answer;
                importSelection = answer->manifest.categories();
            } else if (answer.error() && *preparation) {
                m_status = Status{false, *answer.error()};
            }
            // Only the run that still stands may end the preparing state; a late answer of a
            // dropped one would otherwise clear the flags of the run that followed it.
            if (*preparation) {
                m_preparing = false;
                m_preparation.reset();
                m_withdrawPreparation = nullptr;
            }
            notify();
        });
        // The effect may answer before it returns, for instance without a connection. m_preparing
        // is then false already and there is nothing left to withdraw.
        if (*preparation && m_preparing)
            m_withdrawPreparation = std::move(withdraw);
    });
}

void BackupPaneModel::startRestore()
{
    if (!m_preview || m_importing || importSelection.empty())
        return;
    m_importing = true;
    notify();
    // Both are copied because the confirmation and the answer come later, and the request must
    // name what was ticked when the user pressed the button.
    const BackupPreview preview = *m_preview;
    const std::set<BackupCategory> categories = importSelection;
    // The common end of a restore, whether applied, failed or declined: the preview and the file
    // are dropped, so another try starts with choosing a file. Callers check the alive flag first.
    auto finish = [this, alive = m_alive] {
        discardPreview();
        m_backupFile.reset();
        m_importing = false;
        notify();
    };
    auto restore = [this, alive = m_alive, preview, categories, finish] {
        const QJsonObject call =
            backupCall(QStringLiteral("apply"), {{QStringLiteral("_0"), preview.id.toString(QUuid::WithoutBraces).toUpper()},
                                                 {QStringLiteral("_1"), categoriesJson(categories)}});
        m_effects.backup(call, [this, alive, finish](std::expected<QString, Failure> answer) {
            if (!*alive)
                return;
            // Recorded before finish, whose notification then shows the outcome and the idle state
            // together.
            record(m_status, answer);
            finish();
        });
    };
    const auto message = BackupActions::executableImportMessage(preview.customCommands, preview.globalShortcuts);
    // The question is asked only when custom commands are ticked and there is a message to show;
    // otherwise the restore starts at once.
    if (!categories.contains(BackupCategory::customCommands) || !message)
        return restore();
    m_effects.confirmExecutable(*message, [alive = m_alive, restore, finish](bool confirmed) {
        if (!*alive)
            return;
        if (confirmed)
            restore();
        else
            finish();
    });
}

// Tells the main application to drop the staged preview, named by the same upper-case id without
// braces that "apply" uses. It does not notify; callers that stay on screen do so.
void BackupPaneModel::discardPreview()
{
    if (m_preview && m_effects.perform)
        m_effects.perform(SettingsAction::make(SettingsActionKind::discardBackup,
                                               {{QStringLiteral("_0"), m_preview->id.toString(QUuid::WithoutBraces).toUpper()}}));
    m_preview.reset();
}

void BackupPaneModel::cancelPreparation()
{
    // Cleared before the withdrawal below, so that an answer arriving during it already finds its
    // run dropped.
    if (m_preparation)
        *m_preparation = false;
    m_preparation.reset();
    m_preparing = false;
    // The main application stages what it prepares under the request; withdrawing the request
    // drops that staging, also when its preview is on its way back.
    if (auto withdraw = std::exchange(m_withdrawPreparation, nullptr))
        withdraw();
    // A running restore still refers to the staged preview by its id, so that one is left alone.
    if (!m_importing)
        discardPreview();
}

QString BackupPaneModel::raycastFileSubtitle() const
{
    if (!m_raycastFile)
        return QCoreApplication::translate("Backup", "A .rayconfig file from Raycast 2.0 or later.");
    return QFileInfo(*m_raycastFile).fileName()
         + (m_isRaycastExport ? QCoreApplication::translate("Backup", " — Raycast export")
                              : QCoreApplication::translate("Backup", " — not a Raycast export"));
}

bool BackupPaneModel::canImportRaycast() const
{
    // The selection is masked with `all`, so bits outside the known options do not count as
    // something to import.
    return m_raycastFile && m_isRaycastExport && !passphrase.isEmpty() && (raycastSelection.rawValue & RaycastImportOptions::all) != 0
        && !m_raycastImporting;
}

void BackupPaneModel::setPassphrase(const QString& text)
{
    passphrase = text;
    notify();
}

void BackupPaneModel::toggleRaycastOption(std::int64_t option, bool on)
{
    // Options are bits: with 0101 selected, turning 0010 on gives 0111, and turning 0100 off gives
    // 0001.
    raycastSelection.rawValue = on ? (raycastSelection.rawValue | option) : (raycastSelection.rawValue & ~option);
    notify();
}

void BackupPaneModel::toggleAllRaycastOptions()
{
    // Unlike toggleAll, a partial selection is filled up here; only a complete one is emptied.
    raycastSelection.rawValue = raycastSelection.rawValue == RaycastImportOptions::all ? std::int64_t(0) : std::int64_t(RaycastImportOptions::all);
    notify();
}

void BackupPaneModel::chooseRaycastFile()
{
    m_effects.chooseAnyFile([this, alive = m_alive](std::optional<QString> path) {
        if (!*alive || !path)
            return;
        m_raycastFile = *path;
        // Until the signature has been read the file counts as no export, which keeps the import
        // disabled.
        m_isRaycastExport = false;
        m_raycastStatus.reset();
        notify();
        m_effects.readSignature(*path, [this, alive, path = *path](bool isExport) {
            // If another file was chosen meanwhile, this answer is about the earlier one and is
            // dropped.
            if (!*alive || m_raycastFile != path)
                return;
            m_isRaycastExport = isExport;
            notify();
        });
    });
}

void BackupPaneModel::startRaycastImport()
{
    // Checked here too, because the Return key reaches this without passing through the button's
    // enabled state.
    if (!canImportRaycast())
        return;
    m_raycastImporting = true;
    m_raycastStatus.reset();
    notify();
    const QJsonObject call = backupCall(QStringLiteral("importRaycast"),
                                        {{QStringLiteral("_0"), wire::encodeURL(QUrl::fromLocalFile(*m_raycastFile))},
                                         {QStringLiteral("passphrase"), passphrase},
                                         {QStringLiteral("options"), static_cast<qint64>(raycastSelection.rawValue)}});
    m_effects.backup(call, [this, alive = m_alive](std::expected<QString, Failure> answer) {
        if (!*alive)
            return;
        record(m_raycastStatus, answer);
        // Only a successful import empties the passphrase; after a failure or a cancellation it
        // stays for another try.
        if (answer) {
            std::fill(passphrase.begin(), passphrase.end(), QChar(0));
            passphrase.clear();
        }
        m_raycastImporting = false;
        notify();
    });
}

} // namespace kv
