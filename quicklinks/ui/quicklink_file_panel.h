#pragma once
// The open and save panels of the quicklinks export file: a JSON file, folders can be made,
// the save panel suggests a name. The answer comes once the panel closes; none when cancelled.

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace kv {

enum class QuicklinkFilePanel { open, save };
void showQuicklinkFilePanel(QuicklinkFilePanel kind, QWidget* parent, const QString& folder, const QString& suggestedName,
                            std::function<void(std::optional<QString>)> done);

} // namespace kv
