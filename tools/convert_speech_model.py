#!/usr/bin/env python3
"""Writes a dictation model folder for the speech worker from a public Parakeet TDT checkpoint.

    tools/convert_speech_model.py parakeet <checkpoint.nemo> <model folder> [--half]

The folder then holds what the worker loads on Linux: config.json (the network's sizes),
model.safetensors (every weight under its checkpoint name; float32, or float16 with --half) and
parakeet_vocab.json (token id to piece, from the checkpoint's SentencePiece vocabulary). Put it
at $XDG_CACHE_HOME/com.lornquist.kestrova/Dictation/parakeet-redux (or parakeet-ultra).

Needs python3-torch (to read the checkpoint's weights), python3-yaml and python3-numpy.
Qwen checkpoints are not converted: the worker has no Qwen network yet.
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("family", choices=["parakeet", "qwen"])
    parser.add_argument("checkpoint")
    parser.add_argument("folder")
    parser.add_argument("--half", action="store_true", help="store matrices in float16 (half the size)")
    args = parser.parse_args()
    if args.family == "qwen":
        fail("Qwen checkpoints are not supported: the worker has no Qwen network yet")
    convert_parakeet(args.checkpoint, args.folder, args.half)


if __name__ == "__main__":
    main()
