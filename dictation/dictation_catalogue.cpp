/*
 * Maps each dictation choice to its texts, codes, folder and files, and builds the table of places
 * the models are downloaded from. Most functions are a switch or a test on the model's family,
 * with no state between calls, so a new model starts with a case in `family`, on which the folder,
 * the files and the language summary depend. Texts for the user go through `tr`; codes, raw values
 * and file names do not, so they stay the same in every language.
 */
#include "dictation/dictation_catalogue.h"

#include <QFileInfo>

#include <QCoreApplication>

namespace kv {
namespace {

// Free functions have no class to take a translation context from, so "Dictation" is named here;
// translations must be filed under the same context to be found.
QString tr(const char* text)
{
    return QCoreApplication::translate("Dictation", text);
}

} // namespace

QString title(DictationDestination destination)
{
    switch (destination) {
    case DictationDestination::paste: return tr("Paste in active app");
    case DictationDestination::copy: return tr("Copy to clipboard");
    case DictationDestination::both: return tr("Paste and copy");
    }
    // Reached only by a value that is none of the cases. With no default label the compiler can
    // warn when a new case is left out above.
    return {};
}

QString title(DictationMode mode)
{
    switch (mode) {
    case DictationMode::pushToTalk: return tr("Hold to talk");
    case DictationMode::toggle: return tr("Press to start or stop");
    }
    return {};
}

std::optional<int> seconds(DictationIdleRelease release)
{
    // The raw value is the delay in minutes, and 0 stands for `never`. 60 gives 3600 seconds; 0
    // gives none and not a delay of zero, which would mean letting go at once.
    const auto minutes = rawValue(release);
    if (minutes == 0)
        return std::nullopt;
    return static_cast<int>(minutes * 60);
}

QString title(DictationIdleRelease release, const QLocale& locale)
{
    const auto total = seconds(release);
    if (!total)
        return tr("Never");
    // The total is a whole number of minutes, so nothing is lost in the division. 5400 seconds
    // would give 1 hour and, from the remaining 1800 seconds, 30 minutes: "1 hour 30 minutes".
    const int hours = *total / 3600;
    const int minutes = (*total % 3600) / 60;
    // Qt has no unit-duration formatter; the wide unit names come from the translation tables,
    // the numbers from the locale.
    QStringList parts;
    if (hours > 0)
        parts << (hours == 1 ? tr("%1 hour") : tr("%1 hours")).arg(locale.toString(hours));
    if (minutes > 0)
        parts << (minutes == 1 ? tr("%1 minute") : tr("%1 minutes")).arg(locale.toString(minutes));
    // Parts that are zero were left out, so 3600 seconds read "1 hour" without "0 minutes".
    return parts.join(QLatin1Char(' '));
}

QString code(DictationLanguage language)
{
    using L = DictationLanguage;
    // Mostly two letters; Cantonese and Filipino have three, so a caller must not count on a fixed
    // length. A language without a case here gets an empty code.
    switch (language) {
    case L::arabic: return QStringLiteral("ar");
    case L::cantonese: return QStringLiteral("yue");
    case L::chinese: return QStringLiteral("zh");
    case L::czech: return QStringLiteral("cs");
    case L::danish: return QStringLiteral("da");
    case L::dutch: return QStringLiteral("nl");
    case L::english: return QStringLiteral("en");
    case L::filipino: return QStringLiteral("fil");
    case L::finnish: return QStringLiteral("fi");
    case L::french: return QStringLiteral("fr");
    case L::german: return QStringLiteral("de");
    case L::greek: return QStringLiteral("el");
    case L::hindi: return QStringLiteral("hi");
    case L::hungarian: return QStringLiteral("hu");
    case L::indonesian: return QStringLiteral("id");
    case L::italian: return QStringLiteral("it");
    case L::japanese: return QStringLiteral("ja");
    case L::korean: return QStringLiteral("ko");
    case L::macedonian: return QStringLiteral("mk");
    case L::malay: return QStringLiteral("ms");
    case L::persian: return QStringLiteral("fa");
    case L::polish: return QStringLiteral("pl");
    case L::portuguese: return QStringLiteral("pt");
    case L::romanian: return QStringLiteral("ro");
    case L::russian: return QStringLiteral("ru");
    case L::spanish: return QStringLiteral("es");
    case L::swedish: return QStringLiteral("sv");
    case L::thai: return QStringLiteral("th");
    case L::turkish: return QStringLiteral("tr");
    case L::vietnamese: return QStringLiteral("vi");
    }
    return {};
}

// Decides which files a model needs, how its folder is named and which language summary it shows.
DictationModelFamily family(DictationModel model)
{
    switch (model) {
    case DictationModel::redux:
    case DictationModel::ultra: return DictationModelFamily::parakeet;
    case DictationModel::qwenSmall:
    case DictationModel::qwenLarge: return DictationModelFamily::qwen;
    }
    return DictationModelFamily::parakeet;
}

// The fixed name of the family, not translated, unlike its summary. A third family would come out
// as "Qwen" here and in the summary until both are changed.
QString familyRawValue(DictationModelFamily value)
{
    return value == DictationModelFamily::parakeet ? QStringLiteral("Parakeet") : QStringLiteral("Qwen");
}

QString summary(DictationModelFamily value)
{
    return value == DictationModelFamily::parakeet ? tr("Fast and memory-efficient") : tr("More languages, but slower");
}

QString summary(DictationModel model)
{
    switch (model) {
    case DictationModel::redux: return tr("Lightweight and efficient.");
    case DictationModel::ultra: return tr("Higher accuracy, larger download.");
    case DictationModel::qwenSmall: return tr("Smaller and faster.");
    case DictationModel::qwenLarge: return tr("Higher accuracy, more memory.");
    }
    return {};
}

QString languageSummary(DictationModel model)
{
    return family(model) == DictationModelFamily::parakeet ? tr("25 languages") : tr("30 languages and 22 Chinese dialects");
}

QString folderName(DictationModel model)
{
    // The length is passed along because the raw value is a view, which need not end in a zero
    // byte.
    const QString raw = QString::fromLatin1(rawValue(model).data(), static_cast<qsizetype>(rawValue(model).size()));
    // The raw values of the Parakeet models lack the family name and those of the Qwen models
    // carry it: "redux" becomes "parakeet-redux", while "qwen-0.6b" stays as it is.
    return family(model) == DictationModelFamily::parakeet ? QStringLiteral("parakeet-") + raw : raw;
}

QStringList requiredEntries(DictationModel model)
{
    // Parakeet has its vocabulary among its own files; for Qwen it belongs to the shared
    // tokenizer, which `installedEntries` adds.
    if (family(model) == DictationModelFamily::parakeet)
        return {QStringLiteral("model.safetensors"), QStringLiteral("config.json"), QStringLiteral("parakeet_vocab.json")};
    return {QStringLiteral("model.safetensors"), QStringLiteral("config.json")};
}

QStringList tokenizerEntries()
{
    return {QStringLiteral("vocab.json"), QStringLiteral("merges.txt")};
}

DictationHub publicDictationHub()
{
    using Layout = DictationHub::Source::Layout;
    DictationHub hub;
    hub.baseAddress = QUrl(QStringLiteral("https://huggingface.co"));
    // Redux and Ultra are one checkpoint: Redux keeps its matrices in half precision.
    const QStringList nemo{QStringLiteral("parakeet-tdt-0.6b-v3.nemo")};
    // The entries are filled by position, so their order must follow the fields of the source. The
    // fifth value is the one in which Redux and Ultra differ.
    hub.models[DictationModel::redux] = {QStringLiteral("nvidia/parakeet-tdt-0.6b-v3"), {}, Layout::parakeetCheckpoint, nemo, true, true};
    hub.models[DictationModel::ultra] = {QStringLiteral("nvidia/parakeet-tdt-0.6b-v3"), {}, Layout::parakeetCheckpoint, nemo, false, true};
    // The published folder carries its tokenizer; its weights may be split in shards.
    const QStringList qwen{QStringLiteral("config.json"), QStringLiteral("vocab.json"), QStringLiteral("merges.txt"),
                           QStringLiteral("model*.safetensors*")};
    // The last pattern takes in a single "model.safetensors" as well as numbered parts and an
    // index such as "model.safetensors.index.json".
    hub.models[DictationModel::qwenSmall] = {QStringLiteral("Qwen/Qwen3-ASR-0.6B"), {}, Layout::qwenCheckpoint, qwen, false, true};
    hub.models[DictationModel::qwenLarge] = {QStringLiteral("Qwen/Qwen3-ASR-1.7B"), {}, Layout::qwenCheckpoint, qwen, false, true};
    // Both Qwen sizes share this tokenizer, taken from the repository of the smaller one.
    hub.tokenizer = {QStringLiteral("Qwen/Qwen3-ASR-0.6B"), {}, Layout::modelFolder, {}, false, true};
    hub.converter = defaultSpeechConverter();
    return hub;
}

QString defaultSpeechConverter()
{
    const QString installed = QStringLiteral(KESTROVA_SPEECH_CONVERTER_INSTALLED);
    // A folder of that name does not count. The path in the source tree is returned without a
    // check, so having a path does not mean that the converter is there.
    if (QFileInfo(installed).isFile())
        return installed;
    return QStringLiteral(KESTROVA_SPEECH_CONVERTER_SOURCE);
}

QStringList installedEntries(DictationModel model)
{
    QStringList entries = requiredEntries(model);
    // A Qwen model is complete with four entries, two of its own and two of the tokenizer;
    // Parakeet stays at its three.
    if (family(model) == DictationModelFamily::qwen)
        entries += tokenizerEntries();
    return entries;
}

} // namespace kv
