#include "app/l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace nevlor {
namespace {

struct ResolutionCase {
    const char* what;
    std::optional<QString> stored;
    QStringList system;
    const char* expected;
};

class LanguageResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(LanguageResolution, PicksTheLanguage)
{
    const ResolutionCase& c = GetParam();
    EXPECT_EQ(resolveLanguage(c.stored, c.system), QString::fromLatin1(c.expected)) << c.what;
}

const ResolutionCase resolutionCases[] = {
    {"German then Portuguese, nothing stored", std::nullopt, {"de-DE", "pt-BR"}, "pt"},
    {"French only, nothing stored", std::nullopt, {"fr-FR", "fr"}, "en"},
    {"English before Portuguese", std::nullopt, {"en-GB", "pt-BR"}, "en"},
    {"European Portuguese counts as Portuguese", std::nullopt, {"pt-PT"}, "pt"},
    {"POSIX form of a system tag", std::nullopt, {"pt_BR"}, "pt"},
    {"three-letter code", std::nullopt, {"por"}, "pt"},
    {"tag with a script", std::nullopt, {"ja-JP", "en-Latn-US"}, "en"},
    {"no system languages", std::nullopt, {}, "en"},
    {"the C locale only", std::nullopt, {"C"}, "en"},
    {"stored pt on an English system", QString("pt"), {"en-US"}, "pt"},
    {"stored en on a Portuguese system", QString("en"), {"pt-BR"}, "en"},
    {"hand-edited fr on a Portuguese system", QString("fr"), {"pt-BR"}, "en"},
    {"hand-edited garbage", QString("zz-??"), {"pt-BR"}, "en"},
    {"hand-edited empty text", QString(""), {"pt-BR"}, "en"},
    {"hand-edited region form", QString("pt-BR"), {"en-US"}, "pt"},
};

INSTANTIATE_TEST_SUITE_P(Table, LanguageResolution, ::testing::ValuesIn(resolutionCases));

TEST(LanguageResolution, SystemOverloadGivesASupportedLanguage)
{
    const QString language = resolveLanguage(std::nullopt);
    EXPECT_TRUE(language == "en" || language == "pt") << language.toStdString();
    EXPECT_EQ(resolveLanguage(QString("pt")), "pt");
}

TEST(LanguageLookup, MapsCodesToTheirTexts)
{
    EXPECT_EQ(lookupAppLocalizations("pt")->languageCode(), "pt");
    EXPECT_EQ(lookupAppLocalizations("en")->languageCode(), "en");
    // Cannot happen after resolution; English is the safe answer.
    EXPECT_EQ(lookupAppLocalizations("fr")->languageCode(), "en");
}

} // namespace
} // namespace nevlor
