// Manifests, store answers, listings on the settings link, tree listings and what users paste as
// a repository all come from outside: reading them must never crash, whatever the bytes.

#include "extensions/install/extension_installer.h"
#include "extensions/install/extension_store.h"
#include "extensions/management/extension_manifest.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

// The fuzz engine calls this once per input. Results are thrown away, since only a crash or a
// sanitizer report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv::extensions;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        // Calls on the parsed manifest matter as much as the parse: a manifest can be accepted and
        // still hold values that trip later code.
        if (const auto manifest = ExtensionManifest::parse(document.object())) {
            (void)manifest->supportsPlatform();
            for (const auto& command : manifest->commands)
                (void)command.completeArguments({});
        }
        (void)ExtensionListing::fromJson(document.object());
        (void)ExtensionInstallProgress::fromJson(document.object());
    }
    // Takes the raw bytes, not the document, so it also runs on input that is no JSON object. Each
    // accepted listing goes through toJson and back.
    if (const auto listings = store_response::listings(bytes))
        for (const auto& listing : *listings)
            (void)ExtensionListing::fromJson(listing.toJson());
    (void)store_response::lookupListing(bytes);
    // The emptiness check comes first because front() on an empty vector is undefined.
    if (const auto tree = github::decodeTree(bytes); tree && !tree->entries.empty())
        (void)github::childTree(tree->entries, tree->entries.front().path);
    const QString text = QString::fromUtf8(bytes);
    if (const auto source = github::parse(text)) {
        (void)github::summary(*source);
        const GitHubEndpoints endpoints;
        (void)github::treeURL(*source, endpoints, source->ref, true);
        (void)github::rawURL(*source, endpoints, source->path);
    }
    (void)ExtensionInstaller::unsafeArchiveEntry(text.split(u'\n'));
    // libFuzzer expects 0 for an input it may keep in its corpus.
    return 0;
}
