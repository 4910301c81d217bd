#pragma once
// Finding an application's leftovers: the application itself, the matching entries of the
// search roots and the links to it in the command-line tool folders, each classed by its
// protection; and measuring folders afterwards. Plain functions that read the disk and block:
// they run off the main thread.

#include "platform/cancellation.h"
#include "uninstall/uninstall_model.h"

#include <expected>

namespace kv::uninstall {

enum class ScanFailure { refused, cancelled };
// "Kestrova can’t uninstall this app." (the cancelled case is never shown).
QString scanFailureMessage(ScanFailure failure);

struct DiscoveryInput {
    UninstallTarget target;
    QStringList otherNames;
    QStringList otherBundleIDs;
    bool isTargetRunning = false;
    UninstallFolders folders;
    std::optional<QString> ownBundleID;
    QString ownBundlePath;
    // Which package a path outside the home folder belongs to; packageRemovalCommand when empty.
    std::function<std::optional<QString>(const QString& path)> packageOf;
};

std::expected<UninstallPlan, ScanFailure> discover(const DiscoveryInput& input, const CancellationToken& token = {});

inline constexpr std::int64_t kMeasureItemLimit = 250'000;
// The sum of the sizes of everything below `folder` (links not followed), stopping with a lower
// bound after `limit` items; none when cancelled. A folder that cannot be listed is 0 bytes.
std::optional<MeasuredSize> measureFolder(const QString& folder, std::int64_t limit = kMeasureItemLimit,
                                          const CancellationToken& token = {});

} // namespace kv::uninstall
