#pragma once
// What the dictation choices mean: titles, the model catalogue (family, folder, the entries of
// a complete installation) and the language codes. Pure functions of the case.

#include "dictation/dictation_hub.h"
#include "settings/values/dictation_types.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace kv {

enum class DictationModelFamily { parakeet, qwen };

QString title(DictationDestination destination);
QString title(DictationMode mode);
// "Never", else the duration in `locale` with hours and minutes only ("1 minute", "1 hour").
QString title(DictationIdleRelease release, const QLocale& locale);
// The delay after which an idle worker is let go; none for `never`.
std::optional<int> seconds(DictationIdleRelease release);

// The language's code ("en", "yue", "fil").
QString code(DictationLanguage language);

DictationModelFamily family(DictationModel model);
QString familyRawValue(DictationModelFamily family);
QString summary(DictationModelFamily family);
QString summary(DictationModel model);
QString languageSummary(DictationModel model);
// The model's folder directly under the model root: "parakeet-redux", "qwen-0.6b".
QString folderName(DictationModel model);
// The top-level entries a complete model folder holds. Compiled Core ML bundles do not load
// here: a model is one memory-mapped "model.safetensors" beside its "config.json" and its
// vocabulary files as published.
QStringList requiredEntries(DictationModel model);
// The two tokenizer files the Qwen models share, from a repository of their own.
QStringList tokenizerEntries();
// requiredEntries plus, for a Qwen model, the tokenizer files: what the installed check needs.
QStringList installedEntries(DictationModel model);

// The public source of every model: the published checkpoints on the Hugging Face hub, which
// a download converts into the model folder.
DictationHub publicDictationHub();
// The checkpoint converter as installed, else the one in the source tree of this build.
QString defaultSpeechConverter();

} // namespace kv
