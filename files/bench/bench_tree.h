#pragma once
// The tree of files the file-search benchmarks run over, and the peer programs' inputs made
// from it: KV_BENCH_FILES files (1,000,000 unless set), seeded, in about one folder per eleven
// files, with non-ASCII (decomposed accents, CJK, mixed scripts) and long names, hidden names
// and node_modules folders. KV_BENCH_DIR
// names a folder that keeps the tree, its index and plocate's database between runs (each is
// made only when missing); otherwise they live in a temporary folder for one run.

#include "files/core/search_policy.h"
#include "testing/bench_support.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::files::bench {

struct BenchTree {
    std::size_t files = 0;
    std::size_t folders = 0;
};

inline BenchTree buildBenchTree(const std::string& root, std::size_t fileCount)
{
    std::mt19937_64 random(20261216);
    // Accented names composed and decomposed (as a Mac or an archive leaves them), Chinese,
    // Japanese and Korean names, and names mixing scripts, beside the plain ones.
    const char* words[] = {"report", "invoice", "notes", "draft", "photo", "budget", "summary", "Résumé", "Übersicht", "année",
                           "config", "index", "main", "readme", "test", "data", "plan", "backup", "日本語", "letter",
                           "Re\xcc\x81sume\xcc\x81", "cafe\xcc\x81", "U\xcc\x88" "bersicht", "レポート", "보고서", "Q3レポート",
                           "café-カフェ", "写真"};
    constexpr std::size_t wordCount = sizeof words / sizeof words[0];
    const char* extensions[] = {".txt", ".pdf", ".png", ".jpg", ".md", ".cpp", ".h", ".json", ".zip", ".mp3", ""};
    std::vector<std::string> folders {root};
    std::size_t made = 0;
    while (made < fileCount) {
        const std::string& parent = folders[random() % folders.size()];
        std::string folder = parent + "/" + words[random() % wordCount] + "-" + std::to_string(folders.size());
        if (random() % 40 == 0)
            folder = parent + "/node_modules";
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            continue;
        folders.push_back(folder);
        const std::size_t count = 1 + random() % 21;
        for (std::size_t i = 0; i < count && made < fileCount; ++i, ++made) {
            std::string name = std::string(words[random() % wordCount]) + "_" + std::to_string(made) + extensions[random() % 11];
            if (random() % 50 == 0)
                name = std::string(180, 'l') + name; // long names
            if (random() % 30 == 0)
                name = "." + name;
            const int fd = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return {made, folders.size()};
}

// The tree under `folder`/tree, built when missing.
inline QString benchTreeRoot(const QString& folder)
{
    const QString root = folder + QStringLiteral("/tree");
    if (QFileInfo::exists(root)) {
        std::printf("reusing the tree in %s\n", qPrintable(root));
        return root;
    }
    const std::size_t wanted =
        qEnvironmentVariableIsSet("KV_BENCH_FILES") ? qEnvironmentVariable("KV_BENCH_FILES").toULong() : 1'000'000;
    ::mkdir(root.toLocal8Bit().constData(), 0700);
    std::printf("building a tree of %zu files…\n", wanted);
    const BenchTree tree = buildBenchTree(root.toStdString(), wanted);
    std::printf("tree: %zu files in %zu folders\n", tree.files, tree.folders);
    return root;
}

// The index request over the tree: hidden names included, the tree as the home folder.
inline QByteArray benchTreeRequest(const QString& root)
{
    return FileSearchPolicy::Request {{root}, {}, true, root}.toJson();
}

// Wall seconds of one run, or a negative number when the program did not start or failed: a
// failed run is no figure, and callers leave it out. `quietExit`: an exit status that is no
// failure (plocate and file_query answer 1 when nothing matches). `cpuSeconds`, when given,
// receives the processor time the run took (user and system, its threads together).
inline double runBenchProcess(const QString& program, const QStringList& arguments, int quietExit = 0, double* cpuSeconds = nullptr)
{
    std::vector<std::string> argv {program.toStdString()};
    for (const QString& a : arguments)
        argv.push_back(a.toStdString());
    const auto run = kv::bench::runChild(argv);
    if (!run.started || (run.exitCode != 0 && run.exitCode != quietExit)) {
        std::fprintf(stderr, "%s failed\n", qPrintable(argv.size() > 3 && program == "taskset" ? arguments.at(2) : program));
        return -1;
    }
    if (cpuSeconds)
        *cpuSeconds = run.cpuMs / 1e3;
    return run.wallMs / 1e3;
}

} // namespace kv::files::bench
