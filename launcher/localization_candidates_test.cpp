#include "launcher/localization_candidates.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(LocalizationCandidates, FromPreferredLanguages)
{
    const struct {
        QStringList preferred;
        QStringList candidates;
    } cases[] = {
        {{}, {"en"}},
        {{"en-GB", "en-US"}, {"en-GB", "en_GB", "en", "en-US", "en_US"}},
        {{"zh-CN"}, {"zh-CN", "zh_CN", "zh", "en"}},
        {{"zh-Hans-CN"}, {"zh-Hans-CN", "zh_Hans_CN", "zh-Hans", "zh_Hans", "zh-CN", "zh_CN", "zh", "en"}},
        {{"zh-Hant-HK"}, {"zh-Hant-HK", "zh_Hant_HK", "zh-Hant", "zh_Hant", "zh-HK", "zh_HK", "zh-TW", "zh_TW", "zh", "en"}},
        {{"sr-Latn-RS"}, {"sr-Latn-RS", "sr_Latn_RS", "sr-Latn", "sr_Latn", "sr", "en"}},
        {{"nb-NO"}, {"nb-NO", "nb_NO", "nb", "no", "en"}},
        {{"nb_NO"}, {"nb_NO", "en"}},
        {{""}, {"en"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localizationCandidates(c.preferred), c.candidates) << c.preferred.join(',').toStdString();
}

TEST(LocalizationCandidates, NamesGatheredOncePerFoldedForm)
{
    QSet<QString> keys;
    QStringList names;
    appendUniqueName("Café", keys, names);
    appendUniqueName("CAFE", keys, names);
    appendUniqueName("Kaffee", keys, names);
    EXPECT_EQ(names, (QStringList{"Café", "Kaffee"}));
    EXPECT_EQ(keys.size(), 2);
}

} // namespace
} // namespace kv
