#!/usr/bin/env python3
"""A tiny Qwen speech model with random weights, and its greedy transcript computed in numpy.

    tiny_qwen.py <model folder> <output folder> [seconds] [language]

Writes into the model folder what the worker loads (config.json of the test profile,
model.safetensors, vocab.json of the 256 byte characters, merges.txt without merges), and into
the output folder audio.f32, embeddings.f32 (the audio encoder's output for the first block)
and reference.json (the generated ids, the transcript, whether generation stopped). Computed in
float64 from the definitions, independently of the worker's code; weights stored as F16 are
used rounded, as the worker must.
"""
import json, math, os, struct, sys
import numpy as np

C = dict(hidden_size=16, max_seq_length=256, vocab_size=151936, num_hidden_layers=2, num_attention_heads=4,
         num_key_value_heads=2, head_dim=8, intermediate_size=32, rope_theta=1000000.0, rms_norm_eps=1e-6,
         tie_word_embeddings=False, audio_d_model=16, audio_layers=1, audio_heads=2, audio_ffn_dim=32, audio_conv_channels=4)
TURN_START, TURN_END, LF, AUDIO_START, AUDIO_END, MARKER, EOT = 151644, 151645, 198, 151669, 151670, 151704, 151643


def byte_chars():
    printable = [b for b in range(256) if 33 <= b <= 126 or 161 <= b <= 172 or 174 <= b <= 255]
    table, extra = {}, 256
    for b in range(256):
        if b in printable:
            table[b] = chr(b)
        else:
            table[b] = chr(extra)
            extra += 1
    return table


def make_weights(rng):
    h, a, ch = C["hidden_size"], C["audio_d_model"], C["audio_conv_channels"]
    hd, nh, kv, inter, v = C["head_dim"], C["num_attention_heads"], C["num_key_value_heads"], C["intermediate_size"], C["vocab_size"]
    w, kinds = {}, {}

    def put(name, shape, scale=None, kind="F32", value=None):
        if value is None:
            value = rng.standard_normal(shape) * (scale if scale is not None else 1 / math.sqrt(shape[-1]))
        w[name], kinds[name] = np.asarray(value, dtype=np.float64), kind

    put("model.embed_tokens.weight", (v, h), 1.0, "F16")
    head = np.zeros((v, h))
    letters = list(range(ord("a"), ord("z") + 1)) + [ord(" ")]
    head[letters] = rng.standard_normal((len(letters), h)) * 1.5
    head[[TURN_END, MARKER]] = rng.standard_normal((2, h)) * 2.0
    put("lm_head.weight", (v, h), kind="F16", value=head)
    put("model.norm.weight", (h,), value=1 + 0.1 * rng.standard_normal(h))
    for i in range(C["num_hidden_layers"]):
        p = "model.layers.%d." % i
        put(p + "input_layernorm.weight", (h,), value=1 + 0.1 * rng.standard_normal(h))
        put(p + "post_attention_layernorm.weight", (h,), value=1 + 0.1 * rng.standard_normal(h))
        put(p + "self_attn.q_proj.weight", (nh * hd, h))
        put(p + "self_attn.k_proj.weight", (kv * hd, h))
        put(p + "self_attn.v_proj.weight", (kv * hd, h))
        put(p + "self_attn.o_proj.weight", (h, nh * hd))
        put(p + "self_attn.q_norm.weight", (hd,), value=1 + 0.1 * rng.standard_normal(hd))
        put(p + "self_attn.k_norm.weight", (hd,), value=1 + 0.1 * rng.standard_normal(hd))
        put(p + "mlp.gate_proj.weight", (inter, h))
        put(p + "mlp.up_proj.weight", (inter, h))
        put(p + "mlp.down_proj.weight", (h, inter))
    put("audio.conv1.weight", (ch, 1, 3, 3), 0.4)
    put("audio.conv1.bias", (ch,), 0.1)
    for n in (2, 3):
        put("audio.conv%d.weight" % n, (ch, ch, 3, 3), 0.3)
        put("audio.conv%d.bias" % n, (ch,), 0.1)
    put("audio.conv_out.weight", (a, ch * 16))
    put("audio.conv_out.bias", (a,), 0.1)
    for i in range(C["audio_layers"]):
        p = "audio.layers.%d." % i
        for norm in ("self_attn_layer_norm", "final_layer_norm"):
            put(p + norm + ".weight", (a,), value=1 + 0.1 * rng.standard_normal(a))
            put(p + norm + ".bias", (a,), 0.1)
        for m in ("q", "k", "v", "out"):
            put(p + "self_attn.%s_proj.weight" % m, (a, a))
            put(p + "self_attn.%s_proj.bias" % m, (a,), 0.1)
        put(p + "fc1.weight", (C["audio_ffn_dim"], a))
        put(p + "fc1.bias", (C["audio_ffn_dim"],), 0.1)
        put(p + "fc2.weight", (a, C["audio_ffn_dim"]))
        put(p + "fc2.bias", (a,), 0.1)
    put("audio.ln_post.weight", (a,), value=1 + 0.1 * rng.standard_normal(a))
    put("audio.ln_post.bias", (a,), 0.1)
    put("audio.proj1.weight", (a, a))
    put("audio.proj1.bias", (a,), 0.1)
    put("audio.proj2.weight", (h, a))
    put("audio.proj2.bias", (h,), 0.1)
    return w, kinds


def write_safetensors(path, weights, kinds):
    header, blobs, offset, rounded = {}, [], 0, {}
    for name in sorted(weights):
        value = weights[name].astype(np.float16 if kinds[name] == "F16" else np.float32)
        rounded[name] = value.astype(np.float64)
        data = value.tobytes()
        pad = (-offset) % 8
        blobs.append(b"\0" * pad)
        offset += pad
        header[name] = {"dtype": kinds[name], "shape": list(value.shape), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    text = json.dumps(header).encode()
    text += b" " * ((-len(text)) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)) + text + b"".join(blobs))
    return rounded


def mel(x):
    n = len(x)
    cap = next(c for c in (100, 200, 400, 600, 800, 1000, 1500, 2000, 3000) if n < 160 * c + 160)
    frames = min((200 + n - 1) // 160 + 1, cap)
    win = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(400) / 400)
    m = np.arange(130) * 45.245644 / 129
    f = np.where(m < 15, 66.666664 * m, 1000 * np.exp((m - 15) * 0.068751775))
    bins = 40.0 * np.arange(201)
    fb = np.zeros((128, 201))
    for b in range(128):
        fb[b] = np.maximum(0, np.minimum((bins - f[b]) / (f[b + 1] - f[b]), (f[b + 2] - bins) / (f[b + 2] - f[b + 1]))) * 2 / (f[b + 2] - f[b])
    P = np.zeros((201, cap))
    for t in range(frames):
        p = np.abs(160 * t + np.arange(400) - 200)
        P[:, t] = np.abs(np.fft.rfft(np.where(p < n, x[np.minimum(p, n - 1)], 0.0) * win)) ** 2
    v = fb @ P
    v = np.where(v >= 1e-10, np.log10(np.maximum(v, 1e-30)), -10.0)
    return (np.maximum(v, v.max() - 8) + 4) * 0.25, n // 160


def gelu(x):
    return 0.5 * x * (1 + np.vectorize(math.erf)(x / math.sqrt(2)))


def conv2d(x, weight, bias):
    c, hh, ww = x.shape
    xp = np.pad(x, ((0, 0), (1, 1), (1, 1)))
    ho, wo = (hh - 1) // 2 + 1, (ww - 1) // 2 + 1
    out = np.zeros((weight.shape[0], ho, wo))
    for ky in range(3):
        for kx in range(3):
            out += np.einsum("oc,chw->ohw", weight[:, :, ky, kx], xp[:, ky:ky + 2 * ho:2, kx:kx + 2 * wo:2])
    return out + bias[:, None, None]


def layer_norm(x, g, b):
    return (x - x.mean(-1, keepdims=True)) / np.sqrt(x.var(-1, keepdims=True) + 1e-5) * g + b


def encode_block(block, w):
    a, heads = C["audio_d_model"], C["audio_heads"]
    x = block.T[None]  # frames by bands
    for n in (1, 2, 3):
        x = gelu(conv2d(x, w["audio.conv%d.weight" % n], w["audio.conv%d.bias" % n]))
    c, t, f = x.shape
    h = x.transpose(1, 0, 2).reshape(t, c * f) @ w["audio.conv_out.weight"].T + w["audio.conv_out.bias"]
    half = a // 2
    ang = np.arange(t)[:, None] * np.exp(-math.log(10000.0) * np.arange(half) / max(half - 1, 1))
    h = h + np.concatenate([np.sin(ang), np.cos(ang)], 1)
    hw = a // heads
    for i in range(C["audio_layers"]):
        p = "audio.layers.%d." % i
        y = layer_norm(h, w[p + "self_attn_layer_norm.weight"], w[p + "self_attn_layer_norm.bias"])
        q, k, v = [(y @ w[p + "self_attn.%s_proj.weight" % m].T + w[p + "self_attn.%s_proj.bias" % m]).reshape(t, heads, hw).transpose(1, 0, 2) for m in "qkv"]
        s = q @ k.transpose(0, 2, 1) / math.sqrt(hw)
        s = np.exp(s - s.max(-1, keepdims=True)); s /= s.sum(-1, keepdims=True)
        h = h + (s @ v).transpose(1, 0, 2).reshape(t, a) @ w[p + "self_attn.out_proj.weight"].T + w[p + "self_attn.out_proj.bias"]
        y = layer_norm(h, w[p + "final_layer_norm.weight"], w[p + "final_layer_norm.bias"])
        h = h + gelu(y @ w[p + "fc1.weight"].T + w[p + "fc1.bias"]) @ w[p + "fc2.weight"].T + w[p + "fc2.bias"]
    h = layer_norm(h, w["audio.ln_post.weight"], w["audio.ln_post.bias"])
    return gelu(h @ w["audio.proj1.weight"].T + w["audio.proj1.bias"]) @ w["audio.proj2.weight"].T + w["audio.proj2.bias"]


class Decoder:
    def __init__(self, w):
        self.w, self.keys, self.values = w, [[] for _ in range(C["num_hidden_layers"])], [[] for _ in range(C["num_hidden_layers"])]

    def rms(self, x, g):
        return x / np.sqrt((x * x).mean(-1, keepdims=True) + C["rms_norm_eps"]) * g

    def rope(self, x, pos):
        hd = C["head_dim"]; half = hd // 2
        ang = pos * C["rope_theta"] ** (-2.0 * np.arange(half) / hd)
        a, b = x[..., :half], x[..., half:]
        return np.concatenate([a * np.cos(ang) - b * np.sin(ang), b * np.cos(ang) + a * np.sin(ang)], -1)

    def step(self, x):
        w, hd, nh, kv = self.w, C["head_dim"], C["num_attention_heads"], C["num_key_value_heads"]
        pos = len(self.keys[0])
        if pos >= C["max_seq_length"]:
            raise OverflowError
        for i in range(C["num_hidden_layers"]):
            p = "model.layers.%d." % i
            y = self.rms(x, w[p + "input_layernorm.weight"])
            q = self.rope(self.rms((w[p + "self_attn.q_proj.weight"] @ y).reshape(nh, hd), w[p + "self_attn.q_norm.weight"]), pos)
            k = self.rope(self.rms((w[p + "self_attn.k_proj.weight"] @ y).reshape(kv, hd), w[p + "self_attn.k_norm.weight"]), pos)
            self.keys[i].append(k)
            self.values[i].append((w[p + "self_attn.v_proj.weight"] @ y).reshape(kv, hd))
            K, V = np.repeat(np.stack(self.keys[i]), nh // kv, 1), np.repeat(np.stack(self.values[i]), nh // kv, 1)
            s = np.einsum("hd,thd->ht", q, K) / math.sqrt(hd)
            s = np.exp(s - s.max(-1, keepdims=True)); s /= s.sum(-1, keepdims=True)
            x = x + w[p + "self_attn.o_proj.weight"] @ np.einsum("ht,thd->hd", s, V).reshape(nh * hd)
            y = self.rms(x, w[p + "post_attention_layernorm.weight"])
            g = w[p + "mlp.gate_proj.weight"] @ y
            x = x + w[p + "mlp.down_proj.weight"] @ (g / (1 + np.exp(-g)) * (w[p + "mlp.up_proj.weight"] @ y))
        return w["lm_head.weight"] @ self.rms(x, w["model.norm.weight"])


def main():
    folder, out = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 1.5
    language = sys.argv[4] if len(sys.argv) > 4 else None
    os.makedirs(folder, exist_ok=True)
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(46105)
    weights, kinds = make_weights(rng)
    w = write_safetensors(os.path.join(folder, "model.safetensors"), weights, kinds)
    json.dump(dict(C, profile="test"), open(os.path.join(folder, "config.json"), "w"), indent=1)
    chars = byte_chars()
    json.dump({chars[b]: b for b in range(256)}, open(os.path.join(folder, "vocab.json"), "w"), ensure_ascii=False)
    open(os.path.join(folder, "merges.txt"), "w").write("#version: 0.2\n")

    n = int(seconds * 16000)
    tt = np.arange(n) / 16000
    audio = (0.3 * np.sin(2 * np.pi * 330 * tt) * (1 + np.sin(2 * np.pi * 2 * tt)) + 0.05 * rng.standard_normal(n)).astype(np.float32)
    audio.tofile(os.path.join(out, "audio.f32"))

    spectrogram, frames = mel(audio.astype(np.float64))
    ids = lambda text: [b for b in text.encode()]  # no merges: one id per byte
    prefix = [TURN_START] + ids("system\n") + [TURN_END, LF, TURN_START] + ids("user\n") + [AUDIO_START]
    suffix = [AUDIO_END, TURN_END, LF, TURN_START] + ids("assistant\n")
    if language:
        suffix += ids("language " + language) + [MARKER]
    dec = Decoder(w)
    embed = w["model.embed_tokens.weight"]
    for t in prefix:
        dec.step(embed[t])
    first = None
    for start in range(0, frames, 100):
        count = min(frames - start, 100)
        block = np.full((128, 100), -1.5)
        block[:, :count] = spectrogram[:, start:start + count]
        emb = encode_block(block, w)
        if first is None:
            first = emb
        for k in range((count + 7) // 8):
            dec.step(emb[k])
    for t in suffix:
        logits = dec.step(embed[t])
    generated, stopped, margins = [], False, []
    try:
        while True:
            top = np.sort(logits)[-2:]
            margins.append(top[1] - top[0])
            i = int(np.argmax(logits))
            if i in (EOT, TURN_END):
                stopped = True
                break
            generated.append(i)
            logits = dec.step(embed[i])
    except OverflowError:
        pass
    after = generated[generated.index(MARKER) + 1:] if MARKER in generated else generated
    text = bytes(b for b in after if b < 256).decode("utf-8")
    first.astype(np.float32).tofile(os.path.join(out, "embeddings.f32"))
    json.dump({"generated": generated, "stopped": stopped, "text": text, "margin": min(margins) if margins else 0.0,
               "positions": len(dec.keys[0])}, open(os.path.join(out, "reference.json"), "w"))


if __name__ == "__main__":
    main()
