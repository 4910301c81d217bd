// The recognizers against numpy: a script writes a tiny model with random weights (some stored
// in half precision and bfloat16) and computes, in float64 and from the same definitions, the
// activations and the greedy decode of synthetic audio. The worker's float32 networks must give
// the same ids, and activations within a stated tolerance.
#include "workers/voxscribe/parakeet.h"
#include "workers/voxscribe/qwen.h"

#include "dictation/dictation_wire.h"
#include "platform/process.h"
#include "testing/child_runner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <poll.h>

namespace kv::voxscribe {
namespace {

std::vector<float> readFloats(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> values(std::size_t(bytes.size()) / 4);
    std::memcpy(values.data(), bytes.constData(), values.size() * 4);
    return values;
}

float worstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// One generated model with its reference, made once per test program.
struct TinyModel {
    QString folder;
    QString output;
    QJsonObject reference;
    std::vector<float> file(const char* name) const { return readFloats(output + "/" + name); }
    std::vector<int> tokens() const
    {
        std::vector<int> ids;
        for (const QJsonValue& token : reference.value("tokens").toArray())
            ids.push_back(token.toInt());
        return ids;
    }
};

// `script` with `arguments` after the two folders; once per test program for each key.
const TinyModel& generated(const std::string& key, const char* script, const std::vector<std::string>& arguments)
{
    static QTemporaryDir dir;
    static std::map<std::string, TinyModel> models;
    if (auto it = models.find(key); it != models.end())
        return it->second;
    TinyModel& model = models[key];
    model.folder = dir.path() + "/" + QString::fromStdString(key) + "/model";
    model.output = dir.path() + "/" + QString::fromStdString(key) + "/reference";
    std::vector<std::string> argv{"/usr/bin/python3", std::string(KV_VOXSCRIBE_TESTDATA "/") + script, model.folder.toStdString(),
                                  model.output.toStdString()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto run = testing::runChild(argv, std::chrono::seconds(120));
    EXPECT_TRUE(run.status.succeeded()) << run.output;
    QFile file(model.output + "/reference.json");
    if (file.open(QIODevice::ReadOnly))
        model.reference = QJsonDocument::fromJson(file.readAll()).object();
    return model;
}

const TinyModel& tinyModel(const std::string& mode)
{
    return generated("parakeet-" + mode, "tiny_parakeet.py", {mode == "stuck" ? "1" : "3", mode});
}

std::unique_ptr<ParakeetNetwork> loadNetwork(const TinyModel& model)
{
    auto config = readConfig(model.folder);
    EXPECT_TRUE(config);
    auto sizes = config ? parakeetConfig(*config, true) : std::unexpected(LoadFailure{});
    EXPECT_TRUE(sizes);
    auto weights = SafetensorsFile::open(model.folder + "/model.safetensors");
    EXPECT_TRUE(weights);
    if (!sizes || !weights)
        return nullptr;
    auto network = ParakeetNetwork::load(*sizes, std::move(*weights));
    EXPECT_TRUE(network) << network.error().detail.toStdString();
    return network ? std::move(*network) : nullptr;
}

// The real worker binary: one exchange with the model's folder; the reply.
std::optional<DictationWire::Response> transcribeWithWorker(const QString& folder, const std::vector<float>& audio,
                                                           DictationModel dictationModel = DictationModel::ultra,
                                                           std::optional<QString> language = std::nullopt)
{
    ProcessSpec spec;
    spec.executable = KV_VOXSCRIBE_PATH;
    spec.standardInput = ProcessSpec::Stream::pipe;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::null;
    spec.environment = std::vector<std::string>{"KESTROVA_VOXSCRIBE_TEST_MODELS=1"};
    auto worker = ChildProcess::spawn(spec);
    EXPECT_TRUE(worker);
    if (!worker)
        return std::nullopt;
    auto reply = [&]() -> std::optional<DictationWire::Response> {
        pollfd entry{(*worker)->standardOutputFd(), POLLIN, 0};
        if (::poll(&entry, 1, 60'000) != 1)
            return std::nullopt;
        auto response = DictationWire::readResponse((*worker)->standardOutputFd());
        return response ? *response : std::nullopt;
    };
    const DictationWire::Request request{QUuid::createUuid(), dictationModel, QUrl::fromLocalFile(folder), std::int64_t(audio.size()),
                                         language};
    EXPECT_TRUE(DictationWire::writeRequest((*worker)->standardInputFd(), request));
    auto ready = reply();
    EXPECT_TRUE(ready && ready->status == DictationWire::Response::Status::ready);
    if (!ready || ready->status != DictationWire::Response::Status::ready)
        return std::nullopt;
    EXPECT_TRUE(DictationWire::writeSamples((*worker)->standardInputFd(), audio));
    auto result = reply();
    (*worker)->closeStandardInput();
    EXPECT_EQ((*worker)->waitFor(std::chrono::seconds(60)), (ExitStatus{false, 0}));
    return result;
}

TEST(TinyParakeetTest, MatchesNumpy)
{
    const TinyModel& model = tinyModel("random");
    auto network = loadNetwork(model);
    ASSERT_TRUE(network);
    const std::vector<float> audio = model.file("audio.f32");
    const Tensor features = network->features(audio);
    const std::vector<float> expectedFeatures = model.file("features.f32");
    ASSERT_EQ(features.count(), expectedFeatures.size());
    // Normalised features and layer-normed encoder frames are of unit scale; float32 against
    // float64 differs by a few 1e-6 here, a wrong step by 0.1 or more.
    EXPECT_LT(worstDifference(features.data, expectedFeatures), 1e-4f);

    const Tensor encoded = network->encode(features);
    const std::vector<float> expectedEncoded = model.file("encoded.f32");
    EXPECT_EQ(encoded.shape[0], model.reference.value("frames").toInt());
    ASSERT_EQ(encoded.count(), expectedEncoded.size());
    EXPECT_LT(worstDifference(encoded.data, expectedEncoded), 1e-4f);

    // The decisions of numpy's walk are separated by at least this much; far above the error.
    EXPECT_GT(model.reference.value("margin").toDouble(), 1e-3);
    EXPECT_GE(model.tokens().size(), 3u);
    EXPECT_EQ(network->decode(encoded), model.tokens());
}

// Through the real worker binary: load, transcribe, the known text. The stuck joint emits
// "<|nospeech|>" at duration 0 on every frame: ten per frame, then the walk moves on, and none
// of it is text, so the transcript is empty (still a result, not a failure).
TEST(TinyParakeetTest, WorkerTranscribesWithTinyModels)
{
    for (const char* mode : {"random", "stuck"}) {
        SCOPED_TRACE(mode);
        const TinyModel& model = tinyModel(mode);
        const auto result = transcribeWithWorker(model.folder, model.file("audio.f32"));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, DictationWire::Response::Status::result);
        EXPECT_EQ(result->text, model.reference.value("text").toString());
    }
    const TinyModel& stuck = tinyModel("stuck");
    EXPECT_EQ(stuck.tokens().size(), std::size_t(10 * stuck.reference.value("frames").toInt()));
    auto network = loadNetwork(stuck);
    ASSERT_TRUE(network);
    EXPECT_EQ(network->decode(network->encode(network->features(stuck.file("audio.f32")))), stuck.tokens());
}

// 16.5 s: two chunks, cut at the quiet point numpy finds too, transcribed apart and joined
// with one space.
TEST(TinyParakeetTest, LongRecordingsAreCutAndJoined)
{
    const TinyModel& model = generated("parakeet-long", "tiny_parakeet.py", {"16.5", "random"});
    const std::vector<float> audio = model.file("audio.f32");
    std::vector<std::pair<std::size_t, std::size_t>> expected;
    for (const QJsonValue& chunk : model.reference.value("chunks").toArray())
        expected.emplace_back(chunk.toArray()[0].toInt(), chunk.toArray()[1].toInt());
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(splitAtQuietPoints(audio, 240'000), expected);
    EXPECT_GT(model.reference.value("margin").toDouble(), 1e-4);
    auto recognizer = loadRecognizer(DictationModel::redux, model.folder, true);
    ASSERT_TRUE(recognizer);
    EXPECT_EQ((*recognizer)->transcribe(audio, std::nullopt), model.reference.value("text").toString());
}

// The converter writes production configurations; a tiny model needs the test profile to load.
void markTestProfile(const QString& folder)
{
    QFile configFile(folder + "/config.json");
    ASSERT_TRUE(configFile.open(QIODevice::ReadOnly));
    QJsonObject config = QJsonDocument::fromJson(configFile.readAll()).object();
    configFile.close();
    config.insert("profile", "test");
    ASSERT_TRUE(configFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    configFile.write(QJsonDocument(config).toJson());
}

// The converter on a NeMo checkpoint of the tiny model: stored in float32, the folder it writes
// transcribes exactly as the original; stored in float16 (which rounds weights the original held
// in float32) it must still load and transcribe.
TEST(TinyParakeetTest, ConvertedCheckpointTranscribesLikeTheOriginal)
{
    const TinyModel& model = tinyModel("random");
    QTemporaryDir dir;
    const std::string checkpoint = (dir.path() + "/tiny.nemo").toStdString();
    auto pack = testing::runChild({"/usr/bin/python3", KV_VOXSCRIBE_TESTDATA "/tiny_nemo.py", model.folder.toStdString(), checkpoint},
                                  std::chrono::seconds(120));
    ASSERT_TRUE(pack.status.succeeded()) << pack.output;
    const std::vector<float> audio = model.file("audio.f32");
    for (const bool half : {false, true}) {
        SCOPED_TRACE(half ? "float16" : "float32");
        const QString folder = dir.path() + (half ? "/half" : "/single");
        std::vector<std::string> argv{"/usr/bin/python3", KV_VOXSCRIBE_CONVERTER, "parakeet", checkpoint, folder.toStdString()};
        if (half)
            argv.push_back("--half");
        const auto convert = testing::runChild(argv, std::chrono::seconds(120));
        ASSERT_TRUE(convert.status.succeeded()) << convert.output;
        EXPECT_FALSE(loadRecognizer(DictationModel::redux, folder, true)) << "tiny sizes outside the test profile";
        ASSERT_NO_FATAL_FAILURE(markTestProfile(folder));
        auto recognizer = loadRecognizer(DictationModel::redux, folder, true);
        ASSERT_TRUE(recognizer) << recognizer.error().detail.toStdString();
        auto text = (*recognizer)->transcribe(audio, std::nullopt);
        ASSERT_TRUE(text);
        if (!half) {
            EXPECT_EQ(*text, model.reference.value("text").toString());
        }
    }
}

TEST(TinyParakeetTest, RecordingLengthLimits)
{
    const TinyModel& model = tinyModel("random");
    auto network = loadNetwork(model);
    ASSERT_TRUE(network);
    ParakeetRecognizer recognizer(std::move(network), {{0, "\u2581a"}});
    EXPECT_EQ(recognizer.transcribe({}, std::nullopt).error(), DictationInferenceError::invalidAudio);
    EXPECT_EQ(recognizer.transcribe(std::vector<float>(4'800'001), std::nullopt).error(), DictationInferenceError::invalidAudio);
}

const TinyModel& tinyQwen(const std::string& language)
{
    return generated("qwen-" + language, "tiny_qwen.py", {"1.5", language});
}

// The audio encoder's first block, the generated ids and the text, with and without a language
// line in the prompt.
TEST(TinyQwenTest, MatchesNumpy)
{
    for (const std::string language : {"English", ""}) {
        SCOPED_TRACE(language);
        const TinyModel& model = tinyQwen(language);
        auto loaded = loadRecognizer(DictationModel::qwenSmall, model.folder, true);
        ASSERT_TRUE(loaded) << loaded.error().detail.toStdString();
        auto* qwen = dynamic_cast<QwenRecognizer*>(loaded->get());
        ASSERT_TRUE(qwen);
        const std::vector<float> audio = model.file("audio.f32");
        const auto spectrogram = DictationMel().spectrogram(audio);
        ASSERT_TRUE(spectrogram);
        std::vector<float> block(128 * 100);
        for (int b = 0; b < 128; ++b)
            for (int t = 0; t < 100; ++t)
                block[std::size_t(b * 100 + t)] = spectrogram->values[std::size_t(b * spectrogram->capacity + t)];
        const Tensor embeddings = qwen->encodeBlock(block);
        const std::vector<float> expected = model.file("embeddings.f32");
        ASSERT_EQ(embeddings.count(), expected.size());
        EXPECT_LT(worstDifference(embeddings.data, expected), 1e-4f);

        ASSERT_TRUE(model.reference.value("stopped").toBool());
        EXPECT_GT(model.reference.value("margin").toDouble(), 1e-3);
        std::vector<int> ids;
        for (const QJsonValue& id : model.reference.value("generated").toArray())
            ids.push_back(id.toInt());
        EXPECT_GE(ids.size(), 5u);
        const std::optional<QString> spoken = language.empty() ? std::nullopt : std::optional(QString::fromStdString(language));
        EXPECT_EQ(qwen->generate(audio, spoken), ids);
        EXPECT_EQ(qwen->transcribe(audio, spoken), model.reference.value("text").toString());
    }
}

// The converter on the tiny model laid out as a published download (nested configuration, two
// shards, published names): kept in its stored types it transcribes exactly as the original;
// stored in bfloat16, as published checkpoints are, every weight comes back within bfloat16's
// rounding and the model still loads and runs.
TEST(TinyQwenTest, ConvertedPublishedCheckpointTranscribesLikeTheOriginal)
{
    const TinyModel& model = tinyQwen("English");
    const std::vector<float> audio = model.file("audio.f32");
    QTemporaryDir dir;
    for (const bool bf16 : {false, true}) {
        SCOPED_TRACE(bf16 ? "bfloat16" : "stored types");
        const std::string checkpoint = (dir.path() + (bf16 ? "/published-bf16" : "/published")).toStdString();
        std::vector<std::string> pack{"/usr/bin/python3", KV_VOXSCRIBE_TESTDATA "/tiny_qwen_published.py", "pack", model.folder.toStdString(), checkpoint};
        if (bf16)
            pack.push_back("--bf16");
        const auto packed = testing::runChild(pack, std::chrono::seconds(120));
        ASSERT_TRUE(packed.status.succeeded()) << packed.output;
        const QString folder = dir.path() + (bf16 ? "/converted-bf16" : "/converted");
        const auto convert =
            testing::runChild({"/usr/bin/python3", KV_VOXSCRIBE_CONVERTER, "qwen", checkpoint, folder.toStdString()}, std::chrono::seconds(120));
        ASSERT_TRUE(convert.status.succeeded()) << convert.output;
        const auto compared = testing::runChild({"/usr/bin/python3", KV_VOXSCRIBE_TESTDATA "/tiny_qwen_published.py", "compare",
                                                 model.folder.toStdString(), folder.toStdString(), bf16 ? "0.004" : "0"},
                                                std::chrono::seconds(120));
        EXPECT_TRUE(compared.status.succeeded()) << compared.output;
        EXPECT_FALSE(loadRecognizer(DictationModel::qwenSmall, folder, true)) << "tiny sizes outside the test profile";
        ASSERT_NO_FATAL_FAILURE(markTestProfile(folder));
        auto recognizer = loadRecognizer(DictationModel::qwenSmall, folder, true);
        ASSERT_TRUE(recognizer) << recognizer.error().detail.toStdString();
        const auto text = (*recognizer)->transcribe(audio, QString("English"));
        ASSERT_TRUE(text);
        if (!bf16) {
            EXPECT_EQ(*text, model.reference.value("text").toString());
        }
    }
}

TEST(TinyQwenTest, WorkerTranscribesAndRefusesWhatDoesNotFit)
{
    const TinyModel& model = tinyQwen("English");
    const std::vector<float> audio = model.file("audio.f32");
    const auto result = transcribeWithWorker(model.folder, audio, DictationModel::qwenLarge, QString("English"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, DictationWire::Response::Status::result);
    EXPECT_EQ(result->text, model.reference.value("text").toString());

    auto loaded = loadRecognizer(DictationModel::qwenSmall, model.folder, true);
    ASSERT_TRUE(loaded);
    struct Case {
        const char* what;
        std::size_t samples;
        std::optional<QString> language;
        DictationInferenceError error;
    };
    const Case cases[] = {
        {"no samples", 0, "English", DictationInferenceError::invalidAudio},
        {"too short for one mel frame", 159, "English", DictationInferenceError::invalidAudio},
        {"a language in the wrong case", 16'000, "english", DictationInferenceError::incompatibleModel},
        {"an empty language", 16'000, "", DictationInferenceError::incompatibleModel},
        // 20 s need 260 audio positions; this model's cache holds 256.
        {"prompt and audio leave no room", 320'000, "English", DictationInferenceError::outputLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((*loaded)->transcribe(std::vector<float>(c.samples, 0.1f), c.language).error(), c.error);
    }
}

} // namespace
} // namespace kv::voxscribe
