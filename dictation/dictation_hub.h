#pragma once
// Where speech models are downloaded from: the model hub's base address and, per model, its
// repository ("owner/name") and pinned revision (a 40-digit lower-case commit), plus those of
// the tokenizer the Qwen models share. All are settings, empty until the user or the packager
// sets them; a download without them says so rather than guessing a source.

#include "settings/values/dictation_types.h"

#include <QString>
#include <QUrl>

#include <map>
#include <optional>

namespace kv {

struct DictationHub {
    struct Source {
        QString repository;
        QString revision;
        bool operator==(const Source&) const = default;
    };

    QUrl baseAddress;
    std::map<DictationModel, Source> models;
    Source tokenizer;

    bool operator==(const DictationHub&) const = default;
};

} // namespace kv
