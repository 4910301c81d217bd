#pragma once
// The API connection editor: the connection's name, provider kind, base address and key, its
// request headers, and the models it offers, picked from what the endpoint lists (searched by
// id or name) or typed by hand, each with the reasoning levels the chat may choose. It owns no
// stored data: Save checks the input and hands it to its owner, who stores the connection and
// its keyring items. A saved key is never loaded into the form; it only stands in for an empty
// key field while the kind and the address are those it was saved for. Main thread.

#include "ai/providers/ai_model_selection.h"
#include "settings_window/panes/ai_connection_discovery.h"

#include <QDialog>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QAbstractButton;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kv {

namespace kit {
class SymbolMark;
} // namespace kit
class AIRequestHeaderRows;
struct SettingsEnvironment;

// The save the editor hands its input to: the connection as edited, the key as typed and the
// validated headers; `done` answers with none (stored; the editor closes) or the message to show.
using AIConnectionSave = std::function<void(const AIConnection& connection, const QString& key,
                                            const std::map<QString, QString>& headers,
                                            std::function<void(std::optional<QString>)> done)>;

class AIConnectionEditor : public QDialog {
    Q_OBJECT
public:
    // `storedKey`: the key stored for the connection as read before the editor opened (an
    // error: the keyring failed); none when there is nothing to read.
    AIConnectionEditor(SettingsEnvironment& environment, AIConnectionEditorTarget target, AIConnectionSave save,
                       std::optional<std::expected<std::optional<QString>, QString>> storedKey = {},
                       QWidget* parent = nullptr);
    ~AIConnectionEditor() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

public:

    const AIConnection& connection() const { return m_connection; }
    const std::optional<QString>& error() const { return m_error; }
    const QString& modelQuery() const { return m_modelQuery; }
    AIConnectionDiscovery& discovery() { return *m_discovery; }
    AIRequestHeaderRows& headerRows() { return *m_headers; }

    void setProvider(AIProviderKind kind);
    void setBaseURL(const QString& text);
    void setModelQuery(const QString& text);
    void addModel(const QString& id, std::optional<bool> acceptsImages = std::nullopt);
    void removeModel(const QString& id);
    void addDiscoveredModel(const AIModelDiscovery::Model& model);
    // Return in the search field: only a model whose id or name is the text exactly is taken.
    void submitModelSearch();
    void setReasoningEffort(const QString& model, const QString& effort, bool on);
    void save();

    bool storedKeyApplies() const;
    QString keyPrompt() const;
    QString manualModelPlaceholder() const;
    QString modelSearchPlaceholder() const;
    static QString reasoningLevelsLabel(const std::set<QString>& enabled);

private:
    void providerChanged(AIProviderKind from, AIProviderKind to);
    void baseURLChanged();
    void discoveryChanged();
    void refreshFields();
    void rebuildModels();
    void rebuildResults();
    void showError(const std::optional<QString>& message);

    SettingsEnvironment& m_environment;
    AIConnectionEditorTarget m_target;
    AIConnectionSave m_save;
    AIConnection m_connection;
    QString m_modelQuery;
    std::optional<QString> m_error;
    std::unique_ptr<AIConnectionDiscovery> m_discovery;
    bool m_saving = false;

    QComboBox* m_provider = nullptr;
    QLineEdit* m_baseURL = nullptr;
    QLineEdit* m_key = nullptr;
    QLabel* m_storedKeyLine = nullptr;
    kit::SymbolMark* m_storedKeySymbol = nullptr;
    QLabel* m_errorLine = nullptr;
    AIRequestHeaderRows* m_headers = nullptr;
    QLabel* m_modelsCount = nullptr;
    QWidget* m_failureRow = nullptr;
    QLabel* m_failureText = nullptr;
    QVBoxLayout* m_modelRows = nullptr;
    QWidget* m_loadingRow = nullptr;
    QLabel* m_waitingRow = nullptr;
    QLabel* m_emptyRow = nullptr;
    QWidget* m_searchBlock = nullptr;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_results = nullptr;
    QWidget* m_manualBlock = nullptr;
    QLineEdit* m_manual = nullptr;
    QAbstractButton* m_cancelButton = nullptr;
    QAbstractButton* m_saveButton = nullptr;
};

} // namespace kv
