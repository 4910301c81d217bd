/*
 * Builds the catalogue of icon names and answers browsing and searching in it. The names start
 * from a fixed list, filtered by a test for what can be drawn; a category id then selects a list,
 * and a query narrows it token by token. The built-in tables are function-local statics, made on
 * first use and returned by reference for the rest of the program.
 */
#include "emoji/symbol_catalog.h"

#include "palette/kit/symbols.h"

#include <QRegularExpression>

#include <algorithm>

namespace kv {

// These names open the suggested list and pass makeFallback without the drawing test. Their
// spelling must agree with the keys in extraSearchTerms().
const QStringList& SymbolCatalog::appImageNames()
{
    static const QStringList names{QStringLiteral("bluetooth"), QStringLiteral("BrandGitHub"), QStringLiteral("BrandDiscord"),
                                   QStringLiteral("BrandX")};
    return names;
}

const QStringList& SymbolCatalog::suggestedNames()
{
    // The app images come first, then the 88 names below, which makes 92; browsing shows them in
    // this order.
    static const QStringList names = [] {
        QStringList list = appImageNames();
        for (const char* name :
             {"bolt.fill", "cup.and.saucer.fill", "moon.fill", "sun.max.fill", "power", "battery.100", "eye.fill", "bell.fill",
              "sparkles", "wand.and.stars", "calendar", "clock.fill", "timer", "hourglass", "alarm.fill", "doc.text.fill",
              "text.alignleft", "checklist", "list.bullet", "note.text", "folder.fill", "tray.full.fill", "archivebox.fill",
              "book.fill", "bookmark.fill", "envelope.fill", "message.fill", "paperplane.fill", "phone.fill", "video.fill",
              "person.2.fill", "bubble.left.and.bubble.right.fill", "music.note", "speaker.wave.2.fill", "headphones", "photo.fill",
              "camera.fill", "play.fill", "pause.fill", "paintbrush.fill", "theatermasks.fill", "terminal.fill",
              "chevron.left.forwardslash.chevron.right", "hammer.fill", "wrench.and.screwdriver.fill", "ant.fill", "cpu",
              "memorychip", "externaldrive.fill", "server.rack", "shippingbox.fill", "gearshape.fill", "slider.horizontal.3",
              "network", "globe", "link", "wifi", "display", "keyboard", "cursorarrow.rays", "square.grid.2x2.fill", "lock.fill",
              "key.fill", "shield.fill", "creditcard.fill", "cart.fill", "banknote.fill", "chart.bar.fill", "chart.pie.fill",
              "function", "number", "brain", "star.fill", "heart.fill", "flag.fill", "tag.fill", "map.fill", "location.fill",
              "airplane", "car.fill", "leaf.fill", "flame.fill", "drop.fill", "snowflake", "cloud.fill", "gift.fill", "trash.fill",
              "arrow.triangle.2.circlepath"})
            list << QString::fromLatin1(name);
        return list;
    }();
    return names;
}

// Keyed by the exact symbol name. makeFallback() does not put these in the catalogue: a caller
// that wants them found assigns them to searchTerms.
const std::map<QString, QStringList>& SymbolCatalog::extraSearchTerms()
{
    static const std::map<QString, QStringList> terms{
        {QStringLiteral("bluetooth"), {QStringLiteral("bluetooth"), QStringLiteral("wireless"), QStringLiteral("pair"), QStringLiteral("device")}},
        {QStringLiteral("BrandGitHub"),
         {QStringLiteral("github"), QStringLiteral("git"), QStringLiteral("repository"), QStringLiteral("code"), QStringLiteral("brand")}},
        {QStringLiteral("BrandDiscord"), {QStringLiteral("discord"), QStringLiteral("chat"), QStringLiteral("community"), QStringLiteral("brand")}},
        {QStringLiteral("BrandX"), {QStringLiteral("x"), QStringLiteral("twitter"), QStringLiteral("social"), QStringLiteral("brand")}},
    };
    return terms;
}

// Compares whole components between dots, so "text.justify.rtl" is a variant while
// "archivebox.arrow" is not, although "arrow" begins with "ar".
bool SymbolCatalog::isLocalizedVariant(const QString& name)
{
    static const QStringList suffixes{
        QStringLiteral("ar"), QStringLiteral("he"), QStringLiteral("hi"), QStringLiteral("ja"), QStringLiteral("ko"),
        QStringLiteral("th"), QStringLiteral("zh"), QStringLiteral("my"), QStringLiteral("km"), QStringLiteral("mn"),
        QStringLiteral("ne"), QStringLiteral("si"), QStringLiteral("ta"), QStringLiteral("te"), QStringLiteral("kn"),
        QStringLiteral("ml"), QStringLiteral("gu"), QStringLiteral("pa"), QStringLiteral("or"), QStringLiteral("bn"),
        QStringLiteral("ur"), QStringLiteral("am"), QStringLiteral("el"), QStringLiteral("ru"), QStringLiteral("sr"),
        QStringLiteral("rtl"), QStringLiteral("ltr")};
    for (const QString& component : name.split(u'.'))
        if (suffixes.contains(component))
            return true;
    return false;
}

// Keeps the order of suggestedNames() and leaves byCategory and searchTerms empty. `exists` is not
// asked about app images, so they stay even when it refuses every name.
SymbolCatalog SymbolCatalog::makeFallback(const std::function<bool(const QString&)>& exists)
{
    SymbolCatalog catalog;
    for (const QString& name : suggestedNames())
        if (appImageNames().contains(name) || exists(name))
            catalog.symbols << name;
    catalog.categories = {SymbolCategory::suggested(), SymbolCategory::appImages()};
    return catalog;
}

const SymbolCatalog& SymbolCatalog::fallback()
{
    // The drawing table is asked once, on the first call; the result then stays as it is.
    static const SymbolCatalog catalog = makeFallback([](const QString& name) { return kit::symbolExists(name); });
    return catalog;
}

QStringList SymbolCatalog::symbolsIn(const QString& categoryID) const
{
    // The whole suggested list, including names that makeFallback() left out of `symbols`.
    if (categoryID == SymbolCategory::suggested().id)
        return suggestedNames();
    if (categoryID == SymbolCategory::appImages().id)
        return appImageNames();
    if (categoryID == SymbolCategory::all().id)
        return symbols;
    const auto found = byCategory.find(categoryID);
    // An id that is unknown here gives an empty list, not an error.
    return found == byCategory.end() ? QStringList() : found->second;
}

// Every token must be found, in any order, either in the name or in one of its search terms.
// "fill.bubble" becomes "fill" and "bubble" and finds "bubble.left.and.bubble.right.fill".
QStringList SymbolCatalog::symbolsMatching(const QString& query, const QString& categoryID) const
{
    QStringList tokens;
    for (const QString& piece : query.toLower().split(QRegularExpression(QStringLiteral("[ .]")), Qt::SkipEmptyParts))
        tokens << piece;
    // An empty query, or one of only spaces and dots, shows the category as if nothing had been
    // typed.
    if (tokens.isEmpty())
        return symbolsIn(categoryID);
    // From the suggested category the search covers all of `symbols`; from any other it stays
    // within that category.
    const QStringList candidates = categoryID == SymbolCategory::suggested().id ? symbols : symbolsIn(categoryID);
    QStringList matches;
    for (const QString& name : candidates) {
        const QString spaced = QString(name).replace(u'.', u' ');
        const auto terms = searchTerms.find(name);
        // Tokens are lower-cased and terms are too, but the name is compared as written. "brand"
        // thus finds "BrandGitHub" through its terms, not through its name. Each token may match
        // in a different place: "git code" is met by two separate terms.
        const bool all = std::ranges::all_of(tokens, [&](const QString& token) {
            if (spaced.contains(token))
                return true;
            if (terms == searchTerms.end())
                return false;
            return std::ranges::any_of(terms->second, [&](const QString& term) { return term.toLower().contains(token); });
        });
        if (all)
            matches << name;
    }
    return matches;
}

} // namespace kv
