#!/usr/bin/env python3
"""The tiny Qwen model laid out as a published Qwen3-ASR download, and a check of a converted folder.

    tiny_qwen_published.py pack <tiny model folder> <checkpoint folder> [--bf16]
    tiny_qwen_published.py compare <tiny model folder> <converted folder> <relative tolerance>

pack writes config.json (nested thinker_config), two safetensors shards with
model.safetensors.index.json, vocab.json and merges.txt; the weights carry the published names
and keep their stored type, or, with --bf16, every float32 weight is stored as bfloat16 as the
published checkpoints are. compare exits 1 unless both folders hold the same tensor names and
shapes, with values equal within the relative tolerance.
"""
import json, os, shutil, struct, sys
import numpy as np

OURS_TO_PUBLISHED = [("audio.conv1.", "thinker.audio_tower.conv2d1."), ("audio.conv2.", "thinker.audio_tower.conv2d2."),
                     ("audio.conv3.", "thinker.audio_tower.conv2d3."), ("audio.", "thinker.audio_tower."),
                     ("model.", "thinker.model."), ("lm_head.", "thinker.lm_head.")]
KINDS = {"F32": np.float32, "F16": np.float16}


def read(path):
    with open(path, "rb") as f:
        (n,) = struct.unpack("<Q", f.read(8))
        header = json.loads(f.read(n))
        data = f.read()
    out = {}
    for name, e in header.items():
        b, end = e["data_offsets"]
        out[name] = (e["dtype"], np.frombuffer(data[b:end], dtype=KINDS[e["dtype"]]).reshape(e["shape"]))
    return out


def write(path, tensors):
    header, blobs, offset = {}, [], 0
    for name in sorted(tensors):
        kind, data = tensors[name]
        pad = (-offset) % 8
        blobs.append(b"\0" * pad)
        offset += pad
        header[name] = {"dtype": kind, "shape": list(data.shape), "data_offsets": [offset, offset + data.nbytes]}
        blobs.append(data.tobytes())
        offset += data.nbytes
    header["__metadata__"] = {"format": "pt"}
    text = json.dumps(header).encode()
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)) + text + b"".join(blobs))


def bf16(values):
    bits = values.astype(np.float32).view(np.uint32).astype(np.uint64)
    rounded = (bits + 0x7FFF + ((bits >> 16) & 1)) >> 16  # to nearest, ties to even
    return rounded.astype(np.uint16)


def pack(tiny, checkpoint, use_bf16):
    os.makedirs(checkpoint, exist_ok=True)
    c = json.load(open(os.path.join(tiny, "config.json")))
    config = {"architectures": ["Qwen3ASRForConditionalGeneration"], "model_type": "qwen3_asr", "thinker_config": {
        "audio_config": {"d_model": c["audio_d_model"], "encoder_layers": c["audio_layers"], "encoder_attention_heads": c["audio_heads"],
                         "encoder_ffn_dim": c["audio_ffn_dim"], "downsample_hidden_size": c["audio_conv_channels"],
                         "num_mel_bins": 128, "output_dim": c["hidden_size"], "n_window": 50},
        "text_config": {k: c[k] for k in ("hidden_size", "vocab_size", "num_hidden_layers", "num_attention_heads", "num_key_value_heads",
                                          "head_dim", "intermediate_size", "rope_theta", "rms_norm_eps", "tie_word_embeddings")}}}
    json.dump(config, open(os.path.join(checkpoint, "config.json"), "w"), indent=1)
    shards, weight_map = [{}, {}], {}
    for name, (kind, data) in read(os.path.join(tiny, "model.safetensors")).items():
        published = next(p + name[len(o):] for o, p in OURS_TO_PUBLISHED if name.startswith(o))
        if use_bf16 and kind == "F32":
            kind, data = "BF16", bf16(data)
        shard = 0 if published.startswith("thinker.audio_tower.") else 1
        shards[shard][published] = (kind, data)
        weight_map[published] = "model-%05d-of-00002.safetensors" % (shard + 1)
    for i, shard in enumerate(shards):
        write(os.path.join(checkpoint, "model-%05d-of-00002.safetensors" % (i + 1)), shard)
    json.dump({"metadata": {}, "weight_map": weight_map}, open(os.path.join(checkpoint, "model.safetensors.index.json"), "w"))
    for name in ("vocab.json", "merges.txt"):
        shutil.copy(os.path.join(tiny, name), os.path.join(checkpoint, name))


def compare(tiny, converted, tolerance):
    a, b = read(os.path.join(tiny, "model.safetensors")), read(os.path.join(converted, "model.safetensors"))
    if sorted(a) != sorted(b):
        print("names differ: %s" % sorted(set(a) ^ set(b)))
        return 1
    for name in a:
        x, y = a[name][1].astype(np.float64), b[name][1].astype(np.float64)
        if x.shape != y.shape:
            print("%s: shape %s, converted %s" % (name, x.shape, y.shape))
            return 1
        worst = float(np.max(np.abs(x - y) - tolerance * np.abs(x))) if x.size else 0.0
        if worst > 1e-30:
            print("%s: off by more than %g relative" % (name, tolerance))
            return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "pack":
        pack(sys.argv[2], sys.argv[3], "--bf16" in sys.argv[4:])
    else:
        sys.exit(compare(sys.argv[2], sys.argv[3], float(sys.argv[4])))
