/*
 * Carries one onboarding window through its pages and its optional import, telling observers
 * through setField when a tracked value changes. choose has to come first, since it detects the
 * export that canImport asks for; runImport then hands the file to the importer and the callback
 * records the outcome. Until that callback comes, choose and a second runImport do nothing.
 */
#include "onboarding/onboarding_model.h"

#include "platform/fd_io.h"

#include <QFile>

namespace kv {

OnboardingModel::OnboardingModel(std::unique_ptr<OnboardingShortcutSession> shortcut, OnboardingImporter* importer)
    : m_shortcut(std::move(shortcut)), m_importer(importer)
{
}

std::optional<OnboardingModel::Step> OnboardingModel::stepFromRaw(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<Step>(raw);
}

std::optional<OnboardingModel::Step> OnboardingModel::next(Step step)
{
    return stepFromRaw(static_cast<int>(step) + 1);
}

std::optional<OnboardingModel::Step> OnboardingModel::previous(Step step)
{
    return stepFromRaw(static_cast<int>(step) - 1);
}

void OnboardingModel::setStep(Step step)
{
    // Must precede setField: it needs the old step, and observers may read the direction as soon
    // as they are told. Setting the current step again gives false.
    m_movesForward = static_cast<int>(step) > static_cast<int>(m_step.value());
    setField(m_step, step);
}

void OnboardingModel::setPassphrase(const QString& passphrase)
{
    setField(m_passphrase, passphrase);
}

void OnboardingModel::setSelection(int selection)
{
    // Unknown bits are dropped. The int cast lets both arguments of setField deduce the same T.
    setField(m_selection, int(selection & RaycastImportOptions::all));
}

bool OnboardingModel::canImport() const
{
    return isRaycastExport() && !passphrase().isEmpty() && selection() != 0 && !importing();
}

bool OnboardingModel::beginsWithExportSignature(const QString& path)
{
    static const QByteArray signature("RAYCFG3\n");
    const int fd = openRegularFileForReading(QFile::encodeName(path).constData());
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return false;
    // A file shorter than the signature yields fewer bytes and so does not match.
    return file.read(signature.size()) == signature;
}

void OnboardingModel::choose(const std::optional<QUrl>& file)
{
    if (importing())
        return;
    if (file && !file->isLocalFile())
        return;
    // Compared and cleared before m_file changes, so observers never see a new file with the old
    // passphrase.
    if (file != m_file.value())
        setField(m_passphrase, QString());
    setField(m_file, file);
    setField(m_isRaycastExport, file ? beginsWithExportSignature(file->toLocalFile()) : false);
    if (!file)
        setField(m_selection, int(RaycastImportOptions::all));
    setField(m_status, std::optional<ImportStatus>{});
}

void OnboardingModel::runImport()
{
    if (!canImport() || !file() || !m_importer)
        return;
    // Set before the call, so that an importer answering at once still leaves importing false.
    setField(m_importing, true);
    setField(m_status, std::optional<ImportStatus>{});
    // The callback may outlive the model. m_alive goes with the model, and the failed lock then
    // keeps `this` from being used.
    std::weak_ptr<bool> alive = m_alive;
    m_importer->importRaycast(file()->toLocalFile(), passphrase(), selection(),
                              [this, alive](std::expected<QString, QString> outcome) {
                                  if (!alive.lock())
                                      return;
                                  if (outcome) {
                                      setField(m_status, std::optional<ImportStatus>(
                                                             ImportStatus{ImportStatus::Kind::success, *outcome}));
                                      setField(m_passphrase, QString());
                                  } else {
                                      setField(m_status, std::optional<ImportStatus>(
                                                             ImportStatus{ImportStatus::Kind::failure, outcome.error()}));
                                  }
                                  setField(m_importing, false);
                              });
}

} // namespace kv
