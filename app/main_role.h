#pragma once
// The start of the main role: hand the links to an instance that runs already, or become the
// running instance, build the application core and run until asked to quit.

class QApplication;

namespace kv {

int runMainRole(QApplication& app);

} // namespace kv
