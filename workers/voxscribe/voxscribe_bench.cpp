// The speech worker's real-time factor (seconds of computing per second of audio) on espeak-ng
// speech: a tiny Parakeet model in the worker's network against the same model in numpy on the
// same samples, same run (target: at most half numpy's time); then a Parakeet of the published
// sizes with random weights, whose factor is printed alone (no peer runs it).

#include "testing/bench_support.h"
#include "workers/voxscribe/model_folder.h"
#include "workers/voxscribe/safetensors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

using namespace kv::voxscribe;

const char* kSpeech =
    "Dictation turns speech into text in any window. The quick brown fox jumps over the lazy dog, "
    "and the launcher opens the calculator, the clipboard history and the snippets.";

// espeak-ng's 22,050 Hz 16-bit mono WAV, resampled linearly to 16 kHz.
std::vector<float> speechSamples(const QString& dir)
{
    // The result is empty on every failure path, from a missing espeak-ng to a WAV without
    // samples; main tests for that alone.
    const QString wav = dir + "/speech.wav";
    std::string output;
    const auto run = kv::bench::runChild({"espeak-ng", "-w", wav.toStdString(), kSpeech}, &output);
    QFile file(wav);
    if (!run.started || run.exitCode != 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The chunks after the RIFF header: find "fmt " and "data".
    int rate = 0;
    // The RIFF header takes 12 bytes. Each chunk then has a 4-byte id and a 4-byte body size,
    // hence the 8 bytes the loop requires before reading on.
    qsizetype position = 12;
    while (position + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(position, 4);
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.constData() + position + 4, 4);
        // The sample rate follows the 8-byte chunk header, the 2-byte format and the 2-byte
        // channel count, so it lies 12 bytes from the start of the chunk.
        if (id == "fmt ")
            std::memcpy(&rate, bytes.constData() + position + 12, 4);
        if (id == "data") {
            const auto* pcm = reinterpret_cast<const std::int16_t*>(bytes.constData() + position + 8);
            // A declared size beyond the end of the file is cut to the bytes present, then halved
            // to give 16-bit samples.
            const std::size_t count = std::min<std::size_t>(size, std::size_t(bytes.size() - position - 8)) / 2;
            // A rate still at 0 means no "fmt " chunk came before the data. Two samples are the
            // least that interpolation can use, and count - 2 below would wrap around with fewer.
            if (rate <= 0 || count < 2)
                return {};
            std::vector<float> out(std::size_t(double(count) * 16000.0 / rate));
            for (std::size_t i = 0; i < out.size(); ++i) {
                // Position of output sample i in the source: at 22,050 Hz, i = 1 gives 1.378, so
                // the result is 0.622 of sample 1 plus 0.378 of sample 2.
                const double source = double(i) * rate / 16000.0;
                // Stopping at count - 2 keeps left + 1 inside the data for the last output
                // samples.
                const std::size_t left = std::min(std::size_t(source), count - 2);
                const double fraction = source - double(left);
                out[i] = float(((1 - fraction) * pcm[left] + fraction * pcm[left + 1]) / 32768.0);
            }
            return out;
        }
        // RIFF pads a chunk of odd size with one byte that its size field does not count.
        position += 8 + size + (size & 1);
    }
    return {};
}

// The median keeps one slow run, such as a first one with cold caches, from deciding the figure.
// `text` may be null; otherwise it ends up with the last successful transcription.
double medianSeconds(DictationRecognizer& recognizer, const std::vector<float>& samples, int runs, QString* text)
{
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto started = std::chrono::steady_clock::now();
        auto result = recognizer.transcribe(samples, std::nullopt);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (result && text)
            *text = *result;
    }
    return kv::bench::median(seconds);
}

// A model folder of the published Parakeet sizes with small random float32 weights.
bool writeFullSizeModel(const QString& folder, int layers)
{
    // The config written at the end repeats these sizes as literals, so both places must change
    // together. vocab is the config's 8192 plus one, and the joint output adds the 5 durations:
    // 8198 rows.
    const std::int64_t d = 1024, ff = 4096, ch = 256, mels = 128, hid = 640, joint = 640, vocab = 8193, k = 9, heads = 8;
    // The order of this list is the order of the tensors in the file: one loop assigns offsets
    // from it and a later one writes the values. The ch * 16 inputs of pre_encode.out are 256
    // channels times the 128 mel bands divided by the subsampling factor of 8.
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> shapes = {
        {"preprocessor.featurizer.fb", {1, mels, 257}}, {"preprocessor.featurizer.window", {400}},
        {"encoder.pre_encode.conv.0.weight", {ch, 1, 3, 3}}, {"encoder.pre_encode.conv.0.bias", {ch}},
        {"encoder.pre_encode.out.weight", {d, ch * 16}}, {"encoder.pre_encode.out.bias", {d}},
        {"decoder.prediction.embed.weight", {vocab, hid}}, {"joint.enc.weight", {joint, d}}, {"joint.enc.bias", {joint}},
        {"joint.pred.weight", {joint, hid}}, {"joint.pred.bias", {joint}}, {"joint.joint_net.2.weight", {vocab + 5, joint}},
        {"joint.joint_net.2.bias", {vocab + 5}}};
    // Each base is a depthwise 3 × 3 convolution, and base + 1 the 1 × 1 convolution that mixes
    // its channels.
    for (int base : {2, 5}) {
        shapes.push_back({"encoder.pre_encode.conv." + std::to_string(base) + ".weight", {ch, 1, 3, 3}});
        shapes.push_back({"encoder.pre_encode.conv." + std::to_string(base) + ".bias", {ch}});
        shapes.push_back({"encoder.pre_encode.conv." + std::to_string(base + 1) + ".weight", {ch, ch, 1, 1}});
        shapes.push_back({"encoder.pre_encode.conv." + std::to_string(base + 1) + ".bias", {ch}});
    }
    for (int i = 0; i < layers; ++i) {
        const std::string p = "encoder.layers." + std::to_string(i) + ".";
        for (const char* norm : {"norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"}) {
            shapes.push_back({p + norm + ".weight", {d}});
            shapes.push_back({p + norm + ".bias", {d}});
        }
        for (const char* f : {"feed_forward1", "feed_forward2"}) {
            shapes.push_back({p + f + ".linear1.weight", {ff, d}});
            shapes.push_back({p + f + ".linear2.weight", {d, ff}});
        }
        for (const char* m : {"q", "k", "v", "out", "pos"})
            shapes.push_back({p + "self_attn.linear_" + m + ".weight", {d, d}});
        shapes.push_back({p + "self_attn.pos_bias_u", {heads, d / heads}});
        shapes.push_back({p + "self_attn.pos_bias_v", {heads, d / heads}});
        // The first pointwise convolution doubles the channels to 2048 for the gated linear unit
        // of a Conformer block, which halves them again before the depthwise one.
        shapes.push_back({p + "conv.pointwise_conv1.weight", {2 * d, d, 1}});
        shapes.push_back({p + "conv.depthwise_conv.weight", {d, 1, k}});
        for (const char* bn : {"weight", "bias", "running_mean", "running_var"})
            shapes.push_back({p + "conv.batch_norm." + bn, {d}});
        shapes.push_back({p + "conv.pointwise_conv2.weight", {d, d, 1}});
    }
    for (int l = 0; l < 2; ++l) {
        const std::string p = "decoder.prediction.dec_rnn.lstm.", s = "_l" + std::to_string(l);
        // Four gates of 640 rows each are stacked in one matrix. Both layers take 640 inputs,
        // since the embedding is as wide as the hidden state.
        shapes.push_back({p + "weight_ih" + s, {4 * hid, hid}});
        shapes.push_back({p + "weight_hh" + s, {4 * hid, hid}});
    }
    QJsonObject header;
    std::int64_t offset = 0;
    // Offsets count from the end of the header. The first tensor has 1 · 128 · 257 = 32,896 floats
    // and gets [0, 131584]; the 400-float window follows at [131584, 133184]. QJsonObject sorts
    // its keys, so the offsets, not the order in the header, tie a name to its data.
    for (const auto& [name, shape] : shapes) {
        std::int64_t n = 1;
        for (std::int64_t dim : shape)
            n *= dim;
        QJsonArray jsonShape;
        for (std::int64_t dim : shape)
            jsonShape.append(double(dim));
        header.insert(QString::fromStdString(name),
                      QJsonObject{{"dtype", "F32"}, {"shape", jsonShape}, {"data_offsets", QJsonArray{double(offset), double(offset + 4 * n)}}});
        offset += 4 * n;
    }
    QByteArray headerBytes = QJsonDocument(header).toJson(QJsonDocument::Compact);
    // JSON allows trailing spaces. With the 8-byte length in front, padding to a multiple of 8
    // puts the float data on an 8-byte boundary.
    while (headerBytes.size() % 8)
        headerBytes += ' ';
    QFile file(folder + "/model.safetensors");
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly))
        return false;
    // safetensors wants this length little-endian; it is written in the host's byte order.
    const std::uint64_t length = std::uint64_t(headerBytes.size());
    file.write(reinterpret_cast<const char*>(&length), 8);
    file.write(headerBytes);
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.f, 0.02f);
    // Must visit the tensors exactly as the offset loop did. Values are made one tensor at a time,
    // so the largest buffer is about 21 MB (8198 · 640 floats) instead of the whole model.
    for (const auto& [name, shape] : shapes) {
        std::int64_t n = 1;
        for (std::int64_t dim : shape)
            n *= dim;
        // Batch norm divides by the square root of the variance, and a negative one would turn the
        // output into NaN. These tensors therefore get values of at least 1.
        const bool positive = name.find("running_var") != std::string::npos || name.find("featurizer") != std::string::npos;
        std::vector<float> values(static_cast<std::size_t>(n));
        for (float& v : values)
            v = positive ? 1.f + std::abs(normal(random)) : normal(random);
        file.write(reinterpret_cast<const char*>(values.data()), qint64(values.size() * 4));
    }
    file.close();
    QJsonObject config{{"model_type", "parakeet_tdt"}, {"n_mels", 128}, {"d_model", 1024}, {"encoder_layers", layers},
                       {"attention_heads", 8}, {"ff_width", 4096}, {"conv_kernel_size", 9}, {"subsampling_channels", 256},
                       {"subsampling_factor", 8}, {"pred_hidden", 640}, {"pred_layers", 2}, {"joint_hidden", 640},
                       {"vocab_size", 8192}, {"num_durations", 5}};
    QFile configFile(folder + "/config.json");
    QJsonObject vocabulary;
    // U+2581 is the SentencePiece mark for the start of a word, so each token stands for a word of
    // its own.
    for (int i = 0; i < 8192; ++i)
        vocabulary.insert(QString::number(i), QStringLiteral("\u2581w") + QString::number(i));
    QFile vocabularyFile(folder + "/parakeet_vocab.json");
    return configFile.open(QIODevice::WriteOnly) && configFile.write(QJsonDocument(config).toJson()) > 0 &&
           vocabularyFile.open(QIODevice::WriteOnly) && vocabularyFile.write(QJsonDocument(vocabulary).toJson()) > 0;
}

} // namespace

// Exit status 1 means a measurement could not be made. A missed target is passed to reportRow as
// its verdict and still ends in 0.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::vector<float> speech = speechSamples(dir.path());
    if (speech.empty()) {
        kv::bench::reportFailure("Voxscribe real-time factor", "espeak-ng gave no speech (is espeak-ng installed?)");
        return 1;
    }
    const double audioSeconds = double(speech.size()) / 16000.0;
    std::printf("speech: %.2f s\n", audioSeconds);
    QFile samples(dir.path() + "/speech.f32");
    if (!samples.open(QIODevice::WriteOnly))
        return 1;
    samples.write(reinterpret_cast<const char*>(speech.data()), qint64(speech.size() * 4));
    // Closing flushes the buffered samples, which the Python child is about to read.
    samples.close();

    // The peer: the numpy definition of the same tiny network on the same samples.
    const QString tiny = dir.path() + "/tiny", reference = dir.path() + "/reference";
    std::string output;
    // The 7 repeats match the 7 runs given to medianSeconds below.
    const auto numpy = kv::bench::runChild({"/usr/bin/python3", KV_VOXSCRIBE_TESTDATA "/tiny_parakeet.py", tiny.toStdString(),
                                            reference.toStdString(), "--audio", samples.fileName().toStdString(), "--repeat", "7"},
                                           &output);
    QFile referenceFile(reference + "/reference.json");
    if (numpy.exitCode != 0 || !referenceFile.open(QIODevice::ReadOnly)) {
        kv::bench::reportFailure("tiny Parakeet real-time factor (peer: numpy)", "the numpy reference failed: " + output);
        return 1;
    }
    const QJsonObject numpyResult = QJsonDocument::fromJson(referenceFile.readAll()).object();
    const double numpyRtf = numpyResult.value("numpy_seconds").toDouble() / audioSeconds;

    auto recognizer = loadRecognizer(kv::DictationModel::redux, tiny, true);
    if (!recognizer) {
        kv::bench::reportFailure("tiny Parakeet real-time factor (peer: numpy)", "the model did not load");
        return 1;
    }
    QString text;
    const double oursRtf = medianSeconds(**recognizer, speech, 7, &text) / audioSeconds;
    // A differing text is only pointed out here; it does not enter the verdict of the row.
    std::printf("tiny model text: ours \"%s\", numpy \"%s\"%s\n", qPrintable(text), qPrintable(numpyResult.value("text").toString()),
                text == numpyResult.value("text").toString() ? "" : "  (DIFFERENT)");
    kv::bench::reportRow("tiny Parakeet, s per s of espeak-ng speech (peer: numpy)", kv::bench::Figure{oursRtf, "RTF"},
                         kv::bench::Figure{numpyRtf, "RTF"}, "≤ 0.5×", oursRtf <= 0.5 * numpyRtf);

    // The published sizes (24 layers, 2.4 GB of float32 weights, memory-mapped).
    const QString full = dir.path() + "/full";
    if (!writeFullSizeModel(full, 24)) {
        kv::bench::reportFailure("full-size Parakeet real-time factor", "cannot write the model");
        return 1;
    }
    // Loading is timed on its own and stays out of the real-time factor, which covers transcribe
    // alone.
    auto started = std::chrono::steady_clock::now();
    auto fullRecognizer = loadRecognizer(kv::DictationModel::ultra, full, false);
    const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!fullRecognizer) {
        kv::bench::reportFailure("full-size Parakeet real-time factor", fullRecognizer.error().detail.toStdString());
        return 1;
    }
    std::printf("full-size model loaded in %.2f s\n", loadSeconds);
    // Random weights give no meaningful text, so none is collected.
    const double fullRtf = medianSeconds(**fullRecognizer, speech, 3, nullptr) / audioSeconds;
    kv::bench::reportRow("full-size Parakeet (random weights), s per s of espeak-ng speech", kv::bench::Figure{fullRtf, "RTF"},
                         std::nullopt);
    return 0;
}
