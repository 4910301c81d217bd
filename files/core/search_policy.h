#pragma once
// What the file index covers: the roots, the ignore list, hidden names and the location prior
// of every folder. Built from a four-key request, which is also the crawler's JSON input, so
// the main program and Treescan build the same policy from the same request.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::files {

// Glob matching on bytes with ASCII case folding: "*" (also across "/" and over a leading
// "."), "?", bracket sets with "!"/"^" negation and ranges, and "\" escapes. It never looks
// at the process locale, so both programs match the same names.
bool globMatchesCaseFolded(std::string_view pattern, std::string_view text);

struct Glob {
    std::string terminated; // the pattern's bytes; std::string keeps the zero byte after them
    std::optional<std::string> literalPathName;
    std::size_t length = 0;
    bool operator==(const Glob&) const = default;
};

// "/proc", "/sys", "/dev", "/run" and every "lost+found": never part of the index.
bool isSystemTree(std::string_view name, std::string_view folder);

class FileSearchIgnoreList {
public:
    static const QStringList& defaultPatterns();
    static QStringList effectivePatterns(const QStringList& userPatterns, const QStringList& switchedOffDefaults);

    FileSearchIgnoreList() = default;
    FileSearchIgnoreList(const QStringList& patterns, const std::string& homePath);

    // Whether a directory entry named `name` inside `folder` stays out of the index.
    bool isIgnored(std::string_view name, std::string_view folder) const;

    std::vector<Glob> literalNames;
    std::vector<Glob> nameGlobs;
    std::vector<Glob> pathGlobs;
    bool operator==(const FileSearchIgnoreList&) const = default;

private:
    bool m_pathGlobWithoutLiteral = false;
};

struct FileSearchPolicyRequest {
    QStringList scopes;
    QStringList ignorePatterns;
    bool includesHiddenFiles = false;
    QString homeDirectory;

    QByteArray toJson() const;
    // All four keys are required with their JSON types; other keys are ignored.
    static std::optional<FileSearchPolicyRequest> fromJson(const QByteArray& json);
    bool operator==(const FileSearchPolicyRequest&) const = default;
};

class FileSearchPolicy {
public:
    using Request = FileSearchPolicyRequest;

    explicit FileSearchPolicy(Request request);

    const Request& request() const { return m_request; }
    const std::string& homePath() const { return m_homePath; }
    // Absolute UTF-8 paths, de-duplicated, nested roots dropped, in scope order.
    const std::vector<std::string>& roots() const { return m_roots; }
    const FileSearchIgnoreList& ignore() const { return m_ignore; }
    std::uint64_t fingerprint() const { return m_fingerprint; }
    bool includesHiddenFiles() const { return m_request.includesHiddenFiles; }

    std::int8_t locationPrior(std::string_view path) const;

    // The scope list resolved to standardised absolute paths, before de-duplication.
    static std::string resolveScope(const QString& scope, const std::string& homePath);
    // The scopes as the settings keep them: each resolved once, the first of equal ones kept,
    // written "~" or "~/…" inside the home folder and absolute elsewhere.
    static QStringList normalizedScopes(const QStringList& scopes, const QString& homePath);

    bool operator==(const FileSearchPolicy& other) const { return m_request == other.m_request; }

private:
    Request m_request;
    std::string m_homePath;
    std::vector<std::string> m_roots;
    FileSearchIgnoreList m_ignore;
    std::uint64_t m_fingerprint = 0;
};

// 64-bit FNV-1a.
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t seed = 14695981039346656037ull);

} // namespace kv::files
