/*
 * Turns a model directory into a ready recognizer, or into a LoadFailure at the first thing that
 * does not fit. loadRecognizer drives the rest: it reads config.json, branches on the test profile
 * and the requested model, checks the sizes, reads the vocabulary files and only then opens the
 * weights. The text files all pass through readWhole, which bounds their size and refuses anything
 * but regular files. The two configuration checkers and parakeetVocabulary work on data already in
 * memory, so they can be called without a folder.
 */
#include "workers/voxscribe/model_folder.h"

#include "workers/voxscribe/parakeet.h"
#include "workers/voxscribe/qwen.h"
#include "workers/voxscribe/scripted_recognizer.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::voxscribe {
namespace {

// The descriptor has one owner at a time: QFile closes it once its open succeeds, and until then
// this function must. `file.isOpen()` is thus the single test of success for the open, the type
// check and the handover.
std::expected<QByteArray, LoadFailure> readWhole(const QString& path)
{
    // The folder is the user's: a pipe or a device under a file's name is refused, never waited on.
    QFile file;
    // Without O_NONBLOCK, opening a pipe that has no writer would block here, before its type
    // could be checked. O_NOCTTY keeps a terminal device from becoming the process's controlling
    // terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Saved at once, because the calls that follow may overwrite errno before the message is
    // built.
    const int openError = errno;
    struct stat info {};
    // Asking the open descriptor rather than the path makes the answer hold for the very file that
    // is read, even if the name is pointed elsewhere meanwhile.
    const bool regular = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (fd >= 0 && (!regular || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)))
        ::close(fd);
    // The path is looked up again only to word the message; the decision to refuse has already
    // been made.
    if (!file.isOpen())
        return std::unexpected(fileError(path + QStringLiteral(": ") + (QFileInfo(path).exists() && !QFileInfo(path).isFile()
                                                                          ? QStringLiteral("not a regular file")
                                                                          : QString::fromLocal8Bit(std::strerror(openError)))));
    // Configuration and vocabularies are small; a huge one is not one of ours, also when it grew
    // after its size was told.
    constexpr qint64 kMostModelTextBytes = qint64(64) << 20;
    if (file.size() > kMostModelTextBytes)
        return std::unexpected(incompatible(path + QStringLiteral(": too large")));
    // One byte beyond the limit is requested so that an oversized file shows itself instead of
    // being cut off unnoticed. Exactly 67,108,864 bytes still pass; one more is refused.
    QByteArray bytes = file.read(kMostModelTextBytes + 1);
    if (bytes.size() > kMostModelTextBytes)
        return std::unexpected(incompatible(path + QStringLiteral(": too large")));
    return bytes;
}

// A positive integer under `key`, or under its camel-case spelling.
std::optional<int> sizeOf(const QJsonObject& config, const char* key)
{
    // The camel-case spelling is tried only when `key` is absent: "max_seq_length" becomes
    // "maxSeqLength". A value of the wrong type under `key` itself is not rescued by the other
    // spelling.
    QJsonValue value = config.value(QLatin1String(key));
    if (value.isUndefined()) {
        QString camel;
        bool upper = false;
        for (const char* c = key; *c; ++c) {
            if (*c == '_') {
                upper = true;
                continue;
            }
            camel += upper ? QChar(QLatin1Char(*c)).toUpper() : QChar(QLatin1Char(*c));
            upper = false;
        }
        value = config.value(camel);
    }
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Because zero is refused here, the remainders that parakeetConfig and qwenConfig take can
    // never divide by zero. The upper bound also keeps the cast to int in range. 24.0 passes, 24.5
    // does not.
    if (std::trunc(number) != number || number < 1 || number > 1'000'000)
        return std::nullopt;
    return static_cast<int>(number);
}

} // namespace

// A file that cannot be read keeps the failure from readWhole, while one that is read but does not
// parse, an empty one included, is reported as incompatible.
std::expected<QJsonObject, LoadFailure> readConfig(const QString& directory)
{
    auto bytes = readWhole(directory + QStringLiteral("/config.json"));
    if (!bytes)
        return std::unexpected(bytes.error());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(incompatible(QStringLiteral("config.json is not a JSON object")));
    return document.object();
}

// A missing or non-string "profile" compares as an empty string, so such a folder is held to the
// stricter published sizes.
bool isTestProfile(const QJsonObject& config)
{
    return config.value(QLatin1String("profile")).toString() == QLatin1String("test");
}

// Checks the model type first, then each size, then how the sizes relate, and reports the first
// mismatch. A test profile is excused from the published sizes but not from the relations between
// them.
std::expected<ParakeetConfig, LoadFailure> parakeetConfig(const QJsonObject& config, bool allowTest)
{
    ParakeetConfig c;
    c.testProfile = isTestProfile(config);
    if (c.testProfile && !allowTest)
        return std::unexpected(incompatible(QStringLiteral("test profile")));
    if (config.value(QLatin1String("model_type")).toString() != QLatin1String("parakeet_tdt"))
        return std::unexpected(incompatible(QStringLiteral("not a Parakeet TDT configuration")));
    struct Field {
        const char* key;
        int* target;
    };
    // Each key is paired with the member it fills, so one loop can read them all and name the
    // offending key. The pointers refer to the local `c` and are valid only within this call.
    const Field fields[] = {
        {"n_mels", &c.melBands},
        {"d_model", &c.modelWidth},
        {"encoder_layers", &c.encoderLayers},
        {"attention_heads", &c.attentionHeads},
        {"ff_width", &c.feedForwardWidth},
        {"conv_kernel_size", &c.convKernel},
        {"subsampling_channels", &c.subsamplingChannels},
        {"subsampling_factor", &c.subsamplingFactor},
        {"pred_hidden", &c.predictionWidth},
        {"pred_layers", &c.predictionLayers},
        {"joint_hidden", &c.jointWidth},
        {"vocab_size", &c.vocabularySize},
        {"num_durations", &c.durationCount},
    };
    for (const Field& field : fields) {
        const auto value = sizeOf(config, field.key);
        if (!value)
            return std::unexpected(incompatible(QStringLiteral("config.json: ") + QLatin1String(field.key)));
        *field.target = *value;
    }
    const QJsonValue xscaling = config.value(QLatin1String("xscaling"));
    if (!xscaling.isUndefined() && !xscaling.isBool())
        return std::unexpected(incompatible(QStringLiteral("config.json: xscaling")));
    // Only an absent key takes the default of true; a present value that is not a boolean was
    // refused just above.
    c.xscaling = xscaling.toBool(true);
    // The width must divide evenly among the heads: 1024 over 8 gives 128 each, while 6 would
    // leave 4 over. An odd kernel has a middle element and so reaches equally far to both sides, 4
    // each way for a kernel of 9.
    if (c.modelWidth % c.attentionHeads != 0 || c.convKernel % 2 == 0 ||
        (c.subsamplingFactor != 2 && c.subsamplingFactor != 4 && c.subsamplingFactor != 8))
        return std::unexpected(incompatible(QStringLiteral("config.json: inconsistent sizes")));
    // The published models: everything the joint and the prediction network exchange is fixed.
    if (!c.testProfile &&
        (c.modelWidth != 1024 || c.predictionWidth != 640 || c.predictionLayers != 2 || c.vocabularySize != kParakeetBlank ||
         c.durationCount != 5 || c.subsamplingFactor != 8))
        return std::unexpected(incompatible(QStringLiteral("config.json: not the published Parakeet sizes")));
    // Only a test profile can fail here, as the check above already holds the published models to
    // five durations.
    if (c.durationCount != 5)
        return std::unexpected(incompatible(QStringLiteral("config.json: durations must be 0 to 4")));
    return c;
}

// Works in two stages: three sizes settle whether this is a known Qwen model, then the remaining
// keys describe the network. A test profile may choose other sizes, yet its vocabulary must still
// hold at least 151705 entries to pass the last check.
std::expected<QwenConfig, LoadFailure> qwenConfig(const QJsonObject& config, bool allowTest)
{
    QwenConfig c;
    c.testProfile = isTestProfile(config);
    if (c.testProfile && !allowTest)
        return std::unexpected(incompatible(QStringLiteral("test profile")));
    const auto hidden = sizeOf(config, "hidden_size");
    const auto length = sizeOf(config, "max_seq_length");
    const auto vocab = sizeOf(config, "vocab_size");
    if (!hidden || !length || !vocab)
        return std::unexpected(incompatible(QStringLiteral("config.json: sizes missing")));
    if (!c.testProfile && ((*hidden != 1024 && *hidden != 2048) || *length != 1024 || *vocab != 151936))
        return std::unexpected(incompatible(QStringLiteral("config.json: not the published Qwen sizes")));
    c.hiddenSize = *hidden;
    c.maxSeqLength = *length;
    c.vocabSize = *vocab;
    // The network's shape; a folder that gives only the three sizes above is still recognised
    // as a Qwen model but cannot run.
    struct Field {
        const char* key;
        int* target;
    };
    const Field fields[] = {
        {"num_hidden_layers", &c.layers},      {"num_attention_heads", &c.attentionHeads}, {"num_key_value_heads", &c.keyValueHeads},
        {"head_dim", &c.headDim},              {"intermediate_size", &c.intermediateSize}, {"audio_d_model", &c.audioWidth},
        {"audio_layers", &c.audioLayers},      {"audio_heads", &c.audioHeads},             {"audio_ffn_dim", &c.audioFeedForward},
        {"audio_conv_channels", &c.audioChannels},
    };
    for (const Field& field : fields) {
        const auto value = sizeOf(config, field.key);
        if (!value)
            return std::unexpected(incompatible(QStringLiteral("config.json: ") + QLatin1String(field.key)));
        *field.target = *value;
    }
    const QJsonValue theta = config.value(QLatin1String("rope_theta")), eps = config.value(QLatin1String("rms_norm_eps"));
    const QJsonValue tied = config.value(QLatin1String("tie_word_embeddings"));
    // The two numbers have no default and must be present and positive. Only tie_word_embeddings
    // may be left out, in which case it counts as true.
    if (!theta.isDouble() || theta.toDouble() <= 0 || !eps.isDouble() || eps.toDouble() <= 0 || (!tied.isUndefined() && !tied.isBool()))
        return std::unexpected(incompatible(QStringLiteral("config.json: rope_theta, rms_norm_eps or tie_word_embeddings")));
    c.ropeTheta = theta.toDouble();
    c.rmsNormEps = eps.toDouble();
    c.tieWordEmbeddings = tied.toBool(true);
    // Each key-value head serves a whole number of attention heads: 16 over 8 gives groups of two.
    // Rotary position encoding turns the values of a head in pairs, hence the even head_dim. The
    // shortest sequence length accepted is 33.
    if (c.attentionHeads % c.keyValueHeads != 0 || c.headDim % 2 != 0 || c.audioWidth % c.audioHeads != 0 || c.maxSeqLength <= 32)
        return std::unexpected(incompatible(QStringLiteral("config.json: inconsistent sizes")));
    // The prompt's fixed ids must be inside the vocabulary.
    if (c.vocabSize <= 151704)
        return std::unexpected(incompatible(QStringLiteral("config.json: vocabulary too small for the prompt ids")));
    return c;
}

// Expects the ids as keys and the pieces as values, the reverse of the Qwen vocabulary that
// DictationTokenizer::create reads.
std::expected<std::map<int, QString>, LoadFailure> parakeetVocabulary(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(incompatible(QStringLiteral("vocabulary is not a JSON object")));
    std::map<int, QString> vocabulary;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::unexpected(incompatible(QStringLiteral("vocabulary piece is not a string")));
        bool ok = false;
        const int id = it.key().toInt(&ok);
        // Writing the number back must reproduce the key: "007" parses as 7 but prints as "7", so
        // it is refused. Distinct keys therefore give distinct ids, and the emplace below cannot
        // drop a piece.
        if (!ok || id < 0 || QString::number(id) != it.key())
            return std::unexpected(incompatible(QStringLiteral("vocabulary key is not a canonical id: ") + it.key()));
        vocabulary.emplace(id, it.value().toString());
    }
    return vocabulary;
}

// Every early return hands on the failure of the step that caused it. The weights come last, so a
// folder with a bad configuration or unreadable vocabulary fails before they are opened.
RecognizerResult loadRecognizer(DictationModel model, const QString& directory, bool allowTest)
{
    auto config = readConfig(directory);
    if (!config)
        return std::unexpected(config.error());
    // Comes before the choice by model, so a scripted folder serves any requested model and needs
    // nothing but its config.json. Other test profiles fall through and load a real network with
    // relaxed sizes.
    if (isTestProfile(*config)) {
        if (!allowTest)
            return std::unexpected(incompatible(QStringLiteral("test profile")));
        if (config->value(QLatin1String("recognizer")).toString() == QLatin1String("scripted"))
            return ScriptedRecognizer::create(*config);
    }
    // These two models share the Parakeet path; any other value is loaded as Qwen. The folder must
    // agree with the request, since parakeetConfig refuses a different model_type.
    if (model == DictationModel::redux || model == DictationModel::ultra) {
        auto sizes = parakeetConfig(*config, allowTest);
        if (!sizes)
            return std::unexpected(sizes.error());
        auto vocabularyBytes = readWhole(directory + QStringLiteral("/parakeet_vocab.json"));
        if (!vocabularyBytes)
            return std::unexpected(vocabularyBytes.error());
        auto vocabulary = parakeetVocabulary(*vocabularyBytes);
        if (!vocabulary)
            return std::unexpected(vocabulary.error());
        auto weights = SafetensorsFile::open(directory + QStringLiteral("/model.safetensors"));
        if (!weights)
            return std::unexpected(weights.error());
        // The opened file is handed over to the network here, so `weights` must not be used
        // afterwards.
        auto network = ParakeetNetwork::load(*sizes, std::move(*weights));
        if (!network)
            return std::unexpected(network.error());
        return std::make_unique<ParakeetRecognizer>(std::move(*network), std::move(*vocabulary));
    }
    auto sizes = qwenConfig(*config, allowTest);
    if (!sizes)
        return std::unexpected(sizes.error());
    auto vocabulary = readWhole(directory + QStringLiteral("/vocab.json"));
    if (!vocabulary)
        return std::unexpected(vocabulary.error());
    auto merges = readWhole(directory + QStringLiteral("/merges.txt"));
    if (!merges)
        return std::unexpected(merges.error());
    // Replacement characters would silently drop the merges they land in and leave a tokenizer
    // that encodes the prompts differently from the model's own.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing into a QString runs the conversion, which has to happen before hasError is asked.
    // Unlike the decoder in DictationTokenizer::decode, this one drops a leading byte order mark,
    // so it cannot stick to the first line.
    const QString mergeText = utf8(*merges);
    if (utf8.hasError())
        return std::unexpected(incompatible(QStringLiteral("merges.txt is not UTF-8 text")));
    auto weights = SafetensorsFile::open(directory + QStringLiteral("/model.safetensors"));
    if (!weights)
        return std::unexpected(weights.error());
    return QwenRecognizer::create(*sizes, std::move(*weights), *vocabulary, mergeText);
}

} // namespace kv::voxscribe
