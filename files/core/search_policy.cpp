/*
 * Decides which entries belong in a file index and how highly a location is rated, from one
 * request. The FileSearchPolicy constructor settles the home path first, resolves the scopes
 * against it into roots, builds the ignore list, and last hashes the rules into a fingerprint. The
 * ignore list sorts its patterns by shape once, so that isIgnored can compare bare names before it
 * builds a whole path for the glob matcher. Ignore patterns are matched on UTF-8 bytes with only
 * ASCII case folded, while roots and location prefixes are compared exactly.
 */
#include "files/core/search_policy.h"

#include "files/core/name_bytes.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>

namespace kv::files {

namespace {

// One bracket set starting after "[" at `p`; returns the position after "]" or npos when the
// set is not closed (then "[" is an ordinary byte).
std::size_t matchBracket(std::string_view pattern, std::size_t p, unsigned char c, bool& matched)
{
    bool negate = false;
    if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
        negate = true;
        ++p;
    }
    bool hit = false;
    // A "]" in first place, also after a negation, is a member and does not close the set: "[]]"
    // matches "]".
    bool first = true;
    const unsigned char lc = asciiLower(c);
    while (p < pattern.size()) {
        unsigned char lo = static_cast<unsigned char>(pattern[p]);
        if (lo == ']' && !first) {
            matched = hit != negate;
            return p + 1;
        }
        first = false;
        // An escaped byte is a plain member, so "\]" does not close the set either.
        if (lo == '\\' && p + 1 < pattern.size())
            lo = static_cast<unsigned char>(pattern[++p]);
        ++p;
        unsigned char hi = lo;
        // A "-" right before the closing "]" makes no range: "[a-]" holds "a" and "-".
        if (p + 1 < pattern.size() && pattern[p] == '-' && pattern[p + 1] != ']') {
            hi = static_cast<unsigned char>(pattern[p + 1]);
            if (hi == '\\' && p + 2 < pattern.size()) {
                hi = static_cast<unsigned char>(pattern[p + 2]);
                ++p;
            }
            p += 2;
        }
        // The folded bounds let "[a-c]" take "B". The raw comparison is still needed for a range
        // such as "[Z-_]", whose ends are out of order once folded.
        if ((c >= lo && c <= hi) || (lc >= asciiLower(lo) && lc <= asciiLower(hi)))
            hit = true;
        else if (lo == hi && asciiLower(lo) == lc)
            hit = true;
    }
    return std::string_view::npos;
}

// First components of absolute paths that locationPrior rates 0. They are looked up only for paths
// outside the home folder, so a home below "/var" keeps the home's rating.
const std::array<std::string_view, 17> kSystemLocations = {
    "System", "Library", "usr", "private", "bin", "sbin", "opt", "cores", "dev", "var", "etc", "tmp", "Volumes",
    "media", "mnt", "snap", "boot"};
// The kernel's and the runtime's trees: never crawled or watched, whatever the patterns say.
const std::array<std::string_view, 4> kVirtualTrees = {"proc", "sys", "dev", "run"};
// Bumped whenever the fixed rules above change, so that an index built under older rules is
// built again once.
constexpr std::string_view kRulesVersion = "rules 3";
// Kept in lower case and without the dot, because componentRule lowers an extension before it
// looks here.
const std::array<std::string_view, 8> kPackageExtensions = {
    "app", "appex", "framework", "bundle", "plugin", "kext", "xpc", "photoslibrary"};

// True for a path strictly inside the folder; the test for "/" after the prefix keeps "/srv/xy"
// out of "/srv/x". The root needs its own case because it already ends in "/". There "/" counts as
// inside itself, so callers that care test for equality first.
bool hasPrefixFolder(std::string_view path, std::string_view folder)
{
    if (folder == "/")
        return path.starts_with('/');
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Starts from `base` and only ever lowers it. A component with a package extension gives 0 at
// once, and one with a leading dot brings 2 down to 1. From base 2, "/.config/x" gives 1,
// "/Projects/Tool.app/Contents" gives 0, and an empty rest gives 2.
std::int8_t componentRule(std::string_view rest, std::int8_t base)
{
    std::int8_t value = base;
    std::size_t i = 0;
    while (i < rest.size()) {
        const std::size_t slash = rest.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? rest.size() : slash;
        const std::string_view component = rest.substr(i, end - i);
        i = end + 1;
        if (component.empty())
            continue;
        const std::size_t dot = component.rfind('.');
        // Only the text after the last dot counts, and a dot is required: a folder named plainly
        // "app" is no package.
        if (dot != std::string_view::npos) {
            std::string ext(component.substr(dot + 1));
            for (char& c : ext)
                c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
            if (std::find(kPackageExtensions.begin(), kPackageExtensions.end(), ext) != kPackageExtensions.end())
                return 0;
        }
        // The test on the value keeps a base of 0 from being raised to 1.
        if (component.starts_with('.') && value > 0)
            value = 1;
    }
    return value;
}

bool caseInsensitiveEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(static_cast<unsigned char>(a[i])) != asciiLower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

Glob compile(const std::string& pattern)
{
    Glob glob;
    glob.terminated = pattern;
    glob.length = pattern.size();
    const std::size_t slash = pattern.rfind('/');
    if (slash != std::string::npos) {
        const std::string last = pattern.substr(slash + 1);
        if (last.find_first_of("*?[") == std::string::npos && pattern.find('[') == std::string::npos
            && pattern.find('\\') == std::string::npos)
            glob.literalPathName = last;
    }
    return glob;
}

// Works on the text alone: "." and "..", doubled slashes and a slash at the end go, but links are
// not followed and the folder need not exist. Empty text becomes "/".
std::string standardise(const QString& path)
{
    QString cleaned = QDir::cleanPath(path);
    if (cleaned.isEmpty())
        cleaned = QStringLiteral("/");
    return cleaned.toStdString();
}

} // namespace

// Matches without recursion by remembering only the latest "*" and the place in the text where it
// began. On a mismatch that star takes one byte more and matching resumes behind it. Earlier stars
// need no second try, since the latest one can absorb whatever they could.
bool globMatchesCaseFolded(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0;
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const char pc = pattern[p];
            if (pc == '*') {
                starP = ++p;
                starT = t;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++t;
                continue;
            }
            if (pc == '[') {
                bool matched = false;
                const std::size_t after = matchBracket(pattern, p + 1, static_cast<unsigned char>(text[t]), matched);
                // A closed set that does not match falls through to the star below; only an
                // unclosed one is compared as a plain "[".
                if (after != std::string_view::npos) {
                    if (matched) {
                        p = after;
                        ++t;
                        continue;
                    }
                } else if (text[t] == '[') {
                    ++p;
                    ++t;
                    continue;
                }
            } else {
                char literal = pc;
                std::size_t step = 1;
                if (pc == '\\' && p + 1 < pattern.size()) {
                    literal = pattern[p + 1];
                    step = 2;
                }
                if (asciiLower(static_cast<unsigned char>(literal)) == asciiLower(static_cast<unsigned char>(text[t]))) {
                    p += step;
                    ++t;
                    continue;
                }
            }
        }
        if (starP == std::string_view::npos)
            return false;
        // For "*ab" over "aab", "a" matches, then "b" meets the second "a". The pattern goes back
        // to position 1 and the text to 1, and "ab" then matches.
        p = starP;
        t = ++starT;
    }
    // The text is used up, so what is left of the pattern may only be stars, which match nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Passing an earlier result as the seed continues that hash: "b" seeded with the hash of "a"
// equals the hash of "ab". The bytes are read as unsigned, since sign extension would change the
// result for those above 0x7F, and the product wraps modulo 2^64.
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t seed)
{
    std::uint64_t hash = seed;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

const QStringList& FileSearchIgnoreList::defaultPatterns()
{
    // Development trees, then where programs keep their own data on Linux: the Trash, caches,
    // application data (sandboxed applications' included) and mail stores.
    static const QStringList patterns = {
        QStringLiteral("node_modules"), QStringLiteral(".git"), QStringLiteral(".build"), QStringLiteral("build"),
        QStringLiteral("dist"), QStringLiteral("target"), QStringLiteral("DerivedData"), QStringLiteral("Pods"),
        QStringLiteral(".next"), QStringLiteral(".venv"), QStringLiteral("__pycache__"), QStringLiteral("~/.local/share/Trash"),
        QStringLiteral("~/.cache"), QStringLiteral("~/.npm"), QStringLiteral("~/.local/share"), QStringLiteral("~/.var/app"),
        QStringLiteral("~/.thunderbird"), QStringLiteral("**/.claude/worktrees"), QStringLiteral("**/.codex/worktrees"),
        QStringLiteral("**/.cursor/worktrees"), QStringLiteral("**/.gemini/worktrees"), QStringLiteral("**/.windsurf/worktrees"),
        QStringLiteral("**/.local/share/opencode/worktree"), QStringLiteral("**/conductor/workspaces")};
    return patterns;
}

// Defaults come first in their own order, then the user's patterns, each once. A user pattern that
// equals a default is left out even if that default is switched off, so the switch wins over the
// list.
QStringList FileSearchIgnoreList::effectivePatterns(const QStringList& userPatterns, const QStringList& switchedOffDefaults)
{
    QStringList out;
    const QStringList& defaults = defaultPatterns();
    for (const QString& pattern : defaults) {
        if (!switchedOffDefaults.contains(pattern))
            out.append(pattern);
    }
    QStringList seen;
    for (const QString& pattern : userPatterns) {
        if (defaults.contains(pattern) || seen.contains(pattern))
            continue;
        seen.append(pattern);
        out.append(pattern);
    }
    return out;
}

// Each pattern is trimmed and put in exactly one list. The order of the tests matters: "~/" must
// be seen before the general "/" case so that the home is filled in, and a "/" outranks wildcards
// because such a pattern is matched against the whole path.
FileSearchIgnoreList::FileSearchIgnoreList(const QStringList& patterns, const std::string& homePath)
{
    for (const QString& raw : patterns) {
        qsizetype begin = 0, end = raw.size();
        while (begin < end && (raw.at(begin) == u' ' || raw.at(begin) == u'\t'))
            ++begin;
        while (end > begin && (raw.at(end - 1) == u' ' || raw.at(end - 1) == u'\t'))
            --end;
        // Entry paths never end in "/", so a folder written as "logs/" or "~/Old/" would match
        // nothing: the slashes at its end are dropped, a lone "/" or "~/" aside.
        while (end - begin > 1 && raw.at(end - 1) == u'/' && !(end - begin == 2 && raw.at(begin) == u'~'))
            --end;
        const QString pattern = raw.mid(begin, end - begin);
        if (pattern.isEmpty() || pattern.contains(QChar(0)))
            continue;
        if (pattern.startsWith(QLatin1String("~/"))) {
            // A root home becomes empty, so "~/x" turns into "/x" and not "//x", which no built
            // path would equal.
            std::string home = homePath == "/" ? std::string() : homePath;
            pathGlobs.push_back(compile(home + pattern.mid(1).toStdString()));
        } else if (pattern.contains(u'/')) {
            pathGlobs.push_back(compile(pattern.toStdString()));
        } else if (pattern.contains(u'*') || pattern.contains(u'?') || pattern.contains(u'[')) {
            nameGlobs.push_back(compile(pattern.toStdString()));
        } else {
            literalNames.push_back(compile(pattern.toStdString()));
        }
    }
    // One path pattern without a fixed last name is enough to make isIgnored build the path for
    // every entry that gets that far.
    for (const Glob& glob : pathGlobs) {
        if (!glob.literalPathName)
            m_pathGlobWithoutLiteral = true;
    }
}

// Compared in exact case, unlike the patterns. The tree names count directly under "/" only, so
// "/srv/run" is an ordinary folder.
bool isSystemTree(std::string_view name, std::string_view folder)
{
    if (name == "lost+found")
        return true;
    return folder == "/" && std::find(kVirtualTrees.begin(), kVirtualTrees.end(), name) != kVirtualTrees.end();
}

bool FileSearchIgnoreList::isIgnored(std::string_view name, std::string_view folder) const
{
    if (isSystemTree(name, folder))
        return true;
    for (const Glob& literal : literalNames) {
        // The stored length spares the byte comparison for most names.
        if (literal.length == name.size() && caseInsensitiveEqual(literal.terminated, name))
            return true;
    }
    for (const Glob& glob : nameGlobs) {
        if (globMatchesCaseFolded(glob.terminated, name))
            return true;
    }
    if (pathGlobs.empty())
        return false;
    // Building a path allocates memory, so it is put off until some pattern could match an entry
    // of this name.
    bool worthBuilding = m_pathGlobWithoutLiteral;
    if (!worthBuilding) {
        for (const Glob& glob : pathGlobs) {
            if (glob.literalPathName && caseInsensitiveEqual(*glob.literalPathName, name)) {
                worthBuilding = true;
                break;
            }
        }
        if (!worthBuilding)
            return false;
    }
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    // For the root only the slash below is added, giving "/x" and not "//x".
    if (folder != "/")
        path.append(folder);
    path.push_back('/');
    path.append(name);
    // Every path pattern is tried, not just the one whose last name agreed; that check only
    // decided whether the path was worth building.
    for (const Glob& glob : pathGlobs) {
        if (globMatchesCaseFolded(glob.terminated, path))
            return true;
    }
    return false;
}

QByteArray FileSearchPolicyRequest::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("scopes"), QJsonArray::fromStringList(scopes));
    object.insert(QStringLiteral("ignorePatterns"), QJsonArray::fromStringList(ignorePatterns));
    object.insert(QStringLiteral("includesHiddenFiles"), includesHiddenFiles);
    object.insert(QStringLiteral("homeDirectory"), homeDirectory);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<FileSearchPolicyRequest> FileSearchPolicyRequest::fromJson(const QByteArray& json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing key yields an undefined value, which is no array, so it is refused like a wrong
    // type. One element that is not a string refuses the whole list.
    auto strings = [&](const char* key) -> std::optional<QStringList> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isArray())
            return std::nullopt;
        QStringList out;
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isString())
                return std::nullopt;
            out.append(element.toString());
        }
        return out;
    };
    FileSearchPolicyRequest request;
    auto scopes = strings("scopes");
    auto patterns = strings("ignorePatterns");
    const QJsonValue hidden = object.value(QLatin1String("includesHiddenFiles"));
    const QJsonValue home = object.value(QLatin1String("homeDirectory"));
    // No defaults are filled in and no types converted: a 0 for the hidden flag is refused.
    if (!scopes || !patterns || !hidden.isBool() || !home.isString())
        return std::nullopt;
    request.scopes = *scopes;
    request.ignorePatterns = *patterns;
    request.includesHiddenFiles = hidden.toBool();
    request.homeDirectory = home.toString();
    return request;
}

// "~" and "~/" both give the home, and a single slash after the tilde is dropped before joining.
std::string FileSearchPolicy::resolveScope(const QString& scope, const std::string& homePath)
{
    if (scope.startsWith(u'~')) {
        QString rest = scope.mid(1);
        if (rest.startsWith(u'/'))
            rest.remove(0, 1);
        const QString home = QString::fromStdString(homePath);
        if (rest.isEmpty())
            return standardise(home);
        return standardise(home + u'/' + rest);
    }
    // A relative scope depends on the process's current directory at the time of the call.
    return standardise(QDir::isAbsolutePath(scope) ? scope : QDir::current().absoluteFilePath(scope));
}

// Duplicates are found after resolving, so "~/" and "~" are one scope. Nested scopes stay in the
// list, unlike in the policy's roots.
QStringList FileSearchPolicy::normalizedScopes(const QStringList& scopes, const QString& homePath)
{
    const std::string home = homePath.toStdString();
    const std::string standardHome = resolveScope(QStringLiteral("~"), home);
    std::vector<std::string> seen;
    QStringList out;
    for (const QString& scope : scopes) {
        const std::string path = resolveScope(scope, home);
        if (std::find(seen.begin(), seen.end(), path) != seen.end())
            continue;
        seen.push_back(path);
        if (path == standardHome)
            out.append(QStringLiteral("~"));
        else if (hasPrefixFolder(path, standardHome))
            out.append(u'~' + QString::fromStdString(standardHome == "/" ? path : path.substr(standardHome.size())));
        else
            out.append(QString::fromStdString(path));
    }
    return out;
}

FileSearchPolicy::FileSearchPolicy(Request request)
    : m_request(std::move(request))
{
    QString home = m_request.homeDirectory;
    if (!QDir::isAbsolutePath(home))
        home = QDir::current().absoluteFilePath(home);
    // Without slashes at its end, cutting the home's length off a path leaves a rest that starts
    // with "/", as locationPrior expects.
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    m_homePath = home.toStdString();

    std::vector<std::string> resolved;
    for (const QString& scope : m_request.scopes) {
        std::string path = resolveScope(scope, m_homePath);
        if (std::find(resolved.begin(), resolved.end(), path) == resolved.end())
            resolved.push_back(std::move(path));
    }
    // Each path is held against all the others, so a parent listed after its child still removes
    // it.
    for (const std::string& path : resolved) {
        const bool nested = std::any_of(resolved.begin(), resolved.end(), [&](const std::string& other) {
            return other != path && hasPrefixFolder(path, other);
        });
        if (!nested)
            m_roots.push_back(path);
    }

    m_ignore = FileSearchIgnoreList(m_request.ignorePatterns, m_homePath);

    // The text to hash holds the rules' version, the hidden flag, the roots and the raw patterns
    // in order. Any change to its layout changes every fingerprint.
    std::string text(kRulesVersion);
    text.append(m_request.includesHiddenFiles ? "\nhidden" : "\nvisible");
    for (const std::string& root : m_roots) {
        text.push_back('\n');
        text.append(root);
    }
    text.push_back('\n');
    // A path cannot contain a zero byte, so this marks where the roots end: moving a line from the
    // roots to the patterns gives another hash.
    text.push_back('\0');
    for (const QString& pattern : m_request.ignorePatterns) {
        text.push_back('\n');
        text.append(pattern.toStdString());
    }
    m_fingerprint = fnv1a64(text);
}

// Rates a folder 2 in the home, 1 elsewhere and 0 in system, library and package folders, with
// hidden components lowering 2 to 1. Components of the home path itself are not judged, so a home
// below a hidden folder still starts at 2.
std::int8_t FileSearchPolicy::locationPrior(std::string_view path) const
{
    const std::string_view home = m_homePath;
    if (path == home)
        return componentRule({}, 2);
    if (hasPrefixFolder(path, home)) {
        const std::string_view rel = home == "/" ? path : path.substr(home.size());
        static constexpr std::string_view kCloudStorage = "/Library/CloudStorage";
        static constexpr std::string_view kCloudDocs = "/Library/Mobile Documents/com~apple~CloudDocs";
        // These folders lie inside "/Library", so they must be tested before the rule below gives
        // 0. The rest after the cloud folder is judged afresh from 2.
        for (std::string_view cloud : {kCloudStorage, kCloudDocs}) {
            if (rel == cloud || hasPrefixFolder(rel, cloud))
                return componentRule(rel.substr(cloud.size()), 2);
        }
        if (rel == "/Library" || rel.starts_with("/Library/"))
            return 0;
        return componentRule(rel, 2);
    }
    std::size_t start = 0;
    while (start < path.size() && path[start] == '/')
        ++start;
    const std::size_t end = path.find('/', start);
    // For "/usr/local" the start is 1 and the end 4, giving "usr"; a path of one component runs to
    // its end.
    const std::string_view first = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (std::find(kSystemLocations.begin(), kSystemLocations.end(), first) != kSystemLocations.end())
        return 0;
    return componentRule(path, 1);
}

} // namespace kv::files
