#!/usr/bin/env python3
"""A tiny Parakeet TDT model with random weights, and its transcript computed in numpy.

    tiny_parakeet.py <model folder> <output folder> [seconds] [random|stuck] [--audio f32] [--repeat n]

Writes into the model folder what the worker loads (config.json of the test profile,
model.safetensors, parakeet_vocab.json), and into the output folder: audio.f32 (the input
samples), features.f32, encoded.f32 (the reference activations, float32) and reference.json
(the emitted token ids and the text). With "stuck", the joint always chooses "<|nospeech|>"
with duration 0, so every frame ends at the cap of ten symbols and the text is empty. With
"steady", the joint ignores the encoder and spells STEADY_TEXT from the predictor's state alone,
then only blanks: the text is the same for any sound of at least one frame (for a test that
cannot know the exact samples a microphone delivers). Everything is computed here in float64 from the same
definitions, independently of the worker's code. Some weights are stored as F16 and BF16; the
reference uses their rounded values, as the worker must.
"""
import json, math, os, struct, sys
import numpy as np

SIZES = dict(n_mels=16, d_model=16, encoder_layers=2, attention_heads=2, ff_width=32, conv_kernel_size=5,
             subsampling_channels=4, subsampling_factor=8, pred_hidden=8, pred_layers=2, joint_hidden=12,
             vocab_size=12, num_durations=5)
STEADY_TOKENS = [0, 1, 2, 3]  # "hello world"
PIECES = ["\u2581he", "llo", "\u2581wor", "ld", "\u2581a", "b", "<|nospeech|>", "\u2581c", "d", "\u2581ok", "ay", "!"]


def make_weights(rng):
    s = SIZES
    d, ff, ch, k = s["d_model"], s["ff_width"], s["subsampling_channels"], s["conv_kernel_size"]
    h, hid, j, v = s["attention_heads"], s["pred_hidden"], s["joint_hidden"], s["vocab_size"] + 1
    w, kinds = {}, {}

    def put(name, shape, scale=None, kind="F32", positive=False, value=None):
        if value is None:
            fan = shape[-1] if len(shape) > 1 else 1
            value = rng.standard_normal(shape) * (scale if scale is not None else 1 / math.sqrt(fan))
            if positive:
                value = np.abs(value)
        w[name] = np.asarray(value, dtype=np.float64)
        kinds[name] = kind

    put("preprocessor.featurizer.fb", (1, s["n_mels"], 257), 0.05, positive=True)
    put("preprocessor.featurizer.window", (400,), value=0.5 - 0.5 * np.cos(2 * np.pi * np.arange(400) / 399))
    put("encoder.pre_encode.conv.0.weight", (ch, 1, 3, 3), 0.4)
    put("encoder.pre_encode.conv.0.bias", (ch,), 0.1)
    for base in (2, 5):
        put("encoder.pre_encode.conv.%d.weight" % base, (ch, 1, 3, 3), 0.4)
        put("encoder.pre_encode.conv.%d.bias" % base, (ch,), 0.1)
        put("encoder.pre_encode.conv.%d.weight" % (base + 1), (ch, ch, 1, 1), 0.5)
        put("encoder.pre_encode.conv.%d.bias" % (base + 1), (ch,), 0.1)
    bands = s["n_mels"]
    for _ in range(3):
        bands = (bands + 2 - 3) // 2 + 1
    put("encoder.pre_encode.out.weight", (d, ch * bands))
    put("encoder.pre_encode.out.bias", (d,), 0.1)
    for i in range(s["encoder_layers"]):
        p = "encoder.layers.%d." % i
        for norm in ("norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"):
            put(p + norm + ".weight", (d,), value=1 + 0.1 * rng.standard_normal(d))
            put(p + norm + ".bias", (d,), 0.1)
        for f in ("feed_forward1", "feed_forward2"):
            put(p + f + ".linear1.weight", (ff, d), kind="F16")
            put(p + f + ".linear1.bias", (ff,), 0.1)
            put(p + f + ".linear2.weight", (d, ff), kind="F16")
            put(p + f + ".linear2.bias", (d,), 0.1)
        for name in ("q", "k", "v", "out"):
            put(p + "self_attn.linear_%s.weight" % name, (d, d))
            put(p + "self_attn.linear_%s.bias" % name, (d,), 0.1)
        put(p + "self_attn.linear_pos.weight", (d, d), kind="BF16")
        put(p + "self_attn.pos_bias_u", (h, d // h), 0.2)
        put(p + "self_attn.pos_bias_v", (h, d // h), 0.2)
        put(p + "conv.pointwise_conv1.weight", (2 * d, d, 1), 1 / math.sqrt(d))
        put(p + "conv.pointwise_conv1.bias", (2 * d,), 0.1)
        put(p + "conv.depthwise_conv.weight", (d, 1, k), 0.4)
        put(p + "conv.depthwise_conv.bias", (d,), 0.1)
        put(p + "conv.batch_norm.weight", (d,), value=1 + 0.1 * rng.standard_normal(d))
        put(p + "conv.batch_norm.bias", (d,), 0.1)
        put(p + "conv.batch_norm.running_mean", (d,), 0.1)
        put(p + "conv.batch_norm.running_var", (d,), value=0.5 + rng.random(d))
        put(p + "conv.pointwise_conv2.weight", (d, d, 1), 1 / math.sqrt(d))
        put(p + "conv.pointwise_conv2.bias", (d,), 0.1)
    embed = rng.standard_normal((v, hid))
    embed[v - 1] = 0  # the blank pads
    put("decoder.prediction.embed.weight", (v, hid), value=embed)
    for l in range(s["pred_layers"]):
        q = "decoder.prediction.dec_rnn.lstm."
        put(q + "weight_ih_l%d" % l, (4 * hid, hid))
        put(q + "weight_hh_l%d" % l, (4 * hid, hid))
        put(q + "bias_ih_l%d" % l, (4 * hid,), 0.1)
        put(q + "bias_hh_l%d" % l, (4 * hid,), 0.1)
    put("joint.enc.weight", (j, d))
    put("joint.enc.bias", (j,), 0.1)
    put("joint.pred.weight", (j, hid))
    put("joint.pred.bias", (j,), 0.1)
    put("joint.joint_net.2.weight", (v + s["num_durations"], j), 1.0)
    bias = 0.3 * rng.standard_normal(v + s["num_durations"])
    bias[v - 1] -= 0.5  # fewer blanks: more tokens to compare
    put("joint.joint_net.2.bias", (v + s["num_durations"],), value=bias)
    return w, kinds


def stored(value, kind):
    """The value as the file holds it, and its bytes."""
    if kind == "F16":
        half = value.astype(np.float16)
        return half.astype(np.float64), half.tobytes()
    if kind == "BF16":
        bits = (value.astype(np.float32).view(np.uint32) >> 16).astype(np.uint16)
        return (bits.astype(np.uint32) << 16).view(np.float32).astype(np.float64), bits.tobytes()
    single = value.astype(np.float32)
    return single.astype(np.float64), single.tobytes()


def write_safetensors(path, weights, kinds):
    header, blobs, offset, rounded = {}, [], 0, {}
    for name in sorted(weights):
        rounded[name], data = stored(weights[name], kinds[name])
        pad = (-offset) % 8
        blobs.append(b"\0" * pad)
        offset += pad
        header[name] = {"dtype": kinds[name], "shape": list(weights[name].shape), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    text = json.dumps(header).encode()
    text += b" " * ((-len(text)) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)) + text + b"".join(blobs))
    return rounded


def features(x, w):
    n = len(x)
    emph = np.concatenate([x[:1], x[1:] - 0.97 * x[:-1]])
    frames = n // 160 + 1
    padded = np.pad(emph, (256, 256 + 512))
    window = np.zeros(512)
    window[56:456] = w["preprocessor.featurizer.window"]
    power = np.stack([np.abs(np.fft.rfft(padded[t * 160:t * 160 + 512] * window)) ** 2 for t in range(frames)])
    mel = np.log(power @ w["preprocessor.featurizer.fb"][0].T + 2.0 ** -24)
    std = mel.std(axis=0, ddof=1) if frames > 1 else np.zeros(mel.shape[1])
    return (mel - mel.mean(axis=0)) / (std + 1e-5)


def conv2d(x, weight, bias, stride, pad, depthwise=False):
    c, hgt, wid = x.shape
    k = weight.shape[2]
    xp = np.pad(x, ((0, 0), (pad, pad), (pad, pad)))
    ho, wo = (hgt + 2 * pad - k) // stride + 1, (wid + 2 * pad - k) // stride + 1
    out = np.zeros((weight.shape[0], ho, wo))
    for ky in range(k):
        for kx in range(k):
            patch = xp[:, ky:ky + stride * ho:stride, kx:kx + stride * wo:stride]
            out += weight[:, 0, ky, kx][:, None, None] * patch if depthwise else np.einsum("oc,chw->ohw", weight[:, :, ky, kx], patch)
    return out + bias[:, None, None]


def layer_norm(x, g, b):
    return (x - x.mean(-1, keepdims=True)) / np.sqrt(x.var(-1, keepdims=True) + 1e-5) * g + b


def silu(x):
    return x / (1 + np.exp(-x))


def sigmoid(x):
    return 1 / (1 + np.exp(-x))


def rel_shift(x):
    h, q, p = x.shape
    x = np.pad(x, ((0, 0), (0, 0), (1, 0))).reshape(h, p + 1, q)
    return x[:, 1:].reshape(h, q, p)


def encode(feats, w):
    s = SIZES
    d, heads = s["d_model"], s["attention_heads"]
    dk = d // heads
    x = np.maximum(conv2d(feats[None], w["encoder.pre_encode.conv.0.weight"], w["encoder.pre_encode.conv.0.bias"], 2, 1), 0)
    for base in (2, 5):
        x = conv2d(x, w["encoder.pre_encode.conv.%d.weight" % base], w["encoder.pre_encode.conv.%d.bias" % base], 2, 1, True)
        x = np.maximum(conv2d(x, w["encoder.pre_encode.conv.%d.weight" % (base + 1)], w["encoder.pre_encode.conv.%d.bias" % (base + 1)], 1, 0), 0)
    c, t, f = x.shape
    x = x.transpose(1, 0, 2).reshape(t, c * f) @ w["encoder.pre_encode.out.weight"].T + w["encoder.pre_encode.out.bias"]
    x = x * math.sqrt(d)
    pos = np.arange(t - 1, -t, -1)[:, None]
    div = np.exp(np.arange(0, d, 2) * -(math.log(10000.0) / d))
    pe = np.zeros((2 * t - 1, d))
    pe[:, 0::2], pe[:, 1::2] = np.sin(pos * div), np.cos(pos * div)
    for i in range(s["encoder_layers"]):
        p = "encoder.layers.%d." % i
        L = lambda name: w[p + name]
        def ff(y, name):
            y = silu(y @ L(name + ".linear1.weight").T + L(name + ".linear1.bias"))
            return y @ L(name + ".linear2.weight").T + L(name + ".linear2.bias")
        x = x + 0.5 * ff(layer_norm(x, L("norm_feed_forward1.weight"), L("norm_feed_forward1.bias")), "feed_forward1")
        y = layer_norm(x, L("norm_self_att.weight"), L("norm_self_att.bias"))
        proj = lambda n: (y @ L("self_attn.linear_%s.weight" % n).T + L("self_attn.linear_%s.bias" % n)).reshape(t, heads, dk).transpose(1, 0, 2)
        q, k, v = proj("q"), proj("k"), proj("v")
        pp = (pe @ L("self_attn.linear_pos.weight").T).reshape(2 * t - 1, heads, dk).transpose(1, 0, 2)
        ac = (q + L("self_attn.pos_bias_u")[:, None, :]) @ k.transpose(0, 2, 1)
        bd = rel_shift((q + L("self_attn.pos_bias_v")[:, None, :]) @ pp.transpose(0, 2, 1))[:, :, :t]
        scores = (ac + bd) / math.sqrt(dk)
        scores = np.exp(scores - scores.max(-1, keepdims=True))
        scores /= scores.sum(-1, keepdims=True)
        att = (scores @ v).transpose(1, 0, 2).reshape(t, d)
        x = x + att @ L("self_attn.linear_out.weight").T + L("self_attn.linear_out.bias")
        y = layer_norm(x, L("norm_conv.weight"), L("norm_conv.bias"))
        y = y @ L("conv.pointwise_conv1.weight")[:, :, 0].T + L("conv.pointwise_conv1.bias")
        y = y[:, :d] * sigmoid(y[:, d:])
        kk = s["conv_kernel_size"]
        yp = np.pad(y, (((kk - 1) // 2, (kk - 1) // 2), (0, 0)))
        y = sum(L("conv.depthwise_conv.weight")[:, 0, j] * yp[j:j + t] for j in range(kk)) + L("conv.depthwise_conv.bias")
        y = (y - L("conv.batch_norm.running_mean")) / np.sqrt(L("conv.batch_norm.running_var") + 1e-5) * L("conv.batch_norm.weight") + L("conv.batch_norm.bias")
        y = silu(y)
        x = x + y @ L("conv.pointwise_conv2.weight")[:, :, 0].T + L("conv.pointwise_conv2.bias")
        x = x + 0.5 * ff(layer_norm(x, L("norm_feed_forward2.weight"), L("norm_feed_forward2.bias")), "feed_forward2")
        x = layer_norm(x, L("norm_out.weight"), L("norm_out.bias"))
    return x


def greedy(enc, w):
    s = SIZES
    blank, hid = s["vocab_size"], s["pred_hidden"]
    h, c = np.zeros((s["pred_layers"], hid)), np.zeros((s["pred_layers"], hid))

    def step(token):
        x = w["decoder.prediction.embed.weight"][token]
        for l in range(s["pred_layers"]):
            q = "decoder.prediction.dec_rnn.lstm."
            g = w[q + "weight_ih_l%d" % l] @ x + w[q + "bias_ih_l%d" % l] + w[q + "weight_hh_l%d" % l] @ h[l] + w[q + "bias_hh_l%d" % l]
            i, f, gg, o = np.split(g, 4)
            c[l] = sigmoid(f) * c[l] + sigmoid(i) * np.tanh(gg)
            h[l] = sigmoid(o) * np.tanh(c[l])
            x = h[l]
        return x.copy()

    g = step(blank)
    tokens, t, emitted, margins = [], 0, 0, []
    while t < len(enc):
        hidden = np.maximum(enc[t] @ w["joint.enc.weight"].T + w["joint.enc.bias"] + g @ w["joint.pred.weight"].T + w["joint.pred.bias"], 0)
        logits = hidden @ w["joint.joint_net.2.weight"].T + w["joint.joint_net.2.bias"]
        tok_logits, dur_logits = logits[:blank + 1], logits[blank + 1:]
        for part in (tok_logits, dur_logits):
            top = np.sort(part)[-2:]
            margins.append(top[1] - top[0])
        token, duration = int(np.argmax(tok_logits)), int(np.argmax(dur_logits))
        if token != blank:
            tokens.append(token)
            g = step(token)
            emitted += 1
        if duration == 0 and token != blank and emitted < 10:
            continue
        t += max(duration, 1)
        emitted = 0
    return tokens, min(margins)


def make_steady(weights, kinds):
    """Zeroes the joint's encoder weights and solves its output layer so that the predictor's
    states after blank, then after each of STEADY_TOKENS, choose the next token with duration 0
    and, after the last, the blank with the longest duration."""
    s = SIZES
    blank, hid, v = s["vocab_size"], s["pred_hidden"], s["vocab_size"] + 1
    weights["joint.enc.weight"] = np.zeros_like(weights["joint.enc.weight"])
    w = {name: stored(value, kinds[name])[0] for name, value in weights.items()}
    h, c = np.zeros((s["pred_layers"], hid)), np.zeros((s["pred_layers"], hid))

    def step(token):
        x = w["decoder.prediction.embed.weight"][token]
        for l in range(s["pred_layers"]):
            q = "decoder.prediction.dec_rnn.lstm."
            g = w[q + "weight_ih_l%d" % l] @ x + w[q + "bias_ih_l%d" % l] + w[q + "weight_hh_l%d" % l] @ h[l] + w[q + "bias_hh_l%d" % l]
            i, f, gg, o = np.split(g, 4)
            c[l] = sigmoid(f) * c[l] + sigmoid(i) * np.tanh(gg)
            h[l] = sigmoid(o) * np.tanh(c[l])
            x = h[l]
        return x.copy()

    states = [step(blank)] + [step(t) for t in STEADY_TOKENS]
    hidden = np.array([np.maximum(w["joint.enc.bias"] + g @ w["joint.pred.weight"].T + w["joint.pred.bias"], 0) for g in states])
    targets = -4.0 * np.ones((len(states), v + s["num_durations"]))
    for k, token in enumerate(STEADY_TOKENS + [blank]):
        targets[k, token] = 4.0
        targets[k, v + (s["num_durations"] - 1 if token == blank else 0)] = 4.0
    # Least squares with the bias as a last column; the states are few and far apart enough
    # for an exact fit, checked below.
    design = np.hstack([hidden, np.ones((len(states), 1))])
    solution = np.linalg.lstsq(design, targets, rcond=None)[0]
    weights["joint.joint_net.2.weight"] = solution[:-1].T
    weights["joint.joint_net.2.bias"] = solution[-1]
    kinds["joint.joint_net.2.weight"] = kinds["joint.joint_net.2.bias"] = "F32"
    fitted = design @ solution
    assert np.abs(fitted - targets).max() < 0.5, "the predictor's states do not separate"


def split_at_quiet_points(x, limit):
    """Pieces of at most `limit` samples, cut in the middle of the quietest 200 ms of the 3 s
    before each limit (the later window on equal energy)."""
    pieces, start, n = [], 0, len(x)
    while n:
        end = start + limit
        if end >= n:
            pieces.append((start, n))
            break
        best, best_energy = None, None
        for l in range(max(end - 48000, start), end - 3200 + 1, 160):
            energy = float(np.sum(x[l:l + 3200].astype(np.float64) ** 2))
            if best_energy is None or energy <= best_energy:
                best, best_energy = l, energy
        end = best + 1600
        pieces.append((start, end))
        start = end
    return pieces


def main():
    import argparse, time
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("out")
    parser.add_argument("seconds", nargs="?", type=float, default=3.0)
    parser.add_argument("mode", nargs="?", default="random", choices=["random", "stuck", "steady"])
    parser.add_argument("--audio", help="16 kHz float32 samples to transcribe instead of the synthetic signal")
    parser.add_argument("--repeat", type=int, default=1, help="time this many runs; the median goes in reference.json")
    args = parser.parse_args()
    folder, out = args.folder, args.out
    os.makedirs(folder, exist_ok=True)
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(20261218)
    weights, kinds = make_weights(rng)
    if args.mode == "stuck":
        out_name = "joint.joint_net.2.weight"
        weights[out_name] = np.zeros_like(weights[out_name])
        bias = np.zeros(SIZES["vocab_size"] + 1 + SIZES["num_durations"])
        bias[PIECES.index("<|nospeech|>")] = 2
        bias[SIZES["vocab_size"] + 1] = 2
        weights["joint.joint_net.2.bias"] = bias
    if args.mode == "steady":
        make_steady(weights, kinds)
    w = write_safetensors(os.path.join(folder, "model.safetensors"), weights, kinds)
    config = dict(SIZES, model_type="parakeet_tdt", profile="test", xscaling=True)
    json.dump(config, open(os.path.join(folder, "config.json"), "w"), indent=1)
    json.dump({str(i): p for i, p in enumerate(PIECES)}, open(os.path.join(folder, "parakeet_vocab.json"), "w"), ensure_ascii=False)

    if args.audio:
        audio = np.fromfile(args.audio, dtype=np.float32)
    else:
        n = int(args.seconds * 16000)
        tt = np.arange(n) / 16000
        audio = (0.3 * np.sin(2 * np.pi * 220 * tt) * (1 + np.sin(2 * np.pi * 3 * tt)) + 0.2 * np.sin(2 * np.pi * (500 + 800 * tt) * tt)
                 + 0.05 * rng.standard_normal(n)).astype(np.float32)
    audio.tofile(os.path.join(out, "audio.f32"))
    times = []
    chunks = split_at_quiet_points(audio, 240000)
    for _ in range(max(args.repeat, 1)):
        started = time.perf_counter()
        texts, all_tokens = [], []
        for number, (start, end) in enumerate(chunks):
            chunk_feats = features(audio[start:end].astype(np.float64), w)
            chunk_enc = encode(chunk_feats, w)
            chunk_tokens, chunk_margin = greedy(chunk_enc, w)
            if number == 0:
                feats, enc, margin = chunk_feats, chunk_enc, chunk_margin
            margin = min(margin, chunk_margin)
            all_tokens += chunk_tokens
            pieces = [PIECES[t] for t in chunk_tokens if not PIECES[t].startswith("<|")]
            texts.append("".join(pieces).replace("\u2581", " ").strip())
        times.append(time.perf_counter() - started)
    tokens, text = all_tokens, " ".join(texts)
    feats.astype(np.float32).tofile(os.path.join(out, "features.f32"))
    enc.astype(np.float32).tofile(os.path.join(out, "encoded.f32"))
    json.dump({"tokens": tokens, "text": text, "frames": len(enc), "margin": margin, "numpy_seconds": sorted(times)[len(times) // 2],
               "chunks": chunks},
              open(os.path.join(out, "reference.json"), "w"), ensure_ascii=False)


if __name__ == "__main__":
    main()
