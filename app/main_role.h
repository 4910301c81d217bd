#pragma once
// The start of the main role: hand the links to an instance that runs already, or become the
// running instance, build the application core and run until asked to quit.

class QApplication;
class QObject;

namespace kv {

class QuicklinkLibraryOpening;
class X11SessionOpening;

// `x11` is the X server connection the process began to open at its start, `quicklinks` the
// quicklinks library (none when it did not).
int runMainRole(QApplication& app, X11SessionOpening& x11, QuicklinkLibraryOpening* quicklinks);

// Every window of the process shows the program's icon (title bars, task lists, Alt+Tab); windows
// shown before take it too. Reading its sizes decodes every image and indexes the image-format
// plugins, over ten milliseconds: the main role decodes them on a worker once its first frame is
// drawn and sets the icon when they are ready (while `context` lives).
void setProgramWindowIcon();
void setProgramWindowIconOffMain(QObject* context);

} // namespace kv
