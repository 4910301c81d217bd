/*
 * Builds weights files, configurations and vocabularies, sound and broken, and checks that loading
 * accepts or refuses each one and with which kind of failure. The bytes made by weightsFile are
 * parsed from memory, mapped from disk and placed in a whole model folder, while the configuration
 * and vocabulary tests hand JSON straight to their readers. The last test changes a single
 * temporary folder step by step, so its order matters: each failure kind shows how far the load
 * got with the files present at that moment.
 */
#include "workers/voxscribe/model_folder.h"
#include "workers/voxscribe/safetensors.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kv::voxscribe {
namespace {

// A weights file: the header's JSON padded to 8 bytes, then `dataBytes` bytes of data.
QByteArray weightsFile(const QByteArray& headerJson, int dataBytes, std::uint64_t lengthOverride = 0)
{
    QByteArray header = headerJson;
    // JSON allows trailing spaces, so the padding leaves the header valid and starts the data at a
    // multiple of 8 in the file.
    while (header.size() % 8)
        header += ' ';
    // A lengthOverride of 0 means the true padded length, so a header length of zero cannot be
    // requested here.
    const std::uint64_t length = lengthOverride ? lengthOverride : std::uint64_t(header.size());
    QByteArray file(8, '\0');
    // Copied in the machine's byte order, which matches the format's little-endian length field on
    // little-endian hosts.
    std::memcpy(file.data(), &length, 8);
    return file + header + QByteArray(dataBytes, '\x01');
}

TEST(SafetensorsTest, HeaderAndRangesAreChecked)
{
    struct Case {
        const char* what;
        QByteArray file;
        bool loads;
    };
    // Each refused tensor entry is meant to break one rule and keep the others. The misaligned
    // floats at [2,6] span 4 bytes for one F32 and lie inside the 8 data bytes, so only the start
    // offset is wrong. The overlapping pair fits its 12 bytes, and each tensor has the right size
    // alone; only comparing the two ranges shows the fault.
    const Case cases[] = {
        {"two tensors and metadata",
         weightsFile(R"({"__metadata__":{"format":"pt"},"w":{"dtype":"F32","shape":[2,3],"data_offsets":[0,24]},)"
                     R"("b":{"dtype":"F16","shape":[4],"data_offsets":[24,32]}})", 32), true},
        {"a scalar and an empty tensor",
         weightsFile(R"({"s":{"dtype":"I64","shape":[],"data_offsets":[0,8]},"e":{"dtype":"F32","shape":[0,5],"data_offsets":[8,8]}})", 8), true},
        {"shorter than the length field", QByteArray(7, '\0'), false},
        {"header length past the end", weightsFile(R"({})", 0, 4096), false},
        {"header not JSON", weightsFile("{\"w\":", 0), false},
        {"header an array", weightsFile("[]", 0), false},
        {"offsets past the data", weightsFile(R"({"w":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})", 12), false},
        {"offsets reversed", weightsFile(R"({"w":{"dtype":"F32","shape":[0],"data_offsets":[8,0]}})", 8), false},
        {"size not the shape's", weightsFile(R"({"w":{"dtype":"F32","shape":[3],"data_offsets":[0,16]}})", 16), false},
        {"overlapping tensors",
         weightsFile(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},"b":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})", 12), false},
        {"unknown element type", weightsFile(R"({"w":{"dtype":"F8_E4M3","shape":[4],"data_offsets":[0,4]}})", 4), false},
        {"negative dimension", weightsFile(R"({"w":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", 4), false},
        {"fractional offset", weightsFile(R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[0,4.5]}})", 8), false},
        // 2^32 × 2^32 elements wraps to 0 in 64 bits: must not pass as an empty tensor.
        {"element count overflowing", weightsFile(R"({"w":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,0]}})", 8), false},
        {"misaligned floats", weightsFile(R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[2,6]}})", 8), false},
        {"entry not an object", weightsFile(R"({"w":7})", 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = SafetensorsFile::parse(std::as_bytes(std::span(c.file.constData(), std::size_t(c.file.size()))));
        EXPECT_EQ(file.has_value(), c.loads);
        // error() may only be read when there is no value, hence the guard; a wrongly accepted
        // file is already reported by the check above.
        if (!file) {
            EXPECT_EQ(file.error().kind, LoadFailure::Kind::incompatibleModel);
        }
    }
}

TEST(SafetensorsTest, MappedTensorsReadTheFile)
{
    QTemporaryDir dir;
    const float values[] = {1.5f, -2.f};
    // No filler data is requested: the two floats appended next are the 8 bytes that data_offsets
    // describes.
    QByteArray data = weightsFile(R"({"w":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})", 0);
    data.append(reinterpret_cast<const char*>(values), 8);
    QFile out(dir.path() + "/model.safetensors");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    // Closing flushes QFile's buffer; without it the mapping opened next could see a short file.
    out.close();
    auto file = SafetensorsFile::open(out.fileName());
    ASSERT_TRUE(file);
    const TensorView* w = file->find("w");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->shape, std::vector<std::int64_t>{2});
    // The second element lies at data bytes 4 to 7, so a wrong start of the data section would
    // show up here.
    EXPECT_EQ(reinterpret_cast<const float*>(w->bytes.data())[1], -2.f);

    const auto missing = SafetensorsFile::open(dir.path() + "/absent.safetensors");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, LoadFailure::Kind::fileError);
}

TEST(ModelFolderTest, ParakeetVocabularyKeysAreCanonical)
{
    // Ids may have gaps; 8191 is the highest one below kParakeetBlank.
    EXPECT_EQ(parakeetVocabulary(R"({"0":"▁a","7":"b","8191":"c"})")->size(), 3u);
    // A lenient integer parser would read "007", "+7" and " 7" all as 7, letting several keys
    // claim one id. The last two inputs have a sound key with a value that is no string, and a top
    // level that is no object.
    for (const char* json : {R"({"007":"x"})", R"({"+7":"x"})", R"({"":"x"})", R"({" 7":"x"})", R"({"-1":"x"})", R"({"7":7})", "[]"}) {
        SCOPED_TRACE(json);
        const auto vocabulary = parakeetVocabulary(json);
        ASSERT_FALSE(vocabulary);
        EXPECT_EQ(vocabulary.error().kind, LoadFailure::Kind::incompatibleModel);
    }
}

TEST(ModelFolderTest, ConfigurationsOfThePublishedModelsAndTheTestProfile)
{
    QJsonObject parakeet{{"model_type", "parakeet_tdt"}, {"n_mels", 128}, {"d_model", 1024}, {"encoder_layers", 24},
                         {"attention_heads", 8}, {"ff_width", 4096}, {"conv_kernel_size", 9}, {"subsampling_channels", 256},
                         {"subsampling_factor", 8}, {"pred_hidden", 640}, {"pred_layers", 2}, {"joint_hidden", 640},
                         {"vocab_size", 8192}, {"num_durations", 5}};
    EXPECT_TRUE(parakeetConfig(parakeet, false));
    QJsonObject tiny = parakeet;
    // 16 still divides by the 8 attention heads (2 per head), so the size itself decides the
    // outcome, not the head split.
    tiny["d_model"] = 16;
    EXPECT_FALSE(parakeetConfig(tiny, true)) << "small sizes only in the test profile";
    tiny["profile"] = "test";
    EXPECT_FALSE(parakeetConfig(tiny, false)) << "the test profile only with the switch";
    EXPECT_TRUE(parakeetConfig(tiny, true));
    for (const char* key : {"d_model", "conv_kernel_size"}) {
        QJsonObject broken = parakeet;
        broken[key] = key == std::string("d_model") ? QJsonValue(1000) : QJsonValue(8); // heads do not divide; even kernel
        EXPECT_FALSE(parakeetConfig(broken, true)) << key;
    }
    // ParakeetConfig defaults predictionWidth to 640, the very value removed here, yet the load
    // must fail: defaults do not stand in for absent keys.
    QJsonObject missing = parakeet;
    missing.remove("pred_hidden");
    EXPECT_FALSE(parakeetConfig(missing, false));

    const QJsonObject network{{"num_hidden_layers", 28}, {"num_attention_heads", 16}, {"num_key_value_heads", 8}, {"head_dim", 128},
                              {"intermediate_size", 3072}, {"rope_theta", 1e6}, {"rms_norm_eps", 1e-6}, {"audio_d_model", 896},
                              {"audio_layers", 18}, {"audio_heads", 14}, {"audio_ffn_dim", 3584}, {"audio_conv_channels", 480}};
    auto qwen = [&](QJsonObject sizes) {
        // insert replaces an existing key, so the values in network win over equal names in sizes.
        // A test that needs a different network value has to set it on the result, as grouped does
        // below.
        for (auto it = network.begin(); it != network.end(); ++it)
            sizes.insert(it.key(), it.value());
        return sizes;
    };
    EXPECT_TRUE(qwenConfig(qwen({{"hidden_size", 2048}, {"max_seq_length", 1024}, {"vocab_size", 151936}}), false));
    EXPECT_TRUE(qwenConfig(qwen({{"hiddenSize", 1024}, {"maxSeqLength", 1024}, {"vocabSize", 151936}}), false)) << "camel case";
    EXPECT_FALSE(qwenConfig(qwen({{"hidden_size", 1536}, {"max_seq_length", 1024}, {"vocab_size", 151936}}), false));
    // The right number as a JSON string is refused, not converted.
    EXPECT_FALSE(qwenConfig(qwen({{"hidden_size", "1024"}, {"max_seq_length", 1024}, {"vocab_size", 151936}}), false));
    EXPECT_FALSE(qwenConfig(QJsonObject{{"hidden_size", 1024}, {"max_seq_length", 1024}, {"vocab_size", 151936}}, false))
        << "the network's shape is needed too";
    QJsonObject grouped = qwen({{"hidden_size", 1024}, {"max_seq_length", 1024}, {"vocab_size", 151936}});
    // 16 query heads over 5 key-value heads leaves a remainder of 1, so they cannot be shared out
    // evenly.
    grouped["num_key_value_heads"] = 5;
    EXPECT_FALSE(qwenConfig(grouped, false)) << "query heads not a multiple of key-value heads";
}

// Whole folders: broken files are incompatible models, missing ones file errors.
TEST(ModelFolderTest, BrokenFoldersDoNotLoad)
{
    QTemporaryDir dir;
    // WriteOnly truncates, so each call replaces the whole file, and the QFile destructor closes
    // it before the next load. A failed ASSERT leaves only this lambda, not the test.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    auto load = [&](DictationModel model = DictationModel::redux) { return loadRecognizer(model, dir.path(), true); };

    ASSERT_EQ(load().error().kind, LoadFailure::Kind::fileError) << "empty folder";
    // A pipe in place of the configuration is refused, never waited on for a writer.
    const QByteArray pipe = QFile::encodeName(dir.path() + "/config.json");
    // mkfifo fails if the path exists, so this comes before any configuration is written. The pipe
    // is unlinked afterwards because opening it for writing would block without a reader.
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    EXPECT_EQ(load().error().kind, LoadFailure::Kind::fileError) << "a pipe";
    ::unlink(pipe.constData());
    write("config.json", "{not json");
    EXPECT_EQ(load().error().kind, LoadFailure::Kind::incompatibleModel);
    // This has one encoder layer and no test profile, and the expected answer is still the file
    // error of the absent vocabulary, not an incompatible configuration.
    write("config.json", R"({"model_type":"parakeet_tdt","n_mels":128,"d_model":1024,"encoder_layers":1,"attention_heads":8,
        "ff_width":4096,"conv_kernel_size":9,"subsampling_channels":256,"subsampling_factor":8,"pred_hidden":640,
        "pred_layers":2,"joint_hidden":640,"vocab_size":8192,"num_durations":5})");
    EXPECT_EQ(load().error().kind, LoadFailure::Kind::fileError) << "vocabulary missing";
    write("parakeet_vocab.json", R"({"07":"x"})");
    EXPECT_EQ(load().error().kind, LoadFailure::Kind::incompatibleModel);
    write("parakeet_vocab.json", R"({"7":"x"})");
    EXPECT_EQ(load().error().kind, LoadFailure::Kind::fileError) << "weights missing";
    // The tensor claims 16 bytes but only 8 follow the header.
    write("model.safetensors", weightsFile(R"({"w":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})", 8));
    EXPECT_EQ(load().error().kind, LoadFailure::Kind::incompatibleModel);
    // An empty file exists but cannot hold the 8-byte length field, and mmap rejects a length of
    // zero; the result must still be an incompatible model, not a file error.
    write("model.safetensors", QByteArray());
    EXPECT_EQ(load().error().kind, LoadFailure::Kind::incompatibleModel);
    // A Qwen request for the same folder: its configuration is not a Qwen one.
    EXPECT_EQ(load(DictationModel::qwenLarge).error().kind, LoadFailure::Kind::incompatibleModel);

    // A Qwen folder whose merge list is not UTF-8 is refused before its weights are looked for.
    write("config.json", R"({"hidden_size":1024,"max_seq_length":1024,"vocab_size":151936,"num_hidden_layers":1,
        "num_attention_heads":16,"num_key_value_heads":8,"head_dim":128,"intermediate_size":3072,"rope_theta":1e6,
        "rms_norm_eps":1e-6,"audio_d_model":896,"audio_layers":1,"audio_heads":14,"audio_ffn_dim":3584,"audio_conv_channels":480})");
    write("vocab.json", R"({"a":0})");
    write("merges.txt", "#version: 0.2\na b\n");
    // The empty weights file left from above would itself be incompatible. With it gone, reaching
    // the weights gives a file error, so the incompatible result after the next merges.txt can
    // only come from an earlier step.
    QFile::remove(dir.path() + "/model.safetensors");
    EXPECT_EQ(load(DictationModel::qwenSmall).error().kind, LoadFailure::Kind::fileError) << "weights missing";
    // C3 opens a two-byte UTF-8 sequence, but a line feed follows instead of a continuation byte.
    write("merges.txt", "#version: 0.2\na \xC3\n");
    EXPECT_EQ(load(DictationModel::qwenSmall).error().kind, LoadFailure::Kind::incompatibleModel);
}

} // namespace
} // namespace kv::voxscribe
