// The program's side of the extensions; see extensions.h.

#include "app/features/extensions.h"
#include "core/localized_text.h"

#include "app/kernel/app_core_environment.h"
#include "app/kernel/core_services.h"
#include "app/kernel/deep_link_coordinator.h"
#include "launcher/app_index.h"
#include "launcher/apps/app_launcher.h"
#include "palette/core/palette_state.h"
#include "settings/app_settings.h"
#include "settings/link/settings_request.h"
#include "app/kernel/deep_link.h"
#include "app/kernel/deep_link_coordinator.h"
#include "clipboard/clipboard_coordinator.h"
#include "extensions/management/extension_desktop_applications.h"
#include "extensions/management/menubar/extension_menu_bar_tray.h"
#include "extensions/runtime/extension_storage.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/apps/desktop_entry.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "extensions/views/ui/extension_command_view.h"
#include "extensions/forms/ui/extension_form_view.h"
#include "extensions/forms/ui/extension_picker_menu.h"
#include "palette/core/palette_window_controller.h"
#include "palette/kit/kit_environment.h"
#include "settings/kit/settings_anchor.h"
#include "platform/async.h"
#include "platform/desktop_trash.h"
#include "platform/file_manager.h"
#include "platform/paste_keystroke.h"
#include "platform/pasteboard.h"
#include "platform/web_link.h"
#include "platform/window_system.h"
#include "sync/sync_records.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace kv {

using namespace extensions;

namespace {

// Objects and arrays become compact JSON, a plain value its bare text. The string abc gives abc
// without quotes, true gives true, a list of 1 and 2 gives [1,2], and null gives an empty string.
QString jsonText(const QJsonValue& value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return value.toVariant().toString();
}

QString unsupportedText(const QString& what)
{
    return ExtensionHostError::unsupported(what).description();
}

// Only the user's own home is expanded: ~ alone becomes the home folder, and ~/a.txt becomes that
// folder plus /a.txt, as mid(1) drops the tilde and keeps the slash. A form such as ~name/a.txt,
// like any other path, comes back unchanged.
QString expandHome(const QString& path)
{
    if (path == u"~")
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// A text with a scheme is a URL; anything else names a file.
QUrl targetURL(const QString& target)
{
    // A scheme of one letter does not count, so c:/a.txt is taken for a file name and not for a
    // URL with the scheme c. ~/a.txt has no scheme at all and becomes a file URL under the home
    // folder.
    const QUrl url(target, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1)
        return url;
    return QUrl::fromLocalFile(expandHome(target));
}

// A sentence in the message HUD without the failure tone.
void showNeutral(CoreServices& services, const QString& message)
{
    services.showMessage(message, kit::DialogTone::neutral);
}

} // namespace

// ---- The palette side

class AppExtensions::Palette final : public ExtensionPalette {
public:
    explicit Palette(CoreServices& core) : m_core(core) {}
    // hasPalette() is asked before paletteAssembly(), here and in isShowingCommandScreen(), so
    // that a mere question is answered with false where there is no palette.
    bool isVisible() const override { return m_core.hasPalette() && m_core.paletteAssembly().window.isPanelVisible(); }
    bool isShowingCommandScreen() const override { return m_core.hasPalette() && m_core.paletteAssembly().coordinator.isShowing(PaletteMode::extensionCommand); }
    // Does nothing when the panel is already hidden or there is no palette, so callers need not
    // ask first.
    void hide(bool focusBack) override
    {
        if (isVisible())
            m_core.paletteAssembly().window.hide(focusBack);
    }
    // A missing query is passed on as an empty text, which is still a definite query;
    // resumeCommandScreen() passes none at all. That is the whole difference between the two.
    bool showCommandScreen(const std::optional<QString>& query) override
    {
        m_core.paletteAssembly().coordinator.open(PaletteMode::extensionCommand, false, query.value_or(QString()));
        return true;
    }
    bool resumeCommandScreen() override
    {
        m_core.paletteAssembly().coordinator.open(PaletteMode::extensionCommand, false, std::nullopt);
        return true;
    }
    void showLauncher() override { m_core.openLauncher(std::nullopt, true); }
    void resetToLauncher() override { m_core.palette.reset(PaletteMode::launcher); }
    bool popScreen() override { return m_core.palette.pop(false); }
    void setQuery(const QString& query) override { m_core.palette.setQuery(query); }
    void showMessage(const QString& message, kit::DialogTone tone) override { m_core.showMessage(message, tone); }
    void present(kit::DialogRequest request, std::function<void(int)> answer) override
    {
        m_core.presentDialog(std::move(request), std::move(answer));
    }
    bool isShowingDialog() const override { return m_core.isShowingDialog(); }
    // Without a name the settings open on the extensions tab with no row as target.
    void openExtensionSettings(const std::optional<QString>& extensionName) override
    {
        SettingsRequest request;
        request.tab = QStringLiteral("extensions");
        // The extension's own row: the pane opens its settings.
        if (extensionName)
            request.target = encodeSettingsTarget(SettingsTarget::row(SettingsAnchor::of(SettingsTab::extensions, "Installed"), *extensionName));
        m_core.showSettings(request);
    }
    void openStoreInstall(const QString& handle, const QString& name) override
    {
        SettingsRequest request;
        request.tab = QStringLiteral("extensions");
        request.handoff = StoreInstallHandoff{handle, name};
        m_core.showSettings(request);
    }
    // The key is computed from the finished input, so arguments and context have to be filled in
    // before it. run is only handed on: nothing in this method starts the command.
    void askLinkConsent(const QString& title, const QString& entryID, const ExtensionDeepLink& link, std::function<void()> run) override
    {
        DeepLinkInput input;
        input.fallbackText = link.fallbackText;
        // An empty map counts as none given, and the field of the input is then left unset. The
        // same goes for the context below.
        if (!link.arguments.empty())
            input.arguments = DeepLinkInput::Arguments::named(link.arguments);
        if (!link.launchContext.empty()) {
            DeepLinkInput::Fields fields;
            // Context fields are texts: a string value goes in as it is, anything else as its JSON
            // text. The string hello stays hello, while a list of 1 and 2 becomes [1,2].
            for (const auto& [key, value] : link.launchContext)
                fields[key] = value.stringValue().value_or(jsonText(value.jsonObject()));
            input.context = DeepLinkInput::Context::fields(std::move(fields));
        }
        m_core.askBeforeRunningLink(title, DeepLink::linkKey(entryID, input), input, std::move(run));
    }
    bool extensionsEnabled() const override { return m_core.settings.extensionsEnabled.value(); }
    // The same ids go over in two forms: as hot key actions, one for each id in the list, and as a
    // set, in which a repeated id counts once.
    void forgetCommands(const std::vector<QString>& entryIDs) override
    {
        std::vector<HotKeyAction> actions;
        for (const QString& id : entryIDs)
            actions.push_back(HotKeyAction::extensionCommand(id));
        m_core.forgetLauncherItems(actions, std::set<QString>(entryIDs.begin(), entryIDs.end()));
    }
    // Two things must hold: sync is on as a whole, and the extensions category is included
    // according to the lists of disabled and opted-in categories. The settings are read at each
    // call, so a change counts from the next question on.
    bool syncsExtensions() const override
    {
        const AppSettings& settings = m_core.settings;
        return settings.iCloudSyncEnabled.value()
               && syncCategoryIsIncluded(SyncCategory::extensions, settings.iCloudSyncDisabledCategories.value(),
                                         settings.iCloudSyncOptedInCategories.value());
    }

private:
    CoreServices& m_core;
};

// ---- The desktop clipboard

class AppExtensions::Clipboard final : public ExtensionClipboard {
public:
    // One ScheduledTask serves both the wait for the target window and the keystroke after it, as
    // the two steps follow each other and do not run side by side.
    Clipboard(CoreServices& core, Pasteboard& pasteboard, PasteKeystroke& keystroke)
        : m_core(core), m_pasteboard(pasteboard), m_keystroke(keystroke), m_paste(core.environment.scheduler) {}

    void copyText(const QString& text, bool concealed) override { write(text.toUtf8(), {}, concealed); }
    // A program that takes text gets the plain path, one that takes files gets the encoded file
    // URL. Entries of a URL list end with CR LF, which is why the line end is added even for a
    // single file.
    void copyFile(const QString& path, bool concealed) override
    {
        write(path.toUtf8(), QUrl::fromLocalFile(path).toEncoded() + "\r\n", concealed);
    }
    // Pasted text is the command's, not a copy of the user's: our own marker keeps it out of
    // the clipboard history.
    void pasteText(const QString& text) override
    {
        write(text.toUtf8(), {}, false, true);
        paste();
    }
    void pasteFile(const QString& path) override
    {
        copyFile(path, false);
        paste();
    }
    void clear() override { m_pasteboard.write({}); }
    std::optional<QString> text() override { return read(QStringLiteral("text/plain;charset=utf-8")); }
    // Answers the first entry of the list as it stands, still a URL with its percent encoding.
    // Lines that start with # are comments in this format: a list of one comment and two files
    // answers the first file, and a list of comments alone answers nothing.
    std::optional<QString> fileURL() override
    {
        const auto list = read(QStringLiteral("text/uri-list"));
        if (!list)
            return std::nullopt;
        for (const QString& line : list->split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            if (!line.startsWith(u'#'))
                return line;
        return std::nullopt;
    }

private:
    // The two text types hold the same bytes, for programs that ask for either name. The URL list
    // is offered only when it is not empty. The own marker is offered with no bytes, so it is its
    // presence that tells something.
    void write(const QByteArray& text, const QByteArray& uris, bool concealed, bool own = false)
    {
        std::vector<PasteboardRepresentation> items{{QStringLiteral("text/plain;charset=utf-8"), text},
                                                    {QStringLiteral("text/plain"), text}};
        if (!uris.isEmpty())
            items.push_back({QStringLiteral("text/uri-list"), uris});
        // Clipboard history and password-aware clipboard managers skip a concealed copy.
        if (concealed)
            items.push_back({QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")});
        if (own)
            items.push_back({QString::fromLatin1(kOwnPasteboardType), QByteArray()});
        if (!m_pasteboard.write(std::move(items)))
            m_core.showFailure(kv::tr("Couldn't copy to the clipboard."));
    }
    std::optional<QString> read(const QString& type)
    {
        // Reads our own content at once; another program's is read by the clipboard's worker,
        // which a synchronous answer cannot wait for.
        std::optional<QString> result;
        bool finished = false;
        m_pasteboard.read([&result, type](PasteboardReader& reader) {
            if (auto bytes = reader.data(type, 16 * 1024 * 1024))
                result = QString::fromUtf8(*bytes);
        }, [&finished] { finished = true; });
        return finished ? result : std::nullopt;
    }
    // The palette steps aside, the window the user was in comes forward, then Ctrl+V.
    void paste()
    {
        // The target is noted before the palette hides. Only when the palette knows of no earlier
        // window is the active one asked for, and that happens after the hide, once the palette
        // has been told to leave the front.
        std::optional<DesktopWindow> target;
        if (m_core.hasPalette())
            target = m_core.paletteAssembly().window.previousApp();
        if (m_core.hasPalette() && m_core.paletteAssembly().window.isPanelVisible())
            m_core.paletteAssembly().window.hide(true);
        if (!target)
            target = m_core.environment.windows.activeWindow();
        // A window of this process is no target, as the keystroke would land in our own program.
        // The copy was made before paste() was called, so the user is told in a neutral tone where
        // the text is.
        if (!target || target->pid == ::getpid()) {
            showNeutral(m_core, kv::tr("Copied to clipboard: there is no window to paste into."));
            return;
        }
        m_core.environment.windows.activateWindow(target->id);
        waitAndPost(*target, 20);
    }
    // Polls until the target is the active window and has the keyboard focus. paste() starts it
    // with 20 tries left: it checks at once, then again every 50 ms while the count falls to 0.
    // That makes 21 checks over about one second, after which it gives up with a message.
    void waitAndPost(DesktopWindow target, int triesLeft)
    {
        WindowSystem& windows = m_core.environment.windows;
        const auto active = windows.activeWindow();
        // Keys go to the X input focus, which can lag behind the window manager's active window.
        if (active && active->id == target.id && windows.hasKeyboardFocus(target.id)) {
            // Another 50 ms pass once the focus has arrived, and the focus is then checked again:
            // the user may have switched windows in between, and the keys would go to the wrong
            // one.
            m_paste.arm(std::chrono::milliseconds(50), [this, target] {
                if (!m_core.environment.windows.hasKeyboardFocus(target.id))
                    showNeutral(m_core, kv::tr("Copied to clipboard: the window to paste into didn’t come forward."));
                else if (!pasteInto(target.applicationName, m_pasteboard, m_keystroke))
                    showNeutral(m_core, kv::tr("Copied to clipboard: pasting isn’t possible on this desktop."));
            });
            return;
        }
        if (triesLeft == 0) {
            showNeutral(m_core, kv::tr("Copied to clipboard: the window to paste into didn’t come forward."));
            return;
        }
        m_paste.arm(std::chrono::milliseconds(50), [this, target, triesLeft] { waitAndPost(target, triesLeft - 1); });
    }

    CoreServices& m_core;
    Pasteboard& m_pasteboard;
    PasteKeystroke& m_keystroke;
    ScheduledTask m_paste;
};

// ---- The desktop

class AppExtensions::Desktop final : public ExtensionDesktop {
public:
    explicit Desktop(CoreServices& core) : m_core(core) {}

    // The application is either the absolute path of a desktop file or a desktop ID to look up. An
    // ID that is not found, like a launch that fails, falls through to the default handler. The
    // caller gets success on each path; a failure of the default handler arrives later and goes to
    // the user.
    std::expected<void, QString> open(const QString& target, const std::optional<QString>& application) override
    {
        const QUrl url = targetURL(target);
        std::optional<QString> desktopFile;
        if (application && !application->isEmpty())
            desktopFile = application->startsWith(u'/') ? std::optional(*application)
                                                         : DesktopApplications(DesktopApplicationFolders::fromEnvironment()).desktopFileOfID(*application);
        if (desktopFile) {
            // A local file is given both as a file and as a URL, so that either kind of field in
            // the entry's command line can be filled. Any other target has only its URL.
            ExecFields fields;
            if (url.isLocalFile())
                fields.files << url.toLocalFile();
            fields.urls << url;
            if (m_core.appLauncher.launch(*desktopFile, fields))
                return {};
        }
        // Without the application (or when it cannot start) the default handler opens it; one
        // the desktop has none for is told, as the extension's command has already returned.
        openWebLink(url, &m_context, [&core = m_core](std::optional<QString> failure) {
            if (failure && core.showFailure)
                core.showFailure(*failure);
        });
        return {};
    }
    // Success is returned before the outcome is known; a file manager that fails to show the path
    // is reported to the user later.
    std::expected<void, QString> reveal(const QString& path) override
    {
        m_core.appLauncher.revealInFileManager({QUrl::fromLocalFile(path)}, [&core = m_core](std::optional<QString> failure) {
            if (failure && core.showFailure)
                core.showFailure(*failure);
        });
        return {};
    }
    std::expected<void, QString> trash(const std::vector<QString>& paths) override
    {
        // Every path is tried; the first that stays is named, so the extension does not take a
        // refusal for a success.
        std::optional<QString> failure;
        // moveToDesktopTrash() answers with something only on failure, and its call has to stand
        // left of the test: && would otherwise skip every path after the first failure. With three
        // paths of which the second and third fail, all three are tried and the second is named.
        // An empty list is a success.
        for (const QString& path : paths)
            if (moveToDesktopTrash(path) && !failure)
                failure = QCoreApplication::translate("Extensions", "“%1” could not be moved to the Trash.").arg(QFileInfo(path).fileName());
        if (failure)
            return std::unexpected(*failure);
        return {};
    }
    void applicationsOpening(const QString& path, std::function<void(std::vector<Application>)> done) override
    {
        // The desktop entries are looked up on the worker. path is copied into the task, as the
        // caller's text may be gone when it runs, and the answer is bound to m_context, which goes
        // with this object.
        runOffMain(&m_context, [path] {
            const DesktopApplications applications(DesktopApplicationFolders::fromEnvironment());
            std::vector<Application> found;
            for (const QString& file : applications.applicationsFor(DesktopApplications::mimeTypeOfTarget(path)))
                found.push_back({DesktopApplications::displayName(file, applications.desktopIDOfFile(file)), file});
            return found;
        }, std::move(done));
    }
    // Answers an extension's question about the desktop, chosen by the method's name. Some
    // branches reply before returning, others once a worker or the selection reader has answered.
    // Each branch leaves the method itself, so that one call does not get a second reply from the
    // code after it. A name matched by no branch reaches the empty list at the end.
    void query(const QString& method, const std::vector<RenderValue>& args, HostCallReply reply) override
    {
        const auto text = arguments::text(args, 0);
        if (method == u"applications") {
            // A missing path is treated like an empty one, and both list every application. With a
            // path, only the applications for the MIME type of that file are listed.
            runOffMain(&m_context, [path = text.value_or(QString())] {
                const DesktopApplications applications(DesktopApplicationFolders::fromEnvironment());
                QJsonArray list;
                const QStringList files = path.isEmpty() ? applications.allApplications()
                                                         : applications.applicationsFor(DesktopApplications::mimeTypeOfTarget(expandHome(path)));
                for (const QString& file : files)
                    list.append(applications.record(file));
                return list;
            }, [reply](QJsonArray list) { reply(std::optional<QJsonValue>(list)); });
            return;
        }
        if (method == u"defaultApplication") {
            if (!text || text->isEmpty())
                return reply(std::unexpected(unsupportedText(QStringLiteral("getDefaultApplication"))));
            // Whether there is a default application is known only on the worker, so it answers
            // with an optional and the second lambda turns an empty one into the refusal. The
            // extension hears the same text as when it gave no target.
            runOffMain(&m_context, [target = expandHome(*text)] {
                const DesktopApplications applications(DesktopApplicationFolders::fromEnvironment());
                const auto file = applications.defaultApplication(DesktopApplications::mimeTypeOfTarget(target));
                return file ? std::optional(applications.record(*file)) : std::nullopt;
            }, [reply](std::optional<QJsonObject> found) {
                if (!found)
                    return reply(std::unexpected(unsupportedText(QStringLiteral("getDefaultApplication"))));
                reply(std::optional<QJsonValue>(*found));
            });
            return;
        }
        if (method == u"frontmostApplication") {
            const auto target = targetWindow();
            if (!target)
                return reply(std::unexpected(unsupportedText(QStringLiteral("getFrontmostApplication"))));
            return reply(std::optional<QJsonValue>(windowRecord(*target)));
        }
        if (method == u"selectedText") {
            // A window of this process counts as no target, since its selection would not be what
            // the user marked in another program. An empty selection is refused just like a
            // missing one, with its own text.
            const auto target = targetWindow();
            if (!target || target->pid == ::getpid())
                return reply(std::unexpected(unsupportedText(QStringLiteral("getSelectedText (no target application)"))));
            m_core.readSelectedText([reply](std::optional<QString> selected) {
                if (!selected || selected->isEmpty())
                    return reply(std::unexpected(unsupportedText(QStringLiteral("getSelectedText (no selection)"))));
                reply(std::optional<QJsonValue>(*selected));
            });
            return;
        }
        // File managers have no standard way to hand out their selection: nothing is selected,
        // as when the file manager cannot be asked.
        reply(std::optional<QJsonValue>(QJsonArray{}));
    }

private:
    // The window the user was in before the palette showed, else the one in front now.
    std::optional<DesktopWindow> targetWindow() const
    {
        if (m_core.hasPalette())
            if (const auto& previous = m_core.paletteAssembly().window.previousApp())
                return previous;
        return m_core.environment.windows.activeWindow();
    }
    // Describes a window by its listed application if there is one, else by what the window and
    // its process tell. Say the class is Foo and the program /usr/bin/foo: Foo is looked up first,
    // then foo. If neither is listed, the record has the name Foo, that path and a null bundleId.
    QJsonObject windowRecord(const DesktopWindow& window) const
    {
        const QString windowClass = window.applicationName;
        // The exe link under /proc names the running program. The text is empty without a process
        // id or where the link cannot be read, and the second lookup, by program name, is then
        // skipped.
        const QString executable = window.pid > 0 ? QFileInfo(QStringLiteral("/proc/%1/exe").arg(window.pid)).symLinkTarget() : QString();
        // Matched to desktop entries as the paste targets are named, StartupWMClass first; a
        // window whose class names no entry is known by its program.
        const std::vector<ApplicationIdentity>& identities = m_core.appScan.identities();
        const std::vector<AppEntry>& apps = m_core.appIndex.apps();
        const AppEntry* app = listedApplicationOf(windowClass, identities, apps);
        if (!app && !executable.isEmpty())
            app = listedApplicationOf(QFileInfo(executable).fileName(), identities, apps);
        // A match that lacks a bundle id or a local file is not used, because this form of the
        // record fills in both. The window is then described like one with no match.
        if (app && app->bundleID && app->url.isLocalFile())
            return {{"name", app->name}, {"localizedName", app->name}, {"path", app->url.toLocalFile()}, {"bundleId", *app->bundleID}};
        const QString name = windowClass.isEmpty() ? QFileInfo(executable).fileName() : windowClass;
        return {{"name", name}, {"localizedName", name}, {"path", executable}, {"bundleId", QJsonValue::Null}};
    }

    CoreServices& m_core;
    QObject m_context;
};

// ---- The feature

AppExtensions::AppExtensions(CoreServices& core)
    : m_core(core)
    , m_palette(std::make_unique<Palette>(core))
    , m_clipboard(std::make_unique<Clipboard>(core, core.pasteboard, core.pasteKeystroke))
    , m_desktop(std::make_unique<Desktop>(core))
    , m_menuBarImages(std::make_unique<ExtensionImageStore>())
{
    // The clipboard and the desktop handed over here are members declared before m_manager. They
    // are therefore made before it and destroyed after it; moving their declarations would break
    // that.
    ExtensionManagerEnvironment environment{core.environment.paths.applicationSupport(), *m_clipboard, core.secretStore(), core.environment.scheduler,
                                            core.environment.clock, m_desktop.get(), {}, [&core] { return core.environment.kit.isDark(); }};
    environment.defaults = &core.environment.defaults;
    // A status item shows a still picture: an animated one stays at its first frame, rather than
    // redrawing every tray at every frame for as long as the program runs.
    QObject::connect(m_menuBarImages.get(), &ExtensionImageStore::changed, m_menuBarImages.get(),
                     [store = m_menuBarImages.get()] { store->stopAnimations(); });
    // The tray asks for its picture through the second lambda, with the appearance and size it
    // needs at that moment. Both connections below have the tray as their receiver, so they end by
    // themselves when it is destroyed, while the image store is shared by the trays.
    environment.makeMenuBarController = [this, &core](const QString& entryID, const QString& title, const QString& assetsPath) {
        kit::KitEnvironment& kit = core.environment.kit;
        auto tray = std::make_unique<ExtensionMenuBarTray>(
            entryID, title, [&kit] { return kit.isDark(); },
            [this, assetsPath](const RenderValue& icon, bool dark, int side) {
                return menuBarIcon(icon, assetsPath, dark, side, m_menuBarImages.get());
            });
        // Drawn again when the appearance changes or a picture from the web arrives.
        QObject::connect(&kit, &kit::KitEnvironment::changed, tray.get(), &ExtensionMenuBarTray::refreshImages);
        QObject::connect(m_menuBarImages.get(), &ExtensionImageStore::changed, tray.get(), &ExtensionMenuBarTray::refreshImages);
        return tray;
    };
    m_manager = std::make_unique<ExtensionManager>(std::move(environment));
    // The coordinator and the install service are built on the manager, so it has to exist first.
    // By the order of the members it is also destroyed after both.
    m_coordinator = std::make_unique<ExtensionCoordinator>(*m_manager, *m_palette);
    m_installs = std::make_unique<ExtensionInstallService>(ExtensionInstallService::Environment{
        *m_manager, core.environment.defaults, core.environment.paths.home(), core.environment.paths.applicationSupport(),
        // Archives unpack in the program's own private cache folder, not the shared /tmp.
        core.environment.paths.caches()});
    m_manager->storage().setFailureHandler([&core](const QString&, const QString& message) { core.showFailure(message); });
}

// The widgets are held through QPointer because the palette may have deleted them already, and a
// null one is passed over. A view or list that still has a parent is left to that parent, except
// for a list or form directly inside the command view, which is deleted here.
AppExtensions::~AppExtensions()
{
    // The kept list and form inside the command view are ours: the view, which the palette
    // holds, would otherwise leave them behind with nobody when it goes after us.
    for (QWidget* kept : {static_cast<QWidget*>(m_listView.data()), static_cast<QWidget*>(m_formView.data())})
        if (kept && m_commandView && kept->parent() == m_commandView.data())
            delete kept;
    // A QPointer turns null when its widget is deleted. A list removed by the loop above, or along
    // with the view here, is therefore not deleted a second time below.
    if (m_commandView && !m_commandView->parent())
        delete m_commandView.data();
    if (m_listView && !m_listView->parent())
        delete m_listView.data();
    // Replaces the index and coordinator given in start() with null before the members go.
    // m_coordinator is destroyed ahead of m_manager, which would otherwise be left with a pointer
    // to an object that is gone.
    m_manager->start(nullptr, nullptr);
}

// The observers are added before m_manager->start(), so they hear whatever it brings about. Their
// subscriptions are kept in a member and last as long as this object. To be called once: a second
// call would add a second set of observers, and each change would be handled twice.
void AppExtensions::start()
{
    // --- The command screen: redrawn as the command renders, toasts, and goes deeper or back ---
    m_subscriptions.push_back(m_manager->observeState([this](const ExtensionSessionState& state) {
        using Kind = ExtensionSessionState::Kind;
        // A new command starts with nothing remembered of the one before.
        if (state.kind == Kind::launching) {
            m_forwarder.reset();
            m_searchState.reset();
            m_accessoryValues.reset();
        }
        refreshScreen();
        // While launching, the screen is redrawn but the keys stay held and the waiting callbacks
        // stay queued. In idle the launch hold stays as well, since the screen may open before its
        // command is launched.
        if (state.kind == Kind::launching)
            return;
        // The command shows what it has (or has failed, or ended): what was typed meanwhile
        // goes to that.
        if (state.kind != Kind::idle)
            releasePaletteKeys(std::exchange(m_launchHold, std::nullopt));
        // The flag is cleared and the list emptied before the callbacks run. A callback that calls
        // whenViewSettles() again then runs at once or joins a fresh list, and does not change the
        // one being walked.
        m_navigatedSinceRender = false;
        for (auto& settled : std::exchange(m_awaitingRender, {}))
            settled();
    }));
    m_subscriptions.push_back(m_manager->observeToasts([this](const std::vector<ExtensionToast>&) { syncToastSlot(); }));
    m_subscriptions.push_back(m_manager->observeNavigationDepth([this](const int& depth) { navigationChanged(depth); }));
    m_subscriptions.push_back(m_core.palette.observeChanges([this](const PaletteState::Changes& changes) {
        // The command screen opens before its command has rendered anything: keys typed
        // meanwhile wait for its first screen, whose search handler then hears them too.
        if (changes.contains(PaletteState::Property::mode) && m_core.palette.mode() == PaletteMode::extensionCommand) {
            // In the exchange below, the new hold is taken before the old one is released, so no
            // key slips through between them if the screen opens again while the first hold lasts.
            // A command that is past launching already has something to show and needs no hold.
            const auto kind = m_manager->state().kind;
            if (kind == ExtensionSessionState::Kind::idle || kind == ExtensionSessionState::Kind::launching)
                releasePaletteKeys(std::exchange(m_launchHold, holdPaletteKeys()));
        }
        // Each of the three can change what is selected as far as the command is concerned: a new
        // mode brings its screen up, and a new query can put other rows behind the same number.
        if (changes.contains(PaletteState::Property::selection) || changes.contains(PaletteState::Property::query)
            || changes.contains(PaletteState::Property::mode))
            forwardSelection();
        if (changes.contains(PaletteState::Property::isVisible) && !m_core.palette.isVisible() && m_images)
            m_images->stopAnimations();
        if (changes.contains(PaletteState::Property::mode) || changes.contains(PaletteState::Property::isVisible))
            syncToastSlot();
        // The restored query is remembered only while the field still holds that text; the first
        // different query drops it.
        if (changes.contains(PaletteState::Property::query) && m_searchState.restored
            && m_searchState.restored->query != m_core.palette.query())
            m_searchState.restored.reset();
    }));
    // --- end command screen ---
    m_manager->start(&m_core.appIndex, m_coordinator.get());
    m_manager->onDidUninstall = [this](const std::vector<QString>& entryIDs) { m_coordinator->forgetCommands(entryIDs); };
    m_subscriptions.push_back(m_core.settings.extensionsEnabled.observe([this](bool enabled) { m_coordinator->applyEnabledSetting(enabled); }));
    m_subscriptions.push_back(m_core.settings.extensionsShowInLauncher.observe([this](bool shows) { m_manager->setShowsInLauncher(shows); }));
    // The observers above follow later changes, and the present values are applied here. The
    // launcher switch goes first, so that it is in place when applyEnabledSetting() runs.
    m_manager->setShowsInLauncher(m_core.settings.extensionsShowInLauncher.value());
    m_coordinator->applyEnabledSetting(m_core.settings.extensionsEnabled.value());
    // Leftover work folders go, and updates are looked for once the installed list is in.
    m_installs->start();
    // Turning the feature on later asks for a scan as well; turning it off is left to the observer
    // above.
    m_subscriptions.push_back(m_core.settings.extensionsEnabled.observe([this](bool enabled) {
        if (enabled)
            m_installs->scanWhenEnabled();
    }));
}

void AppExtensions::shutdown(std::function<void()> done)
{
    // Written now: the session ends on the script's thread, and the process may be gone before
    // it has; what the script still stores meanwhile is written when it has ended.
    m_manager->storage().flush();
    m_manager->commandMetadata().flush();
    // done is called only after the session has ended and the second flush is made. The lambda
    // uses the manager of this object, which therefore has to live until then; a caller that
    // destroys it earlier cannot count on the second flush.
    m_manager->endSession([this, done = std::move(done)] {
        m_manager->storage().flush();
        m_manager->commandMetadata().flush();
        done();
    });
}

// isSigningIn() is asked first, so that a URL which arrives with no sign-in pending does not reach
// the bridge's handler and can still be treated as an ordinary link.
bool AppExtensions::takeSignInCallback(const QUrl& url)
{
    return m_manager->bridge().isSigningIn() && m_manager->bridge().handleCallbackURL(url);
}

void AppExtensions::openURL(const QUrl& url)
{
    m_coordinator->openURL(url, ExtensionLinkSource::outside);
}

void AppExtensions::launch(const AppEntry& entry, const LauncherArguments& arguments)
{
    m_coordinator->launch(entry, {arguments, std::nullopt, ExtensionLaunchType::UserInitiated, {}});
}

// An entry the manager does not know answers nullopt, while a command that takes no arguments
// answers an empty list; callers can tell the two apart. The names keep the order in which the
// command lists its arguments.
std::optional<QStringList> AppExtensions::argumentNames(const AppEntry& entry) const
{
    const auto found = m_manager->command(entry.id);
    if (!found)
        return std::nullopt;
    QStringList names;
    for (const auto& argument : found->second->arguments)
        names << argument.name;
    return names;
}

// The entry is not looked up in the manager: the link is built from its id and the arguments
// alone, in the scheme this program is configured with.
std::optional<QUrl> AppExtensions::deepLink(const AppEntry& entry, const LauncherArguments& arguments) const
{
    return ExtensionDeepLink::link(DeepLink::configuredScheme(), entry.id, arguments);
}

// ---- The command screen

ExtensionCommandServices AppExtensions::screenServices()
{
    // Called for each short-lived ExtensionCommandScreen, as in refreshScreen(),
    // forwardSelection(), currentAccessory() and the palette's hooks, besides the one the palette
    // shows. What has to last from one to the next, such as pictures, the screen cache and the
    // notifier, is made on the first call and kept in members. The struct only hands it on.
    if (!m_images)
        m_images = std::make_unique<ExtensionImageStore>();
    if (!m_screenCache)
        m_screenCache = std::make_shared<ExtensionScreenCache>();
    if (!m_accessoryNotifier)
        m_accessoryNotifier = std::make_unique<ExtensionAccessoryNotifier>();
    ExtensionCommandServices services;
    CoreServices& core = m_core;
    ExtensionManager* manager = m_manager.get();
    services.palette = &core.palette;
    services.environment = &core.environment.kit;
    // These callbacks ask the manager when they are called, not while the struct is filled, so a
    // screen that is kept follows sessions that start or end later.
    services.state = [manager] { return manager->state(); };
    services.hasSession = [manager] { return manager->sessionID().has_value(); };
    services.dispatch = [manager](const QString& handler, const QString& json) {
        if (const auto session = manager->sessionID())
            manager->runtime().dispatch(*session, handler, json, false);
    };
    services.runAction = [this, manager](const QString& handler) {
        const auto session = manager->sessionID();
        if (!session)
            return;
        // Keys are held before the action is sent. When the dispatch reports back,
        // whenViewSettles() decides: if the command navigated, the release waits for its next
        // render, otherwise it comes at once. The hold is carried by value, so two actions in
        // quick succession each release their own.
        const auto hold = holdPaletteKeys();
        manager->runtime().dispatch(*session, handler, QStringLiteral("[]"), false, [this, hold] {
            whenViewSettles([this, hold] { releasePaletteKeys(hold); });
        });
    };
    // Worked out from the running command at each call. With nothing running, or when its
    // extension is not found among the installed ones, there is no folder.
    services.assetsPath = [manager]() -> std::optional<QString> {
        const auto& running = manager->running();
        const InstalledExtension* extension = running ? manager->installedExtension(running->extensionName) : nullptr;
        if (!extension)
            return std::nullopt;
        return extension->directory + QStringLiteral("/assets");
    };
    services.configureRunningExtension = [manager] { manager->openPreferences(QString()); };
    services.openActions = [&core] {
        if (core.hasPalette())
            core.paletteAssembly().root.openActions();
    };
    // The address of the member goes out, so the screen works on the same search state that
    // navigationChanged() updates, not on a copy.
    services.searchState = [this] { return &m_searchState; };
    services.accessoryValue = [this](const ExtensionSearchAccessory& accessory) { return m_accessoryValues.current(accessory); };
    services.toggleAccessoryMenu = [&core] {
        if (core.hasPalette())
            core.paletteAssembly().root.toggleHeaderMenu(OpenMenu::Kind::extensionAccessory);
    };
    services.accessoryMenuOpen = [&core] {
        if (!core.hasPalette())
            return false;
        const auto& menu = core.paletteAssembly().root.openMenu();
        return menu && menu->kind == OpenMenu::Kind::extensionAccessory;
    };
    services.accessoryNotifier = m_accessoryNotifier.get();
    services.keptList = [this, &core]() -> ExtensionListView* {
        // Made without a parent and kept. If a later parent deletes it, the QPointer turns null
        // and the next call makes a new one. m_images was made at the top of this method, before
        // the callback could be used.
        if (!m_listView)
            m_listView = new ExtensionListView(core.environment.kit, m_images.get());
        return m_listView.data();
    };
    // The address of the QPointer itself goes out, as there may be no view yet: the screen can put
    // its view there, and the next screen finds it.
    services.keptView = [this] { return &m_commandView; };
    services.scheduler = &core.scheduler;
    // --- extension forms ---
    services.formView = [this, &core](const ExtensionFormRequest& request) -> QWidget* {
        // The form and its scrollbar are made once, and show() then gives each new request to the
        // same widget. A fresh widget at every render would lose what the old one held, such as
        // the focus.
        if (!m_formView) {
            m_formView = new ExtensionFormView(core.environment.kit, &core.palette, m_images.get());
            m_formView->installScrollbar(core.scheduler);
        }
        m_formView->show(request);
        return m_formView.data();
    };
    // --- end extension forms ---
    services.cache = m_screenCache;
    services.images = m_images.get();
    return services;
}

std::unique_ptr<PaletteScreen> AppExtensions::makeScreen()
{
    return std::make_unique<ExtensionCommandScreen>(screenServices());
}

void AppExtensions::registerScreen(CoreServices& core, PaletteAssembly& assembly, std::function<AppExtensions*()> made,
                                   std::function<AppExtensions&()> make)
{
    // A command screen cannot do without the feature, so this calls make, which creates it if need
    // be. The footer cover below asks made instead and leaves the place empty while there is no
    // feature; syncToastSlot() fills it later.
    assembly.screens.registerScreen(PaletteMode::extensionCommand,
                                    [make] { return make().makeScreen(); });
    assembly.footerLeadingCover = [&core, made](QWidget* footer) -> QWidget* {
        AppExtensions* self = made();
        return self ? self->makeToastSlot(footer) : nullptr;
    };
}

void AppExtensions::addPaletteHooks(CoreServices& core, RootPaletteHooks& hooks, std::function<AppExtensions*()> made)
{
    // False means that the search text was not sent to the command: there is no feature, no
    // session, or no search handler on its screen. The handler is read from a screen built at each
    // call, so a render that changes or drops it counts from the next text on.
    hooks.extensionSearchText = [&core, made](const QString& json) {
        if (!made())
            return false;
        AppExtensions& self = *made();
        const auto session = self.m_manager->sessionID();
        if (!session)
            return false;
        const ExtensionCommandScreen screen(self.screenServices());
        if (!screen.screen().searchTextHandler)
            return false;
        self.m_manager->runtime().dispatch(*session, *screen.screen().searchTextHandler, json, false);
        return true;
    };
    // Forgets the same three things the state observer forgets when a command launches, then ends
    // the session. Without a feature there is no session to end.
    hooks.endExtensionCommand = [&core, made] {
        if (!made())
            return;
        AppExtensions& self = *made();
        self.m_forwarder.reset();
        self.m_searchState.reset();
        self.m_accessoryValues.reset();
        if (self.m_images)
            self.m_images->stopAnimations();
        self.m_manager->endSession();
    };
    // The search-bar dropdown: Ctrl+P opens it on the current value's row.
    hooks.headerMenuRow = [&core, made, earlier = std::move(hooks.headerMenuRow)](OpenMenu::Kind kind) -> std::optional<int> {
        // Kinds other than the extension dropdown go to the hook that was set before this one,
        // kept in earlier; menuModel and menuPanel do the same. Without this, adding our hooks
        // would take away the menus of those who added theirs first.
        if (kind != OpenMenu::Kind::extensionAccessory)
            return earlier ? earlier(kind) : std::nullopt;
        const auto accessory = shownAccessory(made);
        if (!accessory)
            return std::nullopt;
        return accessory->index(made()->m_accessoryValues.current(*accessory));
    };
    hooks.menuModel = [&core, made, earlier = std::move(hooks.menuModel)](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
        if (kind != OpenMenu::Kind::extensionAccessory)
            return earlier ? earlier(kind) : std::nullopt;
        const auto accessory = shownAccessory(made);
        if (!accessory)
            return std::nullopt;
        const auto current = made()->m_accessoryValues.current(*accessory);
        PopoverMenuContent content;
        content.header = accessory->tooltip ? accessory->tooltip : accessory->placeholder;
        for (const auto& choice : accessory->items) {
            kit::PopoverMenuItem item;
            item.title = choice.title;
            item.icon = current == choice.value ? kit::PopoverMenuIcon::symbol(QStringLiteral("checkmark")) : kit::PopoverMenuIcon::blank();
            // The accessory and the value are copied into the action, because the locals they come
            // from are gone when the user picks a row. made() is asked again then, as the module
            // may have gone while the menu was open.
            item.action = [&core, made, accessory = *accessory, value = choice.value] {
                if (made())
                    made()->chooseAccessoryValue(accessory, value);
            };
            content.items.push_back(std::move(item));
        }
        return content;
    };
    // Its menu is the picker list with its own search field.
    hooks.menuPanel = [&core, made, earlier = std::move(hooks.menuPanel)](OpenMenu::Kind kind) -> PaletteMenuPanelFactory {
        if (kind != OpenMenu::Kind::extensionAccessory)
            return earlier ? earlier(kind) : PaletteMenuPanelFactory{};
        const auto accessory = shownAccessory(made);
        if (!accessory || !made())
            return {};
        AppExtensions& self = *made();
        const auto current = self.m_accessoryValues.current(*accessory);
        const auto assets = ExtensionCommandScreen(self.screenServices()).assetsPath();
        // The factory can run after this hook has returned, so it carries copies of the choices,
        // the current value and the assets folder. The image store is looked up only when the
        // panel is made, and is null if the feature has gone by then.
        return [&core, made, choices = accessory->items, current, assets](QWidget* parent, PaletteMenuPanel::Callbacks callbacks) -> PaletteMenuPanel* {
            ExtensionImageStore* images = made() ? made()->m_images.get() : nullptr;
            return new ExtensionPickerMenu(core.environment.kit, images, choices, current, assets, std::move(callbacks), parent);
        };
    };
    hooks.extensionPlaceholder = [&core, made]() -> std::optional<QString> {
        if (!made())
            return std::nullopt;
        return ExtensionCommandScreen(made()->screenServices()).screen().searchPlaceholder;
    };
    // settled is called even with no feature, or a caller that waits for it would wait forever. It
    // may be empty, hence the test; goBack() makes the same one.
    hooks.extensionGoBack = [&core, made](std::function<void()> settled) {
        if (made())
            made()->goBack(std::move(settled));
        else if (settled)
            settled();
    };
    hooks.extensionNavigationDepth = [&core, made] { return made() ? made()->manager().navigationDepth() : 0; };
    hooks.extensionShortcut = [&core, made](const PaletteKeyPress& press, QChar chord) {
        if (!made())
            return false;
        const auto pressed = ExtensionPressedKey::of(press, chord);
        ExtensionCommandScreen screen(made()->screenServices());
        // The selection is fitted to the screen built just above, as the palette's number may
        // still stem from an earlier render with more rows.
        return screen.performShortcut(pressed.key, pressed.modifiers, clampedSelectionIndex(screen, core.palette.selection()));
    };
}

// Brings the palette in line with the command's state: the selection is corrected and the dropdown
// seeded before the panel is asked to repaint, so that the repaint shows both. While the palette
// is in another mode nothing is touched, as its selection then belongs to that mode.
void AppExtensions::refreshScreen()
{
    if (!m_core.hasPalette() || m_core.palette.mode() != PaletteMode::extensionCommand)
        return;
    // A render can leave fewer items than the selection points at.
    ExtensionCommandScreen screen(screenServices());
    const std::int64_t clamped = clampedSelectionIndex(screen, m_core.palette.selection());
    if (clamped != m_core.palette.selection())
        m_core.palette.setSelection(clamped);
    seedAccessory();
    if (PalettePanel* panel = m_core.paletteAssembly().panel())
        panel->requestRefresh();
    // Called even if the selection number stayed the same, because a new render can have put
    // another item at that row.
    forwardSelection();
}

QWidget* AppExtensions::makeToastSlot(QWidget* footer)
{
    // The slot is made once. A later call moves it into the footer it is given, which owns it from
    // then on as its Qt parent. If a footer deletes it, the QPointer is null and the next call
    // makes another.
    if (!m_toastSlot)
        m_toastSlot = new ExtensionToastSlot(m_core.environment.kit, footer);
    m_toastSlot->setParent(footer);
    // Filled on the next turn, once the panel holds it.
    QTimer::singleShot(0, m_toastSlot, [this] { syncToastSlot(); });
    return m_toastSlot;
}

// With neither a slot nor a panel there is nowhere to show a toast, and the method ends. A panel
// made later asks for the slot through footerLeadingCover, and makeToastSlot() then schedules a
// sync, which shows the toasts the manager holds at that time.
void AppExtensions::syncToastSlot()
{
    if (!m_toastSlot) {
        // Extensions that start after the panel was made put their slot in it now.
        PalettePanel* panel = m_core.hasPalette() ? m_core.paletteAssembly().panel() : nullptr;
        if (!panel)
            return;
        panel->setFooterLeadingCover(makeToastSlot(panel->footer()));
    }
    // The callbacks are handed over anew at each sync together with the list. The text of a toast
    // is copied as not concealed, so no password hint is put on it.
    ExtensionManager* manager = m_manager.get();
    ExtensionToastCallbacks callbacks;
    callbacks.action = [manager](const QString& token) { manager->runToastAction(token); };
    callbacks.dismiss = [manager](qint64 id) { manager->hideToast(id); };
    callbacks.copy = [clipboard = m_clipboard.get()](const QString& text) { clipboard->copyText(text, false); };
    m_toastSlot->setToasts(m_manager->toasts(), m_core.palette.mode() == PaletteMode::extensionCommand, std::move(callbacks));
}

void AppExtensions::dispatch(const QString& handler, const QString& argumentsJson)
{
    if (const auto session = m_manager->sessionID())
        m_manager->runtime().dispatch(*session, handler, argumentsJson, false);
}

// Outside the command screen there is no dropdown, even if a session is still running, so the
// header hooks do not offer it in another mode.
std::optional<ExtensionSearchAccessory> AppExtensions::currentAccessory()
{
    if (m_core.palette.mode() != PaletteMode::extensionCommand)
        return std::nullopt;
    return ExtensionCommandScreen(screenServices()).accessory();
}

std::optional<ExtensionSearchAccessory> AppExtensions::shownAccessory(const std::function<AppExtensions*()>& made)
{
    AppExtensions* self = made();
    return self ? self->currentAccessory() : std::nullopt;
}

// Runs at every refresh of the command screen. The notifier and the command are told only when
// seed() answers with a value. Telling them each time would call the handler after every render,
// including the renders the handler itself causes.
void AppExtensions::seedAccessory()
{
    const auto accessory = currentAccessory();
    const auto& running = m_manager->running();
    if (!accessory || !running)
        return;
    // The stored value is looked up under both the accessory's key and the extension's name, so
    // equal keys in two extensions do not mix. Without a key the seeding starts from no stored
    // value.
    const auto stored = accessory->storageKey ? m_manager->storage().accessoryValue(*accessory->storageKey, running->extensionName)
                                              : std::nullopt;
    const auto seeded = m_accessoryValues.seed(*accessory, stored);
    if (seeded && m_accessoryNotifier)
        Q_EMIT m_accessoryNotifier->changed();
    // A handler gets its arguments as a JSON array, here with a single entry: the value recent is
    // sent as ["recent"].
    if (seeded && accessory->onChange)
        dispatch(*accessory->onChange, QString::fromUtf8(QJsonDocument(QJsonArray{*seeded}).toJson(QJsonDocument::Compact)));
}

// The new value is set first, so that the handler, the notifier and the repaint all meet it. It is
// stored only when the accessory has a key and a command is running; the handler, if there is one,
// is told in either case.
void AppExtensions::chooseAccessoryValue(const ExtensionSearchAccessory& accessory, const QString& value)
{
    m_accessoryValues.choose(accessory, value);
    const auto& running = m_manager->running();
    if (accessory.storageKey && running)
        m_manager->storage().setAccessoryValue(value, *accessory.storageKey, running->extensionName);
    if (accessory.onChange)
        dispatch(*accessory.onChange, QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)));
    if (m_accessoryNotifier)
        Q_EMIT m_accessoryNotifier->changed();
    if (PalettePanel* panel = m_core.hasPalette() ? m_core.paletteAssembly().panel() : nullptr)
        panel->requestRefresh();
}

// Names one screen of one command: for the command list of the extension notes, with 7 as the id
// of the root node, the key is extension:notes/list:7. Another root id gives another key, by which
// the forwarder can tell screens apart. With no running command or no root there is no key.
std::optional<QString> AppExtensions::screenContextKey(const ExtensionScreen& screen) const
{
    const auto& running = m_manager->running();
    if (!running || !screen.root)
        return std::nullopt;
    return QStringLiteral("extension:") + running->extensionName + u'/' + running->commandName + u':' + QString::number(screen.root->id);
}

void AppExtensions::forwardSelection()
{
    if (m_core.palette.mode() != PaletteMode::extensionCommand || !m_manager->sessionID())
        return;
    ExtensionCommandScreen screen(screenServices());
    const auto outcome = m_forwarder.update(screen.screen(), m_core.palette.selection(), screenContextKey(screen.screen()));
    // A selection the forwarder asks for goes before a report. Setting it changes the palette's
    // state, and the observer added in start() leads back here, where the new row can be reported.
    // Returning now keeps the row that is being left from being reported.
    if (outcome.select) {
        m_core.palette.setSelection(*outcome.select);
        return;
    }
    if (outcome.report)
        if (const auto session = m_manager->sessionID())
            m_manager->runtime().dispatch(*session, outcome.report->first, outcome.report->second, false);
}

// The number identifies the hold for releasePaletteKeys(). Without a palette there is nothing to
// hold and the answer is nullopt, which releasePaletteKeys() accepts, so callers pass the result
// on without a test of their own.
std::optional<std::uint64_t> AppExtensions::holdPaletteKeys()
{
    if (!m_core.hasPalette())
        return std::nullopt;
    return m_core.paletteAssembly().root.holdKeys();
}

void AppExtensions::releasePaletteKeys(std::optional<std::uint64_t> hold)
{
    if (hold && m_core.hasPalette())
        m_core.paletteAssembly().root.releaseKeys(*hold);
}

// With no navigation since the last render the callback runs before this method returns. Otherwise
// it waits in m_awaitingRender until the state observer added in start() hears a state other than
// launching.
void AppExtensions::whenViewSettles(std::function<void()> settled)
{
    if (!m_navigatedSinceRender) {
        settled();
        return;
    }
    m_awaitingRender.push_back(std::move(settled));
}

void AppExtensions::goBack(std::function<void()> settled)
{
    m_coordinator->goBack([this, settled = std::move(settled)](bool popped) {
        if (!settled)
            return;
        // Gone back a view: its screen comes with the command's next render. Ended: the palette
        // already shows where it went.
        if (popped)
            whenViewSettles(settled);
        else
            settled();
    });
}

void AppExtensions::navigationChanged(int depth)
{
    // A report of the depth already known must not set the flag below: held keys would then wait
    // for a render that navigation did not cause.
    if (depth == m_searchState.depth)
        return;
    // Set even while the command screen is not showing, because whenViewSettles() goes by what the
    // command did and not by what the palette shows.
    m_navigatedSinceRender = true;
    const bool showing = m_core.hasPalette() && m_core.palette.mode() == PaletteMode::extensionCommand;
    // The query and row of the level being left go to update(). With the query abc and row 3 at
    // depth 0, opening depth 1 passes in abc and 3, and these are what the way back to depth 0
    // needs. In another mode the palette's query and row are not the command's, so an empty query
    // and row 0 go in instead.
    const ExtensionSearchState::Screen current{showing ? m_core.palette.query() : QString(), showing ? m_core.palette.selection() : 0};
    const auto level = m_searchState.update(depth, current);
    if (!showing || !level)
        return;
    // A pushed screen starts with an empty search; going back brings the level's query and row.
    PaletteState::Batch batch(m_core.palette);
    // batch lives to the end of the method, so the query and the row both change within it.
    // Changed apart, the observer in start() could forward the old row together with the new
    // query.
    m_core.palette.setQuery(level->query);
    m_core.palette.setSelection(level->selection);
}

} // namespace kv
