/*
 * Turns calculator tokens into currency conversions and holds the vocabulary they are read with.
 * The tables below are merged once, on first use, into a single map from lower-case word to
 * currency, and a later layer overwrites an earlier one. parseConversion() first puts a leading
 * currency behind its number, then looks for a target word between two currencies and otherwise
 * tries two currencies side by side. Both routes read the amount with the evaluator and finish in
 * convert(), which goes through the base of the given rates. An empty optional means the tokens
 * are no conversion, while a ConversionParse may still carry a failure to report.
 */
#include "calculator/currency.h"

#include "calculator/evaluator.h"
#include "calculator/text_util.h"
#include "calculator/units.h"

#include <atomic>
#include <cmath>

namespace kv::calc {

namespace {
// The flag is set and read without a lock, and std::atomic keeps that free of a data race when
// threads differ. Until someone sets it, the message blames the connection.
std::atomic<bool> rateSourceMissing{false};
}

void setRateSourceMissing(bool missing) { rateSourceMissing = missing; }

std::string exchangeRatesUnavailableMessage()
{
    if (rateSourceMissing) {
        // This must stay the same name that CurrencyFeed::configuredBase() reads from the
        // environment, or the message would send users to a setting without effect.
        const std::string variable = "KESTROVA_CURRENCY_FEED_URL";
        return calcText("No exchange-rate source is set. Set %1 to a rate feed\u2019s https:// address, "
                        "or leave it unset for the European Central Bank\u2019s daily rates.",
                        variable);
    }
    return calcText("Exchange rates unavailable \u2014 check your connection.");
}


namespace {

// Both pointers refer to string literals, so entries can be copied freely and never need freeing.
struct Fiat {
    const char* code;
    const char* name;
};

// Codes are upper case here because rates are stored under upper-case codes; currencyWords()
// lower-cases them to get the typed word. Gold and silver are listed too, so that "gold" and
// "silver" find an entry. Being listed makes a code readable but promises no rate: without one,
// convert() answers noRate.
constexpr Fiat fiatCurrencies[] = {
{"AED", "UAE Dirham"},
{"AFN", "Afghan Afghani"},
{"ALL", "Albanian Lek"},
{"AMD", "Armenian Dram"},
{"AOA", "Angolan Kwanza"},
{"ARS", "Argentine Peso"},
{"AUD", "Australian Dollar"},
{"AWG", "Aruban Florin"},
{"AZN", "Azerbaijani Manat"},
{"BAM", "Bosnia-Herzegovina Convertible Mark"},
{"BBD", "Barbadian Dollar"},
{"BDT", "Bangladeshi Taka"},
{"BHD", "Bahraini Dinar"},
{"BIF", "Burundian Franc"},
{"BMD", "Bermudan Dollar"},
{"BND", "Brunei Dollar"},
{"BOB", "Bolivian Boliviano"},
{"BRL", "Brazilian Real"},
{"BSD", "Bahamian Dollar"},
{"BTN", "Bhutanese Ngultrum"},
{"BWP", "Botswanan Pula"},
{"BYN", "Belarusian Ruble"},
{"BZD", "Belize Dollar"},
{"CAD", "Canadian Dollar"},
{"CDF", "Congolese Franc"},
{"CHF", "Swiss Franc"},
{"CLF", "Chilean Unit of Account (UF)"},
{"CLP", "Chilean Peso"},
{"CNH", "Chinese Yuan (offshore)"},
{"CNY", "Chinese Yuan"},
{"COP", "Colombian Peso"},
{"CRC", "Costa Rican Colón"},
{"CUP", "Cuban Peso"},
{"CVE", "Cape Verdean Escudo"},
{"CZK", "Czech Koruna"},
{"DJF", "Djiboutian Franc"},
{"DKK", "Danish Krone"},
{"DOP", "Dominican Peso"},
{"DZD", "Algerian Dinar"},
{"EGP", "Egyptian Pound"},
{"ERN", "Eritrean Nakfa"},
{"ETB", "Ethiopian Birr"},
{"EUR", "Euro"},
{"FJD", "Fijian Dollar"},
{"FKP", "Falkland Islands Pound"},
{"GBP", "British Pound"},
{"GEL", "Georgian Lari"},
{"GGP", "Guernsey Pound"},
{"GHS", "Ghanaian Cedi"},
{"GIP", "Gibraltar Pound"},
{"GMD", "Gambian Dalasi"},
{"GNF", "Guinean Franc"},
{"GTQ", "Guatemalan Quetzal"},
{"GYD", "Guyanaese Dollar"},
{"HKD", "Hong Kong Dollar"},
{"HNL", "Honduran Lempira"},
{"HTG", "Haitian Gourde"},
{"HUF", "Hungarian Forint"},
{"IDR", "Indonesian Rupiah"},
{"ILS", "Israeli New Shekel"},
{"IMP", "Isle of Man Pound"},
{"INR", "Indian Rupee"},
{"IQD", "Iraqi Dinar"},
{"IRR", "Iranian Rial"},
{"ISK", "Icelandic Króna"},
{"JEP", "Jersey Pound"},
{"JMD", "Jamaican Dollar"},
{"JOD", "Jordanian Dinar"},
{"JPY", "Japanese Yen"},
{"KES", "Kenyan Shilling"},
{"KGS", "Kyrgyz Som"},
{"KHR", "Cambodian Riel"},
{"KMF", "Comorian Franc"},
{"KPW", "North Korean Won"},
{"KRW", "South Korean Won"},
{"KWD", "Kuwaiti Dinar"},
{"KYD", "Cayman Islands Dollar"},
{"KZT", "Kazakhstani Tenge"},
{"LAK", "Laotian Kip"},
{"LBP", "Lebanese Pound"},
{"LKR", "Sri Lankan Rupee"},
{"LRD", "Liberian Dollar"},
{"LSL", "Lesotho Loti"},
{"LYD", "Libyan Dinar"},
{"MAD", "Moroccan Dirham"},
{"MDL", "Moldovan Leu"},
{"MGA", "Malagasy Ariary"},
{"MKD", "Macedonian Denar"},
{"MMK", "Myanmar Kyat"},
{"MNT", "Mongolian Tugrik"},
{"MOP", "Macanese Pataca"},
{"MRU", "Mauritanian Ouguiya"},
{"MUR", "Mauritian Rupee"},
{"MVR", "Maldivian Rufiyaa"},
{"MWK", "Malawian Kwacha"},
{"MXN", "Mexican Peso"},
{"MYR", "Malaysian Ringgit"},
{"MZN", "Mozambican Metical"},
{"NAD", "Namibian Dollar"},
{"NGN", "Nigerian Naira"},
{"NIO", "Nicaraguan Córdoba"},
{"NOK", "Norwegian Krone"},
{"NPR", "Nepalese Rupee"},
{"NZD", "New Zealand Dollar"},
{"OMR", "Omani Rial"},
{"PAB", "Panamanian Balboa"},
{"PEN", "Peruvian Sol"},
{"PGK", "Papua New Guinean Kina"},
{"PHP", "Philippine Peso"},
{"PKR", "Pakistani Rupee"},
{"PLN", "Polish Zloty"},
{"PYG", "Paraguayan Guarani"},
{"QAR", "Qatari Riyal"},
{"RON", "Romanian Leu"},
{"RSD", "Serbian Dinar"},
{"RUB", "Russian Ruble"},
{"RWF", "Rwandan Franc"},
{"SAR", "Saudi Riyal"},
{"SBD", "Solomon Islands Dollar"},
{"SCR", "Seychellois Rupee"},
{"SDG", "Sudanese Pound"},
{"SEK", "Swedish Krona"},
{"SGD", "Singapore Dollar"},
{"SHP", "St. Helena Pound"},
{"SLE", "Sierra Leonean Leone"},
{"SOS", "Somali Shilling"},
{"SRD", "Surinamese Dollar"},
{"STN", "São Tomé & Príncipe Dobra"},
{"SYP", "Syrian Pound"},
{"SZL", "Swazi Lilangeni"},
{"THB", "Thai Baht"},
{"TJS", "Tajikistani Somoni"},
{"TMT", "Turkmenistani Manat"},
{"TND", "Tunisian Dinar"},
{"TOP", "Tongan Paʻanga"},
{"TRY", "Turkish Lira"},
{"TTD", "Trinidad & Tobago Dollar"},
{"TWD", "New Taiwan Dollar"},
{"TZS", "Tanzanian Shilling"},
{"UAH", "Ukrainian Hryvnia"},
{"UGX", "Ugandan Shilling"},
{"USD", "US Dollar"},
{"UYU", "Uruguayan Peso"},
{"UZS", "Uzbekistani Som"},
{"VES", "Venezuelan Bolívar"},
{"VND", "Vietnamese Dong"},
{"VUV", "Vanuatu Vatu"},
{"WST", "Samoan Tala"},
{"XAF", "Central African CFA Franc"},
{"XAG", "Silver"},
{"XAU", "Gold"},
{"XCD", "East Caribbean Dollar"},
{"XCG", "Caribbean guilder"},
{"XDR", "Special Drawing Rights"},
{"XOF", "West African CFA Franc"},
{"XPF", "CFP Franc"},
{"YER", "Yemeni Rial"},
{"ZAR", "South African Rand"},
{"ZMW", "Zambian Kwacha"}
};

// Extra words for the fiat table. Keys must be lower case, as lookups compare them exactly, and
// accented and plain spellings need separate rows: "colón" and "colon" are different keys. Every
// code used here needs a row in fiatCurrencies, or currencyWords() drops the word.
constexpr std::pair<const char*, const char*> currencyWordCodes[] = {
{"afghani", "AFN"},
{"afghanis", "AFN"},
{"ariaries", "MGA"},
{"ariary", "MGA"},
{"baht", "THB"},
{"balboa", "PAB"},
{"balboas", "PAB"},
{"birr", "ETB"},
{"birrs", "ETB"},
{"bolivar", "VES"},
{"bolívar", "VES"},
{"bolivars", "VES"},
{"bolívars", "VES"},
{"boliviano", "BOB"},
{"bolivianos", "BOB"},
{"cedi", "GHS"},
{"cedis", "GHS"},
{"colon", "CRC"},
{"colón", "CRC"},
{"colons", "CRC"},
{"colóns", "CRC"},
{"cordoba", "NIO"},
{"córdoba", "NIO"},
{"cordobas", "NIO"},
{"córdobas", "NIO"},
{"dalasi", "GMD"},
{"dalasis", "GMD"},
{"denar", "MKD"},
{"denari", "MKD"},
{"dobra", "STN"},
{"dobras", "STN"},
{"dong", "VND"},
{"dram", "AMD"},
{"drams", "AMD"},
{"emalangeni", "SZL"},
{"escudo", "CVE"},
{"escudos", "CVE"},
{"euro", "EUR"},
{"euros", "EUR"},
{"florin", "AWG"},
{"forint", "HUF"},
{"forints", "HUF"},
{"gold", "XAU"},
{"gourde", "HTG"},
{"gourdes", "HTG"},
{"guarani", "PYG"},
{"guaranis", "PYG"},
{"guilder", "XCG"},
{"guilders", "XCG"},
{"hryvnia", "UAH"},
{"hryvnias", "UAH"},
{"kina", "PGK"},
{"kip", "LAK"},
{"kips", "LAK"},
{"koruna", "CZK"},
{"korunas", "CZK"},
{"króna", "ISK"},
{"kronor", "SEK"},
{"kronur", "ISK"},
{"krónur", "ISK"},
{"kwanza", "AOA"},
{"kwanzas", "AOA"},
{"kyat", "MMK"},
{"kyats", "MMK"},
{"lari", "GEL"},
{"laris", "GEL"},
{"lek", "ALL"},
{"leke", "ALL"},
{"lekë", "ALL"},
{"lempira", "HNL"},
{"lempiras", "HNL"},
{"leone", "SLE"},
{"leones", "SLE"},
{"lilangeni", "SZL"},
{"lira", "TRY"},
{"loti", "LSL"},
{"lotis", "LSL"},
{"manats", "AZN"},
{"mark", "BAM"},
{"marks", "BAM"},
{"metical", "MZN"},
{"meticals", "MZN"},
{"naira", "NGN"},
{"nairas", "NGN"},
{"nakfa", "ERN"},
{"nakfas", "ERN"},
{"ngultrum", "BTN"},
{"ngultrums", "BTN"},
{"ouguiya", "MRU"},
{"ouguiyas", "MRU"},
{"paanga", "TOP"},
{"paʻanga", "TOP"},
{"pataca", "MOP"},
{"patacas", "MOP"},
{"pula", "BWP"},
{"pulas", "BWP"},
{"quetzal", "GTQ"},
{"quetzals", "GTQ"},
{"rand", "ZAR"},
{"real", "BRL"},
{"reals", "BRL"},
{"riel", "KHR"},
{"riels", "KHR"},
{"ringgit", "MYR"},
{"ringgits", "MYR"},
{"rufiyaa", "MVR"},
{"rufiyaas", "MVR"},
{"rupiah", "IDR"},
{"rupiahs", "IDR"},
{"shekel", "ILS"},
{"shekels", "ILS"},
{"silver", "XAG"},
{"sol", "PEN"},
{"soles", "PEN"},
{"somoni", "TJS"},
{"somonis", "TJS"},
{"soms", "KGS"},
{"taka", "BDT"},
{"takas", "BDT"},
{"tala", "WST"},
{"tenge", "KZT"},
{"tenges", "KZT"},
{"tugrik", "MNT"},
{"tugriks", "MNT"},
{"vatu", "VUV"},
{"vatus", "VUV"},
{"yen", "JPY"},
{"yuan", "CNY"},
{"zloty", "PLN"},
{"zlotys", "PLN"}};

struct Crypto {
    const char* code;
    const char* name;
    // Lower-case words accepted besides the code. The list may be empty, as for DASH, whose
    // lower-cased code already gives "dash".
    std::vector<const char*> aliases;
};

// The list is built on the first call and then shared by reference. Its order is kept by
// cryptoCodes() and so by the symbols in the feed's crypto request. A new row therefore adds both
// a typed word and a requested rate.
const std::vector<Crypto>& cryptoCurrencies()
{
    static const std::vector<Crypto> list = {
        {"ADA", "Cardano", {"cardano"}},
        {"AVAX", "Avalanche", {"avalanche"}},
        {"BCH", "Bitcoin Cash", {}},
        {"BNB", "BNB", {"binance"}},
        {"BSV", "Bitcoin SV", {}},
        {"BTC", "Bitcoin", {"bitcoin"}},
        {"DASH", "Dash", {}},
        {"DOGE", "Dogecoin", {"dogecoin"}},
        {"DOT", "Polkadot", {"polkadot"}},
        {"EOS", "EOS", {}},
        {"ETC", "Ethereum Classic", {}},
        {"ETH", "Ethereum", {"ethereum", "ether"}},
        {"LTC", "Litecoin", {"litecoin"}},
        {"LUNA", "Terra", {"terra"}},
        {"NEO", "Neo", {}},
        {"POL", "Polygon", {"polygon"}},
        {"SHIB", "Shiba Inu", {"shiba"}},
        {"SOL", "Solana", {"solana"}},
        {"TRX", "TRON", {"tron"}},
        {"USDT", "Tether", {"tether"}},
        {"XLM", "Stellar", {"stellar"}},
        {"XMR", "Monero", {"monero"}},
        {"XRP", "XRP", {"ripple"}},
    };
    return list;
}

// Words that several currencies share, each tied to a single one: "dollar" means USD although the
// table also has Australian and Canadian dollars. currencyWords() applies these rows last, so they
// win over the same word from any other table.
const std::pair<const char*, std::vector<const char*>> genericWords[] = {
    {"USD", {"dollar", "dollars"}},
    {"CHF", {"franc", "francs"}},
    {"GBP", {"pound", "pounds"}},
    {"MXN", {"peso", "pesos"}},
    {"INR", {"rupee", "rupees"}},
    {"KES", {"shilling", "shillings"}},
    {"AED", {"dirham", "dirhams"}},
    {"KRW", {"won"}},
    {"RON", {"leu", "lei"}},
    {"RUB", {"ruble", "rubles"}},
    {"SAR", {"riyal", "riyals"}},
    {"CNY", {"rmb", "renminbi"}},
    {"TWD", {"ntd"}},
};

// Each symbol stands for one code, so a shared sign has a fixed reading: the yen sign gives "jpy",
// not "cny". The codes are lower case so that they can serve directly as keys for currencyWord().
constexpr std::pair<char32_t, const char*> currencySymbols[] = {
    {U'\u060B', "afn"}, {U'\u058F', "amd"}, {U'\u20BC', "azn"}, {U'\u09F3', "bdt"},
    {U'\u20A1', "crc"}, {U'\u20AC', "eur"}, {U'\u00A3', "gbp"}, {U'\u20BE', "gel"},
    {U'\u20AA', "ils"}, {U'\u20B9', "inr"}, {U'\u00A5', "jpy"}, {U'\u20C0', "kgs"},
    {U'\u17DB', "khr"}, {U'\u20A9', "krw"}, {U'\u20B8', "kzt"}, {U'\u20AD', "lak"},
    {U'\u20AE', "mnt"}, {U'\u20A6', "ngn"}, {U'\u20B1', "php"}, {U'\u20B2', "pyg"},
    {U'\u20BD', "rub"}, {U'\u0E3F', "thb"}, {U'\u20BA', "try"}, {U'\u20B4', "uah"},
    {U'\u0024', "usd"}, {U'\u20AB', "vnd"},
};

// Callers test just the token before the last one, so an "in" or "as" elsewhere stays part of the
// amount.
bool isTargetWord(const CalcToken& t)
{
    return t.kind == CalcToken::Kind::arrow || t.isIdent("to") || t.isIdent("in") || t.isIdent("as");
}

// The amount before the currencies: a plain number evaluated without rates; none means 1.
std::optional<double> amountOf(const CalcTokens& tokens, std::size_t count)
{
    // This lets "usd to eur" work as "1 usd to eur". The adjacent form always passes at least one
    // token.
    if (count == 0)
        return 1.0;
    // The evaluator gets a copy of the first tokens, without the currencies; count must not exceed
    // the size of the list. For "2 + 3 usd to eur" count is 3 and the evaluator sees "2 + 3".
    CalcTokens part(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(count));
    const auto value = evaluateTokens(part);
    // A failed evaluation and a result that is not a plain number both make the callers give up on
    // the conversion.
    if (!value || !value->isPlain())
        return std::nullopt;
    return value->effective();
}

// Runs after both currencies and the amount have been read, so each failure here is about rates
// and is reported as an outcome, not as "not a conversion". When both rates are missing, the
// source currency is the one named.
CalcCurrency::ConversionParse convert(double amount, const CurrencyDef& from, const CurrencyDef& to, const CurrencyRates* rates)
{
    if (!rates)
        return CalcCurrency::ConversionParse::unavailable();
    const auto rf = rates->rate(from.code);
    if (!rf)
        return CalcCurrency::ConversionParse::noRate(from.code);
    const auto rt = rates->rate(to.code);
    if (!rt)
        return CalcCurrency::ConversionParse::noRate(to.code);
    // A rate is the number of units per one unit of the common base, so dividing reaches the base
    // and multiplying leaves it. With EUR as base, USD at 1.25 and GBP at 0.8, 100 USD becomes 100
    // / 1.25 = 80 EUR and then 80 * 0.8 = 64 GBP.
    const double output = amount / *rf * *rt;
    // A huge amount can overflow to infinity even with good rates; that is reported as a missing
    // rate for the target, so no infinite result leaves this function.
    if (!std::isfinite(output))
        return CalcCurrency::ConversionParse::noRate(to.code);
    return CalcCurrency::ConversionParse::converted(amount, from, to, output);
}

} // namespace

namespace CalcCurrency {

// The order of the layers decides who owns a word: fiat codes, fiat words, crypto codes and
// aliases, "sats", then the generic words. Moving a layer changes what users get for words that
// occur in more than one of them.
const StringMap<CurrencyDef>& currencyWords()
{
    static const StringMap<CurrencyDef> words = [] {
        StringMap<CurrencyDef> map;
        // Keyed by upper-case code, this lets the word tables refer to a currency by code and
        // share its display name.
        StringMap<CurrencyDef> byCode;
        for (const auto& fiat : fiatCurrencies) {
            CurrencyDef def{fiat.code, fiat.name};
            map[toLower(fiat.code)] = def;
            byCode[fiat.code] = def;
        }
        for (const auto& [word, code] : currencyWordCodes) {
            // A word whose code has no fiat row is removed, even if a lower-cased code had put it
            // in the map, so it cannot lead to a currency without a name.
            if (auto it = byCode.find(code); it != byCode.end())
                map[word] = it->second;
            else
                map.erase(word);
        }
        // Crypto overrides fiat on a clash. The word "sol" is first set to the Peruvian Sol and
        // here becomes Solana, while "soles" keeps meaning PEN.
        for (const auto& crypto : cryptoCurrencies()) {
            CurrencyDef def{crypto.code, crypto.name};
            byCode[crypto.code] = def;
            map[toLower(crypto.code)] = def;
            for (const char* alias : crypto.aliases)
                map[alias] = def;
        }
        // Added by hand and not as a row in cryptoCurrencies(), which keeps SATS out of
        // cryptoCodes() and so out of the feed request.
        map["sats"] = CurrencyDef{"SATS", "Satoshi"};
        for (const auto& [code, list] : genericWords) {
            auto it = byCode.find(code);
            // An unknown code is passed over here, leaving any earlier meaning of its words in
            // place, unlike the erase above.
            if (it == byCode.end())
                continue;
            for (const char* word : list)
                map[word] = it->second;
        }
        return map;
    }();
    return words;
}

// Expects a lower-case word and returns null for an unknown one. The pointer leads into the static
// map, which does not change after it is built, so callers may keep it. The map's transparent hash
// allows the lookup without building a std::string.
const CurrencyDef* currencyWord(std::string_view word)
{
    const auto& words = currencyWords();
    auto it = words.find(word);
    return it == words.end() ? nullptr : &it->second;
}

const std::vector<std::string>& cryptoCodes()
{
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> list;
        for (const auto& crypto : cryptoCurrencies())
            list.emplace_back(crypto.code);
        return list;
    }();
    return codes;
}

std::string currencyLabel()
{
    return calcText("Currency");
}

// Makes "usd 100 in eur" read as "100 usd in eur", so that the parsers need to know just one
// order. Only the first two tokens are looked at, and the input list is left unchanged.
CalcTokens moveLeadingCurrency(const CalcTokens& tokens)
{
    if (tokens.size() >= 2 && tokens[0].kind == CalcToken::Kind::ident && currencyWord(tokens[0].text)
        && tokens[1].isNumber()) {
        CalcTokens swapped = tokens;
        std::swap(swapped[0], swapped[1]);
        return swapped;
    }
    return tokens;
}

// Reads the form without a target word, such as "100 usd eur": the last two tokens must be
// currencies and everything before them is the amount.
std::optional<ConversionParse> parseAdjacentConversion(const CalcTokens& t, const CurrencyRates* rates)
{
    const std::size_t n = t.size();
    // At least one token must be left for the amount, so "usd eur" alone is not taken as a
    // conversion. The check also keeps n - 2 from wrapping round.
    if (n <= 2)
        return std::nullopt;
    const CalcToken& f = t[n - 2];
    const CalcToken& l = t[n - 1];
    if (f.kind != CalcToken::Kind::ident || l.kind != CalcToken::Kind::ident)
        return std::nullopt;
    const CurrencyDef* from = currencyWord(f.text);
    const CurrencyDef* to = currencyWord(l.text);
    if (!from || !to)
        return std::nullopt;
    const auto amount = amountOf(t, n - 2);
    if (!amount)
        return std::nullopt;
    return convert(*amount, *from, *to, rates);
}

// Reads from the end of the list: target currency, target word, source currency, then the amount
// in front. "100 usd in eur" has n = 4, so the source is token 1 and one token is left as the
// amount.
std::optional<ConversionParse> parseConversion(const CalcTokens& tokens, const CurrencyRates* rates)
{
    // This local copy must outlive the references and word pointers taken from it below.
    const CalcTokens t = moveLeadingCurrency(tokens);
    const std::size_t n = t.size();
    // Short lists go this way too and come back empty. With n at least 3, the index n - 3 used
    // below cannot go under zero.
    if (n < 3 || !isTargetWord(t[n - 2]))
        return parseAdjacentConversion(t, rates);
    const CalcToken& f = t[n - 3];
    const CalcToken& l = t[n - 1];
    if (f.kind != CalcToken::Kind::ident || l.kind != CalcToken::Kind::ident)
        return std::nullopt;
    const CurrencyDef* from = currencyWord(f.text);
    const CurrencyDef* to = currencyWord(l.text);
    // A unit against a currency, as in "5 kg to usd", is a recognisable mistake and gets its own
    // outcome with both kinds named in the order typed. An unknown word gives an empty result. The
    // amount is not evaluated in either case.
    if (!from && to) {
        if (auto unit = findUnit(f.text))
            return ConversionParse::mismatch(unitCategoryTitle(unit->category), currencyLabel());
        return std::nullopt;
    }
    if (from && !to) {
        if (auto unit = findUnit(l.text))
            return ConversionParse::mismatch(currencyLabel(), unitCategoryTitle(unit->category));
        return std::nullopt;
    }
    // After the two mixed cases above, this catches the one where neither word is a currency, such
    // as a conversion between two units.
    if (!from || !to)
        return std::nullopt;
    const auto amount = amountOf(t, n - 3);
    if (!amount)
        return std::nullopt;
    return convert(*amount, *from, *to, rates);
}

} // namespace CalcCurrency

// Compares one whole Unicode scalar, so the caller must decode UTF-8 first. The returned view
// points at a string literal and stays valid; an unlisted symbol gives an empty optional.
std::optional<std::string_view> currencySymbolCode(char32_t symbol)
{
    for (const auto& [c, code] : currencySymbols)
        if (c == symbol)
            return code;
    return std::nullopt;
}

} // namespace kv::calc
