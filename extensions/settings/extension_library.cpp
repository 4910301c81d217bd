/*
 * Gives the settings process its view of the installed extensions and carries its changes to the
 * main application. Requests go out through an ExtensionMainApp, and when the answer comes the
 * folder is scanned again before the caller hears of it. Each finished scan replaces the installed
 * list and starts keyring reads for the extensions that declare a password. Preference lookups go
 * through local edits first, then the passwords read, then the plain data file. The free functions
 * convert preference values to and from their link form, and apply an edit by the kind the
 * manifest declares.
 */
#include "extensions/settings/extension_library.h"

#include "extensions/install/extension_catalog.h"
#include "platform/async.h"
#include "settings/link/main_app_link.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

namespace kv::extensions {

Q_LOGGING_CATEGORY(lcExtensionLibrary, "com.kestrova.extension-settings")

// --- The settings link as the library's main application ---

std::function<void()> MainAppLinkExtensions::request(const ExtensionCall& call, Progress progress,
                                                     std::function<void(ExtensionCallResult)> done)
{
    // With no link, `done` runs before this function returns, so a caller must not count on
    // holding the withdraw function by then. The function returned does nothing, so it can still
    // be called.
    if (!m_link) {
        done(ExtensionCallResult{{}, lostConnectionMessage(), {}});
        return [] {};
    }
    const QUuid id = m_link->callExtensions(
        call.toJson(),
        [done = std::move(done)](QJsonObject json) {
            // An answer that cannot be decoded still ends the call, as a result with an error, so
            // the caller is not left waiting.
            auto result = ExtensionCallResult::fromJson(json);
            if (!result)
                return done(ExtensionCallResult{{}, SettingsCallError::unreadableAnswer().description(), {}});
            done(*result);
        },
        [progress = std::move(progress)](const QJsonValue& json) {
            // An event that cannot be read says nothing the answer will not say.
            if (const auto event = ExtensionCallEvent::fromJson(json); event && progress)
                progress(*event);
        });
    // The returned function holds the link and the call's id, not this object, so it may outlive
    // the adapter but not the link.
    MainAppLink* link = m_link;
    return [link, id] {
        // A null id names no call, so there is nothing to cancel.
        if (!id.isNull())
            link->cancelCall(id);
    };
}

void MainAppLinkExtensions::perform(const SettingsAction& action)
{
    if (m_link)
        m_link->perform(action);
}

// Without a link this is an empty status, so lookups in it find nothing and fall back to their
// defaults.
MainAppStatus::Extensions MainAppLinkExtensions::status() const
{
    return m_link ? m_link->status().extensions : MainAppStatus::Extensions{};
}

Subscription MainAppLinkExtensions::observeStatus(std::function<void()> changed)
{
    return m_link ? m_link->observeStatus(std::move(changed)) : Subscription();
}

// --- Preference values on the link ---

QJsonObject encodePreferenceValue(const ExtensionPreferenceValue& value)
{
    // Builds the one-key case form: wrap("bool", true) gives {"bool":{"_0":true}}.
    const auto wrap = [](const char* key, QJsonValue payload) {
        return QJsonObject{{QLatin1StringView(key), QJsonObject{{QStringLiteral("_0"), payload}}}};
    };
    if (const auto* text = std::get_if<QString>(&value))
        return wrap("string", *text);
    if (const auto* flag = std::get_if<bool>(&value))
        return wrap("bool", *flag);
    if (const auto* number = std::get_if<double>(&value))
        return wrap("number", *number);
    return wrap("application", std::get<ExtensionApplicationValue>(value).path);
}

namespace {

// The value's case names among the object's keys; other keys are not part of the value.
QStringList preferenceValueCases(const QJsonObject& object)
{
    // Counting only known names lets an extra key pass: {"bool":{"_0":true},"note":1} has one
    // case, while {"bool":…,"string":…} has two and is refused by the callers.
    QStringList cases;
    for (const char* name : {"string", "bool", "number", "application"})
        if (object.contains(QLatin1StringView(name)))
            cases << QString::fromLatin1(name);
    return cases;
}

} // namespace

std::optional<ExtensionPreferenceValue> decodePreferenceValue(const QJsonValue& value)
{
    // Anything that is not an object becomes an empty one here, has no case and is refused below.
    const QJsonObject object = value.toObject();
    const QStringList cases = preferenceValueCases(object);
    if (cases.size() != 1)
        return std::nullopt;
    const QString& key = cases.front();
    const QJsonValue payload = object.value(key).toObject().value(QStringLiteral("_0"));
    // The payload type must match the case name, with no conversion: {"string":{"_0":3}} falls
    // through all four checks and gives nullopt.
    if (key == u"string" && payload.isString())
        return ExtensionPreferenceValue(payload.toString());
    if (key == u"bool" && payload.isBool())
        return ExtensionPreferenceValue(payload.toBool());
    if (key == u"number" && payload.isDouble())
        return ExtensionPreferenceValue(payload.toDouble());
    if (key == u"application" && payload.isString())
        return ExtensionPreferenceValue(ExtensionApplicationValue{payload.toString()});
    return std::nullopt;
}

SettingsAction setExtensionPreferenceAction(const QString& extension, const QString& key,
                                            const std::optional<ExtensionPreferenceValue>& value)
{
    QJsonObject payload{{QStringLiteral("_0"), extension}, {QStringLiteral("key"), key}};
    // A cleared preference is sent by leaving "_2" out altogether, not by sending null.
    if (value)
        payload.insert(QStringLiteral("_2"), encodePreferenceValue(*value));
    return SettingsAction::make(SettingsActionKind::setExtensionPreference, payload);
}

void applyPreferenceEdit(ExtensionStorage& storage, const InstalledExtension* installed, const QString& extension,
                         const QString& key, const std::optional<QJsonValue>& value,
                         std::function<void(std::expected<void, QString>)> done)
{
    using Kind = ExtensionPreferenceSchema::Kind;
    // Holds `done` by reference, so it may only be used before `done` is moved into the storage
    // call at the end.
    auto refuse = [&done](const QString& reason) {
        if (done)
            done(std::unexpected(reason));
    };
    // Stays empty both for a missing extension and for an undeclared key, so the two get the same
    // refusal. This comes before the value is looked at, since the kind decides where the value is
    // stored.
    std::optional<Kind> kind;
    if (installed) {
        for (const auto& declaration : installed->manifest.preferences)
            if (declaration.schema.name == key)
                kind = declaration.schema.kind;
        // A declaration on the extension itself takes precedence; a command's counts only when no
        // kind has been found yet, so among commands the first match wins.
        for (const auto& command : installed->manifest.commands)
            for (const auto& declaration : command.preferences)
                if (!kind && declaration.schema.name == key)
                    kind = declaration.schema.kind;
    }
    if (!kind)
        return refuse(QStringLiteral("The extension declares no such preference."));
    std::optional<ExtensionPreferenceValue> decoded;
    // With no value given, `decoded` stays empty and the storage is asked to set the preference to
    // nothing.
    if (value) {
        // decodePreferenceValue would refuse this too, but with a bare nullopt; checking the count
        // first lets the sender be told which of the two problems it was.
        if (preferenceValueCases(value->toObject()).size() != 1)
            return refuse(QStringLiteral("Invalid number of keys found, expected one."));
        decoded = decodePreferenceValue(*value);
        if (!decoded)
            return refuse(QStringLiteral("The preference value could not be read."));
    }
    // The flag comes from the manifest's kind and not from the value's case, so a "string" value
    // for a Password preference is still stored as a password.
    storage.setPreferenceInTurn(decoded, key, extension, *kind == Kind::Password, std::move(done));
}

QString preferenceValueText(const ExtensionPreferenceValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto* application = std::get_if<ExtensionApplicationValue>(&value))
        return application->path;
    const double number = std::get<double>(value);
    // Ample for either form: a 64-bit integer needs at most 20 characters and the shortest form of
    // a double 24. to_chars writes no terminating zero, so the length is passed on explicitly.
    char buffer[64];
    // Whole numbers inside the 64-bit range read as integers ("3", not "3.0").
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18) {
        // The 9.2e18 bound lies just under 2^63 (about 9.223e18), which keeps the cast defined;
        // beyond it the conversion would be undefined behaviour.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(number)).ptr;
        return QString::fromLatin1(buffer, int(end - buffer));
    }
    // Shortest text that reads back as the same double: 0.5 gives "0.5" and 1e19 gives "1e+19".
    // Infinities and NaN also end up here.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    return QString::fromLatin1(buffer, int(end - buffer));
}

// Text counts as on only when it is exactly "true", the form preferenceValueText gives a set flag;
// "True" and "1" are off.
bool preferenceValueFlag(const ExtensionPreferenceValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text == u"true";
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag;
    if (const auto* application = std::get_if<ExtensionApplicationValue>(&value))
        return !application->path.isEmpty();
    return std::get<double>(value) != 0; // NaN is not zero
}

// --- The library ---

namespace {

// Long enough that a keyring answering at once shows no notice that flickers away.
constexpr std::chrono::milliseconds kPasswordWaitNoticeDelay{400};

// Looks at the commands' own preferences as well, since a password may be declared on a single
// command only.
bool declaresPassword(const InstalledExtension& extension)
{
    const auto isPassword = [](const ExtensionPreferenceDeclaration& declaration) {
        return declaration.schema.kind == ExtensionPreferenceSchema::Kind::Password;
    };
    if (std::ranges::any_of(extension.manifest.preferences, isPassword))
        return true;
    return std::ranges::any_of(extension.manifest.commands, [&](const ExtensionCommand& command) {
        return std::ranges::any_of(command.preferences, isPassword);
    });
}

} // namespace

// The storage path is built from m_folders, so m_folders must stay declared before m_storage in
// the class. The main application, secret store and scheduler are not owned and must outlive the
// library. The installed list is empty until a first reload ends.
ExtensionLibrary::ExtensionLibrary(ExtensionMainApp& mainApp, Folders folders, SecretStore& secrets, Scheduler& scheduler,
                                   QObject* parent)
    : QObject(parent),
      m_mainApp(mainApp),
      m_folders(std::move(folders)),
      m_secrets(secrets),
      m_storage(std::make_unique<ExtensionStorage>(m_folders.applicationSupport + QStringLiteral("/extension-data"), secrets,
                                                   scheduler)),
      m_installed(std::vector<InstalledExtension>{})
{
}

ExtensionLibrary::~ExtensionLibrary() = default;

void ExtensionLibrary::reload(std::function<void()> done)
{
    // The folder path is worked out here and captured by value, so the scan itself does not touch
    // the library.
    runOffMain(
        this, [folder = extensionsFolder()] { return scanInstalledExtensions(folder); },
        [this, done = std::move(done)](std::vector<InstalledExtension> installed) {
            // The list must be set before the passwords are read, because readPasswords walks it.
            // `done` then runs with the reads started but not necessarily answered.
            m_installed.set(std::move(installed));
            readPasswords();
            if (done)
                done();
        });
}

void ExtensionLibrary::readPasswords()
{
    for (const InstalledExtension& extension : installed())
        if (declaresPassword(extension))
            readPasswordsOf(extension.manifest.name);
}

// Moves one extension from notAsked to reading, then to read or failed, passing through slow if
// the answer takes longer than the notice delay. Once in read it stays there: later reads refresh
// the values without showing a waiting state.
void ExtensionLibrary::readPasswordsOf(const QString& name)
{
    PasswordReadState& read = m_passwordReads[name];
    // One read out per extension: a keyring that hangs holds one worker, not one per rescan.
    if (read.out) {
        // Requests made during a read collapse into one repeat: three rescans while the keyring is
        // busy cause a single further read.
        read.again = true;
        return;
    }
    read.out = true;
    // Values read before stay on show while they are read again.
    const bool wasRead = read.state == PasswordRead::read;
    if (!wasRead)
        read.state = PasswordRead::reading;
    // Belongs to this one read and is shared with its timer, so the timer can tell its own read
    // from a later one of the same extension.
    auto answered = std::make_shared<bool>(false);
    m_storage->readPasswordPreferencesInTurn(name, [this, name, answered](std::expected<TextMap, QString> values) {
        *answered = true;
        PasswordReadState& answer = m_passwordReads[name];
        answer.out = false;
        // A failure after an earlier success changes neither values nor state, so the passwords
        // already on show stay.
        if (values) {
            m_passwords[name] = std::move(*values);
            answer.state = PasswordRead::read;
        } else if (answer.state != PasswordRead::read) {
            m_passwords.erase(name);
            answer.state = PasswordRead::failed;
        }
        Q_EMIT passwordReadChanged(name);
        // The mark is cleared before the repeat starts, otherwise each answer would start another
        // read. `out` is already false by then, so the call is not turned away.
        if (std::exchange(answer.again, false))
            readPasswordsOf(name);
    });
    if (wasRead)
        return;
    Q_EMIT passwordReadChanged(name);
    // Only a first read or a retry after a failure gets this far. If a read fails after 100 ms and
    // is repeated at once, this timer finds `answered` set at 400 ms and leaves the notice to the
    // repeat's own timer.
    QTimer::singleShot(kPasswordWaitNoticeDelay, this, [this, name, answered] {
        PasswordReadState& waiting = m_passwordReads[name];
        if (*answered || waiting.state != PasswordRead::reading)
            return;
        waiting.state = PasswordRead::slow;
        Q_EMIT passwordReadChanged(name);
    });
}

ExtensionLibrary::PasswordRead ExtensionLibrary::passwordRead(const QString& extension) const
{
    // Uses find because operator[] would add an entry, which a const lookup cannot do.
    const auto found = m_passwordReads.find(extension);
    return found == m_passwordReads.end() ? PasswordRead::notAsked : found->second.state;
}

QStringList ExtensionLibrary::installedNames() const
{
    QStringList names;
    for (const InstalledExtension& extension : installed())
        names << extension.manifest.name;
    return names;
}

void ExtensionLibrary::importCandidates(std::function<void(std::vector<RaycastImportCandidate>)> done)
{
    runOffMain(
        this, [home = m_folders.home] { return catalog::scanImportable(home); },
        [this, done = std::move(done)](std::vector<InstalledExtension> found) {
            // Names are taken once the scan has ended, so an extension installed in the meantime
            // is marked as such if the list already holds it.
            const QStringList names = installedNames();
            const std::set<QString> here(names.begin(), names.end());
            std::vector<RaycastImportCandidate> candidates;
            for (InstalledExtension& extension : found) {
                // Must be worked out before the next line moves the extension away.
                const bool isInstalled = here.contains(extension.manifest.name);
                candidates.push_back({std::move(extension), isInstalled});
            }
            done(std::move(candidates));
        });
}

std::function<void()> ExtensionLibrary::send(const ExtensionCall& call, ExtensionMainApp::Progress progress,
                                             std::function<void(ExtensionCallResult)> done)
{
    // An answer may come after the library is gone. It is then dropped, and `done` does not run.
    QPointer<ExtensionLibrary> self(this);
    // The withdraw function goes straight back to the caller. The result is kept in the reload's
    // callback, so `done` sees the new installed list when it runs.
    return m_mainApp.request(call, std::move(progress), [self, done = std::move(done)](ExtensionCallResult result) {
        if (!self)
            return;
        // The list is shown as it is after the attempt, failed or not.
        self->reload([result, done] {
            if (done)
                done(result);
        });
    });
}

void ExtensionLibrary::importFromRaycast(const std::vector<InstalledExtension>& extensions, std::function<void(int)> progress,
                                         std::function<void(ExtensionBatchOutcome)> done)
{
    std::vector<QUrl> folders;
    for (const InstalledExtension& extension : extensions)
        folders.push_back(QUrl::fromLocalFile(extension.directory));
    // The withdraw function is not passed on, so an import cannot be cancelled from here. Events
    // other than a count are ignored, and `done` must be callable since it is not checked.
    send(ExtensionCall::importFromRaycast(std::move(folders)),
         [progress = std::move(progress)](const ExtensionCallEvent& event) {
             if (const auto count = event.imported(); count && progress)
                 progress(*count);
         },
         [done = std::move(done)](ExtensionCallResult result) { done({result.failures, result.error}); });
}

void ExtensionLibrary::update(const QStringList& names, std::function<void(ExtensionBatchOutcome)> done)
{
    send(ExtensionCall::update(names), {}, [done = std::move(done)](ExtensionCallResult result) {
        done({result.failures, result.error});
    });
}

std::function<void()> ExtensionLibrary::installGitHub(const ExtensionGitHubSource& source,
                                                      std::function<void(const ExtensionInstallProgress&)> progress,
                                                      std::function<void(std::expected<QString, ExtensionCallError>)> done)
{
    return send(
        ExtensionCall::installGitHub(source),
        [progress = std::move(progress)](const ExtensionCallEvent& event) {
            if (const auto* stage = event.installing(); stage && progress)
                progress(*stage);
        },
        [done = std::move(done)](ExtensionCallResult result) {
            // An error wins over a title: an answer with both is reported as a failure.
            if (result.error)
                return done(std::unexpected(ExtensionCallError{result.error}));
            done(result.installedTitle.value_or(QString()));
        });
}

void ExtensionLibrary::measureLeftovers(std::function<void(ExtensionCleanupReport)> done)
{
    // Names and roots are copied on the calling thread for the worker. The names come from the
    // last finished scan, so a reload should have ended before leftovers are judged against them.
    runOffMain(
        this,
        [names = installedNames(), roots = ExtensionCleanupRoots::standard(m_folders.temporary, m_folders.applicationSupport)] {
            return cleanup::scan(names, roots);
        },
        std::move(done));
}

void ExtensionLibrary::cleanUpLeftovers(std::function<void(ExtensionCleanupReport)> done)
{
    // Takes its names and roots the same way as the measurement, but anew, so an install or
    // removal in between can make the two reports differ.
    runOffMain(
        this,
        [names = installedNames(), roots = ExtensionCleanupRoots::standard(m_folders.temporary, m_folders.applicationSupport)] {
            return cleanup::clean(names, roots);
        },
        std::move(done));
}

std::optional<QString> ExtensionLibrary::appearance(const QString& extension) const
{
    // Held in a local because status() returns by value; the iterator below would dangle on a
    // temporary.
    const auto status = m_mainApp.status();
    const auto it = status.appearances.find(extension);
    if (it == status.appearances.end())
        return std::nullopt;
    // A missing "symbol" reads as an undefined value, so it gives nullopt just as one of the wrong
    // type does.
    const QJsonValue symbol = it->second.value(QStringLiteral("symbol"));
    return symbol.isString() ? std::optional<QString>(symbol.toString()) : std::nullopt;
}

ExtensionCommandMetadata ExtensionLibrary::commandMetadata(const QString& extension, const QString& command) const
{
    const auto status = m_mainApp.status();
    const auto it = status.commands.find(ExtensionCommandRef{extension, command}.entryID());
    if (it == status.commands.end())
        return {};
    // Metadata that cannot be read is treated like none at all, so callers get the defaults in
    // both cases.
    return ExtensionCommandMetadata::fromJson(it->second).value_or(ExtensionCommandMetadata{});
}

bool ExtensionLibrary::isMenuBarEnabled(const QString& extension, const QString& command) const
{
    return commandMetadata(extension, command).menuBarEnabled;
}

std::optional<ExtensionPreferenceValue> ExtensionLibrary::preferenceValue(const QString& extension, const QString& preference)
{
    // Edits win: the storage keeps the first copy of a data file it reads, and the main
    // application may not have written the edit yet.
    if (const auto it = m_edited.find(extension + u'/' + preference); it != m_edited.end())
        return it->second;
    // A password not yet read, or one the keyring does not hold, falls through to the plain lookup
    // below.
    if (const auto found = m_passwords.find(extension); found != m_passwords.end())
        if (const auto it = found->second.find(preference); it != found->second.end())
            return ExtensionPreferenceValue(it->second);
    return m_storage->plainPreferenceValue(preference, extension);
}

void ExtensionLibrary::setPreference(const QString& extension, const QString& preference,
                                     const std::optional<ExtensionPreferenceValue>& value)
{
    // Stored before the observers run, so a lookup made from one of them already gives the new
    // value. An empty value is kept as an entry too: it makes preferenceValue answer nullopt
    // instead of falling back to the stored value.
    m_edited[extension + u'/' + preference] = value;
    m_editObservers.notify();
    m_mainApp.perform(setExtensionPreferenceAction(extension, preference, value));
}

// Goes through the edits made in this process and writes those whose preference is declared a
// password. One failed write is recorded and the rest are still tried.
std::vector<ExtensionLibrary::UnkeptPassword> ExtensionLibrary::keepEditedPasswords()
{
    using Kind = ExtensionPreferenceSchema::Kind;
    std::vector<UnkeptPassword> unkept;
    for (const auto& [editKey, value] : m_edited) {
        // Splits at the first slash: "clock/a/b" gives extension "clock" and preference "a/b". A
        // preference name may therefore contain a slash, but an extension name must not.
        const qsizetype slash = editKey.indexOf(u'/');
        const QString extension = editKey.left(slash);
        const QString preference = editKey.mid(slash + 1);
        const auto installed = std::ranges::find_if(m_installed.value(), [&](const InstalledExtension& candidate) {
            return candidate.manifest.name == extension;
        });
        // Without a manifest there is no telling whether the edit was a password, so it is passed
        // over.
        if (installed == m_installed.value().end())
            continue;
        // One Password declaration of this name, on the extension or on a command, is enough to
        // treat the edit as a password.
        bool password = false;
        for (const auto& declaration : installed->manifest.preferences)
            password = password || (declaration.schema.name == preference && declaration.schema.kind == Kind::Password);
        for (const auto& command : installed->manifest.commands)
            for (const auto& declaration : command.preferences)
                password = password || (declaration.schema.name == preference && declaration.schema.kind == Kind::Password);
        if (!password)
            continue;
        // The keyring takes text, so other kinds of value are converted first; a cleared edit is
        // passed on as no text, which differs from an empty string.
        const std::optional<QString> text = value ? std::optional<QString>(preferenceValueText(*value)) : std::nullopt;
        if (auto kept = ExtensionStorage::writePasswordPreference(m_secrets, extension, preference, text); !kept)
            unkept.push_back({installed->manifest.title, kept.error()});
    }
    return unkept;
}

} // namespace kv::extensions
