#include "sync/sync_records.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <memory>

namespace kv {

QString syncSourceRawValue(SyncSourceID id)
{
    const auto raw = rawValue(id);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

std::optional<SyncSourceID> syncSourceFromRaw(const QString& raw)
{
    const QByteArray bytes = raw.toLatin1();
    return fromRawValue<SyncSourceID>(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QString syncCategoryRawValue(SyncCategory category)
{
    const auto raw = rawValue(category);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

std::optional<SyncCategory> syncCategoryFromRaw(const QString& raw)
{
    const QByteArray bytes = raw.toLatin1();
    return fromRawValue<SyncCategory>(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QString hexString(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QByteArray sha256(const QByteArray& bytes)
{
    // Every pass digests each item of every store a few times: the digest is fetched once and
    // each thread keeps one context, instead of setting both up for every item.
    static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (digest && context && EVP_DigestInit_ex(context.get(), digest, nullptr) == 1
        && EVP_DigestUpdate(context.get(), bytes.constData(), std::size_t(bytes.size())) == 1
        && EVP_DigestFinal_ex(context.get(), out, &length) == 1)
        return QByteArray(reinterpret_cast<const char*>(out), int(length));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString sha256Hex(const QByteArray& bytes)
{
    return hexString(sha256(bytes));
}

QString recordName(SyncSourceID source, const QString& key)
{
    const QString raw = syncSourceRawValue(source);
    QByteArray input = raw.toUtf8();
    input.append('\0');
    input.append(key.toUtf8());
    return raw + u'.' + hexString(sha256(input).left(20));
}

std::optional<SyncSourceID> syncSourceOfRecordName(const QString& name)
{
    const qsizetype dot = name.indexOf(u'.');
    return syncSourceFromRaw(dot < 0 ? name : name.left(dot));
}

bool isValidRecordName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z]+\\.[0-9a-f]{40}$"));
    return pattern.match(name).hasMatch() && syncSourceOfRecordName(name).has_value();
}

std::optional<SyncCategory> syncCategory(SyncSourceID source, const QString& key)
{
    using S = SyncSourceID;
    using C = SyncCategory;
    switch (source) {
    case S::device:
        return std::nullopt;
    case S::settings:
        // The settings source maps its keys itself; until it exists only the login item is known.
        if (key == u"general.launchAtLogin")
            return C::launchAtLogin;
        return std::nullopt;
    case S::launcherShortcuts: return C::hotkeysAndAliases;
    case S::launcherLists: return C::favoritesAndFallbacks;
    case S::snippets: return C::snippets;
    case S::notes: return C::notes;
    case S::quicklinks: return C::quicklinks;
    case S::chats: return C::aiChats;
    case S::chatPresets:
    case S::quickActions: return C::aiCommands;
    case S::mcpServers: return C::mcpServers;
    case S::extensions: return C::extensions;
    case S::clipboardText: return C::clipboardText;
    case S::clipboardImages: return C::clipboardImages;
    }
    return std::nullopt;
}

SyncCategoryGroup syncCategoryGroup(SyncCategory category)
{
    const int index = int(category);
    if (index <= int(SyncCategory::extensions))
        return SyncCategoryGroup::content;
    if (index <= int(SyncCategory::windowMode))
        return SyncCategoryGroup::general;
    return SyncCategoryGroup::always;
}

bool syncCategoryIsOptIn(SyncCategory category)
{
    return category == SyncCategory::clipboardText || category == SyncCategory::clipboardImages;
}

bool syncCategoryIsIncluded(SyncCategory category, const QSet<QString>& disabled, const QSet<QString>& optedIn)
{
    if (syncCategoryGroup(category) == SyncCategoryGroup::always)
        return true;
    const QString raw = syncCategoryRawValue(category);
    if (syncCategoryIsOptIn(category))
        return optedIn.contains(raw);
    return !disabled.contains(raw);
}

bool syncCategoryIsIncluded(SyncCategory category, const std::set<SyncCategory>& disabled, const std::set<SyncCategory>& optedIn)
{
    if (syncCategoryGroup(category) == SyncCategoryGroup::always)
        return true;
    if (syncCategoryIsOptIn(category))
        return optedIn.contains(category);
    return !disabled.contains(category);
}

std::vector<SyncCategory> allSyncCategories()
{
    std::vector<SyncCategory> all;
    for (const auto& [value, raw] : RawEnum<SyncCategory>::cases)
        all.push_back(value);
    return all;
}

} // namespace kv
