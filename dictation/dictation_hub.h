#pragma once
// Where speech models are downloaded from: the model hub's base address and, per model, its
// repository ("owner/name") and pinned revision (a 40-digit lower-case commit), plus those of
// the tokenizer the Qwen models share. Settings name a mirror of model folders; without them the
// public checkpoints on the hub are fetched and converted (`publicDictationHub`).

#include "settings/values/dictation_types.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <map>
#include <optional>

namespace kv {

struct DictationHub {
    struct Source {
        // How the repository's files become a model folder.
        enum class Layout {
            modelFolder,        // the files are the folder, as the speech worker loads it
            parakeetCheckpoint, // a published NeMo checkpoint (.nemo), converted after the download
            qwenCheckpoint,     // a published Qwen3-ASR folder, converted after the download
        };
        QString repository;
        QString revision; // a 40-digit commit; empty only with `followsDefaultBranch`
        Layout layout = Layout::modelFolder;
        // The checkpoint's top-level entries to fetch ("*" stands for any run of characters
        // within a name); a model folder's entries come from the catalogue.
        QStringList entries;
        bool half = false; // converted with float16 matrices
        // No revision could be pinned: the commit the default branch names when the download
        // starts is taken, and every file is fetched at that commit and checked against the
        // digest the hub lists for it there.
        bool followsDefaultBranch = false;
        bool operator==(const Source&) const = default;
    };

    QUrl baseAddress;
    std::map<DictationModel, Source> models;
    Source tokenizer;
    // The converter of checkpoints (tools/convert_speech_model.py) and the Python it runs with
    // (empty: the system's /usr/bin/python3, whose modules apt installs, else python3).
    QString converter;
    QString python;
    // How long a request may go without a byte arriving before it fails, as the platform's
    // sessions do by default; a stalled connection then says so instead of waiting for good.
    std::chrono::milliseconds stallTimeout{60'000};

    bool operator==(const DictationHub&) const = default;
};

} // namespace kv
