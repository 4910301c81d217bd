/*
 * Helpers for benchmark programs: clocks, statistics over samples, child processes timed with
 * their CPU use, table rows printed to stdout, and folders of made-up desktop entries to measure
 * against. Durations are in milliseconds throughout. Both report functions end in one row printer,
 * so a failed measurement has the same columns as a successful one. The figures they print are
 * whatever the caller passes in; nothing here links a stopwatch or a sample set to a row.
 */
#include "testing/bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Handed to posix_spawnp, so a child runs with the environment of the benchmark itself.
extern char** environ;

namespace kv::bench {
namespace {

double clockMs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Kept as an integer so that two readings are subtracted exactly and only the difference becomes a
// double; the monotonic clock is not moved when the wall time is set.
long long monotonicNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

double timevalMs(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

// Three significant digits or so, without the C locale's say (Qt sets it from the environment).
std::string formatNumber(double value)
{
    // The magnitude picks the format, so negative values round like positive ones. 0.00123 stays
    // "0.00123", 0.25 gives "0.250", 3.14159 gives "3.14", 42.42 gives "42.4" and 1234.5 has no
    // decimals. Zero skips the small-value branch and prints as "0.000".
    const double magnitude = std::fabs(value);
    char buffer[64];
    if (magnitude > 0 && magnitude < 0.01) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 3);
        return std::string(buffer, result.ptr);
    }
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string formatFigure(const std::optional<Figure>& figure)
{
    // An absent figure shows as a dash, which keeps it distinct from a measured zero.
    if (!figure)
        return "—";
    return figure->unit.empty() ? formatNumber(figure->value) : formatNumber(figure->value) + " " + figure->unit;
}

void printRow(std::string_view what, const std::string& ours, const std::string& peer, const std::string& ratio,
              std::string_view target, std::string_view met)
{
    // The row is built whole and written with one call, then flushed, so it is already out if a
    // later measurement crashes, even when stdout is a pipe and fully buffered. The leading "@row"
    // sets these lines apart from other output on stdout.
    std::string line = "@row | ";
    line.append(what).append(" | ").append(ours).append(" | ").append(peer).append(" | ").append(ratio).append(" | ");
    line.append(target.empty() ? std::string_view("—") : target).append(" | ");
    line.append(met.empty() ? std::string_view("—") : met).append(" |\n");
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

// Nearest-rank percentile without interpolation: the result is one of the samples. For 10, 20, 30,
// 40 and p = 0.9 the rank is 2.7, adding 0.5 and truncating gives index 3, so 40. Taken by value
// because it sorts its own copy; the caller's order is kept.
double percentile(std::vector<double> values, double p)
{
    // Written as a negated range test so that NaN fails it too. A bad fraction aborts even when
    // there are no samples, as it is a mistake in the calling code; passing 90 for 0.9 ends here.
    if (!(p >= 0 && p <= 1)) {
        std::fprintf(stderr, "percentile: %g is not a fraction between 0 and 1\n", p);
        std::abort();
    }
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    return values[static_cast<std::size_t>(rank + 0.5)];
}

// With an even count this is the upper of the two middle samples, not their mean: 10, 20, 30, 40
// gives 30.
double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// Averages logarithms, so a long product cannot overflow. Values that are zero, negative or NaN
// have no usable logarithm and are left out of both the sum and the count: 2, 8 and 0 give 4. With
// nothing left the result is 0.
double geomean(const std::vector<double>& values)
{
    double logSum = 0;
    std::size_t count = 0;
    for (double v : values) {
        if (v > 0) {
            logSum += std::log(v);
            ++count;
        }
    }
    return count == 0 ? 0 : std::exp(logSum / static_cast<double>(count));
}

// Counts the calling thread only; work handed to other threads shows up in the process figure
// instead.
double threadCpuMs() { return clockMs(CLOCK_THREAD_CPUTIME_ID); }
double processCpuMs() { return clockMs(CLOCK_PROCESS_CPUTIME_ID); }

// The wall clock is read last, so reading the CPU clock is not part of the measured wall time.
void Stopwatch::restart()
{
    m_cpuMs = threadCpuMs();
    m_wallNs = monotonicNs();
}

double Stopwatch::wallMs() const { return static_cast<double>(monotonicNs() - m_wallNs) / 1e6; }
// Must be called on the thread that last called restart(), since the stored start value belongs to
// that thread's own CPU clock.
double Stopwatch::cpuMs() const { return threadCpuMs() - m_cpuMs; }

void Samples::add(const std::string& name, double value) { m_values[name].push_back(value); }

// Looking up an unknown name adds nothing: it yields a shared empty vector, static so that the
// returned reference stays valid.
const std::vector<double>& Samples::operator[](const std::string& name) const
{
    static const std::vector<double> none;
    const auto it = m_values.find(name);
    return it == m_values.end() ? none : it->second;
}

// Runs a program found through PATH and waits for it to end. Stdin and stderr go to /dev/null, as
// does stdout unless `output` is given, in which case the text is appended to what the string
// already holds. An empty argv or a failed spawn returns before `started` is set.
ChildRun runChild(const std::vector<std::string>& argv, std::string* output)
{
    ChildRun run;
    if (argv.empty())
        return run;
    // These pointers refer into the strings of `argv`, which outlive the spawn; the list has to
    // end in a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Close-on-exec keeps both pipe ends out of the child except for the copy that dup2 puts on
    // descriptor 1, which does not inherit the flag. If no pipe can be made, the child still runs
    // with its output discarded.
    if (output && ::pipe2(pipeFds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const long long start = monotonicNs();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading starts; while it is open, read() would never
    // report end of file.
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    if (spawned != 0) {
        if (pipeFds[0] >= 0)
            ::close(pipeFds[0]);
        return run;
    }
    run.started = true;
    if (pipeFds[0] >= 0) {
        char buffer[65536];
        ssize_t n = 0;
        // Drained before waiting: a child with more output than the pipe holds would block in
        // write and never exit if the wait came first. The loop ends once every holder of the
        // write end has closed it, including processes the child started.
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                output->append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
    }
    int status = 0;
    rusage usage {};
    // wait4 delivers the resource usage of just this child, along with descendants it has waited
    // for, so earlier children do not add to the CPU figure.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Covers spawning, running and the draining of output, up to the moment the child is reaped.
    run.wallMs = static_cast<double>(monotonicNs() - start) / 1e6;
    run.cpuMs = timevalMs(usage.ru_utime) + timevalMs(usage.ru_stime);
    // A child ended by a signal has no exit status and is given as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void reportRow(std::string_view what, std::optional<Figure> ours, std::optional<Figure> peer, std::string_view target,
               std::optional<bool> met)
{
    std::string ratio = "—";
    // The ratio is ours over the peer's, so 50 against 200 prints "0.250×". A peer of zero or less
    // leaves the dash and avoids the division. The units are not compared, so both figures must
    // use the same one.
    if (ours && peer && peer->value > 0)
        ratio = formatNumber(ours->value / peer->value) + "×";
    // `met` has three states: yes, no, and not judged, which prints as a dash. The caller decides
    // it; `target` is only text.
    printRow(what, formatFigure(ours), formatFigure(peer), ratio, target, met ? (*met ? "yes" : "**no**") : "");
}

void reportFailure(std::string_view what, std::string_view why)
{
    printRow(what, "failed: " + std::string(why), "—", "—", "", "**no**");
}

// Writes `count` entries whose content depends only on the arguments, so repeated runs measure the
// same data. Files of the same name are replaced, and others in the folder are left alone.
bool writeDesktopEntries(const std::string& applicationsFolder, int count, const std::string& iconPrefix, int iconCount)
{
    struct Kind {
        const char* name;
        const char* generic;
        const char* keywords;
        const char* categories;
        const char* nameDe;
        const char* nameFr;
    };
    static const Kind kinds[] = {
        {"Web Browser", "Web Browser", "internet;www;browser;web;", "Network;WebBrowser;", "Webbrowser", "Navigateur web"},
        {"Files", "File Manager", "folder;manager;explore;disk;filesystem;", "System;FileManager;", "Dateien", "Fichiers"},
        {"Terminal", "Terminal Emulator", "shell;prompt;command;commandline;cmd;", "System;TerminalEmulator;", "Terminal", "Terminal"},
        {"Text Editor", "Text Editor", "text;editor;plaintext;write;", "Utility;TextEditor;", "Texteditor", "Éditeur de texte"},
        {"Calculator", "Calculator", "calculation;arithmetic;scientific;", "Utility;Calculator;", "Taschenrechner", "Calculatrice"},
        {"Image Viewer", "Image Viewer", "picture;photo;slideshow;", "Graphics;Viewer;", "Bildbetrachter", "Visionneuse d'images"},
        {"Music Player", "Audio Player", "music;audio;song;mp3;playlist;", "AudioVideo;Audio;Player;", "Musikwiedergabe", "Lecteur de musique"},
        {"Video Player", "Media Player", "movie;film;video;dvd;", "AudioVideo;Video;Player;", "Videowiedergabe", "Lecteur vidéo"},
        {"Mail", "Email Client", "email;mail;inbox;message;", "Office;Email;", "E-Mail", "Courrier"},
        {"Calendar", "Calendar", "event;appointment;schedule;date;", "Office;Calendar;", "Kalender", "Agenda"},
        {"Document Viewer", "PDF Viewer", "pdf;ps;postscript;dvi;", "Office;Viewer;", "Dokumentenbetrachter", "Visionneuse de documents"},
        {"Spreadsheet", "Spreadsheet", "accounting;stats;excel;table;", "Office;Spreadsheet;", "Tabellenkalkulation", "Tableur"},
        {"Word Processor", "Word Processor", "text;letter;fax;document;docx;", "Office;WordProcessor;", "Textverarbeitung", "Traitement de texte"},
        {"Presentation", "Presentation", "slideshow;slides;powerpoint;", "Office;Presentation;", "Präsentation", "Présentation"},
        {"Screenshot", "Screenshot Tool", "snapshot;capture;print;screen;", "Utility;Graphics;", "Bildschirmfoto", "Capture d'écran"},
        {"System Monitor", "Task Manager", "process;cpu;memory;network;", "System;Monitor;", "Systemüberwachung", "Moniteur système"},
        {"Disks", "Disk Utility", "partition;format;drive;usb;", "System;Utility;", "Laufwerke", "Disques"},
        {"Settings", "Control Center", "preferences;configuration;", "Settings;", "Einstellungen", "Paramètres"},
        {"Software", "Package Manager", "update;upgrade;install;apps;", "System;PackageManager;", "Software", "Logiciels"},
        {"Archive Manager", "Archive Manager", "zip;tar;compress;extract;", "Utility;Archiving;", "Archivverwaltung", "Gestionnaire d'archives"},
        {"Photo Editor", "Image Editor", "paint;draw;retouch;gimp;", "Graphics;RasterGraphics;", "Bildbearbeitung", "Éditeur de photos"},
        {"Vector Drawing", "Vector Graphics Editor", "svg;illustration;draw;", "Graphics;VectorGraphics;", "Vektorgrafik", "Dessin vectoriel"},
        {"Code Editor", "Integrated Development Environment", "code;ide;programming;debug;", "Development;IDE;", "Code-Editor", "Éditeur de code"},
        {"Chat", "Instant Messenger", "im;messaging;talk;irc;", "Network;InstantMessaging;", "Chat", "Discussion"},
        {"Password Manager", "Password Manager", "password;secret;keyring;", "Utility;Security;", "Passwortverwaltung", "Gestionnaire de mots de passe"},
        {"Maps", "Maps", "map;location;route;directions;", "Utility;Maps;", "Karten", "Cartes"},
        {"Weather", "Weather Forecast", "forecast;temperature;rain;", "Utility;", "Wetter", "Météo"},
        {"Clocks", "Clocks", "time;alarm;timer;stopwatch;world;", "Utility;Clock;", "Uhren", "Horloges"},
        {"Sound Recorder", "Audio Recorder", "record;microphone;voice;", "AudioVideo;Recorder;", "Tonaufnahme", "Enregistreur audio"},
        {"Remote Desktop", "Remote Desktop Client", "vnc;rdp;ssh;remote;", "Network;RemoteAccess;", "Entfernter Schreibtisch", "Bureau à distance"},
        {"Torrent Client", "BitTorrent Client", "torrent;download;p2p;", "Network;FileTransfer;", "Torrent-Programm", "Client torrent"},
        {"Notes", "Note Taking", "note;memo;todo;list;", "Office;Utility;", "Notizen", "Notes"},
    };
    // Prefixes joined directly to the kind's name, so the separating space is part of the string;
    // "X" and "Libre" have none and give names like "XTerminal".
    static const char* vendors[] = {"", "GNOME ", "KDE ", "Lite ", "Pro ", "Open ", "X", "Libre", "Qt ", "Nova ", "Pixel ", "Swift ",
                                    "Bright ", "Tiny ", "Deep ", "Blue "};
    std::error_code error;
    std::filesystem::create_directories(applicationsFolder, error);
    if (error)
        return false;
    constexpr std::size_t kindCount = sizeof kinds / sizeof kinds[0];
    constexpr std::size_t vendorCount = sizeof vendors / sizeof vendors[0];
    for (int i = 0; i < count; ++i) {
        const auto n = static_cast<std::size_t>(i);
        // The kind changes with each entry and the vendor after each full pass over the kinds.
        // With 32 kinds and 16 vendors, entry 0 is "Web Browser", entry 32 "GNOME Web Browser" and
        // entry 33 "GNOME Files".
        const Kind& kind = kinds[n % kindCount];
        const std::string vendor = vendors[(n / kindCount) % vendorCount];
        // After 512 entries the combinations repeat, so a number keeps the names distinct: entry
        // 512 is "Web Browser 2".
        const std::string round = n < kindCount * vendorCount ? std::string() : " " + std::to_string(n / (kindCount * vendorCount) + 1);
        std::string text = "[Desktop Entry]\nType=Application\nVersion=1.5\n";
        text += "Name=" + vendor + kind.name + round + "\n";
        text += "GenericName=" + std::string(kind.generic) + "\n";
        text += "Comment=" + std::string(kind.generic) + " number " + std::to_string(i) + "\n";
        text += "Keywords=" + std::string(kind.keywords) + "\n";
        text += "Categories=" + std::string(kind.categories) + "\n";
        // One entry in ten carries translations, starting with the first; the French keywords
        // reuse the English list.
        if (i % 10 == 0) {
            text += "Name[de]=" + vendor + kind.nameDe + round + "\n";
            text += "Name[fr]=" + vendor + kind.nameFr + round + "\n";
            text += "Keywords[fr]=" + std::string(kind.keywords) + "\n";
        }
        // Icons are shared in rotation when there are fewer of them than entries. A count of zero
        // leaves the key out and also keeps the modulo from dividing by zero.
        if (iconCount > 0)
            text += "Icon=" + iconPrefix + std::to_string(i % iconCount) + "\n";
        text += "Exec=/bin/true %U\nTerminal=false\nStartupNotify=true\n";
        std::ofstream out(applicationsFolder + "/org.example.App" + std::to_string(i) + ".desktop", std::ios::binary);
        out << text;
        // A file that cannot be opened stops the run; the entries written before it stay in the
        // folder.
        if (!out)
            return false;
    }
    return true;
}

void runBenchmarks(int& argc, char** argv)
{
    // Initialize removes the flags it recognises from argc and argv, which is why argc is a
    // reference: the caller sees what remains.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

} // namespace kv::bench
