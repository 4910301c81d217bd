// Stored bindings, actions and settings-file shortcut texts arrive from files, backups, sync and
// the other process. Whatever the bytes, decoding must not crash, and what decodes must encode
// and decode to the same value.
#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "hotkeys/hot_key_settings_file.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (auto binding = kv::HotKeyBinding::fromJsonText(bytes)) {
        if (kv::HotKeyBinding::fromJsonText(binding->toJsonText()) != *binding)
            std::abort();
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        if (auto action = kv::HotKeyAction::fromJson(document.object())) {
            if (kv::HotKeyAction::fromJson(action->toJson()) != *action)
                std::abort();
            (void)action->identifier();
            (void)action->entryID();
        }
    }
    (void)kv::HotKeyAction::fromEntryID(QString::fromUtf8(bytes));
    static const kv::ShortcutTextContext context =
        kv::HotKeySettingsFile::textContext({{0, QStringLiteral("a")}, {30, QStringLiteral("+")}},
                                            0x1900u);
    if (auto parsed = kv::HotKeySettingsFile::parseShortcut(QString::fromUtf8(bytes), context)) {
        const QString printed = kv::HotKeySettingsFile::shortcutText(*parsed, context);
        if (kv::HotKeySettingsFile::parseShortcut(printed, context) != *parsed)
            std::abort();
    }
    return 0;
}
