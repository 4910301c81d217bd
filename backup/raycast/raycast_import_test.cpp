/*
 * Follows an export along its whole route, from key derivation through decryption to the mapped
 * import result. The derivation is held against published vectors, the decoder against files that
 * RaycastExportWriter builds and the tests then damage, and the import against JSON written out by
 * hand, which goes straight to RaycastImport::parse without being encrypted. Files that a test
 * needs on disk live in its own temporary directory, so the tests share nothing but the constant
 * salt and IV and can run in any order.
 */
#include "backup/raycast/raycast_decoder.h"
#include "backup/raycast/raycast_export_writer.h"
#include "backup/raycast/raycast_import.h"
#include "backup/raycast/scrypt_kdf.h"

#include "hotkeys/hot_key_binding.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

// Sixteen bytes each, fixed so that the files built below do not vary between runs. The
// hand-written headers in the error table spell the same bytes in hex.
const QByteArray kSalt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QByteArray kIV = QByteArray::fromHex("0f0e0d0c0b0a09080706050403020100");

// A wrong derivation that the writer and the decoder shared would still round-trip, so the
// functions are held against outside vectors here.
TEST(ScryptKDF, RFC7914Vectors)
{
    EXPECT_EQ(ScryptKDF::pbkdf2SHA256("passwd", "salt", 1, 64).toHex(),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    // Empty password and salt are valid input and must give a key, not a failure.
    EXPECT_EQ(ScryptKDF::derive("", "", 16, 1, 1, 64)->toHex(),
              "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906");
    // With n 1024 and r 8 the work area is 128 * 8 * 1024 bytes, 1 MiB, and p 16 runs more than
    // one block through it.
    EXPECT_EQ(ScryptKDF::derive("password", "NaCl", 1024, 8, 16, 64)->toHex(),
              "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640");
}

// Each damaged file differs from a valid one in one respect, so the expected error can be put down
// to that difference. `corrupt` stands for a file whose structure is unusable,
// `incorrectPassphrase` for one that is well formed but does not decrypt.
TEST(RaycastDecoder, ErrorTable)
{
    using E = RaycastImportError;
    const QByteArray json = R"({"snippets":{"snippets":[]}})";
    const QByteArray good = RaycastExportWriter::write(json, "open sesame", kSalt, kIV);
    // The untouched file has to decode first; otherwise the failures below would prove nothing.
    ASSERT_EQ(RaycastDecoder::decode(good, "open sesame"), json);
    // Overwrites the header length, four bytes after the eight-byte signature, and leaves the rest
    // as it was.
    auto withLength = [&](std::uint32_t length) {
        QByteArray file = good;
        // Low byte first: (1 << 20) + 1 is 0x100001 and is stored as 01 00 10 00.
        for (int i = 0; i < 4; ++i)
            file[8 + i] = char((length >> (8 * i)) & 0xff);
        return file;
    };
    QByteArray flippedBody = good;
    // The last 16 bytes are the tag, so the byte 20 from the end lies in the body, four before the
    // tag. Flipping a bit with XOR changes the byte whatever its value was.
    flippedBody[flippedBody.size() - 20] = char(flippedBody[flippedBody.size() - 20] ^ 1);
    QByteArray flippedTag = good;
    flippedTag[flippedTag.size() - 1] = char(flippedTag[flippedTag.size() - 1] ^ 1);
    // Writes a file with the given header text in place of the writer's own. The rows that expect
    // `corrupt` pass the matching passphrase "pw", so it is the header that gets them refused.
    auto header = [&](const QByteArray& text) { return RaycastExportWriter::write(json, "pw", kSalt, kIV, text); };
    // Two of the four length bytes are enough for a header under 64 KiB. The casts to an unsigned
    // byte matter where char is signed: a byte of 0x80 or more would otherwise widen to a negative
    // number.
    const std::uint32_t headerLength = std::uint8_t(good[8]) | (std::uint32_t(std::uint8_t(good[9])) << 8);
    // Cut where the body would start, at 12 + headerLength, followed by 16 bytes that can only be
    // the tag; the body is thus empty.
    const QByteArray tagOnly = good.left(12 + headerLength) + QByteArray(16, 'x');
    // Name, file, passphrase, expected error. A length of good.size() puts the header's end 12
    // bytes past the file's, because the header starts at offset 12. The short iv has 12 bytes
    // instead of 16, and the odd salt has 19 digits. The upper-case row uses a wrong passphrase on
    // purpose: getting `incorrectPassphrase` rather than `corrupt` shows that the header was
    // accepted. The trailing space in "open sesame " must count as part of the passphrase, not be
    // trimmed away.
    const std::vector<std::tuple<const char*, QByteArray, QByteArray, E>> cases{
        {"plain JSON", json, "open sesame", E::notRaycastFile},
        {"signature only", RaycastDecoder::signature(), "x", E::corrupt},
        {"eleven bytes", RaycastDecoder::signature() + "abc", "x", E::corrupt},
        {"header length 0", withLength(0), "open sesame", E::corrupt},
        {"header length over 1 MiB", withLength((1 << 20) + 1), "open sesame", E::corrupt},
        {"header past the end", withLength(good.size()), "open sesame", E::corrupt},
        {"tag without ciphertext", tagOnly, "open sesame", E::corrupt},
        {"schema 2", header(R"({"schemaVersion":2,"encryption":{"iv":"0f0e0d0c0b0a09080706050403020100","salt":"00112233445566778899aabbccddeeff"}})"), "pw", E::corrupt},
        {"no encryption", header(R"({"schemaVersion":3})"), "pw", E::corrupt},
        {"short iv", header(R"({"schemaVersion":3,"encryption":{"iv":"0f0e0d0c0b0a090807060504","salt":"00112233445566778899aabbccddeeff"}})"), "pw", E::corrupt},
        {"odd salt", header(R"({"schemaVersion":3,"encryption":{"iv":"0f0e0d0c0b0a09080706050403020100","salt":"0011223344556677889"}})"), "pw", E::corrupt},
        {"g in salt", header(R"({"schemaVersion":3,"encryption":{"iv":"0f0e0d0c0b0a09080706050403020100","salt":"g0112233445566778899aabbccddeeff"}})"), "pw", E::corrupt},
        {"upper-case hex", header(R"({"schemaVersion":3,"encryption":{"iv":"0F0E0D0C0B0A09080706050403020100","salt":"00112233445566778899AABBCCDDEEFF"}})"), "wrong", E::incorrectPassphrase},
        {"wrong passphrase", good, "open sesame ", E::incorrectPassphrase},
        {"changed body", flippedBody, "open sesame", E::incorrectPassphrase},
        {"changed tag", flippedTag, "open sesame", E::incorrectPassphrase},
    };
    for (const auto& [name, file, passphrase, error] : cases) {
        // Puts the row's name into the failure message, since the rows share the same assertions.
        SCOPED_TRACE(name);
        const auto decoded = RaycastDecoder::decode(file, passphrase);
        // Has to stop the test here, because calling error() on a result that holds a value is
        // undefined.
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), error);
    }
    // The message names both causes because a changed body or tag gives the same error as a wrong
    // passphrase.
    EXPECT_EQ(raycastImportErrorMessage(E::incorrectPassphrase), QStringLiteral("Incorrect passphrase, or the file is corrupted."));
}

// An export is read through `readExport`: a file larger than any export whose body fits the
// body limit is refused as too large without being read (sparse files here), one that is no
// export says so whatever its size, and an export that fits reads back whole.
TEST(RaycastDecoder, AFileLargerThanAnyExportIsRefusedUnread)
{
    using E = RaycastImportError;
    QTemporaryDir dir;
    const QByteArray good = RaycastExportWriter::write(R"({"snippets":{"snippets":[]}})", "open sesame", kSalt, kIV);
    // Writes the start and then sets the final size; beyond the start the file reads as zeros. The
    // QFile closes when the lambda returns, so the file is complete before readExport opens it.
    const auto writeFile = [&](const QString& name, const QByteArray& start, qint64 size) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(start);
        EXPECT_TRUE(file.resize(size));
        return file.fileName();
    };
    EXPECT_EQ(RaycastDecoder::readExport(writeFile(QStringLiteral("fits.rayconfig"), good, good.size())), good);
    // One byte over the limit, with a genuine export at the start, so size is the one reason to
    // refuse it.
    EXPECT_EQ(RaycastDecoder::readExport(writeFile(QStringLiteral("huge.rayconfig"), good, RaycastDecoder::kFileLimit + 1)),
              std::unexpected(E::tooLarge));
    // Cut to 32 bits, this size would be 5 and pass as small, so the size has to be compared in 64
    // bits. The shift needs the qint64 for the same reason.
    EXPECT_EQ(RaycastDecoder::readExport(writeFile(QStringLiteral("past 4 GiB.rayconfig"), good, (qint64(1) << 32) + 5)),
              std::unexpected(E::tooLarge));
    // Also over the limit, yet the answer is `notRaycastFile`: what the file is gets decided
    // before how large it is.
    EXPECT_EQ(RaycastDecoder::readExport(writeFile(QStringLiteral("video.mp4"), "\0\0\0\x20" "ftypisom", RaycastDecoder::kFileLimit + 1)),
              std::unexpected(E::notRaycastFile));
    EXPECT_EQ(RaycastDecoder::readExport(dir.filePath(QStringLiteral("missing.rayconfig"))), std::unexpected(E::corrupt));
    // A pipe picked as the export is refused without waiting for a writer that never comes.
    const QByteArray pipe = QFile::encodeName(dir.filePath(QStringLiteral("pipe.rayconfig")));
    // mkfifo takes the name as the file system's bytes, hence encodeName here and decodeName on
    // the way back.
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    // Runs on another thread because opening a pipe for reading normally blocks until a writer
    // appears, which would hang the test itself.
    auto fromPipe = std::async(std::launch::async, [&] { return RaycastDecoder::readExport(QFile::decodeName(pipe)); });
    // Turns a hang into a failure after 30 seconds. Opening and closing the write end then gives
    // the reader an end of file; without that, get() below would wait for ever.
    if (fromPipe.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the read waited for the pipe's writer";
        ::close(::open(pipe.constData(), O_WRONLY)); // lets the read go
    }
    EXPECT_EQ(fromPipe.get(), std::unexpected(E::notRaycastFile));
    // The largest acceptable export: 8 bytes of signature and 4 of length, the header, the body
    // and the 16-byte tag.
    EXPECT_GE(RaycastDecoder::kFileLimit, 12 + RaycastDecoder::kHeaderLimit + RaycastDecoder::kBodyLimit + 16)
        << "an export whose body fits is never refused";
    EXPECT_EQ(raycastImportErrorMessage(E::tooLarge),
              QStringLiteral("This export is too large to import. Clear some Raycast clipboard history and export again."));
}

// Runs one export that touches each kind of data through parse, then narrows the same result with
// different options.
TEST(RaycastImport, MapsSettingsShortcutsSnippetsQuicklinksAndFilters)
{
    QTemporaryDir dir;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString png = dir.filePath(QStringLiteral("clip.png"));
    ASSERT_TRUE(image.save(png));
    // Exists and is a regular file but does not read as an image, so it must not reach the
    // clipboard list.
    const QString notImage = dir.filePath(QStringLiteral("secret.txt"));
    QFile secret(notImage);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("password=hunter2");
    secret.close();
    // Left empty: the resolver needs an existing path ending in ".desktop", and the identifier
    // org.example.Editor comes from the file name.
    const QString desktop = dir.filePath(QStringLiteral("org.example.Editor.desktop"));
    QFile entry(desktop);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();

    // Builds the nested shape in which the export stores a hot key: the key under
    // kind.shortcut.key, and each modifier as an object of its own.
    auto hotkey = [](int code, QStringList modifiers) {
        QJsonArray list;
        for (const QString& m : modifiers)
            list.append(QJsonObject{{QStringLiteral("modifier"), m}});
        return QJsonObject{{QStringLiteral("kind"),
                            QJsonObject{{QStringLiteral("shortcut"), QJsonObject{{QStringLiteral("key"), QJsonObject{{QStringLiteral("type"), QStringLiteral("LayoutIndependent")}, {QStringLiteral("code"), code}}},
                                                                                 {QStringLiteral("modifiers"), list}}}}}};
    };
    // A clipboard entry with one image representation. Its content is a file path, marked by the
    // content type "url", not encoded image data.
    auto image64 = [](const QString& path) {
        return QJsonObject{{QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("representations"),
                                                                             QJsonArray{QJsonObject{{QStringLiteral("mimeType"), QStringLiteral("image/png")},
                                                                                                    {QStringLiteral("contentType"), QStringLiteral("url")},
                                                                                                    {QStringLiteral("content"), path}}}}}}}};
    };
    // Valid values stand beside ones that must be dropped or changed: a timeout of 45, a modifier
    // given twice, an application that is not installed, padded and blank strings, and images that
    // cannot be read. The quicklink's openWith is "ed", an id that leads through openWithPlatforms
    // to the desktop file.
    const QJsonObject root{
        {QStringLiteral("settings"),
         QJsonObject{{QStringLiteral("general"), QJsonObject{{QStringLiteral("openAtLogin"), true},
                                                             {QStringLiteral("hyperKeyCode"), QStringLiteral("caps_lock")},
                                                             {QStringLiteral("popToRootTimeout"), 45},
                                                             {QStringLiteral("windowMode"), QStringLiteral("compact")},
                                                             {QStringLiteral("globalHotkey"), hotkey(49, {QStringLiteral("Alt")})}}},
                     {QStringLiteral("commands"),
                      QJsonArray{QJsonObject{{QStringLiteral("extensionId"), QStringLiteral("e:r:clipboard-history")},
                                             {QStringLiteral("macosHotkey"), hotkey(9, {QStringLiteral("Meta"), QStringLiteral("Shift"), QStringLiteral("Shift")})}},
                                 QJsonObject{{QStringLiteral("extensionId"), QStringLiteral("e:r:applications")},
                                             {QStringLiteral("id"), QStringLiteral("x::=::") + desktop},
                                             {QStringLiteral("favoriteOrder"), 2},
                                             {QStringLiteral("alias"), QStringLiteral("  ed ")}},
                                 QJsonObject{{QStringLiteral("extensionId"), QStringLiteral("e:r:applications")},
                                             {QStringLiteral("id"), QStringLiteral("x::=::/Applications/Safari.app")},
                                             {QStringLiteral("favoriteOrder"), 1}}}}}},
        {QStringLiteral("deep"), QJsonObject{{QStringLiteral("skinTone"), QStringLiteral("default")}}},
        {QStringLiteral("snippets"),
         QJsonObject{{QStringLiteral("snippets"), QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral(" Sig ")},
                                                                         {QStringLiteral("text"), QStringLiteral("Best")},
                                                                         {QStringLiteral("keyword"), QStringLiteral("  ")}},
                                                             QJsonObject{{QStringLiteral("title"), QStringLiteral("  ")},
                                                                         {QStringLiteral("text"), QStringLiteral("x")}}}}}},
        {QStringLiteral("quicklinks"),
         QJsonObject{{QStringLiteral("quicklinks"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral(" Search ")},
                                                                           {QStringLiteral("link"), QStringLiteral("https://x.test/?q={ Query | trim}&y}")},
                                                                           {QStringLiteral("openWith"), QStringLiteral("ed")},
                                                                           {QStringLiteral("createdAt"), QStringLiteral("2024-01-02T03:04:05.5Z")}}}},
                     {QStringLiteral("openWithPlatforms"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("ed")},
                                                                                  {QStringLiteral("macos"), desktop}}}}}},
        {QStringLiteral("clipboardHistory"),
         QJsonObject{{QStringLiteral("clipboardEntries"),
                      QJsonArray{QJsonObject{{QStringLiteral("pinned"), true},
                                             {QStringLiteral("createdAt"), QStringLiteral("2024-01-02T03:04:05Z")},
                                             {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("representations"),
                                                                                               QJsonArray{QJsonObject{{QStringLiteral("mimeType"), QStringLiteral("text/plain;charset=utf-8")},
                                                                                                                      {QStringLiteral("content"), QStringLiteral("hello")}}}}}}}},
                                 image64(png), image64(notImage), image64(dir.filePath(QStringLiteral("gone.png")))}}}},
    };
    // The time and the application lookup are arguments, so the test supplies a fixed time and
    // resolves against its own directory.
    const auto parsed = RaycastImport::parse(QJsonDocument(root).toJson(), desktopEntryIdentifierForPath, 1.7e9);
    ASSERT_TRUE(parsed);
    const auto& settings = *parsed->backup.settings;
    EXPECT_EQ(settings.at(QStringLiteral("launchAtLogin")), QJsonValue(true));
    EXPECT_EQ(settings.at(QStringLiteral("hyperKey")), QJsonValue(QStringLiteral("capsLock")));
    EXPECT_FALSE(settings.contains(QStringLiteral("popToRootSeconds"))) << "45 is no timeout here";
    EXPECT_EQ(settings.at(QStringLiteral("compactMode")), QJsonValue(true));
    // The export's "default" skin tone is called "none" here.
    EXPECT_EQ(settings.at(QStringLiteral("emojiSkinTone")), QJsonValue(QStringLiteral("none")));
    ASSERT_TRUE(parsed->backup.hotkeys);
    // Key code 9 is kept as it is. Meta, Shift and a second Shift give 0x300, which has two bits
    // set, so a repeated modifier adds nothing.
    EXPECT_EQ(HotKeyBinding::fromJson(parsed->backup.hotkeys->commands->at(QStringLiteral("command:clipboard-history")))->shortcut(),
              (KeyShortcut{9, 0x300}));
    EXPECT_EQ(parsed->backup.favoriteApps, QStringList{QStringLiteral("org.example.Editor")}) << "Safari is not installed here";
    // Stored under the application's identifier, not the export's id, and with the spaces around
    // "ed" removed.
    EXPECT_EQ(parsed->backup.launcherAliases->at(QStringLiteral("org.example.Editor")), QStringLiteral("ed"));
    // The second snippet has a title of nothing but spaces and is dropped.
    ASSERT_EQ(parsed->snippets.size(), 1u);
    // A snippet's name keeps its outer spaces, unlike the quicklink's name below, while a blank
    // keyword becomes no keyword.
    EXPECT_EQ(parsed->snippets[0].name, QStringLiteral(" Sig "));
    EXPECT_FALSE(parsed->snippets[0].keyword);
    ASSERT_EQ(parsed->quicklinks.size(), 1u);
    EXPECT_EQ(parsed->quicklinks[0].name, QStringLiteral("Search"));
    // "{ Query | trim}" loses its inner padding before the name but keeps the modifier. The last
    // brace has no opening partner and stays as text.
    EXPECT_EQ(parsed->quicklinks[0].link, QStringLiteral("https://x.test/?q={argument | trim}&y}"));
    EXPECT_EQ(parsed->quicklinks[0].openWithBundleID, QStringLiteral("org.example.Editor"));
    // Four entries went in. The text file and the path to nothing are left out here and make up
    // the two missing images counted below.
    ASSERT_EQ(parsed->clipboard.size(), 2u) << "the text and the one real image";
    EXPECT_TRUE(parsed->clipboard[0].pinnedAt);
    // Still the path from the export; parse has not copied the picture anywhere.
    EXPECT_EQ(parsed->clipboard[1].imagePath, png);
    EXPECT_EQ(parsed->missingImages, 2);

    // Filtering returns a new result and leaves `parsed` whole for the next calls. With no option
    // set, the backup must equal a default-constructed one, and the count of missing images goes
    // along with the clipboard.
    const auto none = parsed->filtered({0});
    EXPECT_EQ(none.backup, SettingsBackup{});
    EXPECT_TRUE(none.clipboard.empty() && none.snippets.empty() && none.quicklinks.empty());
    EXPECT_EQ(none.missingImages, 0);
    const auto loginOnly = parsed->filtered({RaycastImportOptions::launchAtLogin});
    EXPECT_EQ(loginOnly.backup.settings->size(), 1u);
    // The hyper key has no option of its own and comes over with the shortcuts.
    const auto shortcuts = parsed->filtered({RaycastImportOptions::shortcuts});
    EXPECT_TRUE(shortcuts.backup.hotkeys && shortcuts.backup.settings->contains(QStringLiteral("hyperKey")));
    // Valid JSON, but the top level is an array and not an object, so parse reports an error.
    EXPECT_FALSE(RaycastImport::parse("[1]", desktopEntryIdentifierForPath, 0));

    // A commands list with something other than an object in it is read as no list: none of its
    // shortcuts, favourites or aliases come over.
    const QJsonObject mixed{{QStringLiteral("settings"),
                             QJsonObject{{QStringLiteral("commands"),
                                          QJsonArray{QJsonObject{{QStringLiteral("extensionId"), QStringLiteral("e:r:emoji-picker")},
                                                                 {QStringLiteral("macosHotkey"), hotkey(14, {QStringLiteral("Ctrl")})}},
                                                     5}}}}};
    // The import as a whole still succeeds, and the hot keys stay unset although the emoji-picker
    // entry would be valid by itself.
    const auto mixedParsed = RaycastImport::parse(QJsonDocument(mixed).toJson(), desktopEntryIdentifierForPath, 0);
    ASSERT_TRUE(mixedParsed);
    EXPECT_FALSE(mixedParsed->backup.hotkeys);
    EXPECT_FALSE(mixedParsed->backup.favoriteApps);
}

TEST(RaycastQuicklinkParser, Placeholders)
{
    // The name matches whatever its case or surrounding spaces, and what follows it is kept.
    // "{querystring}" merely begins with the name and stays, as do other placeholders, down to
    // their spacing. In "{a{query}" the first brace pairs with the first closing one, so the
    // content is "a{query" and nothing is replaced. Stray or unclosed braces do not stop a proper
    // placeholder earlier or later in the link from being translated.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"{query}", "{argument}"},
        {"{ Query }", "{argument}"},
        {"{query name=\"Term\"}", "{argument name=\"Term\"}"},
        {"{query | uppercase}", "{argument | uppercase}"},
        {"{clipboard} { date format=\"yyyy\" } {querystring} {}", "{clipboard} { date format=\"yyyy\" } {querystring} {}"},
        {"{a{query}", "{a{query}"},
        {"} a {query} b {Query|trim}", "} a {argument} b {argument|trim}"},
        {"x {query} {open", "x {argument} {open"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(RaycastQuicklinkParser::translatePlaceholders(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

} // namespace
} // namespace kv
