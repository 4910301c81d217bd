/*
 * Keeps the preset list in memory in step with the JSON file. reload() replaces the list with what
 * readFile() finds, while add(), update() and remove() hand one change to write(), which reads the
 * file again, applies the change and saves. A reload and a successful write both end in publish(),
 * the one place that replaces the list and signals. Presets pass through normalized() both when
 * read from the file and before add() or update() stores them. Once a read fails, m_available
 * stops further writes until a reload() succeeds.
 */
#include "ai/chat/chat_preset_store.h"

#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <set>

namespace kv {

namespace {

// The file counts seconds from the reference date, not from 1970: Unix second 1700000000 is
// written as 721692800. Milliseconds survive as the fraction.
double referenceSeconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateOffset.count());
}

// Rounds to the nearest millisecond, because a decimal fraction is seldom exact in a double and
// cutting it off could lose one. A date read back then equals the one written, which the list
// comparisons in write() and publish() rely on.
QDateTime fromReferenceSecondsDate(double value)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((value + double(kReferenceDateOffset.count())) * 1000.0)),
                                          Qt::UTC);
}

void sortPresets(std::vector<ChatPreset>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const ChatPreset& a, const ChatPreset& b) {
        // The date comes first and the id's text breaks ties, so stores over the same file show
        // the same order whatever order the entries were inserted in.
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return a.id.toString(QUuid::WithoutBraces).toUpper() < b.id.toString(QUuid::WithoutBraces).toUpper();
    });
}

// Qt indents by four spaces; the file is read by people too and keeps two. String values
// cannot hold a raw line break, so every line's leading spaces are indentation.
QByteArray twoSpaceIndented(const QByteArray& fourSpaced)
{
    QByteArray out;
    out.reserve(fourSpaced.size());
    for (const QByteArray& line : fourSpaced.split('\n')) {
        qsizetype spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ')
            ++spaces;
        // The break goes before each line but the first. The empty piece after the last line break
        // therefore puts the closing line break back.
        if (!out.isEmpty())
            out += '\n';
        // Halves the indentation, so eight spaces become four, and copies the rest of the line
        // untouched.
        out += QByteArray(spaces / 2, ' ') + line.mid(spaces);
    }
    return out;
}

} // namespace

QString chatPresetErrorMessage(ChatPresetError error)
{
    const auto t = [](const char* text) { return QCoreApplication::translate("ChatPreset", text); };
    switch (error) {
    case ChatPresetError::emptyName: return t("Give the preset a name.");
    case ChatPresetError::emptyInstructions: return t("Tell the model what these chats are for.");
    case ChatPresetError::invalidCharacter: return t("The name contains a character Kestrova can't store.");
    case ChatPresetError::storageUnavailable: return t("Kestrova couldn't save to its presets file.");
    }
    return {};
}

QJsonObject ChatPreset::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("instructions"), instructions},
                  {QStringLiteral("toolScope"), toolScope.toJson()},
                  {QStringLiteral("createdAt"), referenceSeconds(createdAt)}};
    // An optional value that is not set leaves its key out instead of writing null; fromJson()
    // reads both forms as not set.
    if (iconSymbol)
        o.insert(QStringLiteral("iconSymbol"), *iconSymbol);
    if (model)
        o.insert(QStringLiteral("model"), model->toJson());
    return o;
}

// All or nothing: a required key that is missing or of the wrong type gives no preset, and
// readFile() then treats the whole file as unreadable. Keys it does not know are ignored.
std::optional<ChatPreset> ChatPreset::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    if (!o.value(QStringLiteral("id")).isString() || !o.value(QStringLiteral("name")).isString()
        || !o.value(QStringLiteral("instructions")).isString() || !o.value(QStringLiteral("toolScope")).isObject()
        || !o.value(QStringLiteral("createdAt")).isDouble())
        return std::nullopt;
    ChatPreset p;
    p.id = QUuid::fromString(o.value(QStringLiteral("id")).toString());
    const auto scope = ChatToolScope::fromJson(o.value(QStringLiteral("toolScope")).toObject());
    // Text that is not a UUID parses to the null id, so it is refused here although it passed the
    // string check.
    if (p.id.isNull() || !scope)
        return std::nullopt;
    p.name = o.value(QStringLiteral("name")).toString();
    p.instructions = o.value(QStringLiteral("instructions")).toString();
    p.toolScope = *scope;
    p.createdAt = fromReferenceSecondsDate(o.value(QStringLiteral("createdAt")).toDouble());
    const QJsonValue icon = o.value(QStringLiteral("iconSymbol"));
    // Missing and null both mean no icon, but any other type, such as a number, fails the preset.
    if (icon.isString())
        p.iconSymbol = icon.toString();
    else if (!icon.isUndefined() && !icon.isNull())
        return std::nullopt;
    const QJsonValue model = o.value(QStringLiteral("model"));
    if (!model.isUndefined() && !model.isNull()) {
        // A model that is present but cannot be read fails the preset, rather than loading it as
        // one without a model.
        p.model = AIModelSelection::fromJson(model);
        if (!p.model)
            return std::nullopt;
    }
    return p;
}

// Leaves out the model and the creation date, and gives a preset without an icon the symbol
// "text.bubble".
ChatPresetStamp ChatPreset::stamp() const
{
    return {id, name, iconSymbol.value_or(QStringLiteral("text.bubble")), instructions, toolScope};
}

ChatPresetStore::ChatPresetStore(QString filePath, QObject* parent) : QObject(parent), m_path(std::move(filePath)) {}

// Searches the list in memory, not the file. The result is a copy, so it outlives the next
// publish().
std::optional<ChatPreset> ChatPresetStore::preset(const QUuid& id) const
{
    for (const ChatPreset& p : m_presets)
        if (p.id == id)
            return p;
    return std::nullopt;
}

// Trims before it checks, so a name of spaces counts as empty. The name is judged before the
// instructions: with both blank the error is emptyName.
std::expected<ChatPreset, ChatPresetError> ChatPresetStore::normalized(ChatPreset preset)
{
    preset.name = preset.name.trimmed();
    if (preset.iconSymbol) {
        preset.iconSymbol = preset.iconSymbol->trimmed();
        if (preset.iconSymbol->isEmpty())
            preset.iconSymbol.reset();
    }
    preset.instructions = preset.instructions.trimmed();
    if (preset.name.isEmpty())
        return std::unexpected(ChatPresetError::emptyName);
    if (preset.name.contains(QChar(0)))
        return std::unexpected(ChatPresetError::invalidCharacter);
    if (preset.instructions.isEmpty())
        return std::unexpected(ChatPresetError::emptyInstructions);
    return preset;
}

ChatPresetStore::Read ChatPresetStore::readFile() const
{
    Read read;
    // A file that does not exist yet is an available, empty list, so the first add() can create
    // it.
    if (!QFileInfo::exists(m_path))
        return read;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, {}};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // A file of zero bytes ends here too: it parses to a null document, which is not an array.
    if (!doc.isArray())
        return {false, {}};
    std::set<QUuid> seen;
    for (const QJsonValue& value : doc.array()) {
        auto decoded = ChatPreset::fromJson(value);
        if (!decoded)
            return {false, {}};
        auto valid = normalized(std::move(*decoded));
        // An entry that breaks the rules of normalized(), or repeats an id, is passed over without
        // making the file unavailable. The first entry with an id wins, whatever its date, and a
        // refused entry does not use up its id because the insert is not reached for it.
        if (!valid || !seen.insert(valid->id).second)
            continue;
        read.presets.push_back(std::move(*valid));
    }
    sortPresets(read.presets);
    return read;
}

void ChatPresetStore::publish(std::vector<ChatPreset> list)
{
    // An equal list sends no signal, so reloading an unchanged file is silent.
    if (list == m_presets)
        return;
    m_presets = std::move(list);
    Q_EMIT presetsChanged();
}

void ChatPresetStore::reload()
{
    Read read = readFile();
    // Set before publish(), so a slot that asks isAvailable() during the signal gets the answer
    // that belongs to the new list. An unreadable file publishes an empty list.
    m_available = read.available;
    publish(std::move(read.presets));
}

std::expected<void, ChatPresetError> ChatPresetStore::write(const std::function<void(std::vector<ChatPreset>&)>& change)
{
    if (!m_available)
        return std::unexpected(ChatPresetError::storageUnavailable);
    (void)ensurePrivateDirectory(QFileInfo(m_path).absolutePath());
    // Taken before the read and held until the function returns, so no other store that takes this
    // lock can write between this read and the save.
    const FileLock lock(m_path + QStringLiteral(".lock"));
    // The other process may have written since this one read: start from the file.
    Read current = readFile();
    if (!current.available) {
        // The list in memory stays as it was; only writing stops, until a reload() finds the file
        // readable.
        m_available = false;
        return std::unexpected(ChatPresetError::storageUnavailable);
    }
    std::vector<ChatPreset> list = current.presets;
    change(list);
    sortPresets(list);
    // Both lists are sorted by now, so equal means that the change did nothing. The file then
    // keeps its exact bytes, entries passed over by readFile() included, but the list is still
    // published because the other process may have changed it.
    if (list == current.presets) {
        publish(std::move(list));
        return {};
    }
    QJsonArray array;
    for (const ChatPreset& p : list)
        array.append(p.toJson());
    WholeSaveFile file(m_path);
    // When any step fails nothing is published, so memory never runs ahead of the file.
    // m_available stays true and a later call may try again.
    if (!file.open(QIODevice::WriteOnly) || file.write(twoSpaceIndented(QJsonDocument(array).toJson(QJsonDocument::Indented))) < 0
        || !file.commit())
        return std::unexpected(ChatPresetError::storageUnavailable);
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    publish(std::move(list));
    return {};
}

std::expected<ChatPreset, ChatPresetError> ChatPresetStore::add(const ChatPreset& preset)
{
    auto valid = normalized(preset);
    if (!valid)
        return valid;
    auto written = write([&](std::vector<ChatPreset>& list) {
        // Adding an id that the file already holds replaces that preset instead of doubling it.
        // The front is only a passing place, as write() sorts the list afterwards.
        std::erase_if(list, [&](const ChatPreset& p) { return p.id == valid->id; });
        list.insert(list.begin(), *valid);
    });
    if (!written)
        return std::unexpected(written.error());
    return *valid;
}

// An id that is not in the list in memory counts as success and writes nothing, even when the
// preset itself would be refused. If the other process has removed the preset meanwhile, the loop
// matches nothing and the removal stands.
std::expected<void, ChatPresetError> ChatPresetStore::update(const ChatPreset& preset)
{
    if (!this->preset(preset.id))
        return {};
    auto valid = normalized(preset);
    if (!valid)
        return std::unexpected(valid.error());
    return write([&](std::vector<ChatPreset>& list) {
        for (ChatPreset& p : list)
            if (p.id == valid->id)
                p = *valid;
    });
}

// Success without a value means the id was not in the list in memory. Otherwise the answer is the
// preset as this store last knew it, copied before the write takes it out of the list.
std::expected<std::optional<ChatPreset>, ChatPresetError> ChatPresetStore::remove(const QUuid& id)
{
    const auto removed = preset(id);
    if (!removed)
        return std::optional<ChatPreset>();
    auto written = write([&](std::vector<ChatPreset>& list) { std::erase_if(list, [&](const ChatPreset& p) { return p.id == id; }); });
    if (!written)
        return std::unexpected(written.error());
    return removed;
}

} // namespace kv
