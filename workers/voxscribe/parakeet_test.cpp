// The Parakeet network against numpy: a script writes a tiny model with random weights (some
// stored in half precision and bfloat16) and computes, in float64 and from the same
// definitions, the features, the encoder output and the greedy token-and-duration decode of
// synthetic audio. The worker's float32 network must give the same tokens, and activations
// within a stated tolerance.
#include "workers/voxscribe/parakeet.h"

#include "dictation/dictation_wire.h"
#include "platform/process.h"
#include "testing/child_runner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

class TinyParakeetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const auto run = testing::runChild({"/usr/bin/python3", KV_VOXSCRIBE_TESTDATA "/tiny_parakeet.py",
                                            (s_dir->path() + "/model").toStdString(), (s_dir->path() + "/reference").toStdString()},
                                           std::chrono::seconds(120));
        ASSERT_TRUE(run.status.succeeded()) << run.output;
        QFile file(s_dir->path() + "/reference/reference.json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        s_reference = new QJsonObject(QJsonDocument::fromJson(file.readAll()).object());
    }
    static void TearDownTestSuite()
    {
        delete s_reference;
        delete s_dir;
    }
    static QString model() { return s_dir->path() + "/model"; }
    static QString reference(const char* name) { return s_dir->path() + "/reference/" + name; }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline QJsonObject* s_reference = nullptr;
};

TEST_F(TinyParakeetTest, MatchesNumpy)
{
    ASSERT_TRUE(s_reference);
    auto config = readConfig(model());
    ASSERT_TRUE(config);
    auto sizes = parakeetConfig(*config, true);
    ASSERT_TRUE(sizes);
    auto weights = SafetensorsFile::open(model() + "/model.safetensors");
    ASSERT_TRUE(weights);
    auto network = ParakeetNetwork::load(*sizes, std::move(*weights));
    ASSERT_TRUE(network) << network.error().detail.toStdString();

    const std::vector<float> audio = readFloats(reference("audio.f32"));
    const Tensor features = (*network)->features(audio);
    const std::vector<float> expectedFeatures = readFloats(reference("features.f32"));
    ASSERT_EQ(features.count(), expectedFeatures.size());
    // Normalised features and layer-normed encoder frames are of unit scale; float32 against
    // float64 differs by a few 1e-6 here, a wrong step by 0.1 or more.
    EXPECT_LT(worstDifference(features.data, expectedFeatures), 1e-4f);

    const Tensor encoded = (*network)->encode(features);
    const std::vector<float> expectedEncoded = readFloats(reference("encoded.f32"));
    EXPECT_EQ(encoded.shape[0], s_reference->value("frames").toInt());
    ASSERT_EQ(encoded.count(), expectedEncoded.size());
    EXPECT_LT(worstDifference(encoded.data, expectedEncoded), 1e-4f);

    // The decisions of numpy's walk are separated by at least this much; far above the error.
    EXPECT_GT(s_reference->value("margin").toDouble(), 1e-3);
    std::vector<int> expectedTokens;
    for (const QJsonValue& token : s_reference->value("tokens").toArray())
        expectedTokens.push_back(token.toInt());
    EXPECT_GE(expectedTokens.size(), 3u);
    EXPECT_EQ((*network)->decode(encoded), expectedTokens);
}

// The same model through the real worker binary: load, transcribe, the known text.
TEST_F(TinyParakeetTest, WorkerTranscribesWithTheTinyModel)
{
    ASSERT_TRUE(s_reference);
    const std::vector<float> audio = readFloats(reference("audio.f32"));
    ProcessSpec spec;
    spec.executable = KV_VOXSCRIBE_PATH;
    spec.standardInput = ProcessSpec::Stream::pipe;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::null;
    std::vector<std::string> environment{"KESTROVA_VOXSCRIBE_TEST_MODELS=1"};
    spec.environment = environment;
    auto worker = ChildProcess::spawn(spec);
    ASSERT_TRUE(worker);
    auto reply = [&]() -> std::optional<DictationWire::Response> {
        pollfd entry{(*worker)->standardOutputFd(), POLLIN, 0};
        if (::poll(&entry, 1, 60'000) != 1)
            return std::nullopt;
        auto response = DictationWire::readResponse((*worker)->standardOutputFd());
        return response ? *response : std::nullopt;
    };
    const DictationWire::Request request{QUuid::createUuid(), DictationModel::ultra, QUrl::fromLocalFile(model()),
                                         std::int64_t(audio.size()), std::nullopt};
    ASSERT_TRUE(DictationWire::writeRequest((*worker)->standardInputFd(), request));
    auto ready = reply();
    ASSERT_TRUE(ready);
    ASSERT_EQ(ready->status, DictationWire::Response::Status::ready);
    ASSERT_TRUE(DictationWire::writeSamples((*worker)->standardInputFd(), audio));
    auto result = reply();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, DictationWire::Response::Status::result);
    EXPECT_EQ(result->text, s_reference->value("text").toString());
    (*worker)->closeStandardInput();
    EXPECT_EQ((*worker)->waitFor(std::chrono::seconds(60)), (ExitStatus{false, 0}));
}

} // namespace
} // namespace kv::voxscribe
