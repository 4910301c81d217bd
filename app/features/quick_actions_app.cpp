#include "app/features/quick_actions_app.h"

#include "ai/providers/ai_provider_registry.h"
#include "ai/providers/ai_settings_store.h"
#include "ai/quick_actions/custom_quick_action_store.h"
#include "ai/quick_actions/quick_action_settings_store.h"
#include "app/features/quick_actions.h"
#include "app/kernel/app_core_environment.h"
#include "app/kernel/core_services.h"
#include "app/kernel/store_inputs.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/app_index.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/apps/application_scan.h"
#include "settings/app_settings.h"
#include "snippets/injection/text_injector.h"
#include "notes/notes_store.h"
#include "notes/ui/note_text_view.h"
#include "palette/core/palette_placement.h"
#include "palette/ui/palette_assembly.h"
#include "platform/async.h"

#include <QApplication>
#include <QPointer>
#include <QTextCursor>
#include <QCoreApplication>
#include <QLocale>

namespace kv {

namespace {

QString appQuickActionText(const char* text)
{
    return QCoreApplication::translate("QuickActions", text);
}

const std::set<CommandID>& quickActionCommands()
{
    static const std::set<CommandID> commands{CommandID::fixGrammar, CommandID::rewrite, CommandID::translate,
                                              CommandID::summarize};
    return commands;
}

} // namespace

AppQuickActions::AppQuickActions(CoreServices& services, const QuickActionStores& stores)
    : m_services(services), m_stores(stores),
      m_panels([this](const QString& text) { return copyText(text); }, services.kit),
      m_coordinator(*this, stores.settings, stores.customActions)
{
}

AppQuickActions::~AppQuickActions()
{
    m_subscriptions.clear();
    m_stores.customActions.onChange = nullptr;
    m_coordinator.cancel();
}

void AppQuickActions::start()
{
    if (!m_started) {
        m_started = true;
        // Both are let go of when this goes.
        // The list arrives after the start (the file is read off the main thread): its actions'
        // shortcuts are taken once they are known, and a deleted one's let go.
        m_stores.customActions.onChange = [this](const std::vector<CustomQuickAction>&) {
            refreshCustomEntries();
            m_services.hotKeys.manager.applyAllowedActions();
        };
        m_subscriptions.push_back(m_services.settings.quickActionsEnabled.observe([this](const bool&) { start(); }));
    }
    const bool enabled = quickActionsEnabled();
    m_services.appIndex.setCommandsHidden(quickActionCommands(), enabled);
    refreshCustomEntries();
    if (!enabled) {
        m_coordinator.cancel();
        return;
    }
    // The agents are checked again by the AI chat module, which follows the same switch.
    m_stores.settings.chooseInitialModel(m_stores.aiSettings.isAppleIntelligenceAvailable(),
                                                  m_stores.aiSettings.defaultModel());
}

void AppQuickActions::refreshCustomEntries()
{
    std::vector<AppEntry> entries;
    if (quickActionsEnabled())
        for (const CustomQuickAction& action : m_stores.customActions.actions())
            entries.push_back(AppEntry::quickActionEntry(action.id, action.name, action.iconSymbol));
    m_services.appIndex.setEntries(AppIndex::List::customQuickActions, std::move(entries));
}

void AppQuickActions::deleteCustomAction(const QUuid& id)
{
    const auto failed = [this](CustomQuickActionError error) {
        m_services.showNotice(appQuickActionText("Couldn\u2019t Save the Change"), message(error), QStringLiteral("wand.and.stars"),
                              kit::DialogTone::danger, [] {});
    };
    const bool wasHere = m_stores.customActions.action(id).has_value();
    // Its model choice and launcher traces go once the removal is on disk; a removal that
    // fails there keeps them with the action, which is back in the list.
    auto removed = m_stores.customActions.remove(id, [this, alive = std::weak_ptr<bool>(m_alive), id, wasHere,
                                                      failed](std::expected<void, CustomQuickActionError> result) {
        if (alive.expired())
            return;
        if (!result)
            return failed(result.error());
        if (!wasHere)
            return;
        const QString key = customQuickActionID(id);
        m_stores.settings.removeModelOverride(key);
        m_services.forgetLauncherItems({HotKeyAction::quickAction(id)}, {key});
    });
    if (!removed)
        failed(removed.error());
}

void AppQuickActions::runEntry(const QString& entryID)
{
    if (auto id = customQuickActionUUID(entryID))
        m_coordinator.runEntry(*id);
}

bool AppQuickActions::quickActionsEnabled() const
{
    return m_services.settings.quickActionsEnabled.value();
}

namespace {

// A selection in a note editor, kept with the note it belongs to: the result goes back only
// into the same note, unchanged since, with the same selection, in a window that shows.
class NoteQuickActionSelection final : public QuickActionNoteSelection {
public:
    NoteQuickActionSelection(NoteTextView& editor, const NotesStore& store)
        : m_editor(&editor), m_store(store), m_document(documentOf(store)), m_editorText(editor.editorText())
    {
        const QTextCursor cursor = editor.textCursor();
        m_start = cursor.selectionStart();
        m_length = cursor.selectionEnd() - cursor.selectionStart();
        m_text = m_editorText.mid(m_start, m_length);
    }

    QString text() const override { return m_text; }
    bool replace(const QString& text) override
    {
        if (!m_editor || documentOf(m_store) != m_document || !m_editor->window()->isVisible())
            return false;
        return m_editor->replaceSelection(text, m_editorText, m_start, m_length);
    }

private:
    struct Document {
        QString id;
        QString source;
        std::uint64_t epoch = 0;
        friend bool operator==(const Document&, const Document&) = default;
    };
    static Document documentOf(const NotesStore& store)
    {
        const auto& active = store.activeID.value();
        return {active ? active->rawValue : QString(), store.source.value(), store.editorEpoch.value()};
    }

    QPointer<NoteTextView> m_editor;
    const NotesStore& m_store;
    Document m_document;
    QString m_editorText;
    qsizetype m_start = 0;
    qsizetype m_length = 0;
    QString m_text;
};

// The note editor that has the keyboard focus in a window of this program, if any.
NoteTextView* noteEditorIn(QWidget* window)
{
    if (!window)
        return nullptr;
    return dynamic_cast<NoteTextView*>(window->focusWidget());
}

} // namespace

QuickActionTarget AppQuickActions::captureTarget()
{
    if (m_services.isPaletteVisible()) {
        // The palette opened over a note: its window gets the keyboard back and the note the result.
        if (NoteTextView* editor = noteEditorIn(m_services.previousOwnWidget())) {
            auto note = std::make_shared<NoteQuickActionSelection>(*editor, m_stores.notes);
            m_services.hidePalette(true);
            return {std::nullopt, std::move(note)};
        }
        std::optional<DesktopWindow> previous = m_services.previousApp();
        // Focus goes back, so the window can hand out its selection and take the result.
        m_services.hidePalette(true);
        return {previous, nullptr};
    }
    if (NoteTextView* editor = noteEditorIn(QApplication::activeWindow()))
        return {std::nullopt, std::make_shared<NoteQuickActionSelection>(*editor, m_stores.notes)};
    if (auto target = m_services.currentInjectionTarget(); target && target->kind == InjectionTarget::Kind::external)
        return {target->window, nullptr};
    // The program's own window, or none: the run says that text must be selected elsewhere.
    return {m_services.environment.windows.activeWindow(), nullptr};
}

bool AppQuickActions::isTrusted() const
{
    return m_services.textInjector.isTrusted();
}

bool AppQuickActions::isOwnWindow(const DesktopWindow& window) const
{
    return window.id == 0 || (window.pid != 0 && window.pid == ownProcessID(m_services.environment));
}

QString AppQuickActions::shownApplicationName(const DesktopWindow& window) const
{
    return kv::shownApplicationName(window.applicationName, m_services.appScan.identities(), m_services.appIndex.apps());
}

void AppQuickActions::readSelection(const DesktopWindow& window, std::function<void(SelectionRead)> done)
{
    using Kind = TextInjector::FocusedSelection::Kind;
    TextInjector& injector = m_services.textInjector;
    injector.focusedSelection(window, [&injector, window, done = std::move(done)](TextInjector::FocusedSelection focused) mutable {
        const bool hasField = focused.kind != Kind::noFocusedElement;
        if (focused.kind == Kind::text && !focused.text.isEmpty())
            return done({focused.text, true});
        injector.copySelectedText(window, [done = std::move(done), hasField](std::optional<QString> copied) {
            done({std::move(copied), hasField});
        });
    });
}

std::expected<std::shared_ptr<AIProvider>, AIProviderError> AppQuickActions::makeProvider(const QuickAction& action)
{
    QuickActionSettingsStore& store = m_stores.settings;
    store.dropMissingConnections(m_stores.aiSettings.connections(), m_stores.aiSettings.defaultModel());
    std::optional<AIModelSelection> selection = store.modelOverride(action);
    if (!selection)
        selection = store.model();
    if (!selection)
        selection = m_stores.aiSettings.defaultModel();
    if (!selection)
        return std::unexpected(AIProviderError::unavailable(appQuickActionText("Choose a model in Settings \u2192 Quick Actions.")));
    return m_stores.makeProvider(*selection);
}

void AppQuickActions::translate(const QString& text, const QString& targetLanguage,
                                std::function<void(std::expected<QString, TranslationFailure>)> done)
{
    runOffMain(
        &m_answers,
        [text, targetLanguage] { return TextTranslator(TextTranslator::systemBackend()).translate(text, targetLanguage); },
        std::move(done));
}

void AppQuickActions::replaceSelection(const QString& text, const DesktopWindow& window, std::function<void(bool)> done)
{
    // A window that cannot take keys (gone, ours, secure input on) or a session without key
    // sending fails at once, with the window brought back, and nothing is queued.
    WindowSystem& windows = m_services.environment.windows;
    const bool mapped = windows.isWindowMapped(window.id);
    if (mapped)
        windows.activateWindow(window.id);
    if (!m_services.textInjector.canInject(window) || !m_services.textInjector.isTrusted()) {
        if (mapped)
            windows.activateWindow(window.id);
        done(false);
        return;
    }
    auto answered = std::make_shared<std::function<void(bool)>>(std::move(done));
    DeliveryRequest request;
    request.target = InjectionTarget::external(window);
    request.text = text;
    request.isExplicit = true;
    request.isStillWanted = [] { return true; };
    request.onDelivered = [answered] {
        if (*answered)
            std::exchange(*answered, nullptr)(true);
    };
    request.onFailed = [answered] {
        if (*answered)
            std::exchange(*answered, nullptr)(false);
    };
    m_services.textInjector.enqueue(std::move(request), false);
}

bool AppQuickActions::copyText(const QString& text)
{
    // Through the desktop's clipboard as the history knows it, not the toolkit's: a Wayland
    // compositor takes a new clipboard from the toolkit only while one of its windows has the
    // keyboard, and the toolkit would still read back its own text ("copied instead" said of
    // nothing). Only a write the clipboard took counts.
    return writePlainText(m_services, text);
}

void AppQuickActions::showMessage(const QString& message, kit::DialogTone tone)
{
    m_services.showMessage(message, tone);
}

void AppQuickActions::showProgress(const QString& message, std::function<void()> onCancel)
{
    if (m_services.environment.showProgress)
        m_services.environment.showProgress(message, std::move(onCancel));
}

void AppQuickActions::dismissProgress()
{
    if (m_services.environment.dismissProgress)
        m_services.environment.dismissProgress();
}

void AppQuickActions::presentAccessibilityDialog()
{
    kit::DialogRequest request;
    request.title = appQuickActionText("Quick Actions can't read your selection");
    request.message = appQuickActionText("Kestrova can't send keys to other windows: this X server does not offer the XTEST extension, "
                         "which quick actions need to copy your selection and replace it.");
    request.symbol = QStringLiteral("wand.and.sparkles");
    request.tone = kit::DialogTone::danger;
    request.actions = {{appQuickActionText("OK"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 0;
    m_services.presentDialog(std::move(request), [](int) {});
}

void AppQuickActions::showPanel(std::shared_ptr<QuickActionPanelState> state, QStringList languages,
                                std::function<void(QString)> onReplace, std::function<void(QString)> onRetranslate)
{
    m_panels.show(std::move(state), std::move(languages), std::move(onReplace), std::move(onRetranslate),
                  interfaceScale(m_services.settings.interfaceSize.value()));
}

void AppQuickActions::closePanel()
{
    m_panels.close();
}

QString AppQuickActions::localeLanguage() const
{
    return QLocale().name().section(u'_', 0, 0);
}

} // namespace kv
