#pragma once
// The host side of a command's asynchronous host calls: splits each call by namespace and
// method, carries it out on the main thread or hands it to the part that owns it, and replies
// with a value or the error's sentence.

#include "extensions/runtime/extension_runtime.h"
#include "extensions/runtime/render_tree.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kv::extensions {

class ExtensionStorage;
class ExtensionFetcher;
class ExtensionWebSocketBridge;

enum class ExtensionHostErrorKind { Unknown, Unsupported, NoActiveExtension };

struct ExtensionHostError {
    ExtensionHostErrorKind kind;
    QString payload;
    QString description() const;
    static ExtensionHostError unknown(const QString& ns, const QString& method) { return {ExtensionHostErrorKind::Unknown, ns + u'.' + method}; }
    static ExtensionHostError unsupported(const QString& what) { return {ExtensionHostErrorKind::Unsupported, what}; }
    static ExtensionHostError noActiveExtension() { return {ExtensionHostErrorKind::NoActiveExtension, {}}; }
};

struct ExtensionToast {
    enum class Style { Success, Failure, Animated };
    struct Action {
        QString title;
        QString token;
        friend bool operator==(const Action&, const Action&) = default;
    };
    qint64 id = 0;
    Style style = Style::Success;
    QString title;
    std::optional<QString> message;
    std::optional<Action> primaryAction;
    std::optional<Action> secondaryAction;

    static ExtensionToast fromObject(const RenderValue& object);
    friend bool operator==(const ExtensionToast&, const ExtensionToast&) = default;
};

struct ExtensionAlert {
    QString title;
    std::optional<QString> message;
    QString primaryTitle;
    QString dismissTitle;
    bool isDestructive = false;

    static ExtensionAlert fromObject(const RenderValue& object);
};

// The pasteboard as the clipboard calls use it.
class ExtensionClipboard {
public:
    virtual ~ExtensionClipboard() = default;
    virtual void copyText(const QString& text, bool concealed) = 0;
    virtual void copyFile(const QString& path, bool concealed) = 0;
    // Writes for a paste (marked as the program's own, so history skips it) and posts the paste
    // key to the target application once the palette is hidden.
    virtual void pasteText(const QString& text) = 0;
    virtual void pasteFile(const QString& path) = 0;
    virtual void clear() = 0;
    virtual std::optional<QString> text() = 0;
    virtual std::optional<QString> fileURL() = 0;
};

// The desktop services that act without a running command: a script whose owner has gone
// (a stopped menu-bar run, a finished session) still opens, reveals and trashes through it.
class ExtensionWorkspace {
public:
    virtual ~ExtensionWorkspace() = default;
    virtual std::expected<void, QString> open(const QString& target, const std::optional<QString>& application) = 0;
    virtual std::expected<void, QString> reveal(const QString& path) = 0;
    virtual std::expected<void, QString> trash(const std::vector<QString>& paths) = 0;
};

// Whether a URL scheme is one of the program's own link schemes (any case).
bool isOwnLinkScheme(const QString& scheme);

// What the bridge needs of its owner: the running command and the palette around it.
class ExtensionHostContext {
public:
    virtual ~ExtensionHostContext() = default;
    virtual std::optional<QString> activeExtensionName() const = 0;
    virtual bool isBackgroundRefresh() const = 0;
    virtual ExtensionStorage& storage() = 0;
    virtual void closeWindow(bool clearRootSearch) = 0;
    virtual void reopenPalette() = 0;
    virtual void popToRoot() = 0;
    virtual void clearSearchBar() = 0;
    virtual void openPreferences(const QString& target) = 0;
    virtual void updateCommandMetadata(const std::optional<QString>& subtitle) = 0;
    virtual qint64 showToast(const ExtensionToast& toast) = 0;
    virtual void updateToast(qint64 id, const ExtensionToast& toast) = 0;
    virtual void hideToast(qint64 id) = 0;
    virtual void showHUD(const QString& text) = 0;
    virtual void confirmAlert(const ExtensionAlert& alert, std::function<void(bool)> answer) = 0;
    // Workspace operations: open a target (optionally with an application), reveal a path,
    // move paths to the trash, let the user choose an application for a file.
    virtual std::expected<void, QString> open(const QString& target, const std::optional<QString>& application) = 0;
    virtual std::expected<void, QString> showInFileManager(const QString& path) = 0;
    virtual std::expected<void, QString> trash(const std::vector<QString>& paths) = 0;
    virtual void openWith(const QString& path, std::function<void()> done) = 0;
    virtual std::expected<void, QString> launchCommand(const QString& name, const std::optional<QString>& extensionName,
                                                       const std::map<QString, QString>& arguments,
                                                       const std::optional<QString>& fallbackText, bool background,
                                                       const std::map<QString, RenderValue>& context) = 0;
    // Opens the sign-in page in the browser; the callback arrives through
    // ExtensionHostBridge::handleCallbackURL.
    virtual std::expected<void, QString> openSignInPage(const QUrl& url) = 0;
    // The questions about the desktop: "applications", "defaultApplication",
    // "frontmostApplication", "selectedText", "selectedFinderItems". A context that cannot
    // answer them leaves this as it is, and the script hears that they are not supported.
    virtual bool answersSystemQueries() const { return false; }
    virtual void querySystem(const QString& method, const std::vector<RenderValue>& arguments, HostCallReply reply)
    {
        (void)method;
        (void)arguments;
        (void)reply;
    }
};

class ExtensionHostBridge : public QObject, public ExtensionHostAPI {
    Q_OBJECT
public:
    ExtensionHostBridge(ExtensionClipboard& clipboard, ExtensionFetcher* fetcher, QObject* parent = nullptr);
    ~ExtensionHostBridge() override;

    void setContext(ExtensionHostContext* context) { m_context = context; }
    // Where "open", "showInFinder" and "trash" go when there is no owner.
    void setWorkspace(ExtensionWorkspace* workspace) { m_workspace = workspace; }
    // The context counts as gone once `guard` is destroyed.
    void setContextGuard(QObject* guard)
    {
        m_contextGuard = guard;
        m_hasGuard = true;
    }

    void handle(const QString& ns, const QString& method, std::vector<RenderValue> arguments, CancellationToken token,
                HostCallReply reply) override;
    void reset() override;

    // A callback URL of the program's own scheme: answers the open sign-in when its scheme
    // matches. Returns whether a sign-in took it.
    bool handleCallbackURL(const QUrl& url);
    bool isSigningIn() const { return m_signIn != nullptr; }
    const std::set<QString>& reportedSocketFailures() const { return m_reportedSocketFailures; }

private:
    struct SignIn;
    void endCancelledSignIn();
    ExtensionHostContext* context() const;
    std::optional<QJsonValue> clipboard(const QString& method, const std::vector<RenderValue>& args, HostCallResult& error);
    HostCallResult storage(const QString& method, const std::vector<RenderValue>& args);
    HostCallResult cache(const QString& method, const std::vector<RenderValue>& args);
    HostCallResult form(const QString& method, const std::vector<RenderValue>& args);
    HostCallResult window(const QString& method, const std::vector<RenderValue>& args);
    void feedback(const QString& method, const std::vector<RenderValue>& args, HostCallReply reply);
    void system(const QString& method, const std::vector<RenderValue>& args, HostCallReply reply);
    void oauth(const QString& method, const std::vector<RenderValue>& args, CancellationToken token, HostCallReply reply);
    void fetch(const std::vector<RenderValue>& args, CancellationToken token, HostCallReply reply);
    void dns(const std::vector<RenderValue>& args, HostCallReply reply);

    ExtensionClipboard& m_clipboard;
    ExtensionFetcher* m_fetcher;
    std::unique_ptr<ExtensionWebSocketBridge> m_sockets;
    ExtensionHostContext* m_context = nullptr;
    ExtensionWorkspace* m_workspace = nullptr;
    QPointer<QObject> m_contextGuard;
    bool m_hasGuard = false;
    std::set<QString> m_reportedSocketFailures;
    std::shared_ptr<SignIn> m_signIn;
    // The callback scheme of the last sign-in that was cancelled, whose late answer is dropped.
    std::optional<QString> m_cancelledSignInScheme;
};

// Readings of host-call arguments shared by the namespaces.
namespace arguments {
const RenderValue* at(const std::vector<RenderValue>& args, size_t index);
std::optional<QString> text(const std::vector<RenderValue>& args, size_t index);
bool flag(const RenderValue* value);
RenderValue object(const std::vector<RenderValue>& args, size_t index);
} // namespace arguments

} // namespace kv::extensions
