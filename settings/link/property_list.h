#pragma once
// Binary property lists ("bplist00") of user-defaults values: the form in which the two
// processes exchange user-defaults entries. The reader treats its input as untrusted: every
// offset and reference is bounds-checked and nesting is limited.

#include "platform/user_defaults.h"

#include <QByteArray>

#include <optional>

namespace kv::plist {

QByteArray writeBinary(const DefaultsValue& root);
QByteArray writeDictionary(const DefaultsValue::Dictionary& dictionary);

std::optional<DefaultsValue> read(const QByteArray& bytes);
// A dictionary with text keys, or nothing.
std::optional<DefaultsValue::Dictionary> readDictionary(const QByteArray& bytes);

} // namespace kv::plist
