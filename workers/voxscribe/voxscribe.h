#pragma once
// Voxscribe, the speech worker: serves the speech link's exchanges on its standard input and
// output one after another, keeping one recognizer loaded between them.
//
//   libexec/kestrova/voxscribe        (no arguments)
//
// Exit status 0 when the input ends where a request would start, 1 on every other end. Standard
// error is never written. KESTROVA_VOXSCRIBE_TEST_MODELS=1 lets model folders of the test
// profile load (tiny networks, the scripted recognizer); without it they are incompatible.

#include "settings/values/dictation_types.h"
#include "workers/voxscribe/recognizer.h"

#include <QUrl>

#include <functional>

namespace kv::voxscribe {

// Creates the recognizer of `model` from the folder `directory` (a local path).
using RecognizerFactory = std::function<RecognizerResult(DictationModel model, const QString& directory)>;

// The loop over the two descriptors; the exit status.
int runWorkerLoop(int input, int output, const RecognizerFactory& factory);

// Whether folders of the test profile may load (KESTROVA_VOXSCRIBE_TEST_MODELS=1).
bool testModelsAllowed();

// The whole program: parent watch, SIGPIPE, the loop over standard input and output.
int run();

} // namespace kv::voxscribe
