/*
 * Builds the dialog that adds or edits one API connection and keeps a working copy of it until it
 * is saved. The field handlers write to that copy and pass the key, the provider, the address and
 * header changes on to the model discovery, which reports back through `onChange`; the editor then
 * shows the block that fits the phase. The rows of chosen models and the search results are
 * rebuilt from the copy and the discovery's state after a change, never patched in place. Saving
 * checks the input, hands the copy to a callback that may answer later, and closes the dialog only
 * when no error message comes back.
 */
#include "settings_window/panes/ai_connection_editor.h"

#include "palette/kit/ui/form_fields.h"

#include "ai/codex/chatgpt_subscription.h"
#include "ai/transcript/ui/chat_reply_segments.h"
#include "ai/window/pickers/ai_model_search.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/modal_action_button.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/panes/ai_providers_state.h"
#include "settings_window/panes/ai_request_header_rows.h"
#include "settings_window/settings_environment.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// All texts share this one translation context. The plural text in reasoningLevelsLabel() names
// the same context by hand, so the two must stay equal for a catalogue to match.
QString editorText(const char* english)
{
    return QCoreApplication::translate("AIConnectionEditor", english);
}

// The system orange of the appearance a widget shows: warnings and refusals.
QColor orangeOf(const QWidget& widget)
{
    return kit::DesignTokens::systemOrange().resolve(settingsIsDark(&widget) ? kit::Appearance::dark : kit::Appearance::light);
}

// The system red of the appearance a widget shows: the models' remove symbols.
QColor redOf(const QWidget& widget)
{
    return kit::DesignTokens::systemRed().resolve(settingsIsDark(&widget) ? kit::Appearance::dark : kit::Appearance::light);
}

// Marks a label as an orange one: it takes the orange of each appearance (restyleOrange).
void makeOrange(QLabel* label)
{
    // The style sheet below holds a fixed colour and does not follow the palette. The property
    // lets changeEvent() find the label and colour it again.
    label->setProperty("kvOrange", true);
    label->setStyleSheet(QStringLiteral("color: %1").arg(orangeOf(*label).name()));
}

// A text field whose Return is its own: it runs `submitted` and does not reach the dialog's
// default button, so adding a model never saves the connection as well.
class SubmitField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> submitted;

protected:
    // The event is accepted without reaching QLineEdit, so Return emits neither `returnPressed`
    // nor `editingFinished` here and does not travel on to the dialog, whose keyPressEvent() would
    // save. With no `submitted` set the field acts as a plain QLineEdit.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (submitted && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            submitted();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

QLabel* captionLabel(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    // Relative to the label's own font, so it follows the desktop's size: 10 pt becomes 8.5 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// A line of a symbol and a text, in the secondary colour unless `color` is given.
QLabel* symbolLine(const QString& symbol, const QString& text, std::optional<QColor> color = std::nullopt)
{
    auto* label = new QLabel;
    label->setWordWrap(true);
    // Plain text because these lines can carry messages and names from outside the editor, which
    // must not be read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // The symbol travels on the label until withSymbol() reads it, so the label has to come from
    // here before it is wrapped.
    label->setProperty("symbol", symbol);
    if (color)
        label->setStyleSheet(QStringLiteral("color: %1").arg(color->name()));
    else
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The secondary colour, or the orange, of the appearance at each paint.
SettingsSymbolMark::Ink symbolInk(bool orange)
{
    // A function and not a fixed colour: it is asked with the mark being painted, so a switch of
    // appearance needs no further call.
    return orange ? SettingsSymbolMark::Ink([](const QWidget& mark) { return orangeOf(mark); })
                  : SettingsSymbolMark::role(QPalette::PlaceholderText);
}

// Takes the label into a new row, which becomes its parent once the row's layout holds it. To hide
// the line together with its symbol, callers must therefore hide the label's parent and not the
// label.
QWidget* withSymbol(QLabel* label, bool orange = false)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // Drawn in the line's colour (the secondary colour of the moment unless a colour is given).
    auto* icon = new SettingsSymbolMark(label->property("symbol").toString(), 14, symbolInk(orange));
    icon->setObjectName(QStringLiteral("symbol"));
    line->addWidget(icon, 0, Qt::AlignTop);
    line->addWidget(label, 1);
    return row;
}

// Changes the symbol of a line made by `withSymbol`.
void setLineSymbol(QLabel* label, const QString& symbol)
{
    if (label->property("symbol").toString() == symbol)
        return;
    label->setProperty("symbol", symbol);
    // The mark is a sibling of the label and is found by its object name under the shared row. A
    // label that has not been wrapped yet has no such mark, and only its property changes.
    if (auto* icon = label->parentWidget() ? label->parentWidget()->findChild<SettingsSymbolMark*>(QStringLiteral("symbol")) : nullptr) {
        icon->setSymbol(symbol);
        icon->setInk(symbolInk(false));
    }
}

// The labels of the connection's own fields: callout size at medium weight.
QFont fieldLabelFont(const QWidget* widget)
{
    // A font has either a pixel size or a point size, and Qt reports -1 for the other one, so the
    // size that is set must be the one scaled. 13 px becomes 12 px and 20 px becomes 18 px, while
    // 13 pt becomes 12 pt.
    QFont font = widget->font();
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * 12.0 / 13.0))));
    else
        font.setPointSizeF(font.pointSizeF() * 12.0 / 13.0);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

// `storedKey` has three layers: the outer optional is empty when no key was read, the expected
// holds an error when the keyring failed, and the inner optional is empty when the keyring has no
// item. `m_target` keeps the connection as it was saved for later comparison, while `m_connection`
// is the copy that the fields change.
AIConnectionEditor::AIConnectionEditor(SettingsEnvironment& environment, AIConnectionEditorTarget target, AIConnectionSave save,
                                       std::optional<std::expected<std::optional<QString>, QString>> storedKey, QWidget* parent)
    : QDialog(parent), m_environment(environment), m_target(std::move(target)), m_save(std::move(save)),
      m_connection(m_target.connection)
{
    setObjectName(QStringLiteral("aiConnectionEditor"));
    const QString title = m_target.isNew ? editorText("Add API Connection") : editorText("Edit API Connection");
    setWindowTitle(title);
    setFixedSize(620, 540);

    m_discovery = std::make_unique<AIConnectionDiscovery>(
        environment.scheduler,
        [&environment](AIProviderKind kind, const QUrl& url, const QString& key, const std::map<QString, QString>& headers,
                       std::function<void(AIModelDiscoveryService::Result)> done) {
            // Without a discovery service the run still gets an answer: a failure, reported before
            // this function returns. The empty function handed back means that there is nothing to
            // cancel.
            if (!environment.aiDiscovery) {
                done(std::unexpected(AIModelDiscoveryFailure{AIModelDiscovery::DiscoveryError::unavailable, {}}));
                return std::function<void()>();
            }
            return environment.aiDiscovery->fetchModels(kind, url, key, headers, std::move(done));
        },
        // Read off the main thread before the editor opened; a new connection has none.
        [storedKey](const QUuid&) -> std::expected<std::optional<QString>, QString> {
            // An outer optional without a value becomes a successful read that found no key, not
            // an error.
            return storedKey.value_or(std::optional<QString>());
        },
        m_connection, m_target.hasStoredKey);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget* header = makeSettingsEditorHeader(title);
    header->setContentsMargins(18, 18, 18, 12);
    column->addWidget(header);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The keyboard goes from field to field, never to the scrolling frame around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* form = new QWidget;
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(18, 0, 18, 12);
    sections->setSpacing(14);
    scroll->setWidget(form);
    column->addWidget(scroll, 1);

    // The connection fields.
    QVBoxLayout* fields = nullptr;
    sections->addWidget(makeSettingsEditorSection(fields, QStringLiteral("aiConnectionSection")));
    auto* name = new QLineEdit(m_connection.name);
    name->setObjectName(QStringLiteral("aiConnectionName"));
    name->setPlaceholderText(editorText("Optional label"));
    // `textEdited` reports only the user's typing, not setText(). The editor relies on this for
    // its other fields too, where code writes text back without starting the handler again.
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) { m_connection.name = text; });
    styleSettingsEditorTextField(name);
    fields->addWidget(makeSettingsEditorField(editorText("Name"), name, fieldLabelFont(name)));
    name->setFocus();
    m_provider = new QComboBox;
    m_provider->setObjectName(QStringLiteral("aiConnectionProvider"));
    for (AIProviderKind kind : allAIProviderKinds)
        m_provider->addItem(aiProviderKindDisplayName(kind), int(kind));
    // Setting the index from code does not emit `activated`, so filling in the saved kind does not
    // run setProvider() and drop the saved model options.
    m_provider->setCurrentIndex(m_provider->findData(int(m_connection.provider)));
    connect(m_provider, &QComboBox::activated, this,
            [this](int index) { setProvider(AIProviderKind(m_provider->itemData(index).toInt())); });
    fields->addWidget(makeSettingsEditorField(editorText("Provider"), m_provider, fieldLabelFont(m_provider)));
    m_baseURL = new QLineEdit(m_connection.baseURL);
    m_baseURL->setObjectName(QStringLiteral("aiConnectionBaseURL"));
    connect(m_baseURL, &QLineEdit::textEdited, this, [this](const QString& text) { setBaseURL(text); });
    // A key only goes to an address whose editing ended, never to one half typed.
    connect(m_baseURL, &QLineEdit::editingFinished, this, [this] { m_discovery->finishBaseURL(); });
    styleSettingsEditorTextField(m_baseURL);
    fields->addWidget(makeSettingsEditorField(editorText("Base URL"), m_baseURL, fieldLabelFont(m_baseURL)));
    // The kit's secret field: the key masked until its eye reveals it, and never learnt or
    // suggested by an input method.
    auto* keyRow = new kit::RevealableSecureField(editorText("API Key"), environment.kit);
    keyRow->setObjectName(QStringLiteral("aiConnectionKeyField"));
    // The secure field owns this line edit. The pointer is kept for the placeholder and for
    // reading the typed key in save().
    m_key = keyRow->field();
    m_key->setObjectName(QStringLiteral("aiConnectionKey"));
    connect(m_key, &QLineEdit::textEdited, this, [this](const QString& text) { m_discovery->setKey(text); });
    styleSettingsEditorTextField(m_key);
    fields->addWidget(makeSettingsEditorField(editorText("API Key"), keyRow, fieldLabelFont(m_key)));
    m_storedKeyLine = new QLabel;
    m_storedKeyLine->setObjectName(QStringLiteral("aiConnectionStoredKey"));
    m_storedKeyLine->setWordWrap(true);
    {
        // The caption size, as the editor's other small lines.
        QFont caption = m_storedKeyLine->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        m_storedKeyLine->setFont(caption);
    }
    // The lock or the warning symbol before the line, in the line's colour.
    m_storedKeySymbol = new SettingsSymbolMark(QString(), 12, nullptr);
    m_storedKeySymbol->setObjectName(QStringLiteral("aiConnectionStoredKeySymbol"));
    auto* storedKeyRow = new QHBoxLayout;
    storedKeyRow->setContentsMargins(0, 0, 0, 0);
    storedKeyRow->setSpacing(6);
    storedKeyRow->addWidget(m_storedKeySymbol, 0, Qt::AlignTop);
    storedKeyRow->addWidget(m_storedKeyLine, 1);
    fields->addLayout(storedKeyRow);
    m_errorLine = new QLabel;
    m_errorLine->setObjectName(QStringLiteral("aiConnectionError"));
    m_errorLine->setWordWrap(true);
    m_errorLine->setTextFormat(Qt::PlainText);
    makeOrange(m_errorLine);
    m_errorLine->setVisible(false);
    fields->addWidget(m_errorLine);

    // The request headers.
    QVBoxLayout* headerSection = nullptr;
    sections->addWidget(makeSettingsEditorSection(headerSection, QStringLiteral("aiConnectionSection")));
    m_headers = new AIRequestHeaderRows(m_target.headers, environment.kit);
    headerSection->addWidget(m_headers);
    // The headers go with the model list request; rows that do not validate fail the run with
    // their message, so the user sees which row to mend.
    m_discovery->headers = [this] { return m_headers->validatedHeaders(); };
    m_headers->onChange = [this] {
        // New headers can make a key unnecessary, so the models are asked for again. The fields
        // are refreshed because the key's placeholder depends on whether there are rows.
        m_discovery->headersChanged();
        refreshFields();
    };

    // The models.
    auto* modelsHeading = new QWidget;
    auto* headingLine = new QHBoxLayout(modelsHeading);
    headingLine->setContentsMargins(4, 0, 4, 0);
    auto* modelsTitle = new QLabel(editorText("Models"));
    modelsTitle->setObjectName(QStringLiteral("aiConnectionModelsTitle"));
    QFont bold = modelsTitle->font();
    bold.setBold(true);
    modelsTitle->setFont(bold);
    markAsSettingsHeading(modelsTitle);
    headingLine->addWidget(modelsTitle);
    headingLine->addStretch(1);
    m_modelsCount = captionLabel(QString());
    m_modelsCount->setObjectName(QStringLiteral("aiConnectionModelCount"));
    m_modelsCount->setWordWrap(false);
    headingLine->addWidget(m_modelsCount);
    sections->addWidget(modelsHeading);
    QVBoxLayout* models = nullptr;
    sections->addWidget(makeSettingsEditorSection(models, QStringLiteral("aiConnectionSection")));

    m_failureRow = new QWidget;
    m_failureRow->setObjectName(QStringLiteral("aiConnectionDiscoveryFailure"));
    auto* failureLine = new QHBoxLayout(m_failureRow);
    failureLine->setContentsMargins(0, 0, 0, 0);
    m_failureText = symbolLine(QStringLiteral("exclamationmark.triangle"), QString());
    // The text is coloured here and its symbol by the `true` passed to withSymbol() below; the two
    // are set apart and have to agree.
    makeOrange(m_failureText);
    m_failureText->setObjectName(QStringLiteral("aiConnectionDiscovery"));
    failureLine->addWidget(withSymbol(m_failureText, true), 1);
    auto* tryAgain = new QPushButton(editorText("Try Again"));
    tryAgain->setObjectName(QStringLiteral("aiConnectionTryAgain"));
    connect(tryAgain, &QPushButton::clicked, this, [this] { m_discovery->tryAgain(); });
    failureLine->addWidget(tryAgain);
    models->addWidget(m_failureRow);

    auto* rows = new QWidget;
    m_modelRows = new QVBoxLayout(rows);
    m_modelRows->setContentsMargins(0, 0, 0, 0);
    m_modelRows->setSpacing(4);
    models->addWidget(rows);

    m_loadingRow = new QWidget;
    m_loadingRow->setObjectName(QStringLiteral("aiConnectionLoading"));
    auto* loadingLine = new QHBoxLayout(m_loadingRow);
    loadingLine->setContentsMargins(0, 0, 0, 0);
    loadingLine->setSpacing(8);
    // The small circular indicator of work going on, in the secondary colour.
    auto* spinner = new ChatSpinner(16);
    spinner->setObjectName(QStringLiteral("aiConnectionLoadingSpinner"));
    // A fixed colour taken now, which changeEvent() renews when the palette changes.
    spinner->setColor(palette().color(QPalette::PlaceholderText));
    loadingLine->addWidget(spinner);
    auto* loadingText = new QLabel(editorText("Loading available models\u2026"));
    loadingText->setForegroundRole(QPalette::PlaceholderText);
    loadingLine->addWidget(loadingText, 1);
    models->addWidget(m_loadingRow);

    // Each line after its symbol: "key" or "network" while waiting, "info.circle" for an empty list.
    m_waitingRow = symbolLine(QStringLiteral("key"), QString());
    m_waitingRow->setObjectName(QStringLiteral("aiConnectionWaiting"));
    models->addWidget(withSymbol(m_waitingRow));
    m_emptyRow = symbolLine(QStringLiteral("info.circle"), editorText("No compatible text models were returned."));
    m_emptyRow->setObjectName(QStringLiteral("aiConnectionNoModels"));
    models->addWidget(withSymbol(m_emptyRow));

    m_searchBlock = new QWidget;
    auto* searchColumn = new QVBoxLayout(m_searchBlock);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(4);
    auto* search = new SubmitField;
    search->setObjectName(QStringLiteral("aiConnectionModelSearch"));
    search->setAccessibleName(editorText("Find a model"));
    // Return adds only an exact match. Adding a listed model that matches in part, or the text as
    // typed, takes a click on its button.
    search->submitted = [this] { submitModelSearch(); };
    m_search = search;
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { setModelQuery(text); });
    styleSettingsEditorTextField(m_search);
    searchColumn->addWidget(makeSettingsEditorField(editorText("Find a model"), m_search));
    auto* results = new QWidget;
    m_results = new QVBoxLayout(results);
    m_results->setContentsMargins(0, 0, 0, 0);
    m_results->setSpacing(2);
    searchColumn->addWidget(results);
    models->addWidget(m_searchBlock);

    m_manualBlock = new QWidget;
    auto* manualColumn = new QVBoxLayout(m_manualBlock);
    manualColumn->setContentsMargins(0, 0, 0, 0);
    auto* manual = new SubmitField;
    manual->setObjectName(QStringLiteral("aiConnectionManualModel"));
    manual->setAccessibleName(editorText("Model ID"));
    // Reads the shared query and not the field, since setModelQuery() has stored each edit of the
    // field there.
    manual->submitted = [this] { addModel(m_modelQuery); };
    m_manual = manual;
    connect(m_manual, &QLineEdit::textEdited, this, [this](const QString& text) { setModelQuery(text); });
    styleSettingsEditorTextField(m_manual);
    manualColumn->addWidget(makeSettingsEditorField(editorText("Model ID"), m_manual));
    models->addWidget(m_manualBlock);

    sections->addWidget(captionLabel(editorText("Search the models available to this key and add one or more. Exact model "
                                                "IDs remain available when discovery is unsupported.")));
    sections->addStretch(1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 18, 18, 18);
    footer->setSpacing(8);
    // The kit's capsule buttons of editor panels, sharing the width; Return saves and Escape
    // cancels (keyPressEvent).
    auto* cancel = new kit::ModalActionButton(editorText("Cancel"), kit::ModalButtonRole::cancel, environment.kit);
    cancel->setObjectName(QStringLiteral("aiConnectionCancel"));
    auto* saveButton = new kit::ModalActionButton(editorText("Save"), kit::ModalButtonRole::primary, environment.kit);
    saveButton->setObjectName(QStringLiteral("aiConnectionSave"));
    m_cancelButton = cancel;
    m_saveButton = saveButton;
    for (kit::ModalActionButton* button : {cancel, saveButton}) {
        button->setFillsWidth(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        footer->addWidget(button, 1);
    }
    connect(m_cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { this->save(); });
    column->addLayout(footer);

    // Connected only now because discoveryChanged() touches widgets from every part of the form.
    // The direct calls below show the state before the first run, and start() comes last so that
    // its changes meet a finished form.
    m_discovery->onChange = [this] { discoveryChanged(); };
    refreshFields();
    rebuildModels();
    discoveryChanged();
    m_discovery->start();
}

AIConnectionEditor::~AIConnectionEditor()
{
    // The rows go with the dialog; a run after this must not ask them.
    m_discovery->headers = nullptr;
    m_discovery->onChange = nullptr;
}

// Compares the address as it stands in the field, at each keystroke and character by character, so
// even an added slash at the end makes the saved key stand aside. The discovery has its own check,
// which goes by the address last finished.
bool AIConnectionEditor::storedKeyApplies() const
{
    return m_target.hasStoredKey && m_connection.provider == m_target.connection.provider &&
           m_connection.baseURL == m_target.connection.baseURL;
}

// The first case that holds wins. A saved key that still applies comes before request headers, and
// these before a local address, so a local endpoint with a saved key offers to keep that key.
QString AIConnectionEditor::keyPrompt() const
{
    if (storedKeyApplies())
        return editorText("Leave blank to keep saved key");
    if (!m_headers->rows().empty())
        return editorText("Optional with request headers");
    if (AIProvidersState::isLocalBaseURL(m_connection.baseURL))
        return editorText("Optional for local endpoint");
    return editorText("Paste API key");
}

QString AIConnectionEditor::manualModelPlaceholder() const
{
    // The switch has no default. A kind added to the enum without a case here would leave the
    // example empty.
    QString example;
    switch (m_connection.provider) {
    case AIProviderKind::openAI:
    case AIProviderKind::openAICompatible: example = QStringLiteral("gpt-5.4-mini"); break;
    case AIProviderKind::anthropic: example = QStringLiteral("claude-sonnet-4-6"); break;
    case AIProviderKind::gemini: example = QStringLiteral("gemini-3.7-flash"); break;
    case AIProviderKind::openRouter: example = QStringLiteral("openai/gpt-5.4-mini"); break;
    }
    return editorText("Model ID (e.g. %1)").arg(example);
}

QString AIConnectionEditor::modelSearchPlaceholder() const
{
    return m_connection.provider == AIProviderKind::openRouter ? editorText("Search by model or company")
                                                               : editorText("Search available models");
}

QString AIConnectionEditor::reasoningLevelsLabel(const std::set<QString>& enabled)
{
    if (enabled.empty())
        return editorText("Reasoning levels");
    // Without a catalogue loaded "%n" would read "1 levels", so one has its own text.
    const int count = int(enabled.size());
    return count == 1 ? editorText("1 level") : QCoreApplication::translate("AIConnectionEditor", "%n levels", nullptr, count);
}

// Serves the combo box and direct callers alike. Choosing the kind already set returns early,
// which matters because providerChanged() drops the recorded reasoning levels and output limits.
void AIConnectionEditor::setProvider(AIProviderKind kind)
{
    const AIProviderKind from = m_connection.provider;
    if (kind == from)
        return;
    m_connection.provider = kind;
    if (m_provider->currentIndex() != m_provider->findData(int(kind)))
        m_provider->setCurrentIndex(m_provider->findData(int(kind)));
    providerChanged(from, kind);
}

// Expects `m_connection.provider` to hold `to` already, since baseURLChanged() and refreshFields()
// read it from there. `from` is needed only to recognise the old kind's default address.
void AIConnectionEditor::providerChanged(AIProviderKind from, AIProviderKind to)
{
    m_connection.reasoningOptions.reset();
    m_connection.outputLimits.reset();
    m_discovery->setProvider(to);
    // An address the user typed stays; only the old kind's default follows the kind.
    if (m_connection.baseURL.isEmpty() || m_connection.baseURL == aiProviderKindDefaultBaseURL(from)) {
        m_connection.baseURL = aiProviderKindDefaultBaseURL(to);
        // setText() emits no `textEdited`, so the discovery has to be told of the new address in
        // the lines below. It is finished at once because it is a complete default and not
        // something half typed.
        m_baseURL->setText(m_connection.baseURL);
        m_discovery->editBaseURL(m_connection.baseURL);
        m_discovery->finishBaseURL();
        baseURLChanged();
    }
    refreshFields();
    // The reasoning levels on offer come from the connection, so the menus in the model rows may
    // differ for the new kind.
    rebuildModels();
}

void AIConnectionEditor::setBaseURL(const QString& text)
{
    if (text == m_connection.baseURL)
        return;
    m_connection.baseURL = text;
    // When the text comes from the field itself it is already there. Setting it again would move
    // the cursor to the end in the middle of an edit.
    if (m_baseURL->text() != text)
        m_baseURL->setText(text);
    // Only remembered by the discovery. The field's `editingFinished` makes it the address that
    // the next run uses.
    m_discovery->editBaseURL(text);
    baseURLChanged();
    refreshFields();
    rebuildModels();
}

// Forgets what the former endpoint said about the models. The chosen model IDs themselves stay,
// and the next loaded list can fill the details in again through discoveryChanged().
void AIConnectionEditor::baseURLChanged()
{
    // OpenRouter reports its options per model whatever the address; elsewhere they belong to it.
    if (m_connection.provider != AIProviderKind::openRouter)
        m_connection.reasoningOptions.reset();
    m_connection.outputLimits.reset();
}

void AIConnectionEditor::setModelQuery(const QString& text)
{
    m_modelQuery = text;
    // The search and the manual field share the text; only one of them is shown at a time.
    if (m_search->text() != text)
        m_search->setText(text);
    if (m_manual->text() != text)
        m_manual->setText(text);
    rebuildResults();
}

// Adding the same ID twice changes nothing, and " my-model " is stored as "my-model".
// `acceptsImages` can only add the model to the vision list: false and unknown both leave that
// list as it is.
void AIConnectionEditor::addModel(const QString& id, std::optional<bool> acceptsImages)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    if (!m_connection.models.contains(trimmed))
        m_connection.models.append(trimmed);
    if (acceptsImages.value_or(false) && !m_connection.visionModels.contains(trimmed))
        m_connection.visionModels.append(trimmed);
    // Clears both entry fields and rebuilds the results. It has to follow the changes above,
    // because the results are worked out from the list of chosen models.
    setModelQuery(QString());
    rebuildModels();
    // The refusal for an empty list is answered now; leaving it up would contradict the list.
    if (m_error == editorText("Select or add at least one model."))
        showError(std::nullopt);
}

// Also removes what was recorded for the model elsewhere in the connection, so nothing is saved
// for an ID no longer in the list and adding it again starts afresh. The results are rebuilt
// because they depend on the chosen models.
void AIConnectionEditor::removeModel(const QString& id)
{
    m_connection.models.removeAll(id);
    m_connection.visionModels.removeAll(id);
    if (m_connection.reasoningOptions)
        m_connection.reasoningOptions->erase(id);
    if (m_connection.outputLimits)
        m_connection.outputLimits->erase(id);
    rebuildModels();
    rebuildResults();
}

void AIConnectionEditor::addDiscoveredModel(const AIModelDiscovery::Model& model)
{
    // Stays empty when the endpoint did not report the modalities, so that unknown is kept apart
    // from a model reported to take no images.
    std::optional<bool> acceptsImages;
    if (model.inputModalities)
        acceptsImages = model.inputModalities->contains(QStringLiteral("image"));
    addModel(model.id, acceptsImages);
    // Merged after addModel(), since the merge records details for chosen models and this one has
    // to be among them first. The second rebuild then shows the levels that the merge brought.
    mergeDiscoveredModels(m_connection, {model});
    rebuildModels();
}

// Without an exact match nothing happens and the text stays in the field, so the user can go on
// typing or pick a button.
void AIConnectionEditor::submitModelSearch()
{
    if (auto exact = AIModelDiscovery::exactMatch(m_discovery->state().models, m_modelQuery))
        addDiscoveredModel(*exact);
}

void AIConnectionEditor::setReasoningEffort(const QString& model, const QString& effort, bool on)
{
    // Starts from the levels now in force for the model and changes a single one, so the others
    // are written back as they were. The rebuild brings the count on the menu button up to date.
    std::set<QString> enabled = m_connection.enabledEfforts(model);
    if (on)
        enabled.insert(effort);
    else
        enabled.erase(effort);
    m_connection.setReasoningEfforts(enabled, model);
    rebuildModels();
}

// Shows the part of the models section that fits the phase. A list that loaded but is empty gives
// the notice and the manual field, a failure gives its message with "Try Again" and, where
// allowed, the manual field, and a list with models gives the search. So a 404 leaves a way to
// type an ID, while a rejected key does not.
void AIConnectionEditor::discoveryChanged()
{
    using Phase = AIConnectionDiscovery::Phase;
    const auto& state = m_discovery->state();
    // What the endpoint says about the chosen models: their output limits and, where none are
    // recorded yet, their reasoning levels.
    if (state.phase == Phase::loaded && !state.models.empty()) {
        // Comes before the visibility changes and also when the list loads again, so models chosen
        // earlier, even in a saved connection, get their details without being added anew.
        mergeDiscoveredModels(m_connection, state.models);
        rebuildModels();
    }
    m_failureRow->setVisible(state.phase == Phase::failed);
    // Set in every phase, though the row shows only after a failure; otherwise the text stays
    // hidden with it.
    m_failureText->setText(state.message);
    m_loadingRow->setVisible(state.phase == Phase::loading);
    // The parent is the row that holds the symbol and the text, so both go together.
    m_waitingRow->parentWidget()->setVisible(state.phase == Phase::waitingForKey || state.phase == Phase::checking);
    m_waitingRow->setText(state.phase == Phase::checking ? editorText("Checking this local endpoint for models\u2026")
                                                         : editorText("Enter an API key to search its available models."));
    setLineSymbol(m_waitingRow, state.phase == Phase::checking ? QStringLiteral("network") : QStringLiteral("key"));
    const bool loaded = state.phase == Phase::loaded;
    m_emptyRow->parentWidget()->setVisible(loaded && state.models.empty());
    m_searchBlock->setVisible(loaded && !state.models.empty());
    m_manualBlock->setVisible((loaded && state.models.empty()) || (state.phase == Phase::failed && state.allowsManualEntry));
    // Needed in every phase: outside `loaded` it only clears, which keeps the models of an earlier
    // endpoint from staying behind.
    rebuildResults();
}

// Brings the placeholders and the line under the key in step with the kind, the address and the
// headers. It changes no part of the connection, so it can be called after any edit.
void AIConnectionEditor::refreshFields()
{
    m_baseURL->setPlaceholderText(aiProviderKindDefaultBaseURL(m_connection.provider));
    m_key->setPlaceholderText(keyPrompt());
    m_manual->setPlaceholderText(manualModelPlaceholder());
    m_search->setPlaceholderText(modelSearchPlaceholder());
    const auto showSymbol = [this](const QString& symbol, bool orange) {
        m_storedKeySymbol->setSymbol(symbol);
        m_storedKeySymbol->setInk(symbolInk(orange));
        m_storedKeySymbol->setVisible(true);
    };
    if (storedKeyApplies()) {
        m_storedKeyLine->setText(editorText("A key is already stored in the keyring"));
        // The orange of the other case is a style sheet, which would win over the foreground role
        // set next, so it has to be cleared first.
        m_storedKeyLine->setStyleSheet(QString());
        m_storedKeyLine->setForegroundRole(QPalette::PlaceholderText);
        m_storedKeyLine->setVisible(true);
        showSymbol(QStringLiteral("lock.fill"), false);
    } else if (m_target.hasStoredKey) {
        // Shown when the connection has a saved key but the kind or the address now differs.
        // Putting both back brings the lock line back.
        m_storedKeyLine->setText(editorText("The saved key stays with the endpoint it was saved for. Enter a key for this one."));
        m_storedKeyLine->setStyleSheet(QStringLiteral("color: %1").arg(orangeOf(*this).name()));
        m_storedKeyLine->setVisible(true);
        showSymbol(QStringLiteral("exclamationmark.triangle"), true);
    } else {
        m_storedKeyLine->setVisible(false);
        m_storedKeySymbol->setVisible(false);
    }
}

// Clears all rows and builds them again from the connection. takeAt() hands over the layout item
// but not its widget, so the two are disposed of separately: the item at once, the widget from the
// event loop. Hiding the widget first keeps the old row from showing beside the new ones.
void AIConnectionEditor::rebuildModels()
{
    while (QLayoutItem* item = m_modelRows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // A menu of the row may be the one that asked for this rebuild.
            widget->deleteLater();
        }
        delete item;
    }
    const QStringList levels = m_connection.standardEfforts();
    for (const QString& id : m_connection.models) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("aiConnectionModelRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* label = new QLabel;
        // A model ID is text from the endpoint or the user and is shown letter for letter, never
        // as markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(id);
        line->addWidget(label, 1);
        // A connection without standard levels gets no menu at all.
        if (!levels.isEmpty()) {
            const std::set<QString> enabled = m_connection.enabledEfforts(id);
            auto* menuButton = new QToolButton;
            menuButton->setObjectName(QStringLiteral("aiConnectionReasoningLevels"));
            menuButton->setAutoRaise(true);
            menuButton->setPopupMode(QToolButton::InstantPopup);
            menuButton->setText(reasoningLevelsLabel(enabled));
            menuButton->setAccessibleName(editorText("Reasoning levels for %1").arg(id));
            QFont caption = menuButton->font();
            caption.setPointSizeF(caption.pointSizeF() * 0.85);
            menuButton->setFont(caption);
            auto* menu = new QMenu(menuButton);
            for (const QString& effort : levels) {
                QAction* action = menu->addAction(ChatGPTSubscription::reasoningEffortTitle(effort));
                action->setCheckable(true);
                // Checked before `toggled` is connected, so filling in the saved levels does not
                // count as the user's choice and start another rebuild.
                action->setChecked(enabled.contains(effort));
                action->setData(effort);
                connect(action, &QAction::toggled, this, [this, id, effort](bool on) {
                    // The row is rebuilt once the menu has closed.
                    QTimer::singleShot(0, this, [this, id, effort, on] { setReasoningEffort(id, effort, on); });
                });
            }
            menuButton->setMenu(menu);
            line->addWidget(menuButton);
        }
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("aiConnectionRemoveModel"));
        remove->setAutoRaise(true);
        remove->setIcon(kit::symbolIcon(QStringLiteral("minus.circle"), redOf(*this), 16));
        remove->setAccessibleName(editorText("Remove %1").arg(id));
        connect(remove, &QToolButton::clicked, this, [this, id] {
            // Put off until the click has been handled, since removing the model rebuilds the rows
            // and with them the button that was clicked.
            QTimer::singleShot(0, this, [this, id] { removeModel(id); });
        });
        line->addWidget(remove);
        m_modelRows->addWidget(row);
        row->show();
    }
    m_modelsCount->setText(m_connection.models.isEmpty() ? QString()
                                                          : editorText("%1 selected").arg(m_connection.models.size()));
    m_modelsCount->setVisible(!m_connection.models.isEmpty());
}

// Clears the results and, for a loaded list with models, builds up to three parts: a message when
// there is no query or no match, a button for each match, and a button that takes the text as
// typed.
void AIConnectionEditor::rebuildResults()
{
    while (QLayoutItem* item = m_results->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto& state = m_discovery->state();
    if (state.phase != AIConnectionDiscovery::Phase::loaded || state.models.empty())
        return;
    const QString query = m_modelQuery.trimmed();
    bool alreadyAdded = false;
    // Ignores case, while addModel() compares exactly. An ID that differs from a chosen one only
    // in case counts here as added, so the button for the typed text is not offered.
    for (const QString& id : m_connection.models)
        alreadyAdded = alreadyAdded || id.compare(query, Qt::CaseInsensitive) == 0;
    const std::set<QString> chosen(m_connection.models.begin(), m_connection.models.end());
    const auto matches = AIModelDiscovery::matchingModels(state.models, m_modelQuery, chosen, 12);
    const auto exact = AIModelDiscovery::exactMatch(state.models, m_modelQuery);

    QLabel* message = nullptr;
    QWidget* messageRow = nullptr;
    if (query.isEmpty()) {
        // One model has a text of its own, as in reasoningLevelsLabel(), because "1 models" would
        // be wrong.
        message = captionLabel(editorText("Type a model or company name. ") +
                               (state.models.size() == 1 ? editorText("1 model available.") : editorText("%1 models available.").arg(qulonglong(state.models.size()))));
        messageRow = message;
    } else if (matches.empty() && alreadyAdded) {
        message = symbolLine(QStringLiteral("checkmark.circle"), editorText("This model is already added."));
        messageRow = withSymbol(message);
    } else if (matches.empty()) {
        message = symbolLine(QStringLiteral("magnifyingglass"), editorText("No available model matches this key."));
        messageRow = withSymbol(message);
    }
    if (message) {
        message->setObjectName(QStringLiteral("aiConnectionSearchMessage"));
        m_results->addWidget(messageRow);
        messageRow->show();
    }
    for (const AIModelDiscovery::Model& model : matches) {
        auto* button = new QPushButton;
        button->setObjectName(QStringLiteral("aiConnectionDiscoveredModel"));
        button->setFlat(true);
        // Push buttons in a dialog are auto-default, which lets a focused one take Return as a
        // click. With this off, Return goes on to the dialog's keyPressEvent().
        button->setAutoDefault(false);
        button->setAccessibleName(editorText("Add %1").arg(model.name));
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(6, 2, 6, 2);
        line->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new QLabel;
        name->setTextFormat(Qt::PlainText);
        name->setText(model.name);
        texts->addWidget(name);
        // The ID gets a second line only when it says more than the name above it.
        if (model.id != model.name) {
            QLabel* id = captionLabel(QString());
            id->setTextFormat(Qt::PlainText);
            id->setText(model.id);
            texts->addWidget(id);
        }
        line->addLayout(texts);
        line->addStretch(1);
        auto* plus = new QLabel;
        plus->setObjectName(QStringLiteral("aiConnectionAddSymbol"));
        plus->setPixmap(kit::symbolIcon(QStringLiteral("plus.circle"), palette().color(QPalette::PlaceholderText), 14).pixmap(14, 14));
        line->addWidget(plus);
        // A push button works out its size from its own text and icon and not from a layout inside
        // it. Without a minimum height the one or two lines of text could be cut off.
        button->setMinimumHeight(line->sizeHint().height());
        // The model is copied into the handler, as the discovery may replace its list and the
        // results may be rebuilt before the put-off call runs.
        connect(button, &QPushButton::clicked, this, [this, model] {
            QTimer::singleShot(0, this, [this, model] { addDiscoveredModel(model); });
        });
        m_results->addWidget(button);
        button->show();
    }
    // Offered even when there are matches, so an ID the endpoint does not list can still be used:
    // with only "llama" on the list, typing "lla" brings up this button. An exact match or a model
    // already added leaves it out.
    if (!query.isEmpty() && !alreadyAdded && !exact) {
        auto* use = new QPushButton(editorText("Use \u201c%1\u201d anyway").arg(query));
        use->setObjectName(QStringLiteral("aiConnectionUseTypedModel"));
        use->setAutoDefault(false);
        use->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(use, &QPushButton::clicked, this, [this, query] {
            // Only the ID is passed on. Nothing is known about images for a typed model, so it is
            // not put on the vision list.
            QTimer::singleShot(0, this, [this, query] { addModel(query); });
        });
        m_results->addWidget(use, 0, Qt::AlignLeft);
        use->show();
    }
}

// No message hides the line. The text is also kept in `m_error`, which addModel() compares with
// the refusal for an empty list, so that sentence must read the same there and in save().
void AIConnectionEditor::showError(const std::optional<QString>& message)
{
    m_error = message;
    m_errorLine->setText(message.value_or(QString()));
    m_errorLine->setVisible(message.has_value());
}

void AIConnectionEditor::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // A switch between light and dark while the editor is open: the orange lines take the new
    // appearance's orange (their symbols do at each paint).
    if (event->type() == QEvent::PaletteChange && m_errorLine) {
        // Searches the whole form, so a label marked by makeOrange() is found however deep it sits
        // in the layouts.
        for (QLabel* label : findChildren<QLabel*>())
            if (label->property("kvOrange").toBool())
                label->setStyleSheet(QStringLiteral("color: %1").arg(orangeOf(*this).name()));
        if (auto* spinner = findChild<ChatSpinner*>(QStringLiteral("aiConnectionLoadingSpinner")))
            spinner->setColor(palette().color(QPalette::PlaceholderText));
        // The results' plus symbols are drawn in the secondary colour of the moment, the rows'
        // minus symbols in its red.
        rebuildResults();
        rebuildModels();
        // The line about the stored key is orange only in one of its states and does not carry the
        // mark searched for above, so it gets its new colour here.
        refreshFields();
    }
}

// Only a plain Return or Enter saves. The Enter key of the number pad carries the keypad modifier,
// which is masked out, while Return with Shift or Control goes on to QDialog.
void AIConnectionEditor::keyPressEvent(QKeyEvent* event)
{
    // Return from a field (the model search and entry keep theirs) saves, as a default button
    // would; Escape cancels through the dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        save();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Stops at the first refusal and shows its message, in the order headers, discovery, models,
// address. Until the last check has passed nothing is disabled and nothing handed over, so the
// user can mend the input and save again.
void AIConnectionEditor::save()
{
    // Return can ask for a save again while the first one is still waiting, even with the button
    // disabled, and would hand the connection over twice.
    if (m_saving)
        return;
    const auto headers = m_headers->validatedHeaders();
    if (!headers)
        return showError(headers.error().description());
    // Only a failure that forbids manual entry, such as a rejected key, stops the save. A run that
    // is still checking or loading, or that waits for a key, does not.
    const auto& state = m_discovery->state();
    if (state.phase == AIConnectionDiscovery::Phase::failed && !state.allowsManualEntry)
        return showError(editorText("Resolve the API key or endpoint error before saving."));
    // An ID typed into the manual field is what the user means to save, even without Return.
    if (m_connection.models.isEmpty() && !m_manualBlock->isHidden())
        addModel(m_modelQuery);
    if (m_connection.models.isEmpty())
        return showError(editorText("Select or add at least one model."));
    // Used only as a check. The connection is handed over with the address as it was typed, not
    // with the URL parsed here.
    if (auto url = AIEndpointPolicy::validatedURL(m_connection.baseURL); !url) {
        QString message = AIEndpointPolicy::message(url.error());
        if (message.isEmpty())
            message = editorText("Enter a valid provider base URL.");
        return showError(message);
    }
    // The keyring answers from its own thread; the editor waits for it without blocking.
    m_saving = true;
    m_saveButton->setEnabled(false);
    m_cancelButton->setEnabled(false);
    // Shared by the timer and the answer, so whichever comes second knows of the first. It lives
    // outside the editor because the answer may arrive after the editor is gone.
    auto waiting = std::make_shared<bool>(true);
    QPointer<AIConnectionEditor> guard(this);
    // A save the keyring holds up (it is asking the user something) says so; Cancel closes the
    // editor meanwhile, and the save ends when the keyring answers.
    QTimer::singleShot(800, this, [this, waiting] {
        if (!*waiting)
            return;
        showError(editorText("Waiting for the keyring\u2026 If it shows a window, answer it there."));
        m_cancelButton->setEnabled(true);
    });
    // The answer may come straight away or after the dialog was destroyed. The flag and the
    // buttons are therefore set before this call, and the guard is tested before the editor is
    // touched.
    m_save(m_connection, m_key->text(), *headers, [guard, waiting](std::optional<QString> message) {
        *waiting = false;
        if (!guard)
            return;
        guard->m_saving = false;
        guard->m_saveButton->setEnabled(true);
        guard->m_cancelButton->setEnabled(true);
        // Without a message this clears the notice about the keyring and the dialog closes. With
        // one, the dialog stays open with its input and both buttons enabled for another try.
        guard->showError(message);
        if (!message)
            guard->accept();
    });
}

} // namespace kv
