// Two figures of the notes, each beside a peer measured in the same run:
//  - a search over 10,000 notes of about 4 KB, from the query to the final result list, against
//    `rg -i -l -F` for the same term over the same folder (target: at most 2x);
//  - a keystroke in a 500 KB note, from the key to the restyled lines, against the same key in a
//    plain QPlainTextEdit (target: within the 16.7 ms frame budget).
#include "notes/notes_store.h"
#include "notes/ui/note_text_view.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace kv;

const char* const kWords[] = {"meeting", "budget", "travel", "garden", "recipe", "project", "invoice", "holiday", "review",
                              "design", "coffee", "market", "report", "family", "school", "health", "music", "account"};

// The same generator state yields the same text. The words are plain ASCII, so the length in
// characters is also the size in bytes; whole lines are added, so the text may run past the size
// asked for by part of a line.
QString noteText(QRandomGenerator& random, int bytes)
{
    QString text = QStringLiteral("# ") + QString::fromLatin1(kWords[random.bounded(18)]) + u'\n';
    while (text.size() < bytes) {
        // Two kinds in six open a line with a list marker, and the other four leave it plain.
        const int kind = random.bounded(6);
        if (kind == 0)
            text += QStringLiteral("- [ ] ");
        else if (kind == 1)
            text += QStringLiteral("- ");
        // Twelve words a line, with a bold run after the fifth and the tenth.
        for (int w = 0; w < 12; ++w) {
            text += QString::fromLatin1(kWords[random.bounded(18)]);
            text += w % 5 == 4 ? QStringLiteral(" **bold** ") : QStringLiteral(" ");
        }
        text += u'\n';
    }
    return text;
}

// Returns the folder, or an empty string once a file cannot be opened, which the caller takes as
// failure.
QString writeNotes(const QString& folder, int count)
{
    QDir().mkpath(folder);
    // A fixed seed, so each run searches the same notes.
    QRandomGenerator random(45);
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/Note %1.md").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        QString text = noteText(random, 4000);
        // Hits i = 0, 97, up to 9991, which is 104 of 10,000 notes. The word is not in kWords, so
        // no other note holds it.
        if (i % 97 == 0)
            text += QStringLiteral("the zeppelin arrives\n"); // the searched word, in about 1 % of notes
        file.write(text.toUtf8());
    }
    return folder;
}

// Writing the notes, listing them and splitting the query happen before the clock starts; only
// searchNotes is timed. Any step that fails reports itself and ends the measurement without a row.
void searchFigures()
{
    QTemporaryDir dir;
    const QString folder = writeNotes(dir.path() + QStringLiteral("/Notes"), 10000);
    if (folder.isEmpty())
        return bench::reportFailure("note search, 10,000 notes", "the notes could not be written");
    const NotesRepository repository(folder);
    const auto summaries = repository.listNotes();
    if (!summaries)
        return bench::reportFailure("note search, 10,000 notes", "the notes could not be listed");
    const QStringList terms = noteSearchTerms(QStringLiteral("zeppelin"));
    std::vector<double> ours, peer;
    std::size_t found = 0;
    // The two searches take turns, so a slow spell of the machine tends to touch both, and the
    // median drops a single odd run.
    for (int run = 0; run < 5; ++run) {
        bench::Stopwatch watch;
        found = repository.searchNotes(terms, *summaries, NotesStore::kSearchLimit).size();
        ours.push_back(watch.wallMs());
        const auto rg = bench::runChild({"rg", "-i", "-l", "-F", "zeppelin", folder.toStdString()});
        if (!rg.started)
            return bench::reportFailure("note search, 10,000 notes", "rg is not installed");
        peer.push_back(rg.wallMs);
    }
    const double o = bench::median(ours), p = bench::median(peer);
    std::printf("note search found %zu notes\n", found);
    bench::reportRow("note search, 10,000 notes of 4 KB, median", bench::Figure{o, "ms"}, bench::Figure{p, "ms"}, "<= 2.0x", o <= 2.0 * p);
}

// Both editors get the same text and the same size, so the figures differ by what each one does
// with the key.
void keystrokeFigures()
{
    QRandomGenerator random(44);
    const QString text = noteText(random, 500 * 1024);
    NoteTextView view;
    view.resize(600, 800);
    view.setInput(NoteEditorInput{NoteID{QStringLiteral("big.md")}, text, 1});
    QPlainTextEdit plain;
    plain.resize(600, 800);
    plain.setPlainText(text);
    // The setter is passed in because QWidget has no setTextCursor of its own.
    const auto keystrokes = [](QWidget& target, QTextCursor cursor, auto setCursor) {
        std::vector<double> times;
        for (int i = 0; i < 40; ++i) {
            // Back to the middle before each key, with the move kept outside the timed part. The
            // count is read anew, as every typed x makes the document longer.
            cursor.setPosition(static_cast<int>(cursor.document()->characterCount() / 2));
            setCursor(cursor);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            bench::Stopwatch watch;
            // sendEvent returns only after the widget has handled the key, so the watch needs no
            // event loop; work the widget posts for later is not in the time.
            QApplication::sendEvent(&target, &press);
            times.push_back(watch.wallMs());
        }
        return times;
    };
    const auto ours = keystrokes(view, view.textCursor(), [&](const QTextCursor& c) { view.setTextCursor(c); });
    const auto peer = keystrokes(plain, plain.textCursor(), [&](const QTextCursor& c) { plain.setTextCursor(c); });
    // The slow end of the 40 keys is what a typist notices, so the 95th percentile is compared
    // rather than the median. Only the note view's figure decides the verdict; the plain editor's
    // is there to compare.
    const double o = bench::percentile(ours, 0.95), p = bench::percentile(peer, 0.95);
    bench::reportRow("keystroke in a 500 KB note, restyled, p95", bench::Figure{o, "ms"}, bench::Figure{p, "ms"}, "<= 16.7 ms", o <= 16.7);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin as it is constructed;
    // offscreen lets the widgets work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::bench::runBenchmarks(argc, argv);
    searchFigures();
    keystrokeFigures();
    return 0;
}
