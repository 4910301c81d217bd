/*
 * Pins the names, files, titles and codes that the catalogue derives from the raw values. Folder
 * names and stored values matter beyond a run, so a change that breaks one of these checks would
 * also stop existing installations or settings from being recognised.
 */
#include "dictation/dictation_catalogue.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Both shapes of raw value are covered: the Parakeet ones get the family put in front, the Qwen
// ones already have it.
TEST(DictationCatalogue, FolderNamesAndFamiliesFollowTheRawValues)
{
    EXPECT_EQ(folderName(DictationModel::redux), "parakeet-redux");
    EXPECT_EQ(folderName(DictationModel::ultra), "parakeet-ultra");
    EXPECT_EQ(folderName(DictationModel::qwenSmall), "qwen-0.6b");
    EXPECT_EQ(folderName(DictationModel::qwenLarge), "qwen-1.7b");
    EXPECT_EQ(family(DictationModel::ultra), DictationModelFamily::parakeet);
    EXPECT_EQ(family(DictationModel::qwenSmall), DictationModelFamily::qwen);
    EXPECT_EQ(languageSummary(DictationModel::qwenLarge), "30 languages and 22 Chinese dialects");
}

TEST(DictationCatalogue, QwenInstallationsAlsoNeedTheSharedTokenizer)
{
    // The model's own list leaves the tokenizer out; only the list for the installed check has it.
    EXPECT_FALSE(requiredEntries(DictationModel::qwenSmall).contains("merges.txt"));
    EXPECT_TRUE(installedEntries(DictationModel::qwenSmall).contains("merges.txt"));
    EXPECT_TRUE(installedEntries(DictationModel::qwenSmall).contains("vocab.json"));
    // For Parakeet both lists must be equal, so no tokenizer file is asked of it.
    EXPECT_EQ(installedEntries(DictationModel::redux), requiredEntries(DictationModel::redux));
    EXPECT_TRUE(requiredEntries(DictationModel::redux).contains("parakeet_vocab.json"));
}

TEST(DictationCatalogue, IdleReleaseTitlesUseHoursAndMinutes)
{
    const QLocale english(QLocale::English);
    // The locale is fixed to English, so the digits do not depend on the machine.
    EXPECT_EQ(title(DictationIdleRelease::never, english), "Never");
    EXPECT_EQ(title(DictationIdleRelease::oneMinute, english), "1 minute");
    EXPECT_EQ(title(DictationIdleRelease::thirtyMinutes, english), "30 minutes");
    EXPECT_EQ(title(DictationIdleRelease::oneHour, english), "1 hour");
    // None, not 0, which a caller could take for a delay that is already over.
    EXPECT_EQ(seconds(DictationIdleRelease::never), std::nullopt);
    EXPECT_EQ(seconds(DictationIdleRelease::oneHour), 3600);
    // Stored integers that are no choice read as no case (the settings then take one minute).
    EXPECT_EQ(fromRawValue<DictationIdleRelease>(3), std::nullopt);
    // 0 is a stored choice of its own and must not be mistaken for a missing value.
    EXPECT_EQ(fromRawValue<DictationIdleRelease>(0), DictationIdleRelease::never);
}

TEST(DictationCatalogue, LanguageCodes)
{
    EXPECT_EQ(code(DictationLanguage::cantonese), "yue");
    EXPECT_EQ(code(DictationLanguage::filipino), "fil");
    EXPECT_EQ(code(DictationLanguage::malay), "ms");
    // The name of the case in lower case is not its raw value, so it reads as none.
    EXPECT_EQ(fromRawValue<DictationLanguage>("english"), std::nullopt);
}

} // namespace
} // namespace kv
