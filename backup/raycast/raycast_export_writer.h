#pragma once
// Writes a Raycast export the way the other launcher does (signature, gzip header with salt and
// IV, AES-256-GCM body over gzip JSON), for tests and fixtures: the import is checked against
// files made from the format's layout, never against files of the other program.

#include <QByteArray>

namespace kv::RaycastExportWriter {

// `header` is the header JSON as written (a test may break it); empty for the usual one.
QByteArray write(const QByteArray& json, const QByteArray& passphrase, const QByteArray& salt, const QByteArray& iv,
                 const QByteArray& header = {});

} // namespace kv::RaycastExportWriter
