#!/usr/bin/env python3
"""Writes a dictation model folder for the speech worker from a public Parakeet TDT or Qwen3-ASR checkpoint.

    tools/convert_speech_model.py parakeet <checkpoint.nemo> <model folder> [--half]
    tools/convert_speech_model.py qwen <checkpoint folder> <model folder> [--half]

The folder then holds what the worker loads on Linux: config.json (the network's sizes),
model.safetensors (float32, or float16 matrices with --half) and the vocabulary.

Parakeet: every weight keeps its checkpoint name; parakeet_vocab.json maps token ids to the
pieces of the checkpoint's SentencePiece vocabulary. Needs python3-torch (to read the weights),
python3-yaml and python3-numpy. Put the folder at
$XDG_CACHE_HOME/com.lornquist.kestrova/Dictation/parakeet-redux (or parakeet-ultra).

Qwen: the checkpoint folder is the published Qwen3-ASR-0.6B or -1.7B download (config.json,
model.safetensors or its shards with model.safetensors.index.json, vocab.json, merges.txt).
Weights are renamed to the worker's names (the audio tower under "audio.", the language model
under "model." and "lm_head."); vocab.json and merges.txt are copied unchanged. Needs only
python3-numpy. Put the folder at .../Dictation/qwen-0.6b or qwen-1.7b.
"""
import argparse, io, json, os, struct, sys, tarfile, tempfile


def fail(message):
    print("convert_speech_model: " + message, file=sys.stderr)
    sys.exit(2)


def member(archive, suffix):
    for item in archive.getmembers():
        if item.isfile() and os.path.basename(item.name).endswith(suffix):
            return archive.extractfile(item).read()
    return None


def write_safetensors(path, tensors, half):
    import numpy as np
    header, offset, names = {}, 0, sorted(tensors)
    arrays = []
    for name in names:
        value = tensors[name]
        if value.dtype.kind == "f":
            value = value.astype(np.float16 if half and value.ndim >= 2 else np.float32)
            dtype = "F16" if value.dtype == np.float16 else "F32"
        elif value.dtype.kind in "iu":
            value, dtype = value.astype(np.int64), "I64"
        else:
            continue
        pad = (-offset) % 8
        offset += pad
        data = np.ascontiguousarray(value).tobytes()
        header[name] = {"dtype": dtype, "shape": list(value.shape), "data_offsets": [offset, offset + len(data)]}
        arrays.append((pad, data))
        offset += len(data)
    text = json.dumps(header).encode()
    text += b" " * ((-len(text)) % 8)
    temporary = path + ".partial"
    with open(temporary, "wb") as f:
        f.write(struct.pack("<Q", len(text)) + text)
        for pad, data in arrays:
            f.write(b"\0" * pad + data)
    os.replace(temporary, path)


def convert_parakeet(checkpoint, folder, half):
    try:
        import numpy as np
        import torch
        import yaml
    except ImportError as error:
        fail("missing module %s (apt install python3-torch python3-yaml python3-numpy)" % error.name)
    with tarfile.open(checkpoint, "r:*") as archive:
        config_bytes = member(archive, "model_config.yaml")
        weights_bytes = member(archive, "model_weights.ckpt")
        vocab_bytes = member(archive, "tokenizer.vocab") or member(archive, "vocab.txt")
    if not config_bytes or not weights_bytes or not vocab_bytes:
        fail("not a NeMo checkpoint: model_config.yaml, model_weights.ckpt or the vocabulary is missing")
    cfg = yaml.safe_load(config_bytes)
    enc, dec, joint = cfg["encoder"], cfg["decoder"], cfg["joint"]
    if enc.get("subsampling") != "dw_striding" or enc.get("self_attention_model", "rel_pos") != "rel_pos":
        fail("unsupported encoder: subsampling %r, attention %r" % (enc.get("subsampling"), enc.get("self_attention_model")))
    durations = cfg.get("model_defaults", {}).get("tdt_durations") or joint.get("durations") or [0, 1, 2, 3, 4]
    if list(durations) != [0, 1, 2, 3, 4]:
        fail("durations %r: the worker reads durations 0 to 4" % (durations,))
    d_model = int(enc["d_model"])
    config = {
        "model_type": "parakeet_tdt",
        "n_mels": int(cfg["preprocessor"]["features"]),
        "d_model": d_model,
        "encoder_layers": int(enc["n_layers"]),
        "attention_heads": int(enc["n_heads"]),
        "ff_width": int(d_model * enc.get("ff_expansion_factor", 4)),
        "conv_kernel_size": int(enc["conv_kernel_size"]),
        "subsampling_channels": int(enc.get("subsampling_conv_channels", 256)),
        "subsampling_factor": int(enc["subsampling_factor"]),
        "xscaling": bool(enc.get("xscaling", True)),
        "pred_hidden": int(dec["prednet"]["pred_hidden"]),
        "pred_layers": int(dec["prednet"].get("pred_rnn_layers", 2)),
        "joint_hidden": int(joint["jointnet"]["joint_hidden"]),
        "vocab_size": int(dec["vocab_size"]),
        "num_durations": len(durations),
    }
    state = torch.load(io.BytesIO(weights_bytes), map_location="cpu", weights_only=True)
    state = state.get("state_dict", state)
    tensors = {}
    for name, value in state.items():
        if name.startswith(("preprocessor.", "encoder.", "decoder.", "joint.")) and not name.endswith("num_batches_tracked"):
            tensors[name] = value.detach().to(torch.float32 if value.is_floating_point() else value.dtype).numpy()
    for required in ("preprocessor.featurizer.fb", "preprocessor.featurizer.window", "joint.joint_net.2.weight"):
        if required not in tensors:
            fail("the checkpoint has no %s" % required)
    expected_outputs = config["vocab_size"] + 1 + config["num_durations"]
    if tensors["joint.joint_net.2.weight"].shape[0] != expected_outputs:
        fail("the joint has %d outputs, expected %d" % (tensors["joint.joint_net.2.weight"].shape[0], expected_outputs))

    pieces = [line.split("\t")[0] for line in vocab_bytes.decode("utf-8").splitlines() if line]
    if len(pieces) != config["vocab_size"]:
        fail("the vocabulary has %d pieces, the decoder %d" % (len(pieces), config["vocab_size"]))
    os.makedirs(folder, exist_ok=True)
    write_safetensors(os.path.join(folder, "model.safetensors"), tensors, half)
    with open(os.path.join(folder, "parakeet_vocab.json"), "w", encoding="utf-8") as f:
        json.dump({str(i): piece for i, piece in enumerate(pieces)}, f, ensure_ascii=False)
    # Written last: a folder with config.json is complete.
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=1)
    print("wrote %s: %d tensors, %d pieces" % (folder, len(tensors), len(pieces)))


def read_safetensors(path):
    """Every tensor of one safetensors file, as float32 (bfloat16 and float16 widened) or as stored."""
    import numpy as np
    kinds = {"F32": np.float32, "F16": np.float16, "F64": np.float64, "I64": np.int64, "I32": np.int32, "BF16": np.uint16}
    with open(path, "rb") as f:
        raw = f.read(8)
        if len(raw) != 8:
            fail("%s: not a safetensors file" % path)
        (length,) = struct.unpack("<Q", raw)
        if length > 100 * 1024 * 1024:
            fail("%s: header of %d bytes" % (path, length))
        try:
            header = json.loads(f.read(length))
        except ValueError:
            fail("%s: unreadable header" % path)
        data = f.read()
    tensors = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        kind = kinds.get(entry.get("dtype"))
        begin, end = entry["data_offsets"]
        if kind is None:
            fail("%s: %s is stored as %s" % (path, name, entry.get("dtype")))
        if not 0 <= begin <= end <= len(data):
            fail("%s: %s lies outside the file" % (path, name))
        value = np.frombuffer(data[begin:end], dtype=kind)
        count = 1
        for size in entry["shape"]:
            count *= size
        if value.size != count:
            fail("%s: %s holds %d values for shape %s" % (path, name, value.size, entry["shape"]))
        if entry["dtype"] == "BF16":
            # bfloat16 is the upper half of a float32.
            value = (value.astype(np.uint32) << 16).view(np.float32)
        elif value.dtype.kind == "f":
            value = value.astype(np.float32)
        tensors[name] = value.reshape(entry["shape"])
    return tensors


# Published name prefix → the worker's, longest first.
QWEN_PREFIXES = [
    ("thinker.audio_tower.conv2d1.", "audio.conv1."),
    ("thinker.audio_tower.conv2d2.", "audio.conv2."),
    ("thinker.audio_tower.conv2d3.", "audio.conv3."),
    ("thinker.audio_tower.", "audio."),
    ("thinker.model.", "model."),
    ("thinker.lm_head.", "lm_head."),
]


def qwen_name(name):
    for published, ours in QWEN_PREFIXES:
        if name.startswith(published):
            return ours + name[len(published):]
    return None


def section(config, *path):
    for key in path:
        config = config.get(key) if isinstance(config, dict) else None
    return config if isinstance(config, dict) else {}


def convert_qwen(checkpoint, folder, half):
    try:
        import numpy as np  # noqa: F401
    except ImportError:
        fail("missing module numpy (apt install python3-numpy)")
    if not os.path.isdir(checkpoint):
        fail("%s: give the checkpoint's folder (config.json, the safetensors, vocab.json, merges.txt)" % checkpoint)
    try:
        with open(os.path.join(checkpoint, "config.json")) as f:
            published = json.load(f)
    except (OSError, ValueError) as error:
        fail("config.json: %s" % error)
    thinker = section(published, "thinker_config")
    audio, text = section(thinker, "audio_config"), section(thinker, "text_config")
    if not audio or not text:
        fail("config.json has no thinker_config.audio_config and text_config: not a Qwen3-ASR checkpoint")

    def size(part, key, where):
        value = part.get(key)
        if not isinstance(value, int) or isinstance(value, bool) or value <= 0:
            fail("config.json: %s.%s missing" % (where, key))
        return value

    tied = text.get("tie_word_embeddings", thinker.get("tie_word_embeddings", published.get("tie_word_embeddings", False)))
    config = {
        "model_type": "qwen3_asr",
        "hidden_size": size(text, "hidden_size", "text_config"),
        # The worker's decoder window: prompt, 13 positions a second of audio and the transcript.
        "max_seq_length": 1024,
        "vocab_size": size(text, "vocab_size", "text_config"),
        "num_hidden_layers": size(text, "num_hidden_layers", "text_config"),
        "num_attention_heads": size(text, "num_attention_heads", "text_config"),
        "num_key_value_heads": size(text, "num_key_value_heads", "text_config"),
        "head_dim": size(text, "head_dim", "text_config"),
        "intermediate_size": size(text, "intermediate_size", "text_config"),
        "rope_theta": float(text.get("rope_theta", 1000000.0)),
        "rms_norm_eps": float(text.get("rms_norm_eps", 1e-6)),
        "tie_word_embeddings": bool(tied),
        "audio_d_model": size(audio, "d_model", "audio_config"),
        "audio_layers": size(audio, "encoder_layers", "audio_config"),
        "audio_heads": size(audio, "encoder_attention_heads", "audio_config"),
        "audio_ffn_dim": size(audio, "encoder_ffn_dim", "audio_config"),
        "audio_conv_channels": size(audio, "downsample_hidden_size", "audio_config"),
    }
    if audio.get("num_mel_bins", 128) != 128:
        fail("the audio encoder reads %s mel bands; the worker computes 128" % audio.get("num_mel_bins"))
    if audio.get("output_dim", config["hidden_size"]) != config["hidden_size"]:
        fail("the audio projection gives %s values, the decoder takes %d" % (audio.get("output_dim"), config["hidden_size"]))

    index = os.path.join(checkpoint, "model.safetensors.index.json")
    if os.path.exists(index):
        try:
            with open(index) as f:
                files = sorted(set(json.load(f)["weight_map"].values()))
        except (OSError, ValueError, KeyError, AttributeError) as error:
            fail("model.safetensors.index.json: %s" % error)
    else:
        files = ["model.safetensors"]
    tensors = {}
    for name in files:
        if os.path.basename(name) != name:
            fail("model.safetensors.index.json names %r outside the folder" % name)
        for published_name, value in read_safetensors(os.path.join(checkpoint, name)).items():
            ours = qwen_name(published_name)
            if ours is not None:
                tensors[ours] = value
    required = ["model.embed_tokens.weight", "model.norm.weight", "audio.conv1.weight", "audio.conv_out.weight",
                "audio.ln_post.weight", "audio.proj1.weight", "audio.proj2.weight"]
    required += ["model.layers.%d.self_attn.q_proj.weight" % i for i in range(config["num_hidden_layers"])]
    required += ["audio.layers.%d.fc1.weight" % i for i in range(config["audio_layers"])]
    if not config["tie_word_embeddings"]:
        required.append("lm_head.weight")
    missing = [name for name in required if name not in tensors]
    if missing:
        fail("the checkpoint has no %s (as %d other names)" % (missing[0], len(missing) - 1))
    if tensors["model.embed_tokens.weight"].shape != (config["vocab_size"], config["hidden_size"]):
        fail("the embedding is %s, expected %d x %d" % (tensors["model.embed_tokens.weight"].shape, config["vocab_size"], config["hidden_size"]))

    os.makedirs(folder, exist_ok=True)
    for vocabulary in ("vocab.json", "merges.txt"):
        source = os.path.join(checkpoint, vocabulary)
        if not os.path.isfile(source):
            fail("the checkpoint has no %s" % vocabulary)
        with open(source, "rb") as f:
            content = f.read()
        with open(os.path.join(folder, vocabulary) + ".partial", "wb") as f:
            f.write(content)
        os.replace(os.path.join(folder, vocabulary) + ".partial", os.path.join(folder, vocabulary))
    write_safetensors(os.path.join(folder, "model.safetensors"), tensors, half)
    # Written last: a folder with config.json is complete.
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=1)
    print("wrote %s: %d tensors" % (folder, len(tensors)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("family", choices=["parakeet", "qwen"])
    parser.add_argument("checkpoint")
    parser.add_argument("folder")
    parser.add_argument("--half", action="store_true", help="store matrices in float16 (half the size)")
    args = parser.parse_args()
    if args.family == "qwen":
        convert_qwen(args.checkpoint, args.folder, args.half)
    else:
        convert_parakeet(args.checkpoint, args.folder, args.half)


if __name__ == "__main__":
    main()
