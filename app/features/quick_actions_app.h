#pragma once
// The program's side of quick actions: the coordinator's host (the window in front or the one
// before the palette, its selection through the text injector, providers from the AI settings,
// delivery, the clipboard, the message HUD and the result panel), the launcher's entries of the
// built-ins and the custom actions, and their hot keys and links. Main thread.

#include "ai/quick_actions/quick_action_coordinator.h"
#include "ai/quick_actions/ui/quick_action_panel.h"
#include "launcher/apps/launcher_coordinator.h"
#include "platform/subscription.h"

#include <QObject>

#include <memory>
#include <vector>

namespace kv {

struct CoreServices;
struct QuickActionStores;

class AppQuickActions final : public QuickActionHost, public QuickActionEntryRunner {
public:
    // `stores` belong to the module, which outlives this.
    AppQuickActions(CoreServices& services, const QuickActionStores& stores);
    ~AppQuickActions() override;

    QuickActionCoordinator& coordinator() { return m_coordinator; }
    QuickActionPanelController& panels() { return m_panels; }
    // Follows the switch and the list: the built-ins' commands and the custom entries.
    void start();
    void refreshCustomEntries();
    // A custom action removed in the settings window: it goes with its shortcut, model choice,
    // favourite slot, hidden mark, alias and learned ranking.
    void deleteCustomAction(const QUuid& id);

    // QuickActionEntryRunner
    void runEntry(const QString& entryID) override;

    // QuickActionHost
    bool quickActionsEnabled() const override;
    QuickActionTarget captureTarget() override;
    bool isTrusted() const override;
    bool isOwnWindow(const DesktopWindow& window) const override;
    QString shownApplicationName(const DesktopWindow& window) const override;
    void readSelection(const DesktopWindow& window, std::function<void(SelectionRead)> done) override;
    std::expected<std::shared_ptr<AIProvider>, AIProviderError> makeProvider(const QuickAction& action) override;
    void translate(const QString& text, const QString& targetLanguage,
                   std::function<void(std::expected<QString, TranslationFailure>)> done) override;
    void replaceSelection(const QString& text, const DesktopWindow& window, std::function<void(bool)> done) override;
    bool copyText(const QString& text) override;
    void showMessage(const QString& message, kit::DialogTone tone) override;
    void showProgress(const QString& message, std::function<void()> onCancel) override;
    void dismissProgress() override;
    void presentAccessibilityDialog() override;
    void showPanel(std::shared_ptr<QuickActionPanelState> state, QStringList languages, std::function<void(QString)> onReplace,
                   std::function<void(QString)> onRetranslate) override;
    void closePanel() override;
    QString localeLanguage() const override;

private:
    CoreServices& m_services;
    const QuickActionStores& m_stores;
    QuickActionPanelController m_panels;
    QuickActionCoordinator m_coordinator;
    QObject m_answers;
    std::vector<Subscription> m_subscriptions;
    bool m_started = false;
    // Held weakly by the custom actions' writes still on their way.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
