#pragma once
// The Qwen text side: byte-level BPE. The merges and the pre-tokeniser are used once, to encode
// the few fixed prompt strings at creation; afterwards only the prompts' ids and the id-to-piece
// table remain, for decoding generated ids.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <vector>

namespace kv::voxscribe {

enum class TokenizerError {
    readCorrupt,  // duplicate ids, a merge line without two fields, ids decoding to invalid UTF-8
    invalidValue, // a prompt piece missing from the vocabulary, an unknown prompt
    undecodable,  // the vocabulary is not a JSON object of integer ids
    badPattern,   // the pre-tokeniser did not compile
};

class DictationTokenizer {
public:
    static std::expected<DictationTokenizer, TokenizerError> create(const QByteArray& vocabulary, const QString& merges,
                                                                   const QStringList& prompts);
    std::expected<std::vector<int>, TokenizerError> promptTokens(const QString& prompt) const;
    std::expected<QString, TokenizerError> decode(const std::vector<int>& ids) const;

    // The published Qwen2 pre-tokeniser pattern, in ICU syntax.
    static const char16_t* pattern();

private:
    std::map<int, QString> m_pieces;
    std::map<char32_t, std::uint8_t> m_characterBytes;
    std::map<QString, std::vector<int>> m_prompts;
};

// The GPT-2 byte-level alphabet: the printable stand-in of each byte.
char32_t byteCharacter(std::uint8_t byte);

} // namespace kv::voxscribe
