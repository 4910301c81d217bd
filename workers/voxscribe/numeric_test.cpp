// The mel front end against numpy computing the same definition in double precision, in the
// same run; the quiet-point cutter, half precision and the BPE tokenizer.
#include "workers/voxscribe/dictation_mel.h"
#include "workers/voxscribe/dictation_tokenizer.h"

#include "testing/child_runner.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kv::voxscribe {
namespace {

// The definition, independently: numpy's 400-point real FFT of each reflected, windowed frame,
// the Slaney filter bank, log10 and the dynamic-range clamp.
const char* kMelReference = R"PY(
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
n = len(x); C = int(sys.argv[3])
F = min((200 + n - 1) // 160 + 1, C)
w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(400) / 400)
m = np.arange(130) * 45.245644 / 129
f = np.where(m < 15, 66.666664 * m, 1000 * np.exp((m - 15) * 0.068751775))
bins = 40.0 * np.arange(201)
fb = np.zeros((128, 201))
for b in range(128):
    lower = (bins - f[b]) / (f[b + 1] - f[b]); upper = (f[b + 2] - bins) / (f[b + 2] - f[b + 1])
    fb[b] = np.maximum(0, np.minimum(lower, upper)) * 2 / (f[b + 2] - f[b])
P = np.zeros((201, C))
for t in range(F):
    p = 160 * t + np.arange(400) - 200
    p = np.abs(p)
    frame = np.where(p < n, x[np.minimum(p, n - 1)], 0.0) * w
    P[:, t] = np.abs(np.fft.rfft(frame)) ** 2
mel = fb @ P
v = np.where(mel >= 1e-10, np.log10(np.maximum(mel, 1e-30)), -10.0)
v = (np.maximum(v, v.max() - 8) + 4) * 0.25
v.astype(np.float32).tofile(sys.argv[2])
)PY";

TEST(DictationMelTest, MatchesNumpyReference)
{
    QTemporaryDir dir;
    DictationMel mel;
    // Speech-like: two tones, a chirp and noise, with a silent stretch in the middle; the short
    // case exercises reflection across most of the only frames.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.f, 0.05f);
    for (std::size_t n : {std::size_t(160), std::size_t(1000), std::size_t(37'123)}) {
        SCOPED_TRACE(n);
        std::vector<float> samples(n);
        for (std::size_t i = 0; i < n; ++i) {
            const float t = float(i) / 16000.f;
            const bool silent = i > n / 3 && i < n / 2;
            samples[i] = silent ? 0.f : 0.4f * std::sin(2 * float(M_PI) * 440 * t) + 0.2f * std::sin(2 * float(M_PI) * (300 + 2000 * t) * t) + noise(random);
        }
        const auto result = mel.spectrogram(samples);
        ASSERT_TRUE(result);
        QFile in(dir.path() + "/in.f32");
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        in.write(reinterpret_cast<const char*>(samples.data()), qint64(n * 4));
        in.close();
        const auto run = testing::runChild({"/usr/bin/python3", "-c", kMelReference, in.fileName().toStdString(),
                                            (dir.path() + "/out.f32").toStdString(), std::to_string(result->capacity)},
                                           std::chrono::seconds(120));
        ASSERT_TRUE(run.status.succeeded()) << run.output;
        QFile out(dir.path() + "/out.f32");
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        const QByteArray expectedBytes = out.readAll();
        ASSERT_EQ(std::size_t(expectedBytes.size()), result->values.size() * 4);
        const auto* expected = reinterpret_cast<const float*>(expectedBytes.constData());
        // Outputs are log10 / 4: 1e-3 is a power error of about 1 %, far above single precision's
        // rounding of the DFT sums and far below any real fault (a wrong bin, filter or frame).
        float worst = 0;
        for (std::size_t i = 0; i < result->values.size(); ++i)
            worst = std::max(worst, std::abs(result->values[i] - expected[i]));
        EXPECT_LT(worst, 1e-3f);
    }
}

TEST(DictationMelTest, CapacitiesAndSilence)
{
    const std::pair<std::size_t, int> capacities[] = {{159, 0}, {160, 100}, {16'159, 100}, {16'160, 200}, {64'159, 400},
                                                      {64'160, 600}, {480'159, 3000}, {480'160, 0}};
    for (auto [n, capacity] : capacities)
        EXPECT_EQ(DictationMel::capacityFor(n), capacity) << n;
    DictationMel mel;
    EXPECT_EQ(mel.spectrogram(std::vector<float>(159)).error(), DictationInferenceError::invalidAudio);
    EXPECT_EQ(mel.spectrogram(std::vector<float>(480'160)).error(), DictationInferenceError::invalidAudio);
    const auto silence = mel.spectrogram(std::vector<float>(160));
    ASSERT_TRUE(silence);
    EXPECT_EQ(silence->audioFrames, 1);
    EXPECT_EQ(silence->capacity, 100);
    for (float v : silence->values)
        ASSERT_EQ(v, -1.5f);
}

TEST(PowerSpectrumTest, MatchesTheDefinition)
{
    // Against the transform's definition in double precision, for the smallest sizes (where the
    // pairing of values leaves no butterfly) and the one the speech model uses.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.f, 1.f);
    for (const int n : {2, 4, 8, 512}) {
        std::vector<float> input(static_cast<std::size_t>(n));
        for (float& x : input)
            x = value(random);
        std::vector<float> power(static_cast<std::size_t>(n / 2 + 1));
        PowerSpectrum(n).compute(input.data(), power.data());
        double largest = 0, worst = 0;
        for (int j = 0; j <= n / 2; ++j) {
            double re = 0, im = 0;
            for (int i = 0; i < n; ++i) {
                re += input[std::size_t(i)] * std::cos(2 * M_PI * i * j / n);
                im -= input[std::size_t(i)] * std::sin(2 * M_PI * i * j / n);
            }
            const double expected = re * re + im * im;
            largest = std::max(largest, expected);
            worst = std::max(worst, std::abs(expected - power[std::size_t(j)]));
        }
        EXPECT_LT(worst, 1e-5 * largest) << n << " values";
    }
}

TEST(QuietPointsTest, CutsAtTheQuietestWindowBeforeTheLimit)
{
    EXPECT_TRUE(splitAtQuietPoints({}, 240'000).empty());
    std::vector<float> loud(240'001, 0.5f);
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(splitAtQuietPoints(std::span(loud).first(240'000), 240'000), (Ranges{{0, 240'000}}));
    // Equal energy everywhere: the latest window wins, the cut is 1,600 before the limit.
    EXPECT_EQ(splitAtQuietPoints(loud, 240'000), (Ranges{{0, 238'400}, {238'400, 240'001}}));
    // A quiet 200 ms at 200,000: the cut lands in its middle.
    std::fill(loud.begin() + 200'000, loud.begin() + 203'200, 0.f);
    EXPECT_EQ(splitAtQuietPoints(loud, 240'000), (Ranges{{0, 201'600}, {201'600, 240'001}}));
    // Long recordings: consecutive, complete, none too long.
    std::vector<float> speech(1'000'003);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> level(-1.f, 1.f);
    for (float& s : speech)
        s = level(random);
    const Ranges pieces = splitAtQuietPoints(speech, 240'000);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().first, 0u);
    EXPECT_EQ(pieces.back().second, speech.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_LE(pieces[i].second - pieces[i].first, 240'000u);
        if (i + 1 < pieces.size()) {
            EXPECT_EQ(pieces[i].second, pieces[i + 1].first);
            EXPECT_GE(pieces[i].second - pieces[i].first, 240'000u - 46'400);
        }
    }
}

TEST(HalfPrecisionTest, ConversionsAndArgmax)
{
    const std::pair<std::uint16_t, float> table[] = {{0x0000, 0.f}, {0x3C00, 1.f}, {0xC000, -2.f}, {0x7BFF, 65504.f},
                                                    {0x0001, 5.9604645e-8f}, {0x03FF, 6.0975552e-5f}, {0x3555, 0.33325195f}};
    for (auto [half, value] : table) {
        EXPECT_EQ(halfToFloat(half), value) << half;
        EXPECT_EQ(floatToHalf(value), half) << value;
    }
    EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
    EXPECT_EQ(floatToHalf(1e6f), 0x7C00);
    // The half step above 1 is 4/4096.
    EXPECT_EQ(floatToHalf(1.f + 3.f / 4096), 0x3C01);
    EXPECT_EQ(floatToHalf(1.f + 2.f / 4096), 0x3C00) << "ties round to even";
    EXPECT_EQ(floatToHalf(1.f + 6.f / 4096), 0x3C02) << "ties round to even";

    const std::vector<std::uint16_t> logits{floatToHalf(-3.f), floatToHalf(2.5f), floatToHalf(1.f), floatToHalf(2.5f)};
    EXPECT_EQ(argmaxLogits(logits), 1u) << "the lower index of equal maxima";
    EXPECT_EQ(argmaxLogits({}).error(), DictationInferenceError::incompatibleModel);
}

class TokenizerTest : public ::testing::Test {
protected:
    // A vocabulary of every byte character plus a few merged pieces.
    static QByteArray vocabulary(const QStringList& extra)
    {
        QJsonObject object;
        int id = 0;
        for (int b = 0; b < 256; ++b) {
            const char32_t c = byteCharacter(std::uint8_t(b));
            object.insert(QString::fromUcs4(&c, 1), id++);
        }
        for (const QString& piece : extra)
            object.insert(piece, id++);
        return QJsonDocument(object).toJson();
    }
    static int idOf(const QByteArray& vocab, const QString& piece) { return QJsonDocument::fromJson(vocab).object().value(piece).toInt(-1); }
};

TEST_F(TokenizerTest, EncodesPromptsWithRankedMerges)
{
    const QByteArray vocab = vocabulary({"he", "ll", "hell", "hello", "Ġw", "Ġwo", "Ċ", "ys", "sy", "ste", "st"});
    const QString merges = "#version: 0.2\nh e\nl l\nhe ll\nhell o\nĠ w\nĠw o\n";
    auto tokenizer = DictationTokenizer::create(vocab, merges, {"hello", "hello wo", "system\n", "hello"});
    ASSERT_TRUE(tokenizer);
    EXPECT_EQ(tokenizer->promptTokens("hello"), (std::vector<int>{idOf(vocab, "hello")}));
    // Two matches: the space joins the second word and becomes Ġ before merging.
    EXPECT_EQ(tokenizer->promptTokens("hello wo"), (std::vector<int>{idOf(vocab, "hello"), idOf(vocab, "Ġwo")}));
    // No merges apply: one id per byte, the line feed as Ċ.
    const auto system = tokenizer->promptTokens("system\n");
    ASSERT_TRUE(system);
    EXPECT_EQ(system->size(), 7u);
    EXPECT_EQ(system->back(), idOf(vocab, "Ċ"));
    EXPECT_EQ(tokenizer->promptTokens("other").error(), TokenizerError::invalidValue);

    EXPECT_EQ(tokenizer->decode({idOf(vocab, "hello"), idOf(vocab, "Ġwo"), 999'999}), "hello wo");
    EXPECT_EQ(tokenizer->decode({}), "");
    // "é" is C3 A9: its first byte alone is not UTF-8.
    const char32_t c3 = byteCharacter(0xC3), a9 = byteCharacter(0xA9);
    const int idC3 = idOf(vocab, QString::fromUcs4(&c3, 1)), idA9 = idOf(vocab, QString::fromUcs4(&a9, 1));
    EXPECT_EQ(tokenizer->decode({idC3, idA9}), QString::fromUtf8("é"));
    EXPECT_EQ(tokenizer->decode({idC3}).error(), TokenizerError::readCorrupt);
}

TEST_F(TokenizerTest, MergeFilesAndVocabularies)
{
    const QByteArray vocab = vocabulary({"he", "ll"});
    struct Case {
        const char* what;
        QByteArray vocabulary;
        QString merges;
        std::optional<TokenizerError> error;
        std::size_t helloIds; // when created
    };
    const Case cases[] = {
        {"comment skipped, two spaces are one separator", vocab, "#v\nh  e\n\nl l", std::nullopt, 3},
        {"three fields", vocab, "h e x\n", TokenizerError::readCorrupt, 0},
        {"CR LF file starting with a comment: one skipped line", vocab, "#v\r\nh e\r\nl l\r\n", std::nullopt, 5},
        {"CR LF file of pairs: one line of many fields", vocab, "h e\r\nl l\r\n", TokenizerError::readCorrupt, 0},
        {"duplicate ids", R"({"a":1,"b":1})", "", TokenizerError::readCorrupt, 0},
        {"ids not integers", R"({"a":"1"})", "", TokenizerError::undecodable, 0},
        {"a repeated id before a value that is no id", R"({"a":1,"b":1,"c":"x"})", "", TokenizerError::undecodable, 0},
        {"a prompt byte missing from the vocabulary", R"({"h":1})", "", TokenizerError::invalidValue, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tokenizer = DictationTokenizer::create(c.vocabulary, c.merges, {"hello"});
        if (c.error) {
            ASSERT_FALSE(tokenizer);
            EXPECT_EQ(tokenizer.error(), *c.error);
        } else {
            ASSERT_TRUE(tokenizer);
            EXPECT_EQ(tokenizer->promptTokens("hello")->size(), c.helloIds);
        }
    }
}

TEST_F(TokenizerTest, PreTokeniserPattern)
{
    EXPECT_EQ(QString::fromUtf16(DictationTokenizer::pattern()).size(), 115);
    // Merges only apply inside one match, so the ids show where the pattern split: digits go in
    // threes ("1234" never forms), the lone space before them is a match of its own, and the
    // punctuation run takes the line feed after it.
    const QByteArray vocab = vocabulary({"12", "123", "1234", "!!", "!!Ċ", "Ġ1"});
    const QString text = "pay 12345 now!!\n";
    auto tokenizer = DictationTokenizer::create(vocab, "1 2\n12 3\n123 4\n! !\n!! Ċ\nĠ 1\n", {text});
    ASSERT_TRUE(tokenizer);
    std::vector<int> expected;
    for (const char* piece : {"p", "a", "y", "Ġ", "123", "4", "5", "Ġ", "n", "o", "w", "!!Ċ"})
        expected.push_back(idOf(vocab, piece));
    EXPECT_EQ(tokenizer->promptTokens(text), expected);
    EXPECT_EQ(tokenizer->decode(expected), text);
}

} // namespace
} // namespace kv::voxscribe
