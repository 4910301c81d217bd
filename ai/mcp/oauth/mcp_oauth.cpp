/*
 * Computes the values an OAuth sign-in sends and checks what the browser brings back. Random bytes
 * become the PKCE verifier, whose hash is the challenge; later the redirect's target is split,
 * decoded and compared with the expected state and issuer. Nothing is kept between calls, so the
 * caller must hold on to the verifier, state and issuer during the attempt.
 */
#include "ai/mcp/oauth/mcp_oauth.h"

#include "ai/mcp/mcp_transport.h"

#include <QUrl>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <map>

namespace kv::MCPOAuth {

QString errorDescription(Failure failure)
{
    switch (failure) {
    case Failure::invalidMetadata:
        return mcpText("The server's OAuth metadata is invalid.");
    case Failure::unsupportedPKCE:
        return mcpText("The authorization server must advertise PKCE S256 support.");
    case Failure::clientRequired:
        return mcpText("Enter a registered client ID. This server cannot register Kestrova automatically.");
    case Failure::issuerChanged:
        return mcpText("The authorization server changed. Enter client credentials for the new server.");
    case Failure::invalidCallback:
        return mcpText("The sign-in response could not be verified.");
    case Failure::denied:
        return mcpText("Sign-in was declined.");
    case Failure::invalidToken:
        return mcpText("The authorization server did not return a usable bearer token.");
    case Failure::signInRequired:
        return mcpText("Sign-in required. Open this MCP server in Settings to sign in.");
    case Failure::network:
        return mcpText("The OAuth request failed. Check the connection and try again.");
    case Failure::registration:
        return mcpText("Client registration failed. Enter a registered client ID and try again.");
    case Failure::listenerUnavailable:
        return mcpText("Sign-in could not open a loopback port for the browser to return to. Retry.");
    case Failure::signInInProgress:
        return mcpText("Another sign-in is still waiting. Finish it first.");
    case Failure::timedOut:
        return mcpText("Sign-in timed out. Try again.");
    case Failure::cancelled:
        return {};
    }
    // The switch has no `default`, so a compiler can warn when a new failure has no sentence.
    return {};
}

// The result can go into a URL without escaping: the bytes FB FF give `-_8`, where plain base64
// gives `+/8=`.
QByteArray base64URL(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The challenge is the hash of the verifier's text, not of the raw bytes, because the text is what
// the server receives and hashes. 32 random bytes give a verifier of 43 characters, the shortest
// PKCE allows; 96 bytes give 128, the longest.
std::pair<QString, QString> pkcePair(const QByteArray& randomBytes)
{
    const QByteArray verifier = base64URL(randomBytes);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.constData(), std::size_t(verifier.size()), digest, &length, EVP_sha256(), nullptr);
    const QByteArray challenge = base64URL(QByteArray(reinterpret_cast<const char*>(digest), int(length)));
    return {QString::fromLatin1(verifier), QString::fromLatin1(challenge)};
}

// A failing source ends the program, so no caller ever goes on with uninitialized bytes.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        qFatal("The system's secure random source failed.");
    return bytes;
}

namespace {

// Percent escapes decoded strictly: a "%" must be followed by two hexadecimal digits.
std::optional<QString> formDecode(QByteArray text)
{
    // Must come before the escapes are decoded, or an escaped plus would turn into a space too:
    // `a+b%2Bc` becomes `a b+c`.
    text.replace('+', ' ');
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie within the text: `%41` gives `A`, while a final `%4` is refused
        // because i + 2 equals the size.
        if (i + 2 >= text.size() || !isxdigit(uchar(text[i + 1])) || !isxdigit(uchar(text[i + 2])))
            return std::nullopt;
        out += char(QByteArray::fromHex(text.mid(i + 1, 2)).at(0));
        i += 2;
    }
    const QString decoded = QString::fromUtf8(out);
    // Invalid UTF-8 decodes to replacement characters, which encode to other bytes than those that
    // came in. `%FF` is refused this way.
    if (decoded.toUtf8() != out)
        return std::nullopt;
    return decoded;
}

} // namespace

// State and issuer are compared before `error` is looked at, so `denied` is reported only for a
// redirect that belongs to this attempt. Everything else that does not fit is `invalidCallback`.
std::expected<QString, Failure> callbackCode(const QString& target, const QString& state, const QString& issuer,
                                             bool requiresIssuer)
{
    const auto invalid = std::unexpected(Failure::invalidCallback);
    if (!target.startsWith(QLatin1String("/callback?")))
        return invalid;
    // The target holds just a path and query; the fixed origin completes it for the parser and is
    // not contacted.
    const QUrl url(QStringLiteral("http://127.0.0.1") + target, QUrl::StrictMode);
    if (!url.isValid() || url.path() != QLatin1String("/callback") || url.hasFragment())
        return invalid;
    std::map<QString, QString> pairs;
    // Split while still encoded, so that an escaped `%26` or `%3D` stays inside its value.
    for (const QByteArray& piece : url.query(QUrl::FullyEncoded).toUtf8().split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0)
            return invalid;
        const auto name = formDecode(piece.left(equals));
        const auto value = formDecode(piece.mid(equals + 1));
        // Names are compared after decoding, so `state` and `%73tate` count as duplicates, and a
        // duplicate voids the whole redirect.
        if (!name || !value || pairs.contains(*name))
            return invalid;
        pairs[*name] = *value;
    }
    if (pairs.empty())
        return invalid;
    const auto found = [&](const char* name) -> const QString* {
        const auto it = pairs.find(QLatin1String(name));
        return it == pairs.end() ? nullptr : &it->second;
    };
    if (!found("state") || *found("state") != state)
        return invalid;
    // An issuer that is present must match even if the server is not required to send one;
    // `requiresIssuer` matters only when it is absent.
    if (const QString* iss = found("iss")) {
        if (*iss != issuer)
            return invalid;
    } else if (requiresIssuer) {
        return invalid;
    }
    if (found("error"))
        return std::unexpected(Failure::denied);
    const QString* code = found("code");
    if (!code || code->isEmpty())
        return invalid;
    return *code;
}

} // namespace kv::MCPOAuth
