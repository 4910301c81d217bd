#include "extensions/runtime/extension_host_bridge.h"

#include "extensions/runtime/extension_fetcher.h"
#include "extensions/runtime/extension_node_shims.h"
#include "extensions/runtime/extension_storage.h"
#include "extensions/runtime/extension_websocket_bridge.h"
#include "platform/async.h"
#include "platform/numbers.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

namespace kv::extensions {

QString ExtensionHostError::description() const
{
    switch (kind) {
    case ExtensionHostErrorKind::Unknown:
        return QStringLiteral("Unknown host call '") + payload + QStringLiteral("'.");
    case ExtensionHostErrorKind::Unsupported:
        return payload + QStringLiteral(" is not supported in Kestrova extensions.");
    case ExtensionHostErrorKind::NoActiveExtension:
        return QStringLiteral("No extension command is running.");
    }
    return {};
}

namespace arguments {

const RenderValue* at(const std::vector<RenderValue>& args, size_t index)
{
    return index < args.size() ? &args[index] : nullptr;
}

std::optional<QString> text(const std::vector<RenderValue>& args, size_t index)
{
    const RenderValue* value = at(args, index);
    return value ? value->stringValue() : std::nullopt;
}

bool flag(const RenderValue* value)
{
    if (!value)
        return false;
    if (value->kind() == RenderValue::Kind::Bool)
        return value->boolPayload();
    if (value->kind() == RenderValue::Kind::Number)
        return value->numberPayload() != 0; // NaN counts as true
    return false;
}

RenderValue object(const std::vector<RenderValue>& args, size_t index)
{
    const RenderValue* value = at(args, index);
    if (value && value->kind() == RenderValue::Kind::Object)
        return *value;
    return RenderValue::object({});
}

} // namespace arguments

namespace {

using namespace arguments;

std::optional<QString> entryText(const RenderValue& object, const char* key)
{
    const RenderValue* value = object.entry(QString::fromLatin1(key));
    return value ? value->stringValue() : std::nullopt;
}

HostCallResult nothing()
{
    return std::optional<QJsonValue>();
}

HostCallResult fail(const ExtensionHostError& error)
{
    return std::unexpected(error.description());
}

QJsonValue storedJson(const StoredValue& value)
{
    if (const auto* text = std::get_if<QString>(&value.value))
        return *text;
    if (const auto* number = std::get_if<double>(&value.value))
        return *number;
    return std::get<bool>(value.value);
}

std::optional<ExtensionToast::Action> toastAction(const RenderValue* value)
{
    if (!value || value->kind() != RenderValue::Kind::Object)
        return std::nullopt;
    auto token = entryText(*value, "token");
    if (!token || value->entry(QStringLiteral("token"))->kind() != RenderValue::Kind::String)
        return std::nullopt;
    return ExtensionToast::Action{entryText(*value, "title").value_or(QString()), *token};
}

} // namespace

ExtensionToast ExtensionToast::fromObject(const RenderValue& object)
{
    ExtensionToast toast;
    const QString style = entryText(object, "style").value_or(QString());
    const RenderValue* styleValue = object.entry(QStringLiteral("style"));
    if (styleValue && styleValue->kind() == RenderValue::Kind::String) {
        if (style == QLatin1String("FAILURE"))
            toast.style = Style::Failure;
        else if (style == QLatin1String("ANIMATED"))
            toast.style = Style::Animated;
    }
    toast.title = entryText(object, "title").value_or(QString());
    toast.message = entryText(object, "message");
    toast.primaryAction = toastAction(object.entry(QStringLiteral("primaryAction")));
    toast.secondaryAction = toastAction(object.entry(QStringLiteral("secondaryAction")));
    return toast;
}

ExtensionAlert ExtensionAlert::fromObject(const RenderValue& object)
{
    ExtensionAlert alert;
    const auto text = [](const char* english) { return QCoreApplication::translate("Extensions", english); };
    alert.title = entryText(object, "title").value_or(text("Are you sure?"));
    alert.message = entryText(object, "message");
    alert.primaryTitle = text("Confirm");
    alert.dismissTitle = text("Cancel");
    if (const RenderValue* primary = object.entry(QStringLiteral("primaryAction")); primary && primary->kind() == RenderValue::Kind::Object) {
        if (auto title = entryText(*primary, "title"))
            alert.primaryTitle = *title;
        alert.isDestructive = entryText(*primary, "style") == QStringLiteral("destructive");
    }
    if (const RenderValue* dismiss = object.entry(QStringLiteral("dismissAction")); dismiss && dismiss->kind() == RenderValue::Kind::Object) {
        if (auto title = entryText(*dismiss, "title"))
            alert.dismissTitle = *title;
    }
    return alert;
}

Q_LOGGING_CATEGORY(lcExtensionSignIn, "com.kestrova.extensions.sign-in")

struct ExtensionHostBridge::SignIn {
    QString scheme;
    HostCallReply reply;
    CancellationToken token;
};

bool isOwnLinkScheme(const QString& scheme)
{
    static const QStringList schemes{QStringLiteral("raycast"), QStringLiteral("kestrova"), QStringLiteral("kestrova-dev"),
                                     QStringLiteral("com.raycast"), QStringLiteral("raycastinternal")};
    return schemes.contains(scheme.toLower());
}

ExtensionHostBridge::ExtensionHostBridge(ExtensionClipboard& clipboard, ExtensionFetcher* fetcher, QObject* parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_fetcher(fetcher)
    , m_sockets(std::make_unique<ExtensionWebSocketBridge>())
{
}

ExtensionHostBridge::~ExtensionHostBridge() = default;

ExtensionHostContext* ExtensionHostBridge::context() const
{
    if (m_contextGuard.isNull() && m_hasGuard)
        return nullptr;
    return m_context;
}

void ExtensionHostBridge::reset()
{
    m_sockets->closeAll();
    m_reportedSocketFailures.clear();
}

void ExtensionHostBridge::handle(const QString& ns, const QString& method, std::vector<RenderValue> args,
                                 CancellationToken token, HostCallReply reply)
{
    if (ns == QLatin1String("clipboard")) {
        HostCallResult error = nothing();
        auto value = clipboard(method, args, error);
        reply(error ? HostCallResult(value) : error);
    } else if (ns == QLatin1String("storage")) {
        reply(storage(method, args));
    } else if (ns == QLatin1String("cache")) {
        reply(cache(method, args));
    } else if (ns == QLatin1String("form")) {
        reply(form(method, args));
    } else if (ns == QLatin1String("window")) {
        reply(window(method, args));
    } else if (ns == QLatin1String("feedback")) {
        feedback(method, args, std::move(reply));
    } else if (ns == QLatin1String("system")) {
        system(method, args, std::move(reply));
    } else if (ns == QLatin1String("oauth")) {
        oauth(method, args, std::move(token), std::move(reply));
    } else if (ns == QLatin1String("fetch")) {
        fetch(args, std::move(token), std::move(reply));
    } else if (ns == QLatin1String("websocket")) {
        m_sockets->handle(method, std::move(args), std::move(reply));
    } else if (ns == QLatin1String("dns")) {
        dns(args, std::move(reply));
    } else if (ns == QLatin1String("proc")) {
        if (method == QLatin1String("read"))
            ExtensionAsyncProcess::read(std::move(args), this, std::move(reply));
        else
            ExtensionAsyncProcess::wait(std::move(args), this, std::move(reply));
    } else {
        reply(fail(ExtensionHostError::unknown(ns, method)));
    }
}

std::optional<QJsonValue> ExtensionHostBridge::clipboard(const QString& method, const std::vector<RenderValue>& args,
                                                         HostCallResult& error)
{
    if (method == QLatin1String("copy") || method == QLatin1String("paste")) {
        const bool paste = method == QLatin1String("paste");
        const RenderValue content = object(args, 0);
        const RenderValue options = object(args, 1);
        const bool concealed = flag(options.entry(QStringLiteral("concealed"))) || flag(options.entry(QStringLiteral("transient")));
        const QString file = entryText(content, "file").value_or(QString());
        if (!file.isEmpty()) {
            if (paste) {
                if (auto* owner = context())
                    owner->closeWindow(false);
                m_clipboard.pasteFile(expandHome(file));
            } else {
                m_clipboard.copyFile(expandHome(file), concealed);
            }
            return std::nullopt;
        }
        auto text = entryText(content, "text");
        if (!text)
            text = entryText(content, "html");
        if (!text)
            return std::nullopt;
        if (paste) {
            if (auto* owner = context())
                owner->closeWindow(false);
            m_clipboard.pasteText(*text);
        } else {
            m_clipboard.copyText(*text, concealed);
        }
        return std::nullopt;
    }
    if (method == QLatin1String("clear")) {
        m_clipboard.clear();
        return std::nullopt;
    }
    if (method == QLatin1String("readText"))
        return QJsonValue(m_clipboard.text().value_or(QString()));
    if (method == QLatin1String("read")) {
        QJsonObject result;
        if (auto text = m_clipboard.text())
            result.insert(QStringLiteral("text"), *text);
        if (auto file = m_clipboard.fileURL())
            result.insert(QStringLiteral("file"), *file);
        return QJsonValue(result);
    }
    error = fail(ExtensionHostError::unknown(QStringLiteral("clipboard"), method));
    return std::nullopt;
}

HostCallResult ExtensionHostBridge::storage(const QString& method, const std::vector<RenderValue>& args)
{
    auto* owner = context();
    const auto extension = owner ? owner->activeExtensionName() : std::nullopt;
    if (!extension)
        return fail(ExtensionHostError::noActiveExtension());
    ExtensionStorage& store = owner->storage();
    const auto key = text(args, 0);
    if (method == QLatin1String("get")) {
        if (!key)
            return nothing();
        auto value = store.value(*key, *extension);
        return value ? HostCallResult(std::optional<QJsonValue>(storedJson(*value))) : nothing();
    }
    if (method == QLatin1String("set")) {
        if (!key || args.size() < 2)
            return nothing();
        const RenderValue& value = args[1];
        switch (value.kind()) {
        case RenderValue::Kind::String:
            store.setValue({value.text()}, *key, *extension);
            break;
        case RenderValue::Kind::Number:
            store.setValue({value.numberPayload()}, *key, *extension);
            break;
        case RenderValue::Kind::Bool:
            store.setValue({value.boolPayload()}, *key, *extension);
            break;
        default:
            break;
        }
        return nothing();
    }
    if (method == QLatin1String("remove")) {
        if (key)
            store.removeValue(*key, *extension);
        return nothing();
    }
    if (method == QLatin1String("clear")) {
        store.removeAllValues(*extension);
        return nothing();
    }
    if (method == QLatin1String("all")) {
        QJsonObject result;
        for (const auto& [k, v] : store.allValues(*extension))
            result.insert(k, storedJson(v));
        return std::optional<QJsonValue>(result);
    }
    return fail(ExtensionHostError::unknown(QStringLiteral("storage"), method));
}

HostCallResult ExtensionHostBridge::cache(const QString& method, const std::vector<RenderValue>& args)
{
    auto* owner = context();
    const auto extension = owner ? owner->activeExtensionName() : std::nullopt;
    if (!extension)
        return fail(ExtensionHostError::noActiveExtension());
    const QString ns = text(args, 0).value_or(QStringLiteral("default"));
    if (method == QLatin1String("set")) {
        owner->storage().setCacheValue(text(args, 2), text(args, 1), ns, *extension);
        return nothing();
    }
    if (method == QLatin1String("clear")) {
        owner->storage().clearCache(ns, *extension);
        return nothing();
    }
    return fail(ExtensionHostError::unknown(QStringLiteral("cache"), method));
}

HostCallResult ExtensionHostBridge::form(const QString& method, const std::vector<RenderValue>& args)
{
    auto* owner = context();
    const auto extension = owner ? owner->activeExtensionName() : std::nullopt;
    if (!extension)
        return fail(ExtensionHostError::noActiveExtension());
    if (method != QLatin1String("store"))
        return fail(ExtensionHostError::unknown(QStringLiteral("form"), method));
    const auto key = text(args, 0);
    const RenderValue* values = at(args, 1);
    if (!key || key->isEmpty() || !values || values->kind() != RenderValue::Kind::Object)
        return nothing();
    TextMap map;
    for (const auto& [field, value] : values->objectPayload()) {
        if (auto fieldText = value.stringValue())
            map[field] = *fieldText;
    }
    if (!map.empty())
        owner->storage().storeFormValues(map, *key, *extension);
    return nothing();
}

HostCallResult ExtensionHostBridge::window(const QString& method, const std::vector<RenderValue>& args)
{
    auto* owner = context();
    if (!owner || owner->isBackgroundRefresh())
        return nothing();
    if (method == QLatin1String("close"))
        owner->closeWindow(flag(object(args, 0).entry(QStringLiteral("clearRootSearch"))));
    else if (method == QLatin1String("popToRoot"))
        owner->popToRoot();
    else if (method == QLatin1String("clearSearchBar"))
        owner->clearSearchBar();
    else if (method == QLatin1String("openPreferences"))
        owner->openPreferences(text(args, 0).value_or(QStringLiteral("extension")));
    return nothing();
}

void ExtensionHostBridge::feedback(const QString& method, const std::vector<RenderValue>& args, HostCallReply reply)
{
    auto* owner = context();
    if (!owner)
        return reply(fail(ExtensionHostError::noActiveExtension()));
    if (owner->isBackgroundRefresh())
        return reply(nothing());
    auto identifier = [&](size_t index) -> std::optional<qint64> {
        const RenderValue* value = at(args, index);
        auto number = value ? value->doubleValue() : std::nullopt;
        if (!number)
            return std::nullopt;
        auto id = checkedInt64(*number, true);
        return id ? std::optional<qint64>(*id) : std::nullopt;
    };
    if (method == QLatin1String("showToast")) {
        const RenderValue* value = at(args, 0);
        if (!value || value->kind() != RenderValue::Kind::Object)
            return reply(nothing());
        return reply(std::optional<QJsonValue>(double(owner->showToast(ExtensionToast::fromObject(*value)))));
    }
    if (method == QLatin1String("updateToast")) {
        const RenderValue* value = at(args, 1);
        if (auto id = identifier(0); id && value && value->kind() == RenderValue::Kind::Object)
            owner->updateToast(*id, ExtensionToast::fromObject(*value));
        return reply(nothing());
    }
    if (method == QLatin1String("hideToast")) {
        if (auto id = identifier(0))
            owner->hideToast(*id);
        return reply(nothing());
    }
    if (method == QLatin1String("showHUD")) {
        owner->showHUD(text(args, 0).value_or(QString()));
        return reply(nothing());
    }
    if (method == QLatin1String("confirmAlert")) {
        // Nothing to ask about: the answer is no, and nothing is shown.
        if (const RenderValue* value = at(args, 0); !value || value->kind() != RenderValue::Kind::Object)
            return reply(std::optional<QJsonValue>(false));
        owner->confirmAlert(ExtensionAlert::fromObject(*at(args, 0)),
                            [reply = std::move(reply)](bool confirmed) { reply(std::optional<QJsonValue>(confirmed)); });
        return;
    }
    reply(fail(ExtensionHostError::unknown(QStringLiteral("feedback"), method)));
}

void ExtensionHostBridge::system(const QString& method, const std::vector<RenderValue>& args, HostCallReply reply)
{
    auto* owner = context();
    auto result = [&](std::expected<void, QString> done) {
        reply(done ? nothing() : HostCallResult(std::unexpected(done.error())));
    };
    if (method == QLatin1String("open")) {
        const auto target = text(args, 0);
        if (!target)
            return reply(nothing());
        if (owner)
            return result(owner->open(*target, text(args, 1)));
        // Without an owner a link of the program's own schemes has no palette to go to; any
        // other target still opens.
        if (!m_workspace || isOwnLinkScheme(QUrl(*target).scheme()))
            return reply(nothing());
        return result(m_workspace->open(*target, text(args, 1)));
    }
    if (method == QLatin1String("showInFinder")) {
        const auto path = text(args, 0);
        if (!path || (!owner && !m_workspace))
            return reply(nothing());
        return result(owner ? owner->showInFileManager(expandHome(*path)) : m_workspace->reveal(expandHome(*path)));
    }
    if (method == QLatin1String("trash")) {
        const RenderValue* list = at(args, 0);
        std::vector<QString> paths;
        if (list && list->kind() == RenderValue::Kind::Array) {
            for (const auto& element : list->arrayPayload())
                if (auto path = element.stringValue())
                    paths.push_back(expandHome(*path));
        }
        if (paths.empty() || (!owner && !m_workspace))
            return reply(nothing());
        return result(owner ? owner->trash(paths) : m_workspace->trash(paths));
    }
    if (method == QLatin1String("openWith")) {
        const auto path = text(args, 0);
        if (!path || !owner)
            return reply(nothing());
        owner->openWith(expandHome(*path), [reply = std::move(reply)] { reply(nothing()); });
        return;
    }
    if (method == QLatin1String("launchCommand")) {
        const RenderValue options = object(args, 0);
        const auto name = entryText(options, "name");
        if (!name)
            return reply(fail(ExtensionHostError::unsupported(QStringLiteral("launchCommand without a name"))));
        if (!owner)
            return reply(fail(ExtensionHostError::noActiveExtension()));
        std::map<QString, QString> commandArguments;
        if (const RenderValue* values = options.entry(QStringLiteral("arguments")); values && values->kind() == RenderValue::Kind::Object)
            for (const auto& [key, value] : values->objectPayload())
                if (auto valueText = value.stringValue())
                    commandArguments[key] = *valueText;
        std::map<QString, RenderValue> launchContext;
        if (const RenderValue* values = options.entry(QStringLiteral("context")); values && values->kind() == RenderValue::Kind::Object)
            launchContext = values->objectPayload();
        return result(owner->launchCommand(*name, entryText(options, "extensionName"), commandArguments,
                                           entryText(options, "fallbackText"),
                                           entryText(options, "type") == QStringLiteral("background"), launchContext));
    }
    if (method == QLatin1String("updateCommandMetadata")) {
        // Without the key the subtitle stays; a null one clears it.
        const RenderValue options = object(args, 0);
        if (owner && options.entry(QStringLiteral("subtitle")))
            owner->updateCommandMetadata(entryText(options, "subtitle"));
        return reply(nothing());
    }
    if (method == QLatin1String("applications") || method == QLatin1String("defaultApplication")
        || method == QLatin1String("frontmostApplication") || method == QLatin1String("selectedText")
        || method == QLatin1String("selectedFinderItems")) {
        if (owner && owner->answersSystemQueries())
            return owner->querySystem(method, args, std::move(reply));
        static const std::map<QString, QString> names = {
            {QStringLiteral("applications"), QStringLiteral("getApplications")},
            {QStringLiteral("defaultApplication"), QStringLiteral("getDefaultApplication")},
            {QStringLiteral("frontmostApplication"), QStringLiteral("getFrontmostApplication")},
            {QStringLiteral("selectedText"), QStringLiteral("getSelectedText")},
            {QStringLiteral("selectedFinderItems"), QStringLiteral("getSelectedFinderItems")},
        };
        return reply(fail(ExtensionHostError::unsupported(names.at(method))));
    }
    reply(fail(ExtensionHostError::unknown(QStringLiteral("system"), method)));
}

void ExtensionHostBridge::oauth(const QString& method, const std::vector<RenderValue>& args, CancellationToken token,
                                HostCallReply reply)
{
    auto* owner = context();
    const auto extension = owner ? owner->activeExtensionName() : std::nullopt;
    if (!extension)
        return reply(fail(ExtensionHostError::noActiveExtension()));
    // A key that is missing or no text is the empty key.
    // The tokens live in the keyring, which answers off the main thread.
    if (method == QLatin1String("getTokens")) {
        const QString key = text(args, 0).value_or(QString());
        owner->storage().oauthTokenInTurn(key, *extension, [reply](std::optional<QString> value) {
            reply(value ? HostCallResult(std::optional<QJsonValue>(*value)) : nothing());
        });
        return;
    }
    if (method == QLatin1String("setTokens")) {
        const QString key = text(args, 0).value_or(QString());
        owner->storage().setOAuthTokenInTurn(text(args, 1), key, *extension, [reply](std::expected<void, QString> stored) {
            reply(stored ? nothing() : HostCallResult(std::unexpected(stored.error())));
        });
        return;
    }
    if (method != QLatin1String("authorize"))
        return reply(fail(ExtensionHostError::unknown(QStringLiteral("oauth"), method)));
    if (owner->isBackgroundRefresh())
        return reply(fail(ExtensionHostError::unsupported(QStringLiteral("Signing in during a background refresh"))));
    if (m_signIn)
        return reply(fail(ExtensionHostError::unsupported(QStringLiteral("A second sign-in while one is open"))));
    const QUrl url(text(args, 0).value_or(QString()), QUrl::StrictMode);
    const QString scheme = text(args, 1).value_or(QString());
    if (!url.isValid() || url.scheme().isEmpty() || scheme.isEmpty())
        return reply(std::unexpected(QStringLiteral("The sign-in address is not a valid URL.")));
    auto signIn = std::make_shared<SignIn>(SignIn{scheme, std::move(reply), token});
    m_signIn = signIn;
    QPointer<ExtensionHostBridge> self(this);
    // Cancelling the call (the command ended) ends the sign-in with its error, without
    // reopening the palette; the browser's answer may still come and is then ignored.
    token.onCancel([self, signIn] {
        QMetaObject::invokeMethod(qApp, [self, signIn] {
            if (self && self->m_signIn == signIn)
                self->endCancelledSignIn();
        }, Qt::QueuedConnection);
    });
    if (auto opened = owner->openSignInPage(url); !opened) {
        m_signIn.reset();
        qCWarning(lcExtensionSignIn) << "the sign-in page did not open:" << opened.error();
        signIn->reply(std::unexpected(QStringLiteral("The sign-in session could not start.")));
    }
}

void ExtensionHostBridge::endCancelledSignIn()
{
    auto signIn = std::move(m_signIn);
    m_cancelledSignInScheme = signIn->scheme;
    signIn->reply(std::unexpected(QStringLiteral("Sign-in was cancelled.")));
}

bool ExtensionHostBridge::handleCallbackURL(const QUrl& url)
{
    // The answer to a sign-in that was cancelled: taken, so that it opens nothing else, and
    // dropped.
    if (!m_signIn && m_cancelledSignInScheme && url.scheme().compare(*m_cancelledSignInScheme, Qt::CaseInsensitive) == 0) {
        m_cancelledSignInScheme.reset();
        return true;
    }
    if (!m_signIn || url.scheme().compare(m_signIn->scheme, Qt::CaseInsensitive) != 0)
        return false;
    // Cancelled in the same moment as the answer came: the cancellation wins.
    if (m_signIn->token.isCancelled()) {
        endCancelledSignIn();
        m_cancelledSignInScheme.reset();
        return true;
    }
    m_cancelledSignInScheme.reset();
    auto signIn = std::move(m_signIn);
    signIn->reply(std::optional<QJsonValue>(url.toString(QUrl::FullyEncoded)));
    if (auto* owner = context())
        owner->reopenPalette();
    return true;
}

void ExtensionHostBridge::fetch(const std::vector<RenderValue>& args, CancellationToken token, HostCallReply reply)
{
    if (!m_fetcher)
        return reply(fail(ExtensionHostError::unsupported(QStringLiteral("fetch without a network client"))));
    auto* ownerAtStart = context();
    const auto extensionAtStart = ownerAtStart ? ownerAtStart->activeExtensionName() : std::nullopt;
    const RenderValue request = args.empty() ? RenderValue() : args[0];
    const auto socketPath = request.kind() == RenderValue::Kind::Object ? entryText(request, "socketPath") : std::nullopt;
    QPointer<ExtensionHostBridge> self(this);
    m_fetcher->fetch(request, token, [self, token, ownerAtStart, extensionAtStart, socketPath, reply = std::move(reply)](
                                         std::expected<QJsonObject, ExtensionFetcher::FetchError> result) {
        if (!self || token.isCancelled())
            return;
        auto* owner = self->context();
        const bool sameOwner = owner == ownerAtStart && (owner ? owner->activeExtensionName() : std::nullopt) == extensionAtStart;
        if (result) {
            if (sameOwner && socketPath && !socketPath->isEmpty())
                self->m_reportedSocketFailures.erase(*socketPath);
            return reply(std::optional<QJsonValue>(*result));
        }
        const auto& error = result.error();
        if (error.kind == ExtensionFetcher::FetchError::Kind::SocketUnavailable && owner && sameOwner
            && !owner->isBackgroundRefresh() && self->m_reportedSocketFailures.insert(error.payload).second) {
            ExtensionToast toast;
            toast.style = ExtensionToast::Style::Failure;
            toast.title = QObject::tr("Connection failed");
            toast.message = QObject::tr("Start the local service or check its socket path: ") + error.payload;
            owner->showToast(toast);
        }
        reply(std::unexpected(error.description()));
    });
}

void ExtensionHostBridge::dns(const std::vector<RenderValue>& args, HostCallReply reply)
{
    const RenderValue* first = at(args, 0);
    const QString host = first ? first->stringValue().value_or(QString()) : QString();
    if (host.isEmpty())
        return reply(std::optional<QJsonValue>(QJsonArray{}));
    // The resolver blocks, as long as the name servers take; neither the main thread, nor the
    // script, nor the shared pool, nor the quit waits on it: it holds nothing to write.
    runOnThreadTheQuitCutsShort(this, [host] { return QJsonArray::fromStringList(ExtensionNodeShims::lookupHost(host)); },
               [reply = std::move(reply)](QJsonArray addresses) { reply(std::optional<QJsonValue>(addresses)); });
}

} // namespace kv::extensions
