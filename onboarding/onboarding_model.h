#pragma once
// The state of one onboarding window: the page and the direction of the last page change, the
// launcher-shortcut session, and the optional import of a Raycast export (the chosen file, its
// passphrase, the categories to take over, whether an import runs and how the last one ended).
// The import itself belongs to the backup subsystem, reached through `OnboardingImporter`;
// while the program has none, the page says so and offers no import. Main thread only.

#include "backup/raycast/raycast_import.h"
#include "onboarding/onboarding_shortcut_session.h"
#include "platform/observable.h"

#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

// The import of a Raycast export, as the backup subsystem offers it.
class OnboardingImporter {
public:
    virtual ~OnboardingImporter() = default;
    // Decodes the export off the main thread and applies the chosen categories; `done` runs on
    // the main thread with the summary for the user, or the error's sentence.
    virtual void importRaycast(const QString& path, const QString& passphrase, int options,
                               std::function<void(std::expected<QString, QString>)> done) = 0;
};

class OnboardingModel {
public:
    enum class Step { welcome = 0, accessibility = 1, importData = 2, ready = 3 };
    struct ImportStatus {
        enum class Kind { success, failure } kind;
        QString message;
        friend bool operator==(const ImportStatus&, const ImportStatus&) = default;
    };

    // `importer` may be null: the program cannot import yet.
    OnboardingModel(std::unique_ptr<OnboardingShortcutSession> shortcut, OnboardingImporter* importer);

    static std::optional<Step> stepFromRaw(int raw);
    static std::optional<Step> next(Step step);
    static std::optional<Step> previous(Step step);

    Step step() const { return m_step.value(); }
    void setStep(Step step);
    bool movesForward() const { return m_movesForward; }
    OnboardingShortcutSession& shortcut() const { return *m_shortcut; }

    const std::optional<QUrl>& file() const { return m_file.value(); }
    const QString& passphrase() const { return m_passphrase.value(); }
    void setPassphrase(const QString& passphrase);
    bool importing() const { return m_importing.value(); }
    const std::optional<ImportStatus>& status() const { return m_status.value(); }
    int selection() const { return m_selection.value(); }
    void setSelection(int selection);
    bool isRaycastExport() const { return m_isRaycastExport.value(); }
    bool canImportAtAll() const { return m_importer != nullptr; }

    bool canImport() const;
    void choose(const std::optional<QUrl>& file);
    void runImport();

    // Whether the file at `path` begins with the export signature. Reads at most eight bytes of a
    // regular file opened without blocking; a FIFO, device or unreadable file is no export.
    static bool beginsWithExportSignature(const QString& path);

    // Told after a tracked field changed.
    [[nodiscard]] Subscription observe(std::function<void()> callback) { return m_changed.add(std::move(callback)); }

private:
    template <typename T>
    void setField(Observable<T>& field, T value)
    {
        if (field.set(std::move(value)))
            m_changed.notify();
    }

    std::unique_ptr<OnboardingShortcutSession> m_shortcut;
    OnboardingImporter* m_importer;
    Observable<Step> m_step{Step::welcome};
    bool m_movesForward = true;
    Observable<std::optional<QUrl>> m_file;
    Observable<QString> m_passphrase;
    Observable<bool> m_importing{false};
    Observable<std::optional<ImportStatus>> m_status;
    Observable<int> m_selection{RaycastImportOptions::all};
    Observable<bool> m_isRaycastExport{false};
    ObserverList<> m_changed;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
