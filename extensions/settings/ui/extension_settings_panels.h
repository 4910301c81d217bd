#pragma once
// The panels the Extensions pane opens over the settings window: the store search and install,
// the install from a source repository with its toolchain fields, the import of the other
// launcher's builds, and the icon picker. Their decisions live in the models; these lay out,
// paint and forward input. Main thread only.

#include "extensions/settings/extension_settings_model.h"
#include "extensions/settings/ui/extension_settings_chrome.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QGridLayout;
class QScrollArea;
class QVBoxLayout;

namespace kv {
class AppSettings;
class SettingsFilterField;
class SettingsStatusLine;
struct SymbolCatalog;
}

namespace kv::extensions {

class ExtensionStorePanel : public EditorPanelSurface {
    Q_OBJECT
public:
    ExtensionStorePanel(ExtensionLibrary& library, StoreSearchService service, Scheduler& scheduler,
                        std::optional<StoreInstallRequest> storeInstall, std::function<void()> onClose, QWidget* parent = nullptr);
    ~ExtensionStorePanel() override;
    StorePanelModel& model() { return *m_model; }
    QLineEdit* searchField() const;
    // The rows' install controls by listing id (tests, screenshots).
    QWidget* rowOf(const QString& listingID) const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    QWidget* makeRow(const ExtensionListing& listing);
    // Puts the keyboard back in the panel: the single listing's Install, else the search.
    void takeKeyboard();
    // The listing's remote icon for the appearance shown: fetched once per address, then put
    // on every row that shows it.
    void showIcon(QLabel* label, const ExtensionListing& listing);

    StorePanelModel* m_model;
    std::function<std::function<void()>(const QUrl&, std::function<void(QByteArray)>)> m_fetchIcon;
    QHash<QUrl, QImage> m_icons;
    QSet<QUrl> m_asked;
    std::vector<std::function<void()>> m_iconCancels;
    std::function<void()> m_onClose;
    SettingsFilterField* m_search = nullptr;
    QVBoxLayout* m_results = nullptr;
    QWidget* m_resultsHost = nullptr;
    Subscription m_watch;
    bool m_appeared = false;
};

class ExtensionGitHubPanel : public EditorPanelSurface {
    Q_OBJECT
public:
    ExtensionGitHubPanel(ExtensionLibrary& library, AppSettings& settings, QString home, std::function<void()> onClose,
                         QWidget* parent = nullptr);
    ~ExtensionGitHubPanel() override;
    QLineEdit* repositoryField() const { return m_repository; }
    EditorButton* installButton() const { return m_install; }
    EditorButton* closeButton() const { return m_close; }
    QLabel* hintLabel() const { return m_hint; }
    SettingsStatusLine* installedLine() const { return m_installedLine; }
    QString statusText() const;
    void install();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();

    ExtensionLibrary& m_library;
    AppSettings& m_settings;
    QString m_home;
    std::function<void()> m_onClose;
    QLineEdit* m_repository;
    QLabel* m_hint;
    QComboBox* m_manager;
    QLabel* m_resolution;
    QLineEdit* m_searchPaths;
    QWidget* m_progressRow;
    QLabel* m_progressText;
    WarningLine* m_failureLine;
    SettingsStatusLine* m_installedLine;
    EditorButton* m_close;
    EditorButton* m_install;
    std::optional<ExtensionInstallProgress> m_progress;
    std::optional<QString> m_failure;
    std::optional<QString> m_installedTitle;
    std::function<void()> m_cancelInstall;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<Subscription> m_watches;
    std::vector<QLabel*> m_secondary;
};

class ExtensionImportPanel : public EditorPanelSurface {
    Q_OBJECT
public:
    ExtensionImportPanel(std::vector<RaycastImportCandidate> candidates, std::function<void(std::vector<InstalledExtension>)> onImport,
                         std::function<void()> onCancel, Scheduler& scheduler, QWidget* parent = nullptr);
    ImportPanelModel& model() { return m_model; }
    SettingsFilterField* filterField() const { return m_filter; }
    EditorButton* importButton() const { return m_import; }
    EditorButton* toggleAllButton() const { return m_toggleAll; }
    QLabel* subtitleLabel() const;
    QWidget* rowOf(const QString& name) const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    void importChosen();

    ImportPanelModel m_model;
    std::function<void(std::vector<InstalledExtension>)> m_onImport;
    std::function<void()> m_onCancel;
    QWidget* m_header = nullptr;
    SettingsFilterField* m_filter = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_rowsHost = nullptr;
    EditorButton* m_toggleAll = nullptr;
    EditorButton* m_import = nullptr;
};

// The catalogue the icon picker offers: the built-in one, plus every symbol of the kit's table
// under "All Symbols", which stands in for a system symbol catalogue.
const SymbolCatalog& fullSymbolCatalog();

class ExtensionAppearancePicker : public QFrame {
    Q_OBJECT
public:
    ExtensionAppearancePicker(QString current, bool isCustom, std::function<void(const QString&)> onPick,
                              std::function<void()> onReset, Scheduler& scheduler, QWidget* parent = nullptr);
    QLineEdit* queryField() const { return m_query; }
    QComboBox* categoryMenu() const { return m_category; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* resetButton() const { return m_reset; }
    QStringList shownSymbols() const { return m_shown; }
    // The tile marked as current, or none.
    QString markedSymbol() const;

    // Tiles made so far: only the rows scrolled into view (and one beyond) are built.
    int builtTileCount() const { return int(std::min<qsizetype>(qsizetype(m_builtRows) * kColumns, m_shown.size())); }

private:
    static constexpr int kColumns = 10;
    void render();
    void buildVisibleRows();

    QString m_current;
    std::function<void(const QString&)> m_onPick;
    const SymbolCatalog* m_catalog;
    QLineEdit* m_query;
    QComboBox* m_category;
    QScrollArea* m_scroll;
    QWidget* m_grid = nullptr;
    QLabel* m_count;
    QPushButton* m_reset;
    QStringList m_shown;
    int m_builtRows = 0;
};

} // namespace kv::extensions
