/*
 * Tests the icon catalogue built with made-up drawing tests, so the results don't depend on the
 * real symbol table. The cases cover which names are kept, how categories are listed, how queries
 * match with and without search terms, and which names count as language variants.
 */
#include "emoji/symbol_catalog.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(SymbolCatalogTest, TheBuiltInCatalogueKeepsWhatCanBeDrawn)
{
    EXPECT_EQ(SymbolCatalog::suggestedNames().size(), 92);
    // Only "cpu" is refused, so 91 of the 92 names stay, with the four app images still in front.
    const auto catalog = SymbolCatalog::makeFallback([](const QString& name) { return name != QLatin1String("cpu"); });
    EXPECT_EQ(catalog.symbols.size(), 91);
    EXPECT_EQ(catalog.symbols.mid(0, 4), SymbolCatalog::appImageNames());
    ASSERT_EQ(catalog.categories.size(), 2u);
    EXPECT_EQ(catalog.categories[0].id, QStringLiteral("kestrova.suggested"));
    EXPECT_EQ(catalog.categories[1].title, QStringLiteral("Kestrova"));
    // Suggested always lists all 92; an unknown category lists nothing.
    EXPECT_EQ(catalog.symbolsIn(QStringLiteral("kestrova.suggested")).size(), 92);
    EXPECT_TRUE(catalog.symbolsIn(QStringLiteral("weather")).isEmpty());
    // The app images are kept even when the table cannot draw them.
    const auto bare = SymbolCatalog::makeFallback([](const QString&) { return false; });
    EXPECT_EQ(bare.symbols, SymbolCatalog::appImageNames());
}

TEST(SymbolCatalogTest, SearchTable)
{
    // Every name is accepted, so the search cases run over the full list. The copy is not const
    // because search terms are added further down.
    auto catalog = SymbolCatalog::makeFallback([](const QString&) { return true; });
    const QString suggested = QStringLiteral("kestrova.suggested");
    struct Case {
        QString query;
        QStringList expected;
    };
    // Matches come in catalogue order. The first two cases show that neither the order of the
    // tokens nor the separator matters.
    const std::vector<Case> cases{
        {QStringLiteral("bubble fill"), {QStringLiteral("bubble.left.and.bubble.right.fill")}},
        {QStringLiteral("fill.bubble"), {QStringLiteral("bubble.left.and.bubble.right.fill")}},
        {QStringLiteral("github"), {}}, // no search terms in the built-in catalogue
        {QStringLiteral("Brand"), {}},  // queries are lower-cased, names compared as written
        {QStringLiteral("chart"), {QStringLiteral("chart.bar.fill"), QStringLiteral("chart.pie.fill")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(catalog.symbolsMatching(c.query, suggested), c.expected) << c.query.toStdString();
    // Two spaces leave no token, so the category is listed whole.
    EXPECT_EQ(catalog.symbolsMatching(QStringLiteral("  "), suggested), catalog.symbolsIn(suggested));
    // With the terms assigned, "github" finds the name it missed in the table above.
    catalog.searchTerms = SymbolCatalog::extraSearchTerms();
    EXPECT_EQ(catalog.symbolsMatching(QStringLiteral("github"), suggested), QStringList{QStringLiteral("BrandGitHub")});
    // Here the search stays within the app images, and the match comes from a term, since
    // "wireless" is not in the name.
    EXPECT_EQ(catalog.symbolsMatching(QStringLiteral("wireless"), QStringLiteral("kestrova.bundled")),
              QStringList{QStringLiteral("bluetooth")});
}

// A variant mark counts only as a whole component: "arrow" begins with "ar" and is still no
// variant.
TEST(SymbolCatalogTest, LocalizedVariants)
{
    EXPECT_TRUE(SymbolCatalog::isLocalizedVariant(QStringLiteral("character.book.closed.ja")));
    EXPECT_TRUE(SymbolCatalog::isLocalizedVariant(QStringLiteral("text.justify.rtl")));
    EXPECT_FALSE(SymbolCatalog::isLocalizedVariant(QStringLiteral("archivebox.arrow")));
}

} // namespace
} // namespace kv
