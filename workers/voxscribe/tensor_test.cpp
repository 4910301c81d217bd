// Tensor operations that the tiny Parakeet network does not reach, against numpy in the same
// run: grouped-query attention with rotary positions and per-head norms, fed through its cache
// in uneven steps, must equal causal attention over the whole sequence at once.
#include "workers/voxscribe/tensor.h"

#include "testing/child_runner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv::voxscribe {
namespace {

// Run through python3 -c, so argv[1] is the weights file to write and argv[2] the raw float32
// result. The weights are rounded to float32 before the reference widens them to float64, so both
// sides start from identical numbers. Key and value heads are repeated heads // kv = 2 times:
// query heads 0 and 1 share head 0, query heads 2 and 3 share head 1. The epsilon in rms and the
// half split and angles in rope are part of what is compared, so a change to them has to be made
// on both sides.
const char* kAttentionReference = R"PY(
import json, struct, sys
import numpy as np
rng = np.random.default_rng(5)
d, heads, kv, hd, n, theta = 24, 4, 2, 6, 7, 10000.0
w = {"q": rng.standard_normal((heads * hd, d)) / 5, "k": rng.standard_normal((kv * hd, d)) / 5,
     "v": rng.standard_normal((kv * hd, d)) / 5, "o": rng.standard_normal((d, heads * hd)) / 5,
     "qb": rng.standard_normal(heads * hd) / 10, "kb": rng.standard_normal(kv * hd) / 10,
     "vb": rng.standard_normal(kv * hd) / 10,
     "qn": 1 + rng.standard_normal(hd) / 10, "kn": 1 + rng.standard_normal(hd) / 10,
     "x": rng.standard_normal((n, d))}
w = {k: v.astype(np.float32) for k, v in w.items()}
header, blobs, off = {}, b"", 0
for k, v in w.items():
    header[k] = {"dtype": "F32", "shape": list(v.shape), "data_offsets": [off, off + v.nbytes]}
    blobs += v.tobytes(); off += v.nbytes
text = json.dumps(header).encode(); text += b" " * (-len(text) % 8)
open(sys.argv[1], "wb").write(struct.pack("<Q", len(text)) + text + blobs)
f = {k: v.astype(np.float64) for k, v in w.items()}
def rms(x, g): return x / np.sqrt((x * x).mean(-1, keepdims=True) + 1e-6) * g
def rope(x):  # [n, h, hd]
    half = hd // 2
    ang = np.arange(n)[:, None] * theta ** (-2.0 * np.arange(half) / hd)
    c, s = np.cos(ang)[:, None, :], np.sin(ang)[:, None, :]
    a, b = x[..., :half], x[..., half:]
    return np.concatenate([a * c - b * s, b * c + a * s], -1)
q = rope(rms((f["x"] @ f["q"].T + f["qb"]).reshape(n, heads, hd), f["qn"]))
k = rope(rms((f["x"] @ f["k"].T + f["kb"]).reshape(n, kv, hd), f["kn"]))
v = (f["x"] @ f["v"].T + f["vb"]).reshape(n, kv, hd)
k, v = np.repeat(k, heads // kv, 1), np.repeat(v, heads // kv, 1)
s = np.einsum("qhd,khd->hqk", q, k) / np.sqrt(hd)
s = np.where(np.tril(np.ones((n, n)))[None] > 0, s, -np.inf)
s = np.exp(s - s.max(-1, keepdims=True)); s /= s.sum(-1, keepdims=True)
out = np.einsum("hqk,khd->qhd", s, v).reshape(n, heads * hd) @ f["o"].T
out.astype(np.float32).tofile(sys.argv[2])
)PY";

TEST(TensorTest, GroupedQueryAttentionThroughTheCacheMatchesNumpy)
{
    QTemporaryDir dir;
    const QString weightsPath = dir.path() + "/w.safetensors", expectedPath = dir.path() + "/out.f32";
    const auto run = testing::runChild({"/usr/bin/python3", "-c", kAttentionReference, weightsPath.toStdString(), expectedPath.toStdString()},
                                       std::chrono::seconds(120));
    ASSERT_TRUE(run.status.succeeded()) << run.output;
    auto file = SafetensorsFile::open(weightsPath);
    ASSERT_TRUE(file);
    // For float32 tensors a Weight points into the mapped file, so this set has to outlive w and
    // x.
    WeightSet weights(std::move(*file));
    // These repeat the sizes on the script's `d, heads, kv, hd, n, theta` line and must change
    // with them, since get wants the exact shape. Matrices are [out × in]: q is 24 × 24, k and v
    // are 12 × 24.
    const int d = 24, heads = 4, kvHeads = 2, headWidth = 6, n = 7;
    GroupedAttentionWeights w;
    w.q = *weights.get("q", {heads * headWidth, d});
    w.k = *weights.get("k", {kvHeads * headWidth, d});
    w.v = *weights.get("v", {kvHeads * headWidth, d});
    w.out = *weights.get("o", {d, heads * headWidth});
    w.qBias = *weights.get("qb", {heads * headWidth});
    w.kBias = *weights.get("kb", {kvHeads * headWidth});
    w.vBias = *weights.get("vb", {kvHeads * headWidth});
    w.qNorm = *weights.get("qn", {headWidth});
    w.kNorm = *weights.get("kn", {headWidth});
    const Weight x = *weights.get("x", {n, d});

    QFile expectedFile(expectedPath);
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const QByteArray expectedBytes = expectedFile.readAll();
    // Borrows the buffer of expectedBytes, which has to stay in scope and unmodified through the
    // loop.
    const auto* expected = reinterpret_cast<const float*>(expectedBytes.constData());

    // A prompt of three, one decoded position, then three more; the cache has room for all 7.
    KeyValueCache cache(n, kvHeads, headWidth);
    int done = 0;
    for (int step : {3, 1, 3}) {
        Tensor rows({step, d});
        // After the first step done is 3, so the copy starts 3 · 24 = 72 floats in. The call below
        // is given no position: the new rows take theirs from the number the cache already holds.
        std::memcpy(rows.data.data(), x.data + done * d, std::size_t(step * d) * sizeof(float));
        auto out = groupedQueryAttention(rows, w, heads, kvHeads, 10000.f, cache);
        ASSERT_TRUE(out);
        for (int i = 0; i < step * d; ++i)
            ASSERT_NEAR(out->data[std::size_t(i)], expected[done * d + i], 1e-5f) << "position " << done + i / d;
        done += step;
    }
    EXPECT_EQ(cache.length(), n);
    // The seven positions have filled the cache exactly, so an eighth must be refused. The row can
    // stay zero because the refusal depends on room, not on contents.
    Tensor one({1, d});
    EXPECT_EQ(groupedQueryAttention(one, w, heads, kvHeads, 10000.f, cache).error(), DictationInferenceError::outputLimit);
}

} // namespace
} // namespace kv::voxscribe
