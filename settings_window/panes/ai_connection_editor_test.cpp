// The API connection editor on its own: the saved key's rules, the reactions to a change of kind
// or address, the order of Save's checks, the model list with its search against a loopback
// endpoint, and the reasoning levels per model.

#include "settings_window/panes/ai_connection_editor.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/design_tokens.h"
#include <QAccessible>
#include <QProgressBar>
#include "ai/transcript/ui/chat_reply_segments.h"
#include "settings/link/ui/application_appearance.h"

#include <QApplication>

#include "ai/providers/model_discovery.h"
#include "palette/kit/ui/modal_action_button.h"
#include "settings_window/panes/ai_request_header_rows.h"
#include "settings_window/settings_window_fixture.h"
#include "testing/event_loop.h"
#include "testing/loopback_http_server.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Phase = AIConnectionDiscovery::Phase;

// Surroundings for one test: the discovery service, a loopback server and a save function that
// records its input instead of storing it. An editor keeps a reference to the environment and its
// save function captures the rig, so the rig is declared first in a test and is destroyed after
// the editors opened from it.
struct EditorRig : testing::SettingsWindowRig {
    AIModelDiscoveryService service{std::make_shared<HttpClient>(), QStringLiteral("Kestrova")};
    testing::LoopbackHttpServer server;
    // Copies of what one save handed over; the callback gets references, which need not outlive
    // the call.
    struct Saved {
        AIConnection connection;
        QString key;
        std::map<QString, QString> headers;
    };
    // One entry for each save that got past the editor's own checks. An empty list therefore means
    // the editor itself refused.
    std::vector<Saved> saves;
    // What the owner replies to a save: none for stored, a text for a failure. It is read at the
    // moment of the save, so a test can change it between two saves of one editor.
    std::optional<QString> answer;

    EditorRig()
    {
        // Listening starts in the constructor, before local() asks the server for its address.
        server.listen();
        // The environment holds only a pointer to the rig's own service.
        environment.aiDiscovery = &service;
    }
    std::unique_ptr<AIConnectionEditor> open(AIConnectionEditorTarget target)
    {
        // The stored key argument is left at its default, so no editor in these tests is given a
        // key that was read from the keyring.
        auto editor = std::make_unique<AIConnectionEditor>(
            environment, std::move(target),
            [this](const AIConnection& connection, const QString& key, const std::map<QString, QString>& headers,
                   std::function<void(std::optional<QString>)> done) {
                // The input is recorded first and answered at once, inside the call. When save()
                // returns, the editor has already closed or shown the message, and tests can check
                // it without waiting.
                saves.push_back({connection, key, headers});
                done(answer);
            });
        // Set before show(): the widget then counts as visible for isVisible() and is laid out,
        // but no window appears on the screen.
        editor->setAttribute(Qt::WA_DontShowOnScreen);
        editor->show();
        return editor;
    }
    // An editor on the loopback endpoint, after its model list came in.
    std::unique_ptr<AIConnectionEditor> loaded(const QByteArray& models, AIProviderKind kind = AIProviderKind::openAICompatible)
    {
        // The answer is in place before the editor opens, so the first request finds it. The path
        // is that of local() with "/models" added.
        server.answers[QStringLiteral("/v1/models")] = {200, models};
        AIConnectionEditorTarget target = AIConnectionEditorTarget::adding(kind);
        target.connection.baseURL = local();
        auto editor = open(target);
        // Discovery holds back for kPause before it asks, and the rig's scheduler moves only when
        // told to. The request that follows is real network traffic on the loopback, so its end
        // has to be waited for.
        scheduler.advance(AIConnectionDiscovery::kPause);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns the editor.
        EXPECT_TRUE(testing::waitUntil([&] { return editor->discovery().state().phase == Phase::loaded; },
                                       std::chrono::seconds(10)));
        return editor;
    }
    QString local() const { return server.base().toString() + QStringLiteral("/v1"); }
};

// A target for editing a saved connection that already has one model. The missing-model check
// cannot stop a save here, and the line about the saved key has something to show.
AIConnectionEditorTarget stored(const QString& baseURL)
{
    AIConnection connection = AIConnection::make(AIProviderKind::openAICompatible);
    connection.name = QStringLiteral("Work");
    connection.baseURL = baseURL;
    connection.models = {QStringLiteral("gpt-x")};
    return {connection, true, {}, false};
}

// The text of the first label with this object name that is not hidden within the editor. An empty
// result means that none is shown, or that the one shown has no text.
QString shownText(QWidget& editor, const char* name)
{
    // Rows that were replaced wait hidden for their deletion.
    for (auto* label : editor.findChildren<QLabel*>(QString::fromLatin1(name)))
        if (label->isVisibleTo(&editor))
            return label->text();
    return {};
}

// The mean colour of what a widget inks where it is best covered; invalid when it draws nothing.
QColor inkOf(QWidget& widget)
{
    // Drawn at double scale, so a 16 by 16 symbol gives a 32 by 32 image and thin strokes cover
    // more whole pixels.
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so what is not inked stays transparent
    // and does not enter the mean.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The strongest alpha found sets the bar for the second pass. With 200 as the maximum, pixels
    // from 160 up count, which leaves out the faint edges of antialiased strokes.
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    double r = 0, g = 0, b = 0;
    int count = 0;
    // The image stores colours multiplied by their alpha, so they are divided back before they are
    // summed. The test for most > 0 matters for a blank image: its threshold would be 0, and every
    // transparent pixel would count as black.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb pixel = qUnpremultiply(image.pixel(x, y)); most > 0 && qAlpha(pixel) >= most * 4 / 5) {
                r += qRed(pixel);
                g += qGreen(pixel);
                b += qBlue(pixel);
                ++count;
            }
    // No counted pixel gives an invalid colour, which callers use as the sign that nothing was
    // drawn.
    return count ? QColor(int(r / count), int(g / count), int(b / count)) : QColor();
}

// Takes one editor away from the saved endpoint and back, by address and then by kind, and reads
// the rule from the prompt, the line under the field and its symbol. A second editor without a
// saved key covers the other prompts.
TEST(AIConnectionEditor, TheSavedKeyAppliesOnlyToTheEndpointItWasSavedFor)
{
    EditorRig rig;
    auto editor = rig.open(stored(QStringLiteral("https://api.example.com/v1")));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit API Connection"));
    auto* key = editor->findChild<QLineEdit*>(QStringLiteral("aiConnectionKey"));
    EXPECT_EQ(key->placeholderText(), QStringLiteral("Leave blank to keep saved key"));
    // The key field is the kit's secret field: masked until its eye reveals it, named "API Key",
    // and kept from the input method's learning.
    auto* secure = qobject_cast<kit::RevealableSecureField*>(key->parentWidget());
    ASSERT_TRUE(secure);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->accessibleName(), QStringLiteral("API Key"));
    EXPECT_TRUE(key->inputMethodHints() & Qt::ImhSensitiveData);
    secure->setRevealed(true);
    EXPECT_EQ(key->echoMode(), QLineEdit::Normal);
    secure->setRevealed(false);
    EXPECT_EQ(shownText(*editor, "aiConnectionStoredKey"), QStringLiteral("A key is already stored in the keyring"));
    // The line's symbol is the kit's lock, then its warning triangle, beside the text.
    auto* symbol = editor->findChild<QWidget*>(QStringLiteral("aiConnectionStoredKeySymbol"));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->property("symbol").toString(), QStringLiteral("lock.fill"));
    // Drawn, in the secondary colour of the moment (again after a switch between light and
    // dark), and no picture a screen reader meets before the words.
    EXPECT_FALSE(qobject_cast<QLabel*>(symbol));
    // The palette belongs to the whole application, so it is kept here and put back below;
    // otherwise later tests would start in the other appearance.
    const QPalette start = QApplication::palette();
    for (const bool flip : {false, true}) {
        // The first argument is true when the start palette is light, so the second pass runs in
        // the opposite appearance whichever one the machine starts with.
        if (flip)
            QApplication::setPalette(ApplicationAppearance::paletteFor(start.color(QPalette::Window).lightness() >= 128, start));
        // Palette events still in the queue are delivered now, so the symbol has reacted before
        // its ink is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
        const QColor ink = inkOf(*symbol);
        ASSERT_TRUE(ink.isValid()) << "the lock is drawn";
        // The expected colour is read from the symbol's current palette in both passes. The ink
        // may differ from it by less than 40 of the 255 steps of lightness.
        EXPECT_LT(std::abs(ink.lightness() - symbol->palette().color(QPalette::PlaceholderText).lightness()), 40) << flip;
    }
    QApplication::setPalette(start);

    // Only the last character differs from the saved address, and that already withdraws the saved
    // key.
    editor->setBaseURL(QStringLiteral("https://api.example.com/v2"));
    EXPECT_EQ(key->placeholderText(), QStringLiteral("Paste API key"));
    EXPECT_EQ(shownText(*editor, "aiConnectionStoredKey"),
              QStringLiteral("The saved key stays with the endpoint it was saved for. Enter a key for this one."));
    EXPECT_EQ(symbol->property("symbol").toString(), QStringLiteral("exclamationmark.triangle"));
    // Character for character: a trailing space is another address.
    editor->setBaseURL(QStringLiteral("https://api.example.com/v1 "));
    EXPECT_FALSE(editor->storedKeyApplies());
    // Typing the saved address again brings the key back. The rule compares with the saved values
    // and does not remember that there was an edit.
    editor->setBaseURL(QStringLiteral("https://api.example.com/v1"));
    EXPECT_TRUE(editor->storedKeyApplies());
    // The kind alone is enough to withdraw the key. The address is not a default one, so the
    // change of kind leaves it as it is, and switching the kind back is all it takes for the key
    // to apply again.
    editor->setProvider(AIProviderKind::openAI);
    EXPECT_FALSE(editor->storedKeyApplies());
    editor->setProvider(AIProviderKind::openAICompatible);
    EXPECT_TRUE(editor->storedKeyApplies());

    // Without a saved key: any header row, even blank, then a local address, else a request.
    auto fresh = rig.open(AIConnectionEditorTarget::adding(AIProviderKind::openAI));
    EXPECT_EQ(fresh->windowTitle(), QStringLiteral("Add API Connection"));
    EXPECT_EQ(fresh->keyPrompt(), QStringLiteral("Paste API key"));
    EXPECT_TRUE(shownText(*fresh, "aiConnectionStoredKey").isEmpty());
    EXPECT_TRUE(fresh->findChild<QWidget*>(QStringLiteral("aiConnectionStoredKeySymbol"))->isHidden());
    EXPECT_EQ(fresh->findChild<QLineEdit*>(QStringLiteral("aiConnectionName"))->placeholderText(), QStringLiteral("Optional label"));
    fresh->setBaseURL(QStringLiteral("http://localhost:11434/v1"));
    EXPECT_EQ(fresh->keyPrompt(), QStringLiteral("Optional for local endpoint"));
    // The address is still the local one, so this shows that a header row outranks it in the
    // choice of prompt.
    fresh->headerRows().addHeader();
    EXPECT_EQ(fresh->keyPrompt(), QStringLiteral("Optional with request headers"));
    // The field itself shows the new prompt, so adding a row must refresh the form and not only
    // change what keyPrompt() returns.
    EXPECT_EQ(fresh->findChild<QLineEdit*>(QStringLiteral("aiConnectionKey"))->placeholderText(),
              QStringLiteral("Optional with request headers"));
}

// The saved key's warning and a refused save read in the system orange of the appearance shown,
// in the caption size, and change with the appearance while the editor is open; "Models" is a
// heading for a screen reader.
TEST(AIConnectionEditor, OrangeLinesFollowTheAppearanceAndModelsIsAHeading)
{
    EditorRig rig;
    auto editor = rig.open(stored(QStringLiteral("https://api.example.com/v1")));
    // Leaving the saved address turns the line about the stored key into the orange warning.
    editor->setBaseURL(QStringLiteral("https://api.example.com/v2"));
    auto* warning = editor->findChild<QLabel*>(QStringLiteral("aiConnectionStoredKey"));
    auto* error = editor->findChild<QLabel*>(QStringLiteral("aiConnectionError"));
    ASSERT_TRUE(warning && error);
    EXPECT_LT(warning->font().pointSizeF(), editor->font().pointSizeF());
    // A remote address without HTTPS makes save() refuse. It also differs from the saved one, so
    // the warning and the error are both up when their colours are compared.
    editor->setBaseURL(QStringLiteral("http://api.example.com/v2"));
    editor->save();
    ASSERT_TRUE(error->isVisibleTo(editor.get()));
    // Worked out on each call from the editor's present window colour, so the same lambda gives
    // the expected orange before and after the switch.
    const auto orange = [&] {
        return kit::DesignTokens::systemOrange().resolve(editor->palette().color(QPalette::Window).lightnessF() < 0.5
                                                             ? kit::Appearance::dark
                                                             : kit::Appearance::light);
    };
    // ensurePolished() has the style applied before the palettes are read; a label not yet
    // polished could still report its earlier colour.
    const auto inks = [&] {
        warning->ensurePolished();
        error->ensurePolished();
        return std::pair(warning->palette().color(QPalette::WindowText), error->palette().color(QPalette::WindowText));
    };
    const QPalette start = QApplication::palette();
    const QColor first = orange();
    EXPECT_EQ(inks(), std::pair(first, first));
    QApplication::setPalette(ApplicationAppearance::paletteFor(start.color(QPalette::Window).lightness() >= 128, start));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    const QColor other = orange();
    // Guards the next check: if both appearances had the same orange, a label that never changed
    // would pass it.
    EXPECT_NE(other, first);
    EXPECT_EQ(inks(), std::pair(other, other));
    // The start palette is restored and its events delivered, so the rest of this test and the
    // tests after it run in the first appearance.
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);

    auto* models = editor->findChild<QLabel*>(QStringLiteral("aiConnectionModelsTitle"));
    ASSERT_TRUE(models);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(models);
    ASSERT_TRUE(read);
    // A plain QLabel reports itself as static text, so the heading role has to come from the
    // editor's side.
    EXPECT_EQ(read->role(), QAccessible::Heading);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Models"));
}

// While the model list loads, the row shows the small circular indicator, not a bar.
TEST(AIConnectionEditor, TheLoadingRowTurnsASmallCircularIndicator)
{
    EditorRig rig;
    // The row is looked up whether or not it is showing, so neither the clock nor the server has
    // to move for this test.
    auto editor = rig.open(AIConnectionEditorTarget::adding(AIProviderKind::openAI));
    auto* loading = editor->findChild<QWidget*>(QStringLiteral("aiConnectionLoading"));
    ASSERT_TRUE(loading);
    auto* spinner = loading->findChild<ChatSpinner*>();
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->sizeHint(), QSize(16, 16));
    EXPECT_TRUE(loading->findChildren<QProgressBar*>().isEmpty());
}

// One editor goes through three states of the address at a change of kind: untouched it is
// replaced, typed it stays, empty it is filled again. Two more editors check what an edit of the
// address does to the data recorded per model.
TEST(AIConnectionEditor, AChangeOfKindOrAddressResetsWhatBelongedToTheOldEndpoint)
{
    EditorRig rig;
    const AIReasoningOptions options{{QStringLiteral("default"), QStringLiteral("high")}, QStringLiteral("default")};
    auto editor = rig.open(AIConnectionEditorTarget::adding(AIProviderKind::openAI));
    // Model ids are the user's choice and not tied to the endpoint, so this one is followed
    // through the change of kind.
    editor->addModel(QStringLiteral("m"));
    editor->setProvider(AIProviderKind::anthropic);
    EXPECT_EQ(editor->connection().baseURL, aiProviderKindDefaultBaseURL(AIProviderKind::anthropic));
    EXPECT_EQ(editor->manualModelPlaceholder(), QStringLiteral("Model ID (e.g. claude-sonnet-4-6)"));
    EXPECT_EQ(editor->connection().models, QStringList{QStringLiteral("m")}) << "the chosen models survive";
    editor->setBaseURL(QStringLiteral("http://localhost:1234/v1"));
    editor->setProvider(AIProviderKind::gemini);
    EXPECT_EQ(editor->connection().baseURL, QStringLiteral("http://localhost:1234/v1")) << "a typed address stays";
    // An empty address counts as nothing typed, so the next change of kind puts in that kind's
    // default.
    editor->setBaseURL(QString());
    editor->setProvider(AIProviderKind::openRouter);
    EXPECT_EQ(editor->connection().baseURL, aiProviderKindDefaultBaseURL(AIProviderKind::openRouter));
    EXPECT_EQ(editor->modelSearchPlaceholder(), QStringLiteral("Search by model or company"));

    // Typing in the address: OpenRouter keeps its reasoning options, every other kind drops them;
    // the output limits go on both.
    for (const AIProviderKind kind : {AIProviderKind::openRouter, AIProviderKind::anthropic}) {
        // The recorded data is put into the target before the editor opens, so only the edit below
        // can remove it.
        AIConnectionEditorTarget target = AIConnectionEditorTarget::adding(kind);
        target.connection.models = {QStringLiteral("m")};
        target.connection.reasoningOptions = std::map<QString, AIReasoningOptions>{{QStringLiteral("m"), options}};
        target.connection.outputLimits = std::map<QString, qint64>{{QStringLiteral("m"), 4096}};
        auto typed = rig.open(target);
        // One added slash is enough to count as another address.
        typed->setBaseURL(typed->connection().baseURL + QStringLiteral("/"));
        EXPECT_EQ(typed->connection().reasoningOptions.has_value(), kind == AIProviderKind::openRouter);
        // The 4096 recorded for "m" is gone for both kinds, and the whole map is unset rather than
        // left empty.
        EXPECT_FALSE(typed->connection().outputLimits);
    }
}

// Runs one editor through the refusals, mending one cause at a time so that the next message can
// surface. A second editor then follows an accepted input to the owner, first with a failure as
// the answer and then with success.
TEST(AIConnectionEditor, SaveChecksInOrderAndHandsTheInputOnAsTyped)
{
    EditorRig rig;
    auto editor = rig.open(AIConnectionEditorTarget::adding(AIProviderKind::openAI));
    // Saves and compares the message in both places, the stored error and the visible line, so
    // neither can change without the other. No error reads as an empty string.
    auto check = [&](const char* expected) {
        editor->save();
        EXPECT_EQ(editor->error().value_or(QString()).toStdString(), std::string(expected));
        EXPECT_EQ(shownText(*editor, "aiConnectionError").toStdString(), std::string(expected));
    };
    // The header error comes first and names the later of two names that differ in case.
    editor->headerRows().addHeader();
    // The rows are fetched again at each step, since adding and removing change the list.
    editor->headerRows().rows()[0].name->setText(QStringLiteral("X-Team"));
    editor->headerRows().rows()[0].value->setText(QStringLiteral("a"));
    editor->headerRows().addHeader();
    editor->headerRows().rows()[1].name->setText(QStringLiteral("x-team"));
    editor->headerRows().rows()[1].value->setText(QStringLiteral("b"));
    check("The header “x-team” is listed more than once.");
    // Rows are removed by their id, not by position. The first row keeps its value "a", so once
    // its name is cleared it is a header with a value and no name, which is refused rather than
    // skipped.
    editor->headerRows().removeHeader(editor->headerRows().rows()[1].id);
    editor->headerRows().rows()[0].name->clear();
    check("“” is not a valid header name.");
    // With the last row gone, the headers no longer hide the later checks.
    editor->headerRows().removeHeader(editor->headerRows().rows()[0].id);

    // While discovery waits for a key, only the model list and the address are checked.
    rig.scheduler.advance(AIConnectionDiscovery::kPause);
    ASSERT_EQ(editor->discovery().state().phase, Phase::waitingForKey);
    {
        // The waiting line stands after the kit's key symbol.
        auto* waiting = editor->findChild<QLabel*>(QStringLiteral("aiConnectionWaiting"));
        ASSERT_TRUE(waiting && waiting->isVisibleTo(editor.get()));
        // Looked up beside the label, because other lines of the editor carry a symbol of the same
        // object name.
        auto* icon = waiting->parentWidget()->findChild<QWidget*>(QStringLiteral("symbol"));
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->property("symbol").toString(), QStringLiteral("key"));
        EXPECT_TRUE(inkOf(*icon).isValid());
    }
    check("Select or add at least one model.");
    // One listed model settles the check above, so the message about the address can appear.
    editor->addModel(QStringLiteral("gpt-x"));
    editor->setBaseURL(QStringLiteral("http://api.example.com/v1"));
    check("Remote AI providers require an HTTPS base URL.");
    // None of the refusals so far reached the save function.
    EXPECT_TRUE(rig.saves.empty());

    // With a key typed, discovery itself fails on the address, which no manual entry mends.
    editor->findChild<QLineEdit*>(QStringLiteral("aiConnectionKey"))->setText(QStringLiteral("sk"));
    // The key is also given to discovery directly, so the step does not depend on how the field
    // passes its text on.
    editor->discovery().setKey(QStringLiteral("sk"));
    editor->discovery().finishBaseURL();
    rig.scheduler.advance(AIConnectionDiscovery::kPause);
    ASSERT_EQ(editor->discovery().state().phase, Phase::failed);
    // The model list is empty again, as it was for the message about models above. Now that
    // discovery has failed, the error to be resolved is named instead.
    editor->removeModel(QStringLiteral("gpt-x"));
    check("Resolve the API key or endpoint error before saving.");

    // The owner's message stays in the editor; an address with spaces around it passes as typed.
    auto waiting = rig.open(AIConnectionEditorTarget::adding(AIProviderKind::openAI));
    waiting->addModel(QStringLiteral("gpt-x"));
    waiting->setBaseURL(QStringLiteral(" https://api.example.com/v1 "));
    rig.answer = QStringLiteral("The key could not be saved to the keyring.");
    waiting->save();
    // The address was accepted with its spaces and reached the owner, so what follows is the
    // owner's refusal and not the editor's.
    ASSERT_EQ(rig.saves.size(), 1u);
    EXPECT_EQ(rig.saves[0].connection.baseURL, QStringLiteral(" https://api.example.com/v1 "));
    EXPECT_EQ(waiting->error(), rig.answer);
    EXPECT_TRUE(waiting->isVisible());
    // The same editor saves a second time, so a failed save has to leave it ready for another try.
    rig.answer.reset();
    waiting->save();
    EXPECT_FALSE(waiting->isVisible()) << "a stored connection closes the editor";
}

// Cancel and Save are the kit's capsule buttons; Return in a field saves as the default button
// would, Escape cancels.
TEST(AIConnectionEditor, ItsButtonsAreTheKitsAndReturnSavesEscapeCancels)
{
    EditorRig rig;
    auto editor = rig.open(AIConnectionEditorTarget::adding(AIProviderKind::openAI));
    // findChild with the kit's type finds nothing when the button is of another class, so the
    // assertion below checks the type as well as the name.
    auto* save = editor->findChild<kit::ModalActionButton*>(QStringLiteral("aiConnectionSave"));
    auto* cancel = editor->findChild<kit::ModalActionButton*>(QStringLiteral("aiConnectionCancel"));
    ASSERT_TRUE(save && cancel);
    // A model and an HTTPS address are needed to pass the checks; without them Return would only
    // bring up a message.
    editor->addModel(QStringLiteral("gpt-x"));
    editor->setBaseURL(QStringLiteral("https://api.example.com/v1"));
    // The key goes to a text field, not to the button, so this covers the way from the field to
    // the save.
    QTest::keyClick(editor->findChild<QLineEdit*>(QStringLiteral("aiConnectionName")), Qt::Key_Return);
    ASSERT_EQ(rig.saves.size(), 1u);
    EXPECT_FALSE(editor->isVisible());

    // This editor has no model, so a save would be refused. Escape closes it all the same, because
    // cancelling runs no checks.
    auto other = rig.open(AIConnectionEditorTarget::adding(AIProviderKind::openAI));
    QTest::keyClick(other->findChild<QLineEdit*>(QStringLiteral("aiConnectionName")), Qt::Key_Escape);
    EXPECT_FALSE(other->isVisible());
    EXPECT_EQ(other->result(), QDialog::Rejected);
    // Still the one save from the first editor.
    EXPECT_EQ(rig.saves.size(), 1u);
}

// The editor's text fields (the connection's, the model search and the manual model ID) have no
// frame of their own: 34 high over a rounded fill of overlay 0.1 / 0.08, their text 10 in; the
// labels of the connection's four fields are callouts at medium weight.
TEST(AIConnectionEditor, TheFormIsRoundedCardsAndFieldsUnderCalloutLabels)
{
    EditorRig rig;
    auto editor = rig.open(AIConnectionEditorTarget::adding(AIProviderKind::openAI));
    for (const char* name : {"aiConnectionName", "aiConnectionBaseURL", "aiConnectionKey", "aiConnectionModelSearch",
                             "aiConnectionManualModel"}) {
        // Adds the field's name to each failure inside the loop, which the line numbers alone
        // would not tell.
        SCOPED_TRACE(name);
        auto* field = editor->findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_TRUE(field);
        EXPECT_FALSE(field->hasFrame());
        EXPECT_EQ(field->height(), 34);
        // Text, placeholder and the focused cursor would paint over the middle of the field, so
        // they are cleared before its fill is sampled.
        field->setText(QString());
        field->setPlaceholderText(QString());
        field->clearFocus();
        const QImage image = field->grab().toImage();
        // The window's colour with the overlay over it, in the middle; the window's own at a corner.
        const QColor window = editor->palette().color(QPalette::Window);
        // Measured in the image's own pixels, so the middle is right at any screen scale.
        const QColor mid = image.pixelColor(int(image.width() / 2), int(image.height() / 2));
        const QColor corner = image.pixelColor(0, 0);
        const double alpha = window.lightness() < 128 ? 0.1 : 0.08;
        // A dark window is lightened and a light one darkened. A window at 0.2 gives 0.2 + 0.8 *
        // 0.1 = 0.28, and one at 0.9 gives 0.9 * 0.92 = 0.828.
        const double expected = window.lightness() < 128 ? window.redF() + (1 - window.redF()) * alpha : window.redF() * (1 - alpha);
        EXPECT_NEAR(mid.redF(), expected, 0.02);
        EXPECT_NEAR(corner.redF(), window.redF(), 0.02) << "rounded off at the corner";
        // QLineEdit keeps two pixels of its own beside the text, so a margin of 8 puts the text 10
        // in.
        EXPECT_EQ(field->textMargins().left(), 8);
    }
    // The form's sections are the settings form's rounded cards, not framed panels.
    const auto sections = editor->findChildren<QFrame*>(QStringLiteral("aiConnectionSection"));
    // Without this an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(sections.isEmpty());
    for (QFrame* section : sections) {
        EXPECT_EQ(section->frameShape(), QFrame::NoFrame);
        const QImage image = section->grab().toImage();
        const QColor window = editor->palette().color(QPalette::Window);
        EXPECT_NEAR(image.pixelColor(0, 0).redF(), window.redF(), 0.02) << "rounded off at the corner";
        // One pixel below the middle of the top edge lies on the outline, away from the rounded
        // corners.
        EXPECT_NE(image.pixelColor(image.width() / 2, 1), window) << "outlined";
    }
    QStringList medium;
    // QFontInfo gives the size really used. QFont::pixelSize() is -1 for a font set in points,
    // which would spoil the comparison.
    for (QLabel* label : editor->findChildren<QLabel*>())
        if (label->font().weight() == QFont::Medium && QFontInfo(label->font()).pixelSize() < QFontInfo(editor->font()).pixelSize())
            medium << label->text();
    // Only these four titles are required; other labels in the same style do no harm.
    for (const char* title : {"Name", "Provider", "Base URL", "API Key"})
        EXPECT_TRUE(medium.contains(QString::fromLatin1(title))) << title;
}

// The manual field and the search share one query string, and save() takes what is left in it as a
// model id when the endpoint lists none.
TEST(AIConnectionEditor, AnIDTypedInTheManualFieldIsSavedWithoutReturn)
{
    // An endpoint that lists no models shows the manual field; Save takes what is typed there.
    EditorRig rig;
    // An empty list is a successful answer: discovery reaches the loaded phase, just with nothing
    // to pick from.
    auto editor = rig.loaded(R"({"data":[]})");
    ASSERT_TRUE(editor->findChild<QLineEdit*>(QStringLiteral("aiConnectionManualModel"))->isVisibleTo(editor.get()));
    auto* none = editor->findChild<QLabel*>(QStringLiteral("aiConnectionNoModels"));
    ASSERT_TRUE(none && none->isVisibleTo(editor.get()));
    EXPECT_EQ(none->parentWidget()->findChild<QWidget*>(QStringLiteral("symbol"))->property("symbol").toString(),
              QStringLiteral("info.circle"));
    // Nothing is typed yet, so there is no id to fall back on and the save is refused.
    editor->save();
    EXPECT_EQ(editor->error(), QStringLiteral("Select or add at least one model."));
    EXPECT_TRUE(rig.saves.empty());
    editor->addModel(QStringLiteral("first"));
    EXPECT_FALSE(editor->error()) << "the refusal stays up beside a listed model";
    // The list is emptied again, so the id typed next is the only thing that can satisfy the
    // check.
    editor->removeModel(QStringLiteral("first"));

    editor->setModelQuery(QStringLiteral(" my-model "));
    editor->save();
    ASSERT_EQ(rig.saves.size(), 1u);
    // The blanks around the typed id are gone in the saved connection.
    EXPECT_EQ(rig.saves[0].connection.models, QStringList{QStringLiteral("my-model")});
    EXPECT_FALSE(editor->isVisible());
}

// Follows three ids through adding, duplicates and removal, together with the image mark and the
// reasoning levels recorded for them.
TEST(AIConnectionEditor, ModelsAreAddedTrimmedAndRemovedWithWhatWasRecordedForThem)
{
    EditorRig rig;
    auto editor = rig.open(AIConnectionEditorTarget::adding(AIProviderKind::openAI));
    editor->setModelQuery(QStringLiteral("  gpt-a  "));
    // The argument refers to the editor's own query string, which this call also empties.
    // addModel() must take its trimmed copy of the id before it clears the query, or it would add
    // nothing.
    editor->addModel(editor->modelQuery());
    EXPECT_TRUE(editor->modelQuery().isEmpty());
    // Ids are compared with their case, so this is a second model and not a duplicate.
    editor->addModel(QStringLiteral("GPT-A"));
    // An id of blanks alone is empty once trimmed and is ignored.
    editor->addModel(QStringLiteral("   "));
    editor->addModel(QStringLiteral("gpt-b"), true);
    // Adding the id again without saying whether it takes images neither lists it twice nor
    // withdraws the mark from the first call.
    editor->addModel(QStringLiteral("gpt-b"));
    EXPECT_EQ(editor->connection().models, (QStringList{"gpt-a", "GPT-A", "gpt-b"}));
    EXPECT_EQ(editor->connection().visionModels, QStringList{QStringLiteral("gpt-b")});
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("aiConnectionModelCount"))->text(), QStringLiteral("3 selected"));
    // Each row's remove button is the drawn "minus.circle" in the system red of the appearance
    // (again after a switch between light and dark), named for a screen reader.
    const QPalette start = QApplication::palette();
    for (const bool flip : {false, true}) {
        if (flip) {
            QApplication::setPalette(ApplicationAppearance::paletteFor(start.color(QPalette::Window).lightness() >= 128, start));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
        }
        // A replaced row stays a child of the editor until its deferred deletion runs, and
        // findChildren() would still return its button. Deleting now keeps the count at three.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the rows made before
        const QColor systemRed = kit::DesignTokens::systemRed().resolve(
            editor->palette().color(QPalette::Window).lightnessF() < 0.5 ? kit::Appearance::dark : kit::Appearance::light);
        const auto removes = editor->findChildren<QToolButton*>(QStringLiteral("aiConnectionRemoveModel"));
        ASSERT_EQ(removes.size(), 3);
        EXPECT_EQ(removes.front()->accessibleName(), QStringLiteral("Remove gpt-a"));
        for (QToolButton* remove : removes) {
            EXPECT_TRUE(remove->text().isEmpty()) << "a typed sign instead of the symbol";
            EXPECT_TRUE(remove->toolTip().isEmpty());
            // Converted to a format without premultiplied alpha, so a pixel's channels can be
            // compared directly with the system red.
            const QImage mark = remove->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
            bool red = false;
            for (int y = 0; y < mark.height() && !red; ++y)
                for (int x = 0; x < mark.width() && !red; ++x) {
                    const QColor c = mark.pixelColor(x, y);
                    // One nearly opaque pixel within 12 steps of the red in each channel is
                    // enough; the soft edges of the symbol need not match.
                    red = c.alpha() > 200 && std::abs(c.red() - systemRed.red()) < 12
                          && std::abs(c.green() - systemRed.green()) < 12 && std::abs(c.blue() - systemRed.blue()) < 12;
                }
            EXPECT_TRUE(red) << "the remove symbol is not drawn in the appearance's red, flip " << flip;
        }
    }
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    // Rows left over from the switch back are deleted before the test goes on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    editor->setReasoningEffort(QStringLiteral("gpt-a"), QStringLiteral("high"), true);
    // Levels are recorded for two models so that the removal can be seen to drop one entry and
    // keep the other.
    editor->setReasoningEffort(QStringLiteral("gpt-b"), QStringLiteral("low"), true);
    editor->removeModel(QStringLiteral("gpt-b"));
    EXPECT_EQ(editor->connection().models, (QStringList{"gpt-a", "GPT-A"}));
    EXPECT_TRUE(editor->connection().visionModels.isEmpty());
    ASSERT_TRUE(editor->connection().reasoningOptions);
    // Only the entry for "gpt-a" is left: the removal took the levels of "gpt-b" along with its
    // image mark.
    EXPECT_EQ(editor->connection().reasoningOptions->size(), 1u);
    EXPECT_TRUE(editor->connection().reasoningOptions->contains(QStringLiteral("gpt-a")));
}

// Works through one long session against a list of 17 models. The order of the steps matters,
// because models chosen early change what later searches return.
TEST(AIConnectionEditor, TheModelSearchFindsAddsAndOffersTheTypedID)
{
    EditorRig rig;
    // "gpt-4o-mini" is listed before "gpt-4o", so a result that puts "gpt-4o" first must come from
    // ranking and not from the endpoint's order. Only "vision" states that it takes images.
    QByteArray list = R"({"data":[{"id":"gpt-4o-mini"},{"id":"gpt-4o","name":"GPT 4o"},{"id":"vision","architecture":{"input_modalities":["text","image"]}})";
    // Fourteen models that share a word, more than the result list shows at once.
    for (int i = 0; i < 14; ++i)
        list += QStringLiteral(R"(,{"id":"many-%1"})").arg(i).toUtf8();
    list += "]}";
    auto editor = rig.loaded(list);
    const auto& discovered = editor->discovery().state().models;
    ASSERT_EQ(discovered.size(), 17u);
    // Reads the buttons anew on each call, since a changed query replaces them, and skips hidden
    // ones that await deletion.
    auto results = [&] {
        QStringList ids;
        for (auto* button : editor->findChildren<QPushButton*>(QStringLiteral("aiConnectionDiscoveredModel")))
            if (button->isVisibleTo(editor.get()))
                ids << button->accessibleName();
        return ids;
    };
    auto message = [&] { return shownText(*editor, "aiConnectionSearchMessage"); };
    auto useAnyway = [&]() -> QPushButton* {
        for (auto* button : editor->findChildren<QPushButton*>(QStringLiteral("aiConnectionUseTypedModel")))
            if (button->isVisibleTo(editor.get()))
                return button;
        return nullptr;
    };
    EXPECT_EQ(message(), QStringLiteral("Type a model or company name. 17 models available."));
    EXPECT_EQ(editor->findChild<QLineEdit*>(QStringLiteral("aiConnectionModelSearch"))->placeholderText(),
              QStringLiteral("Search available models"));

    // The id typed in other case ranks first and needs no "anyway".
    editor->setModelQuery(QStringLiteral(" GPT-4O "));
    EXPECT_EQ(results(), (QStringList{"Add GPT 4o", "Add gpt-4o-mini"}));
    EXPECT_FALSE(useAnyway());
    // Return takes only an exact match.
    editor->setModelQuery(QStringLiteral("gpt-4"));
    editor->submitModelSearch();
    EXPECT_TRUE(editor->connection().models.isEmpty());
    EXPECT_EQ(editor->modelQuery(), QStringLiteral("gpt-4"));
    ASSERT_TRUE(useAnyway());
    EXPECT_EQ(useAnyway()->text(), QStringLiteral("Use “gpt-4” anyway"));
    // This equals the name "GPT 4o" apart from case; what gets recorded is the model's id,
    // "gpt-4o".
    editor->setModelQuery(QStringLiteral("gpt 4o"));
    editor->submitModelSearch();
    EXPECT_EQ(editor->connection().models, QStringList{QStringLiteral("gpt-4o")}) << "a name matches too";
    EXPECT_TRUE(editor->modelQuery().isEmpty());
    EXPECT_EQ(message(), QStringLiteral("Type a model or company name. 17 models available.")) << "chosen ones still count";

    // A result's plus is drawn in the secondary colour, again after a switch between light and dark.
    {
        editor->setModelQuery(QStringLiteral("vision"));
        // The label is looked up on each call, because a switch of appearance may have replaced
        // the result row.
        const auto plusInk = [&]() -> QColor {
            for (auto* plus : editor->findChildren<QLabel*>(QStringLiteral("aiConnectionAddSymbol")))
                if (plus->isVisibleTo(editor.get()))
                    return inkOf(*plus);
            return {};
        };
        const QPalette start = QApplication::palette();
        for (const bool flip : {false, true}) {
            if (flip) {
                QApplication::setPalette(ApplicationAppearance::paletteFor(start.color(QPalette::Window).lightness() >= 128, start));
                QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
            }
            const QColor ink = plusInk();
            ASSERT_TRUE(ink.isValid()) << flip;
            EXPECT_LT(std::abs(ink.lightness() - editor->palette().color(QPalette::PlaceholderText).lightness()), 40) << flip;
        }
        QApplication::setPalette(start);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    }
    editor->setModelQuery(QStringLiteral("many"));
    // All fourteen match, but the list stops at twelve.
    EXPECT_EQ(results().size(), 12);
    EXPECT_EQ(results().front(), QStringLiteral("Add many-0"));
    // "gpt-4o" itself is chosen by now, so only the longer id that contains the text is left to
    // offer.
    editor->setModelQuery(QStringLiteral("GPT-4O"));
    EXPECT_EQ(results(), QStringList{QStringLiteral("Add gpt-4o-mini")}) << "a chosen model leaves the results";
    // A message's symbol stands before it, from the kit.
    const auto messageSymbol = [&]() -> QString {
        // Reports a symbol only if it really draws something, so a name without a picture comes
        // back as empty.
        for (auto* label : editor->findChildren<QLabel*>(QStringLiteral("aiConnectionSearchMessage")))
            if (label->isVisibleTo(editor.get()) && label->parentWidget())
                if (auto* icon = label->parentWidget()->findChild<QWidget*>(QStringLiteral("symbol")); icon && inkOf(*icon).isValid())
                    return icon->property("symbol").toString();
        return {};
    };
    editor->setModelQuery(QStringLiteral("nothing-like-it"));
    EXPECT_EQ(message(), QStringLiteral("No available model matches this key."));
    EXPECT_EQ(messageSymbol(), QStringLiteral("magnifyingglass"));
    ASSERT_TRUE(useAnyway());
    useAnyway()->click();
    // The effect of the click is waited for, as it may arrive only after a turn of the event loop.
    ASSERT_TRUE(testing::waitUntil([&] { return editor->connection().models.size() == 2; }));
    EXPECT_EQ(editor->connection().models.last(), QStringLiteral("nothing-like-it"));

    editor->setModelQuery(QStringLiteral("vision"));
    editor->submitModelSearch();
    // The model came from the discovered list, so the image input stated there was recorded along
    // with its id.
    EXPECT_EQ(editor->connection().visionModels, QStringList{QStringLiteral("vision")});
    editor->setModelQuery(QStringLiteral("VISION"));
    EXPECT_EQ(message(), QStringLiteral("This model is already added."));
    EXPECT_EQ(messageSymbol(), QStringLiteral("checkmark.circle"));
    EXPECT_TRUE(results().isEmpty());
    EXPECT_FALSE(useAnyway());
    int rows = 0;
    for (auto* row : editor->findChildren<QWidget*>(QStringLiteral("aiConnectionModelRow")))
        rows += row->isVisibleTo(editor.get()) ? 1 : 0;
    // The three are "gpt-4o", "nothing-like-it" and "vision"; hidden rows from earlier rebuilds
    // are not counted.
    EXPECT_EQ(rows, 3);
}

// Covers the levels of one model under three kinds: ticked and cleared for Anthropic, recorded
// with an extra entry for a compatible endpoint, and not offered for OpenRouter.
TEST(AIConnectionEditor, ReasoningLevelsArePickedPerModelInTheKindsOrder)
{
    EditorRig rig;
    AIConnectionEditorTarget target = AIConnectionEditorTarget::adding(AIProviderKind::anthropic);
    // Put into the target, so the model's row exists from the start and no list has to be loaded.
    target.connection.models = {QStringLiteral("claude-x")};
    auto editor = rig.open(target);
    // Fetched anew for each use, because a change of level may replace the row and its button.
    auto menu = [&] {
        QToolButton* shown = nullptr;
        for (auto* button : editor->findChildren<QToolButton*>(QStringLiteral("aiConnectionReasoningLevels")))
            if (button->isVisibleTo(editor.get()))
                shown = button;
        return shown;
    };
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->text(), QStringLiteral("Reasoning levels"));
    EXPECT_EQ(menu()->accessibleName(), QStringLiteral("Reasoning levels for claude-x"));
    QStringList items;
    // The level's value is read from the action's data, independent of the caption shown in the
    // menu. "default" is recorded for a model but not offered as an item.
    for (QAction* action : menu()->menu()->actions())
        items << action->data().toString();
    EXPECT_EQ(items, (QStringList{"low", "medium", "high", "xhigh", "max"}));

    // "high" is switched on before "low", yet they are recorded as "low", "high": the kind's order
    // decides, not the order of ticking.
    editor->setReasoningEffort(QStringLiteral("claude-x"), QStringLiteral("high"), true);
    editor->setReasoningEffort(QStringLiteral("claude-x"), QStringLiteral("low"), true);
    const auto& recorded = editor->connection().reasoningOptions->at(QStringLiteral("claude-x"));
    EXPECT_EQ(recorded.efforts, (QStringList{"default", "low", "high"}));
    EXPECT_EQ(recorded.defaultEffort, QStringLiteral("default"));
    // Three entries are recorded but two are counted, since "default" is not a level the user
    // picked.
    EXPECT_EQ(menu()->text(), QStringLiteral("2 levels"));
    // Ticking in the menu goes through the same step.
    QAction* medium = menu()->menu()->actions()[1];
    // Changing the action's checked state stands in for the user's tick. The wait also allows for
    // a moment in which no menu is shown.
    medium->setChecked(true);
    ASSERT_TRUE(testing::waitUntil([&] { return menu() && menu()->text() == QStringLiteral("3 levels"); }));
    editor->setReasoningEffort(QStringLiteral("claude-x"), QStringLiteral("low"), false);
    editor->setReasoningEffort(QStringLiteral("claude-x"), QStringLiteral("medium"), false);
    editor->setReasoningEffort(QStringLiteral("claude-x"), QStringLiteral("high"), false);
    // Clearing the last level removes the model's entry altogether, rather than leaving one that
    // holds only "default". The map itself is still there.
    EXPECT_FALSE(editor->connection().reasoningOptions->contains(QStringLiteral("claude-x")));
    EXPECT_EQ(menu()->text(), QStringLiteral("Reasoning levels"));

    // A custom chat-completions endpoint records "none" too, uncounted; OpenRouter has no menu.
    editor->setProvider(AIProviderKind::openAICompatible);
    // A local address typed for the compatible kind makes this a custom endpoint.
    editor->setBaseURL(QStringLiteral("http://localhost:8080/v1"));
    editor->setReasoningEffort(QStringLiteral("claude-x"), QStringLiteral("high"), true);
    EXPECT_EQ(editor->connection().reasoningOptions->at(QStringLiteral("claude-x")).efforts, (QStringList{"default", "high", "none"}));
    // Of "default", "high" and "none" only "high" counts, so the label speaks of one level.
    EXPECT_EQ(menu()->text(), QStringLiteral("1 level"));
    editor->setProvider(AIProviderKind::openRouter);
    EXPECT_FALSE(menu());
}

} // namespace
} // namespace kv
