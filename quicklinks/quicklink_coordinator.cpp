/*
 * Carries out what a user does with quicklinks: opening, editing, deleting, importing and
 * exporting. An open goes through makeAttempt, which gathers context, to attemptOpen, which fills
 * in the link and then launches it, asks for arguments, copies the selection and tries again, or
 * reports why not. Edits read the store afresh, change the quicklink and write it back. Results
 * that arrive later come through callbacks wrapped by weakly, which do nothing once the
 * coordinator is gone. m_pendingDefaultAppOverride carries a choice across the argument prompt,
 * and m_formSession follows the editor on screen.
 */
#include "quicklinks/quicklink_coordinator.h"

#include "core/localized_text.h"
#include "palette/core/palette_state.h"
#include "platform/whole_save_file.h"
#include "quicklinks/quicklink_destination.h"

#include <QLocale>
#include <QDir>
#include "platform/async.h"
#include "platform/fd_io.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace kv {

namespace {

// Runs `body` with the coordinator when it still exists.
template <typename... Args, typename Body>
std::function<void(Args...)> weakly(const std::shared_ptr<QuicklinkCoordinator*>& self, Body body)
{
    // A weak pointer, so a callback still waiting somewhere doesn't keep m_self alive; once the
    // coordinator has released it, lock fails and the body is skipped.
    std::weak_ptr<QuicklinkCoordinator*> weak = self;
    // Mutable because some bodies move their captures out when they run, as the one in makeAttempt
    // does.
    return [weak, body = std::move(body)](Args... args) mutable {
        if (auto strong = weak.lock())
            body(**strong, std::forward<Args>(args)...);
    };
}


const QString kLinkSymbol = QStringLiteral("link");

// Why the filled-in text of a file link must not be opened, or nothing. What is filled in
// belongs below the folder the link names before its first placeholder: ".." that climbs out
// of it, or a NUL that would cut the path short where the desktop reads it, would open another
// file than the one the link leads to. A link whose own text climbs with ".." is taken as written.
std::optional<QString> fileLinkRefusal(const QString& link, const QString& expanded, const QString& home)
{
    // For "~/notes/{name}.md" filled with "../../x", the base is the notes folder and the filled
    // path lies above it, so the text is refused. With "a/b" it stays below and passes.
    const QString trimmed = link.trimmed();
    const qsizetype open = trimmed.indexOf(u'{');
    if (!isQuicklinkTemplate(trimmed) || trimmed.split(u'/').contains(QStringLiteral("..")))
        return std::nullopt;
    // Searches backwards from the first brace, so "~/notes/{a}/{b}.md" is held to "~/notes/" and
    // not to the folder {a} makes.
    const qsizetype cut = trimmed.lastIndexOf(u'/', open);
    // With no slash before the placeholder, as in "{path}", the link names no folder to stay in.
    if (cut < 0)
        return std::nullopt;
    const auto base = QuicklinkDestination::classify(trimmed.left(cut + 1), home);
    const auto target = QuicklinkDestination::classify(expanded, home);
    // Only links that are file paths both before and after filling are held to a folder; web
    // addresses and the like pass.
    if (!base || !target || base->kind() != QuicklinkDestination::Kind::path
        || target->kind() != QuicklinkDestination::Kind::path)
        return std::nullopt;
    if (target->filePath().contains(QChar(0)))
        return tr("The text filled into this quicklink holds a null character, so nothing was opened.");
    // cleanPath resolves ".." in the text alone and drops the trailing slash; it doesn't follow
    // symbolic links.
    const QString folder = QDir::cleanPath(base->filePath());
    const QString path = QDir::cleanPath(target->filePath());
    // The added slash keeps "/home/u/notes-old" from counting as inside "/home/u/notes". The root
    // is tested apart, because "//" would begin no cleaned path below it.
    if (folder == u'/' || path == folder || path.startsWith(folder + u'/'))
        return std::nullopt;
    return tr("The text filled into this quicklink leads outside “%1”, so nothing was opened.").arg(folder);
}

} // namespace

// m_self holds a pointer to this object and serves as the sign of life that weakly checks. The
// form is followed from two sides, palette and editor, because openEditor sets the session before
// the palette shows it, while closeEditor changes the palette before it clears the session.
QuicklinkCoordinator::QuicklinkCoordinator(QuicklinkStore& store, PaletteState& palette, Settings settings,
                                           Catalogue catalogue, Effects effects,
                                           std::function<std::vector<QString>()> clipboardHistory)
    : m_store(store), m_palette(palette), m_settings(std::move(settings)), m_catalogue(std::move(catalogue)),
      m_effects(std::move(effects)), m_clipboardHistory(std::move(clipboardHistory)),
      m_self(std::make_shared<QuicklinkCoordinator*>(this))
{
    m_formPaletteWatch = m_palette.observeChanges([this](const PaletteState::Changes& changes) {
        using P = PaletteState::Property;
        if (changes.contains(P::mode) || changes.contains(P::isVisible))
            followEditorForm();
        // While the form is up, a change of focus that finds the editing flag off turns it on
        // again.
        if (m_formSession && changes.contains(P::focusToken) && !m_palette.isEditingField())
            m_palette.setIsEditingField(true);
    });
    m_formEditorWatch = m_editor.observe([this](const std::shared_ptr<QuicklinkEditorSession>&) { followEditorForm(); });
}

// Brings m_formSession in line with the session actually on screen. A session that left the screen
// is ended and its edits dropped, and the palette's editing flag follows. Runs on each change of
// mode, visibility or session, so it must do nothing when all is in line.
void QuicklinkCoordinator::followEditorForm()
{
    std::shared_ptr<QuicklinkEditorSession> shown;
    // A session counts as shown only while the palette is visible and in editor mode; otherwise
    // shown stays null.
    if (m_palette.isVisible() && m_palette.mode() == PaletteMode::quicklinkEditor)
        shown = m_editor.value();
    if (shown == m_formSession)
        return;
    // The field is emptied before anything else changes, so when the changes below lead back into
    // this method, it finds no old session left to end.
    if (const auto gone = std::exchange(m_formSession, nullptr)) {
        // When openEditor has put another session in place, m_editor already holds the new one,
        // which must survive the end of the old.
        if (m_editor.value() == gone) {
            m_editor.set(nullptr); // its edits are dropped
            // Hidden with the editor up: the next show must not open on a form without a session.
            if (!m_palette.isVisible() && m_palette.mode() == PaletteMode::quicklinkEditor && !m_palette.pop(true))
                m_palette.reset(PaletteMode::launcher);
        }
        if (m_palette.isEditingField())
            m_palette.setIsEditingField(false);
    }
    // Also reached right after an old session ended, so one form replacing another turns the flag
    // off and on again.
    if (shown) {
        m_formSession = std::move(shown);
        if (!m_palette.isEditingField())
            m_palette.setIsEditingField(true);
    }
}

QuicklinkCoordinator::~QuicklinkCoordinator() = default;

// Unlike Quicklink::symbolName, this doesn't classify the link; without a chosen symbol it gives
// the plain link symbol.
QString QuicklinkCoordinator::symbolOf(const Quicklink& quicklink)
{
    return quicklink.iconSymbol.value_or(kLinkSymbol);
}

// The entry id is a fixed prefix and UUID text, so it never contains U+0001 and the first one
// marks where the argument name starts. arguments reads under the same key that askForArguments
// writes.
QString QuicklinkCoordinator::valueKey(const QUuid& id, const QString& argument)
{
    return quicklinkEntryID(id) + QChar(0x0001) + argument;
}

// Looks up only the arguments the link declares now. Empty entries are left out, so an argument
// cleared by the user counts as not given.
QuicklinkCoordinator::Values QuicklinkCoordinator::arguments(const Quicklink& quicklink,
                                                             const std::map<QString, QString>& commandArguments)
{
    Values values;
    for (const auto& argument : SnippetTemplateEngine::declaredArguments(quicklink.link)) {
        const auto found = commandArguments.find(valueKey(quicklink.id, argument.name));
        if (found != commandArguments.end() && !found->second.isEmpty())
            values[argument.name] = found->second;
    }
    return values;
}

// Gives nothing when the feature is off, the id is unknown or the quicklink is disabled. Opening,
// the hot key and copying the link all start here, so for them these cases quietly do nothing.
std::optional<Quicklink> QuicklinkCoordinator::enabledQuicklink(const QUuid& id) const
{
    if (!m_settings.enabled())
        return std::nullopt;
    auto quicklink = m_store.findQuicklink(id);
    if (!quicklink || !quicklink->isEnabled)
        return std::nullopt;
    return quicklink;
}

void QuicklinkCoordinator::applySettings()
{
    const bool enabled = m_settings.enabled();
    const bool shown = m_settings.showInLauncher();
    // saveEditor refuses while the feature is off, so a form left open could not be saved.
    if (!enabled && m_palette.mode() == PaletteMode::quicklinkEditor)
        closeEditor();
    // An empty list, not a skipped call, is what takes entries handed over earlier out of the
    // catalogue.
    if (m_catalogue.setQuicklinks)
        m_catalogue.setQuicklinks(enabled && shown ? m_store.list() : std::vector<Quicklink>());
    // Both flags go in inverted: enabled and shown gives false and false.
    if (m_catalogue.setCommands)
        m_catalogue.setCommands(!enabled, !shown);
}

// Collects what an open needs before any link is filled in, and passes the finished attempt to
// then. The context arrives through a callback, so then runs only if the coordinator still exists
// at that point.
void QuicklinkCoordinator::makeAttempt(const Quicklink& quicklink, const Values& values, bool forcing,
                                       std::function<void(OpenAttempt)> then)
{
    OpenAttempt attempt;
    attempt.quicklink = quicklink;
    // With the palette up, the target wanted is the one before it, not the current one.
    const auto target = m_effects.isPaletteVisible() ? m_effects.previousTarget() : m_effects.currentTarget();
    // Only an external target can be copied from later. Without a copySource, a link that needs a
    // selection and has none ends in reportSelectionUnavailable.
    if (target && target->kind == InjectionTarget::Kind::external)
        attempt.copySource = target;
    attempt.values = values;
    attempt.forcingDefaultApp = forcing;
    m_effects.captureContext(target, m_clipboardHistory ? m_clipboardHistory() : std::vector<QString>(),
                             weakly<SnippetTemplateEngine::ExpansionContext>(
                                 m_self, [attempt = std::move(attempt), then = std::move(then)](
                                             QuicklinkCoordinator&, SnippetTemplateEngine::ExpansionContext context) mutable {
                                     attempt.context = std::move(context);
                                     then(std::move(attempt));
                                 }));
}

// The attempt takes its own copy of the quicklink, so a store change while the context is captured
// doesn't alter this open.
void QuicklinkCoordinator::openQuicklink(const QUuid& id, bool forcingDefaultApp, const Values& values)
{
    const auto quicklink = enabledQuicklink(id);
    if (!quicklink)
        return;
    makeAttempt(*quicklink, values, forcingDefaultApp,
                weakly<OpenAttempt>(m_self, [](QuicklinkCoordinator& self, OpenAttempt attempt) { self.attemptOpen(std::move(attempt)); }));
}

// Remembers for which quicklink the default application was asked for while the user types
// arguments. An empty id forgets it.
void QuicklinkCoordinator::setPendingDefaultAppOverride(std::optional<QUuid> id)
{
    m_pendingDefaultAppOverride = id;
}

// Decides what becomes of an attempt. It can run twice for one open: first without a selection,
// then again after captureSelection has tried to copy one.
void QuicklinkCoordinator::attemptOpen(OpenAttempt attempt)
{
    // Judged on the link as written, so filled-in text has no say in whether it counts as a path.
    // The answer goes to expand inverted.
    const bool isPath = QuicklinkDestination::expandedPath(attempt.quicklink.link.trimmed(), homeDirectory()).has_value();
    // The remembered choice applies only to the same quicklink; another one opened in between
    // doesn't inherit it.
    if (!attempt.forcingDefaultApp)
        attempt.forcingDefaultApp = m_pendingDefaultAppOverride == attempt.quicklink.id;
    const auto expansion = SnippetTemplateEngine::expand(attempt.quicklink.link, {}, attempt.context, attempt.values,
                                                         !isPath);
    if (!expansion.missingArguments.empty()) {
        // After the prompt the open starts as a new attempt, whose own flag may be false, so the
        // choice is kept here. When the default application wasn't forced, an older choice is
        // cleared.
        setPendingDefaultAppOverride(attempt.forcingDefaultApp ? std::optional<QUuid>(attempt.quicklink.id) : std::nullopt);
        askForArguments(attempt.quicklink, attempt.values);
        return;
    }
    // Nothing is missing any more, so the choice is used up. From here on the attempt carries it
    // in its own flag, also through a copied selection.
    setPendingDefaultAppOverride(std::nullopt);
    if (expansion.tooLong) {
        if (m_effects.isPaletteVisible())
            m_effects.hidePalette(false);
        m_effects.showNotice(tr("Couldn’t Open %1").arg(attempt.quicklink.name),
                             tr("With its placeholders filled in, the link comes to more than %1 characters.")
                                 .arg(QLocale().toString(qlonglong(SnippetTemplateEngine::kMaxExpansionCharacters))),
                             symbolOf(attempt.quicklink), Tone::danger, [] {});
        return;
    }
    // The link doesn't use the selection, or there is one. Otherwise the selection has to be
    // copied first.
    if (!expansion.usesSelection || !attempt.context.selection.isEmpty()) {
        // Checks the final text right before the launch, so text from arguments, clipboard or
        // selection is covered alike.
        if (const auto refusal = fileLinkRefusal(attempt.quicklink.link, expansion.text, homeDirectory())) {
            if (m_effects.isPaletteVisible())
                m_effects.hidePalette(false);
            m_effects.showNotice(tr("Couldn’t Open %1").arg(attempt.quicklink.name), *refusal, symbolOf(attempt.quicklink),
                                 Tone::danger, [] {});
            return;
        }
        openExpandedLink(attempt.quicklink, expansion.text, attempt.forcingDefaultApp);
        return;
    }
    // captureSelection clears copySource, so if the copy yields nothing, the second pass skips
    // this branch and reports the problem instead of copying forever.
    if (attempt.copySource) {
        captureSelection(std::move(attempt), weakly<std::optional<OpenAttempt>>(m_self, [](QuicklinkCoordinator& self, std::optional<OpenAttempt> next) {
            if (next)
                self.attemptOpen(std::move(*next));
        }));
        return;
    }
    reportSelectionUnavailable();
}

// Shows the quicklinks list on this quicklink, puts back the values already given so that only the
// missing ones need typing, and marks the entry as waiting for arguments.
void QuicklinkCoordinator::askForArguments(const Quicklink& quicklink, const Values& values)
{
    m_effects.showPalette(PaletteMode::quicklinks);
    const auto enabled = m_store.enabledQuicklinks();
    // Compares whole quicklinks, so one edited or disabled since the attempt began isn't found and
    // the selection stays where it is.
    const auto found = std::find(enabled.begin(), enabled.end(), quicklink);
    if (found != enabled.end() && m_palette.selection() != found - enabled.begin())
        m_palette.setSelection(found - enabled.begin());
    for (const auto& [name, value] : values)
        m_palette.setCommandArgument(valueKey(quicklink.id, name), value);
    m_palette.setPendingArgumentEntryID(quicklink.entryID());
}

// Fetches the selection by a copy in the source application and hands on the attempt with it, or
// nothing when the quicklink may no longer be opened. The palette is hidden before the copy is
// asked for.
void QuicklinkCoordinator::captureSelection(OpenAttempt attempt, std::function<void(std::optional<OpenAttempt>)> next)
{
    if (m_effects.isPaletteVisible())
        m_effects.hidePalette(false);
    // Copied out first, because the next line moves the attempt away.
    const InjectionTarget source = *attempt.copySource;
    // Copies of the callback share one attempt, which is moved out when it runs, so the callback
    // serves a single call.
    auto shared = std::make_shared<OpenAttempt>(std::move(attempt));
    m_effects.copySelection(source, weakly<std::optional<QString>>(m_self, [shared, next](QuicklinkCoordinator& self, std::optional<QString> text) {
        OpenAttempt copied = std::move(*shared);
        // A failed copy becomes an empty selection, which attemptOpen then reports when the link
        // needs one.
        copied.context.selection = text.value_or(QString());
        copied.copySource.reset();
        // The copy takes time, in which the quicklink may have been edited, disabled or deleted.
        // The attempt goes on with the stored version or ends here.
        const auto fresh = self.enabledQuicklink(copied.quicklink.id);
        if (!fresh) {
            next(std::nullopt);
            return;
        }
        copied.quicklink = *fresh;
        next(std::move(copied));
    }));
}

void QuicklinkCoordinator::openExpandedLink(const Quicklink& quicklink, const QString& text, bool forcing)
{
    if (m_effects.isPaletteVisible())
        m_effects.hidePalette(false);
    const QUrl url(text, QUrl::StrictMode);
    // Links this application handles itself are opened inside it and never reach the launcher;
    // there the chosen application plays no part.
    if (url.isValid() && !url.scheme().isEmpty() && m_effects.handlesDeepLink(url)) {
        m_effects.openDeepLink(url);
        return;
    }
    // Forcing the default means passing no application at all, whatever the quicklink names.
    const std::optional<QString> bundleID = forcing ? std::nullopt : quicklink.openWithBundleID;
    // The callback keeps copies of quicklink and text, since the references passed in may be gone
    // when the outcome arrives.
    m_effects.launch(text, bundleID, m_settings.opensNewWindow(),
                     weakly<std::expected<void, QuicklinkLaunchFailure>>(
                         m_self, [quicklink, text](QuicklinkCoordinator& self, std::expected<void, QuicklinkLaunchFailure> outcome) {
                             if (!outcome)
                                 self.reportOpenFailure(quicklink, text, outcome.error());
                         }));
}

// A missing application gets an offer to open with the default instead; other failures, or one
// that names no application, get a plain notice.
void QuicklinkCoordinator::reportOpenFailure(const Quicklink& quicklink, const QString& text,
                                             const QuicklinkLaunchFailure& failure)
{
    const QString title = tr("Couldn’t Open %1").arg(quicklink.name);
    const QString symbol = symbolOf(quicklink);
    if (failure.kind == QuicklinkLaunchFailure::Kind::missingApplication && !failure.subject.isEmpty()) {
        // The lookup of a display name is optional and may find nothing; the identifier itself is
        // shown then.
        const QString name = (m_effects.applicationName ? m_effects.applicationName(failure.subject) : std::nullopt)
                                 .value_or(failure.subject);
        m_effects.reportFailure(title, tr("%1 isn’t installed any more.").arg(name), symbol, tr("Open with Default"),
                                weakly<bool>(m_self, [quicklink, text](QuicklinkCoordinator& self, bool openDefault) {
                                    // Uses the text as already filled in, so no argument is asked
                                    // for twice. Forcing leaves out the missing application, so
                                    // the same failure can't come back for it.
                                    if (openDefault)
                                        self.openExpandedLink(quicklink, text, true);
                                }));
        return;
    }
    m_effects.showNotice(title, failure.message(), symbol, Tone::danger, [] {});
}

// Without the Accessibility permission the message names the setting to change rather than the
// failed copy.
void QuicklinkCoordinator::reportSelectionUnavailable()
{
    m_effects.showMessage(m_effects.isAccessibilityTrusted() ? tr("Couldn’t get the selected text")
                                                             : tr("Allow Kestrova to use Accessibility in Settings"),
                          Tone::danger);
}

// Opens a quicklink with one piece of text, as typed after its name. The lookup ignores whether it
// is enabled, because openQuicklink checks that itself. A link without arguments opens and the
// text goes unused.
void QuicklinkCoordinator::run(const QUuid& id, const QString& text)
{
    const auto quicklink = m_store.findQuicklink(id);
    if (!quicklink)
        return;
    const auto declared = SnippetTemplateEngine::declaredArguments(quicklink->link);
    Values values;
    if (!declared.empty()) {
        // The first required argument takes the text, or the first of all when none is required:
        // with an optional a before a required b, the text goes to b.
        auto receiving = std::find_if(declared.begin(), declared.end(), [](const auto& a) { return !a.isOptional; });
        if (receiving == declared.end())
            receiving = declared.begin();
        values[receiving->name] = text;
    }
    openQuicklink(id, false, values);
}

bool QuicklinkCoordinator::isSelectedInQuicklinkList(const QUuid& id) const
{
    if (!m_effects.isPaletteVisible() || m_palette.mode() != PaletteMode::quicklinks)
        return false;
    // The selection is only a row number, so the rows are worked out again from the current query
    // to learn which quicklink it points at.
    const auto rows = m_store.search(m_palette.query());
    const auto selection = m_palette.selection();
    return selection >= 0 && selection < std::int64_t(rows.size()) && rows[std::size_t(selection)].id == id;
}

// Names the argument the selected text should fill: the first one declared, and only when the
// setting allows it. A first argument with a list of options gets none, as arbitrary text need not
// be among them.
std::optional<QString> QuicklinkCoordinator::selectionArgument(const Quicklink& quicklink) const
{
    if (!m_settings.passesSelectedText())
        return std::nullopt;
    const auto declared = SnippetTemplateEngine::declaredArguments(quicklink.link);
    if (declared.empty() || !declared.front().options.isEmpty())
        return std::nullopt;
    return declared.front().name;
}

void QuicklinkCoordinator::openFromHotKey(const QUuid& id)
{
    const auto quicklink = enabledQuicklink(id);
    if (!quicklink)
        return;
    // Pressing the hot key while its quicklink is already selected in the open list closes the
    // palette instead of opening the link.
    if (isSelectedInQuicklinkList(id)) {
        m_effects.hidePalette(true);
        return;
    }
    makeAttempt(*quicklink, {}, false,
                weakly<OpenAttempt>(m_self, [](QuicklinkCoordinator& self, OpenAttempt attempt) { self.continueFromHotKey(std::move(attempt)); }));
}

// Fills the argument from the selection before the link is tried. With no argument to fill it goes
// straight to attemptOpen, which still copies a selection if the link itself uses one.
void QuicklinkCoordinator::continueFromHotKey(OpenAttempt attempt)
{
    const auto name = selectionArgument(attempt.quicklink);
    if (!name) {
        attemptOpen(std::move(attempt));
        return;
    }
    // Uses the selection the context already has, or goes on without one when there is nowhere to
    // copy from.
    if (!attempt.context.selection.isEmpty() || !attempt.copySource) {
        // A selection of only spaces leaves the argument unset instead of filling it with blanks.
        if (const QString selected = attempt.context.selection.trimmed(); !selected.isEmpty())
            attempt.values[*name] = selected;
        attemptOpen(std::move(attempt));
        return;
    }
    captureSelection(std::move(attempt), weakly<std::optional<OpenAttempt>>(m_self, [name](QuicklinkCoordinator& self, std::optional<OpenAttempt> next) {
        if (!next)
            return;
        // copySource is cleared by now, so attemptOpen won't copy a second time.
        if (const QString selected = next->context.selection.trimmed(); !selected.isEmpty())
            next->values[*name] = selected;
        self.attemptOpen(std::move(*next));
    }));
}

// Copies the link as stored, with its placeholders unfilled.
void QuicklinkCoordinator::copyLink(const QUuid& id)
{
    const auto quicklink = enabledQuicklink(id);
    if (!quicklink)
        return;
    m_effects.hidePalette(false);
    if (m_effects.copyText(quicklink->link))
        m_effects.showMessage(tr("Link copied"), Tone::success);
    else
        m_effects.showMessage(tr("Couldn’t copy link"), Tone::danger);
}

// A template leads to no single path until it is filled in, so only plain file links can be
// revealed.
std::optional<QString> QuicklinkCoordinator::revealablePath(const Quicklink& quicklink) const
{
    if (isQuicklinkTemplate(quicklink.link))
        return std::nullopt;
    const auto destination = QuicklinkDestination::classify(quicklink.link, homeDirectory());
    if (!destination || destination->kind() != QuicklinkDestination::Kind::path)
        return std::nullopt;
    return destination->filePath();
}

void QuicklinkCoordinator::revealPath(const QString& path)
{
    m_effects.hidePalette(false);
    m_effects.reveal(path);
}

// ---- Management -------------------------------------------------------------------------

void QuicklinkCoordinator::openEditor(const std::optional<Quicklink>& quicklink)
{
    if (!m_settings.enabled())
        return;
    // The session is in place before the palette changes mode, so the form has something to show
    // as soon as it appears. Without a quicklink the session is for a new one.
    m_editor.set(std::make_shared<QuicklinkEditorSession>(quicklink));
    m_effects.showPalette(PaletteMode::quicklinkEditor);
}

void QuicklinkCoordinator::openPrefilledEditor(const QString& name, const QString& link,
                                               const std::optional<QString>& openWithBundleID)
{
    if (!m_settings.enabled())
        return;
    // Has no original, so saveEditor treats the result as a new quicklink although its fields are
    // filled.
    auto session = std::make_shared<QuicklinkEditorSession>(std::nullopt);
    session->setName(name);
    session->setLink(link);
    session->setOpenWithBundleID(openWithBundleID);
    m_editor.set(std::move(session));
    m_effects.showPalette(PaletteMode::quicklinkEditor);
}

void QuicklinkCoordinator::closeEditor()
{
    if (m_palette.mode() != PaletteMode::quicklinkEditor)
        return;
    // A failed pop means there is no earlier screen to return to, so the palette is hidden and set
    // to the launcher for its next show.
    if (!m_palette.pop(true)) {
        m_effects.hidePalette(true);
        m_palette.reset(PaletteMode::launcher);
    }
    m_editor.set(nullptr);
}

// Creates or updates from the form. The editor closes only after the store has accepted the
// result; on failure it stays open with the message and the user's text.
void QuicklinkCoordinator::saveEditor()
{
    const auto session = m_editor.value();
    if (!m_settings.enabled() || !session || !session->canSave())
        return;
    Quicklink result = session->makeQuicklink(m_store.now());
    std::expected<void, QuicklinkError> saved;
    QString success;
    if (!session->original()) {
        m_store.reload(); // a name the other process took meanwhile is taken
        // Validation can also change the quicklink, so the value it returns is stored, not result.
        auto valid = m_store.validated(result, m_store.list());
        saved = valid ? m_store.persist(*valid) : std::unexpected(valid.error());
        success = tr("Quicklink created");
    } else {
        const auto stored = storedQuicklink(result.id);
        // Deleted while the form was open. Saving would bring it back, so the form stays up for
        // its text to be copied.
        if (!stored) {
            session->setErrorMessage(tr("This quicklink was deleted. Copy your changes before closing."));
            return;
        }
        // Enabling may have been switched elsewhere since the form opened; the stored state wins
        // over the session's.
        result.isEnabled = stored->isEnabled;
        saved = m_store.update(result);
        success = tr("Quicklink saved");
    }
    if (!saved) {
        session->setErrorMessage(quicklinkErrorMessage(saved.error()));
        return;
    }
    closeEditor();
    m_effects.showMessage(success, Tone::success);
}

// Asks first when the setting or the caller wants it. alwaysConfirm overrides a setting that turns
// confirmation off.
void QuicklinkCoordinator::remove(const QUuid& id, bool alwaysConfirm)
{
    const auto quicklink = m_store.findQuicklink(id);
    if (!quicklink)
        return;
    auto proceed = weakly<bool>(m_self, [id](QuicklinkCoordinator& self, bool confirmed) {
        if (!confirmed)
            return;
        // When the main application takes the request, it does the deleting; with no such hook, or
        // when sending fails, this process deletes the quicklink itself.
        if (self.m_effects.sendToMainApp
            && self.m_effects.sendToMainApp(SettingsAction{SettingsAction::Kind::deleteQuicklink, id}))
            return;
        self.performDelete(id);
    });
    if (!alwaysConfirm && !m_settings.confirmsBeforeDelete()) {
        proceed(true);
        return;
    }
    m_effects.confirm(tr("Delete “%1”?").arg(quicklink->name), tr("Its shortcut, favorite slot and learned ranking go with it."),
                      symbolOf(*quicklink), tr("Delete"), Tone::danger, kit::DialogAction::Role::destructive, proceed);
}

void QuicklinkCoordinator::performDelete(const QUuid& id)
{
    // Fetched before the removal, because a failure notice needs its name and symbol.
    const auto quicklink = m_store.findQuicklink(id);
    if (!quicklink)
        return;
    if (auto removed = m_store.remove(id); !removed) {
        m_effects.showNotice(tr("Couldn’t Delete “%1”").arg(quicklink->name), quicklinkErrorMessage(removed.error()),
                             symbolOf(*quicklink), Tone::danger, [] {});
        return;
    }
    // Done only after the store has removed it, so a failed delete leaves shortcut, favorite slot
    // and ranking as they were.
    removeTraces({id}, {quicklinkEntryID(id)});
}

void QuicklinkCoordinator::removeTraces(const std::set<QUuid>& ids, const std::set<QString>& entryIDs)
{
    if (m_catalogue.removeTraces)
        m_catalogue.removeTraces(ids, entryIDs);
}

std::optional<Quicklink> QuicklinkCoordinator::storedQuicklink(const QUuid& id)
{
    // The other process may have written this quicklink a moment ago, before word of it came
    // over the link: a change made from a stale copy would write its old fields back.
    m_store.reload();
    return m_store.findQuicklink(id);
}

void QuicklinkCoordinator::reportSaveFailure(QuicklinkError error)
{
    m_effects.showNotice(tr("Couldn’t Save the Change"), quicklinkErrorMessage(error), kLinkSymbol, Tone::danger, [] {});
}

// Switches whatever is stored now, not what a list on screen may show. Since pinned quicklinks are
// ordered by pin time, a new pin goes after the earlier ones.
void QuicklinkCoordinator::togglePin(const QUuid& id)
{
    auto quicklink = storedQuicklink(id);
    if (!quicklink)
        return;
    quicklink->pinnedAt = quicklink->isPinned() ? std::nullopt : std::optional<QDateTime>(m_store.now());
    if (auto written = m_store.persist(*quicklink); !written)
        reportSaveFailure(written.error());
}

void QuicklinkCoordinator::setEnabled(const QUuid& id, bool enabled)
{
    auto quicklink = storedQuicklink(id);
    // A state that already matches causes no write. The same holds in setShowsInRootSearch.
    if (!quicklink || quicklink->isEnabled == enabled)
        return;
    quicklink->isEnabled = enabled;
    if (auto written = m_store.persist(*quicklink); !written)
        reportSaveFailure(written.error());
}

void QuicklinkCoordinator::setShowsInRootSearch(const QUuid& id, bool shows)
{
    auto quicklink = storedQuicklink(id);
    if (!quicklink || quicklink->showsInRootSearch == shows)
        return;
    quicklink->showsInRootSearch = shows;
    if (auto written = m_store.persist(*quicklink); !written)
        reportSaveFailure(written.error());
}

void QuicklinkCoordinator::duplicate(const QUuid& id)
{
    m_store.reload(); // the copy takes the fields, and a name free of, what is stored now
    if (auto copy = m_store.duplicate(id); !copy)
        reportSaveFailure(copy.error());
}

namespace {

// A count is part of one sentence of the catalogue, with the plural forms of the program's
// language; without a translation loaded "%n" would read "1 quicklinks", so one has its own.
QString importedText(int stored)
{
    return stored == 1 ? tr("Imported 1 quicklink.") : QCoreApplication::translate("Kestrova", "Imported %n quicklinks.", nullptr, stored);
}

QString importedText(int stored, int skipped)
{
    const QString sentence = stored == 1
        ? tr("Imported 1 quicklink. Skipped %1 already in your library.")
        : QCoreApplication::translate("Kestrova", "Imported %n quicklinks. Skipped %1 already in your library.", nullptr, stored);
    // %n has been replaced by the stored count, leaving %1 for the skipped one: 3 stored and 2
    // skipped reads "Imported 3 quicklinks. Skipped 2 …".
    return sentence.arg(skipped);
}

QString notAFileMessage()
{
    return tr("This is a pipe or a device, not a file, so it wasn't opened.");
}

} // namespace

void QuicklinkCoordinator::importFromFile()
{
    m_effects.chooseOpenFile(weakly<std::optional<QString>>(m_self, [](QuicklinkCoordinator& self, std::optional<QString> path) {
        // No path means the user closed the dialog, which isn't an error.
        if (path)
            self.importFile(*path);
    }));
}

void QuicklinkCoordinator::importFile(const QString& path)
{
    // The file is read and decoded off the main thread (it may sit on a slow or network drive);
    // the library is changed back on it.
    struct Read {
        std::optional<QString> openError;
        // Starts as a failure, because a default-made expected would hold an empty list as
        // success.
        std::expected<QuicklinkArchive::Decoded, QuicklinkArchive::ArchiveError> decoded = std::unexpected(QuicklinkArchive::ArchiveError::unreadable);
    };
    // Taken here so that the work off the main thread needs only copies of path and time, never
    // the store.
    const QDateTime now = m_store.now();
    runOffMain(
        QCoreApplication::instance(),
        [path, now] {
            Read read;
            QFile file;
            // A pipe or a device is never opened: one nobody writes to would hold this pool
            // thread for good, and the quit that waits for the pool with it.
            if (!openRegularFile(file, path)) {
                // Saved at once, since the file queries that follow may change errno.
                const int error = errno;
                const QFileInfo info(path);
                read.openError = info.exists() && !info.isFile() ? notAFileMessage() : qt_error_string(error);
                return read;
            }
            // Bounded before anything is read; one byte past the limit tells a file that grew
            // (or a pipe that keeps giving) apart from one that fits.
            const qint64 limit = QuicklinkArchive::kImportFileLimit;
            // The limit is 67,108,864 bytes, so at most 67,108,865 are read; getting that last one
            // proves the file is too large.
            const QByteArray bytes = file.size() > limit ? QByteArray() : file.read(limit + 1);
            if (file.size() > limit || bytes.size() > limit) {
                read.openError = QuicklinkArchive::tooLargeMessage();
                return read;
            }
            // A read that broke off may still have returned some bytes. Testing for it before
            // decoding reports the disk error rather than a bad export.
            if (file.error() != QFileDevice::NoError) {
                read.openError = file.errorString();
                return read;
            }
            read.decoded = QuicklinkArchive::decode(bytes, now);
            return read;
        },
        weakly<Read>(m_self, [](QuicklinkCoordinator& self, Read read) { self.finishImport(read.openError, std::move(read.decoded)); }));
}

// Runs back on the main thread. openError is looked at first, because decoded still holds its
// initial failure when the file was never read.
void QuicklinkCoordinator::finishImport(const std::optional<QString>& openError,
                                        std::expected<QuicklinkArchive::Decoded, QuicklinkArchive::ArchiveError> decoded)
{
    const auto failed = [this](const QString& message) {
        m_effects.showNotice(tr("Import Failed"), message, kLinkSymbol, Tone::danger, [] {});
    };
    if (openError) {
        failed(*openError);
        return;
    }
    if (!decoded) {
        failed(QuicklinkArchive::archiveErrorMessage(decoded.error()));
        return;
    }
    const int total = decoded->total();
    // Against the library as stored now, with whatever the other process added meanwhile.
    m_store.reload();
    const auto prepared = QuicklinkArchive::prepareImport(decoded->quicklinks, m_store.list());
    bool writeFailed = false;
    const int stored = int(m_store.replaceAll(prepared.quicklinks, false, &writeFailed).size());
    // With nothing prepared there was nothing to write, so the flag is ignored and the import ends
    // as having nothing to add.
    if (writeFailed && !prepared.quicklinks.empty()) {
        failed(quicklinkErrorMessage(QuicklinkError::storageUnavailable));
        return;
    }
    if (stored > 0) {
        // Counted from the whole file, so it includes what prepareImport skipped and anything the
        // store didn't take: 5 read and 3 stored gives 2.
        const int skipped = total - stored;
        const QString message = skipped > 0 ? importedText(stored, skipped) : importedText(stored);
        m_effects.showNotice(tr("Quicklinks Imported"), message, kLinkSymbol, Tone::success, [] {});
        return;
    }
    m_effects.showNotice(tr("Nothing to Import"), tr("Every quicklink in this file is already in your library."),
                         kLinkSymbol, Tone::neutral, [] {});
}

// Quicklinks from a link are listed in full and added only once the user agrees. Otherwise they
// follow the same steps as a file import, with short messages in place of notices.
void QuicklinkCoordinator::importFromLink(const std::vector<Quicklink>& quicklinks)
{
    if (!m_settings.enabled() || quicklinks.empty())
        return;
    QStringList lines;
    // One without a name is listed by its link alone; prepareImport will skip it.
    for (const auto& q : quicklinks)
        lines << (q.name.isEmpty() ? q.link : q.name + QStringLiteral(" — ") + q.link);
    const int count = int(quicklinks.size());
    m_effects.confirm(count == 1 ? tr("Add 1 quicklink from a link?")
                                 : QCoreApplication::translate("Kestrova", "Add %n quicklinks from a link?", nullptr, count),
                      lines.join(u'\n'), kLinkSymbol, tr("Add"),
                      Tone::neutral, kit::DialogAction::Role::standard,
                      weakly<bool>(m_self, [quicklinks](QuicklinkCoordinator& self, bool confirmed) {
                          if (!confirmed)
                              return;
                          // The library may have changed while the question was open, so repeats
                          // are judged against what is stored at the moment of the answer.
                          self.m_store.reload();
                          const auto prepared = QuicklinkArchive::prepareImport(quicklinks, self.m_store.list());
                          bool writeFailed = false;
                          const auto stored = self.m_store.replaceAll(prepared.quicklinks, false, &writeFailed).size();
                          if (writeFailed && !prepared.quicklinks.empty())
                              self.m_effects.showMessage(quicklinkErrorMessage(QuicklinkError::storageUnavailable), Tone::danger);
                          else if (stored > 0)
                              self.m_effects.showMessage(importedText(int(stored)), Tone::success);
                          else
                              self.m_effects.showMessage(tr("Nothing to Import"), Tone::neutral);
                      }));
}

void QuicklinkCoordinator::exportToFile()
{
    if (m_store.list().empty()) {
        m_effects.showNotice(tr("Nothing to Export"), tr("You haven’t created any quicklinks yet."), kLinkSymbol, Tone::neutral,
                             [] {});
        return;
    }
    // The file name takes the local date, so late in the evening it matches the user's calendar
    // and not the UTC day.
    m_effects.chooseSaveFile(QuicklinkArchive::suggestedFileName(m_store.now().toLocalTime().date()),
                             weakly<std::optional<QString>>(m_self, [](QuicklinkCoordinator& self, std::optional<QString> path) {
                                 if (path)
                                     self.exportTo(*path);
                             }));
}

void QuicklinkCoordinator::exportTo(const QString& path)
{
    const auto& list = m_store.list();
    // Kept by value for the message, because list refers to the store's own list, which may have
    // changed by the time the write ends.
    const qsizetype count = qsizetype(list.size());
    // Encoded here from the library as it is now; written whole off the main thread.
    runOffMain(
        QCoreApplication::instance(),
        [path, bytes = QuicklinkArchive::encode(list)]() -> std::optional<QString> {
            WholeSaveFile file(path);
            // Stops at the first step that fails, and errorString then describes that one; a
            // failed commit counts as a failed export.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit())
                return file.errorString();
            return std::nullopt;
        },
        weakly<std::optional<QString>>(m_self, [count](QuicklinkCoordinator& self, std::optional<QString> error) {
            if (error) {
                self.m_effects.showNotice(tr("Export Failed"), *error, kLinkSymbol, Tone::danger, [] {});
                return;
            }
            self.m_effects.showMessage(count == 1 ? tr("Exported 1 Quicklink")
                                                  : QCoreApplication::translate("Kestrova", "Exported %n Quicklinks", nullptr, int(count)),
                                       Tone::success);
        }));
}

// Replaces the library with the backup's quicklinks, unlike an import, which adds to it. Returns
// how many were accepted.
int QuicklinkCoordinator::restoreBackup(const std::vector<Quicklink>& quicklinks)
{
    // A copy, not a reference: the next call changes the store's list, and the old one is needed
    // to see what went.
    const auto before = m_store.list();
    const auto accepted = m_store.replaceAll(QuicklinkStore::uniqueByID(quicklinks), true);
    std::set<QUuid> ids;
    std::set<QString> entryIDs;
    // A quicklink that is still there under the same id keeps its shortcut, favorite slot and
    // ranking; only those that vanished lose theirs.
    for (const auto& q : before)
        if (!m_store.findQuicklink(q.id)) {
            ids.insert(q.id);
            entryIDs.insert(q.entryID());
        }
    if (!ids.empty())
        removeTraces(ids, entryIDs);
    return int(accepted.size());
}

} // namespace kv
