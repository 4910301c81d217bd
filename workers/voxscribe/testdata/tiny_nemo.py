#!/usr/bin/env python3
"""Packs a tiny Parakeet model folder (from tiny_parakeet.py) as a NeMo checkpoint.

    tiny_nemo.py <model folder> <checkpoint.nemo>

The archive holds what the public checkpoints hold: model_config.yaml, model_weights.ckpt (a
torch state dict, with a batch-norm counter the converter must drop) and the SentencePiece
vocabulary. The weights are the folder's stored values, so a converted folder must transcribe
exactly as the original.
"""
import io, json, os, struct, sys, tarfile
import numpy as np
import torch
import yaml

folder, target = sys.argv[1], sys.argv[2]
config = json.load(open(os.path.join(folder, "config.json")))
raw = open(os.path.join(folder, "model.safetensors"), "rb").read()
length = struct.unpack("<Q", raw[:8])[0]
header = json.loads(raw[8:8 + length])
data = raw[8 + length:]
state = {}
for name, entry in header.items():
    begin, end = entry["data_offsets"]
    if entry["dtype"] == "F32":
        value = np.frombuffer(data[begin:end], dtype=np.float32)
    elif entry["dtype"] == "F16":
        value = np.frombuffer(data[begin:end], dtype=np.float16).astype(np.float32)
    else:  # BF16
        bits = np.frombuffer(data[begin:end], dtype=np.uint16).astype(np.uint32) << 16
        value = bits.view(np.float32)
    state[name] = torch.from_numpy(value.reshape(entry["shape"]).copy())
state["encoder.layers.0.conv.batch_norm.num_batches_tracked"] = torch.tensor(7)

model_config = {
    "preprocessor": {"features": config["n_mels"], "n_fft": 512, "window_size": 0.025, "window_stride": 0.01},
    "encoder": {"feat_in": config["n_mels"], "d_model": config["d_model"], "n_layers": config["encoder_layers"],
                "n_heads": config["attention_heads"], "ff_expansion_factor": config["ff_width"] // config["d_model"],
                "conv_kernel_size": config["conv_kernel_size"], "subsampling": "dw_striding",
                "subsampling_factor": config["subsampling_factor"], "subsampling_conv_channels": config["subsampling_channels"],
                "xscaling": config["xscaling"], "self_attention_model": "rel_pos"},
    "decoder": {"vocab_size": config["vocab_size"], "prednet": {"pred_hidden": config["pred_hidden"], "pred_rnn_layers": config["pred_layers"]}},
    "joint": {"jointnet": {"joint_hidden": config["joint_hidden"]}, "num_extra_outputs": config["num_durations"]},
    "model_defaults": {"tdt_durations": [0, 1, 2, 3, 4]},
}
vocabulary = json.load(open(os.path.join(folder, "parakeet_vocab.json")))
pieces = "".join("%s\t%d\n" % (vocabulary[str(i)], -i) for i in range(len(vocabulary)))

def add(archive, name, payload):
    info = tarfile.TarInfo("./" + name)
    info.size = len(payload)
    archive.addfile(info, io.BytesIO(payload))

weights = io.BytesIO()
torch.save(state, weights)
with tarfile.open(target, "w:gz") as archive:
    add(archive, "model_config.yaml", yaml.safe_dump(model_config).encode())
    add(archive, "model_weights.ckpt", weights.getvalue())
    add(archive, "5c3f_tokenizer.vocab", pieces.encode())
