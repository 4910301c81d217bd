/*
 * Answers questions about clock times, dates and differences between time zones, such as "5pm
 * london in tokyo" or "date in paris". The public function answer lower-cases the words, rewrites
 * some phrasings into simpler ones and calls itself on them, then tries its readers in a fixed
 * order until one gives a result. Place names go through foldPlace and zoneIdentifier, which
 * consult the alias, city and country tables and then UTC offsets. A moment is held as an instant
 * plus a zone, and text is made from it at the end. The lookup tables are built on first use and
 * then stay unchanged.
 */
#include "calculator/time_zones.h"

#include "calculator/date_formatters.h"
#include "calculator/date_phrases.h"
#include "calculator/text_util.h"
#include "platform/numbers.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QTimeZone>

#include <unicode/normalizer2.h>
#include <unicode/reldatefmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kv::calc::CalcTimeZone {

// Generated once from the zone tables; the names are what users type.
// clang-format off
const std::vector<AliasRow>& zoneAliases()
{
    // Keys are compared with the output of foldPlace, so an alias must be lower case and without
    // accents, or it will not be found: "dusseldorf" is listed, and "Düsseldorf" reaches it by
    // folding. If an alias stood in two rows, the earlier row would win, because aliasIndex
    // inserts with emplace.
    static const std::vector<AliasRow> rows{
        {"UTC", {"utc", "zulu"}},
        {"GMT", {"gmt"}},
        {"America/New_York", {"est", "edt", "et", "usa", "nyc", "new york city", "boston", "washington", "dc", "miami", "atlanta", "philadelphia", "jfk", "atl", "bos", "mia", "ewr", "iad", "charlotte", "nashville", "orlando", "tampa", "pittsburgh", "cleveland", "cincinnati", "columbus", "baltimore", "raleigh", "indianapolis", "louisville"}},
        {"America/Chicago", {"cst", "cdt", "ct", "austin", "dallas", "houston", "ord", "dfw", "iah", "minneapolis", "st louis", "kansas city", "milwaukee", "new orleans", "memphis", "oklahoma city", "san antonio"}},
        {"America/Denver", {"mst", "mdt", "mt", "den", "salt lake city", "albuquerque", "boise"}},
        {"America/Los_Angeles", {"pst", "pdt", "pt", "la", "sf", "san francisco", "silicon valley", "seattle", "las vegas", "sfo", "lax", "sea", "san diego", "san jose", "portland", "sacramento", "fresno", "oakland"}},
        {"Europe/Paris", {"cet", "cest", "cdg", "ory", "lyon", "marseille", "toulouse", "nice", "bordeaux", "nantes", "lille", "strasbourg"}},
        {"Europe/London", {"bst", "ldn", "lhr", "lgw", "manchester", "birmingham", "liverpool", "leeds", "glasgow", "edinburgh", "bristol", "cardiff", "cambridge", "oxford", "belfast"}},
        {"Asia/Kolkata", {"ist", "kolkata", "bengaluru", "bangalore", "mumbai", "delhi", "new delhi", "chennai", "hyderabad", "bom", "del", "blr", "pune", "ahmedabad", "jaipur", "surat", "lucknow", "kanpur", "nagpur", "goa", "kochi", "indore", "thane", "bhopal", "visakhapatnam", "vizag", "patna", "vadodara", "ghaziabad", "ludhiana", "agra", "nashik", "faridabad", "meerut", "rajkot", "varanasi", "srinagar", "aurangabad", "amritsar", "navi mumbai", "allahabad", "prayagraj", "ranchi", "howrah", "coimbatore", "jabalpur", "gwalior", "vijayawada", "jodhpur", "madurai", "raipur", "chandigarh", "guwahati", "mysore", "mysuru", "gurgaon", "gurugram", "noida", "cochin", "trivandrum", "thiruvananthapuram", "panaji", "dehradun", "udaipur", "pondicherry", "puducherry", "jamshedpur", "bhubaneswar", "cuttack", "siliguri", "dhanbad", "kota", "shimla", "tirupati"}},
        {"Asia/Tokyo", {"jst", "osaka", "kyoto", "nrt", "hnd", "kix", "yokohama", "nagoya", "sapporo", "fukuoka", "kobe", "hiroshima", "sendai", "okinawa", "nara"}},
        {"Asia/Seoul", {"kst", "icn", "busan", "incheon", "daegu"}},
        {"Australia/Sydney", {"aest", "aedt", "syd", "canberra", "newcastle"}},
        {"Asia/Singapore", {"sgp", "sin"}},
        {"Asia/Ho_Chi_Minh", {"saigon", "hcmc", "hanoi", "haiphong", "hue", "da nang"}},
        {"Europe/Berlin", {"munich", "frankfurt", "hamburg", "cologne", "fra", "muc", "txl", "ber", "hannover", "hanover", "stuttgart", "dusseldorf", "dortmund", "essen", "leipzig", "dresden", "bremen", "nuremberg", "nurnberg", "bonn", "mannheim", "karlsruhe", "freiburg", "munster", "augsburg", "kiel", "koln", "munchen"}},
        {"Europe/Rome", {"milan", "fco", "mxp", "naples", "turin", "florence", "venice", "bologna", "genoa", "palermo", "verona"}},
        {"Europe/Madrid", {"barcelona", "bcn", "valencia", "seville", "malaga", "bilbao", "zaragoza"}},
        {"Europe/Zurich", {"geneva", "zrh", "gva", "basel", "bern", "lausanne", "lucerne", "luzern", "winterthur", "st gallen", "lugano"}},
        {"Europe/Moscow", {"st petersburg", "svo", "led"}},
        {"Europe/Kyiv", {"kyiv", "lviv", "odesa"}},
        {"Asia/Tel_Aviv", {"tel aviv", "tlv"}},
        {"Asia/Shanghai", {"shenzhen", "beijing", "guangzhou", "pvg", "pek", "chengdu", "tianjin", "wuhan", "xian", "hangzhou", "nanjing", "qingdao", "suzhou", "shenyang", "kunming", "xiamen"}},
        {"Australia/Melbourne", {"melbourne", "mel"}},
        {"Australia/Brisbane", {"brisbane", "bne", "gold coast"}},
        {"Australia/Perth", {"perth", "per"}},
        {"America/Sao_Paulo", {"rio", "rio de janeiro", "gru", "brasilia", "salvador", "curitiba", "porto alegre", "belo horizonte", "recife"}},
        {"America/Mexico_City", {"cdmx", "mexico city", "mex", "guadalajara", "puebla"}},
        {"Europe/Vienna", {"vie", "graz", "salzburg", "linz", "innsbruck", "klagenfurt", "villach", "wels", "st polten", "dornbirn", "bregenz", "wien"}},
        {"Europe/Amsterdam", {"ams", "rotterdam", "the hague", "den haag", "eindhoven", "utrecht"}},
        {"Europe/Copenhagen", {"cph", "aarhus", "odense"}},
        {"Europe/Oslo", {"osl", "bergen", "trondheim"}},
        {"Europe/Stockholm", {"arn", "gothenburg", "malmo"}},
        {"Europe/Helsinki", {"hel", "tampere", "turku"}},
        {"Europe/Dublin", {"dub", "cork", "galway"}},
        {"Europe/Lisbon", {"lis", "porto"}},
        {"Europe/Athens", {"ath", "thessaloniki"}},
        {"Europe/Prague", {"prg", "brno", "ostrava"}},
        {"Europe/Warsaw", {"waw", "krakow", "gdansk", "wroclaw", "poznan", "lodz"}},
        {"Europe/Budapest", {"bud"}},
        {"Europe/Brussels", {"bru", "antwerp", "ghent", "bruges"}},
        {"Asia/Dubai", {"uae", "dxb", "auh", "sharjah"}},
        {"Asia/Qatar", {"doh", "doha"}},
        {"Asia/Hong_Kong", {"hkg"}},
        {"Asia/Bangkok", {"bkk", "phuket", "chiang mai"}},
        {"Asia/Kuala_Lumpur", {"kul", "penang", "johor bahru"}},
        {"Asia/Jakarta", {"cgk", "surabaya", "medan", "bandung", "denpasar", "bali"}},
        {"Asia/Manila", {"mnl", "cebu", "davao"}},
        {"Pacific/Auckland", {"akl", "wellington", "christchurch"}},
        {"America/Toronto", {"yyz", "yul", "ottawa", "quebec", "montreal"}},
        {"America/Vancouver", {"yvr", "victoria"}},
        {"America/Phoenix", {"phx"}},
        {"America/Argentina/Buenos_Aires", {"eze", "rosario", "mendoza"}},
        {"America/Santiago", {"scl", "valparaiso"}},
        {"America/Bogota", {"bog", "medellin", "cali", "cartagena"}},
        {"America/Lima", {"lim", "arequipa"}},
        {"Africa/Johannesburg", {"jnb", "cpt", "durban", "pretoria", "soweto"}},
        {"Africa/Cairo", {"cai", "alexandria", "giza"}},
        {"Africa/Nairobi", {"nbo", "mombasa"}},
        {"Africa/Lagos", {"los", "abuja", "kano", "ibadan"}},
        {"Africa/Casablanca", {"cmn", "marrakech", "rabat", "fes", "tangier"}},
        {"Europe/Istanbul", {"ankara", "izmir"}},
        {"Asia/Karachi", {"lahore", "islamabad", "faisalabad", "rawalpindi", "multan", "peshawar"}},
        {"America/Guayaquil", {"quito"}},
        {"Europe/Malta", {"valletta"}},
        {"Asia/Dhaka", {"chittagong", "chattogram"}},
        {"Asia/Riyadh", {"jeddah", "mecca", "medina", "dammam"}},
        {"Asia/Taipei", {"kaohsiung", "taichung"}},
        {"Asia/Kuwait", {"kuwait city"}},
        {"Asia/Bahrain", {"manama"}},
        {"Asia/Jerusalem", {"haifa"}},
        {"America/Edmonton", {"calgary"}},
    };
    return rows;
}

const std::vector<std::pair<const char*, const char*>>& placeZones()
{
    // Names are matched whole after folding, so each spelling needs its own row, as with "&" and
    // "and". Folding removes accents but keeps punctuation, which is why "cote d'ivoire" appears
    // with both apostrophes. A country with several zones is represented by one: "australia" gives
    // Sydney time and "canada" gives Toronto time.
    static const std::vector<std::pair<const char*, const char*>> rows{
        {"afghanistan", "Asia/Kabul"},
        {"aland islands", "Europe/Mariehamn"},
        {"albania", "Europe/Tirane"},
        {"algeria", "Africa/Algiers"},
        {"american samoa", "Pacific/Pago_Pago"},
        {"andorra", "Europe/Andorra"},
        {"angola", "Africa/Luanda"},
        {"anguilla", "America/Anguilla"},
        {"antigua & barbuda", "America/Antigua"},
        {"antigua and barbuda", "America/Antigua"},
        {"aotearoa new zealand", "Pacific/Auckland"},
        {"argentina", "America/Argentina/Buenos_Aires"},
        {"armenia", "Asia/Yerevan"},
        {"aruba", "America/Aruba"},
        {"australia", "Australia/Sydney"},
        {"austria", "Europe/Vienna"},
        {"azerbaijan", "Asia/Baku"},
        {"bahamas", "America/Nassau"},
        {"bahrain", "Asia/Bahrain"},
        {"bangladesh", "Asia/Dhaka"},
        {"barbados", "America/Barbados"},
        {"belarus", "Europe/Minsk"},
        {"belgium", "Europe/Brussels"},
        {"belize", "America/Belize"},
        {"benin", "Africa/Porto-Novo"},
        {"bermuda", "Atlantic/Bermuda"},
        {"bhutan", "Asia/Thimphu"},
        {"bolivia", "America/La_Paz"},
        {"bosnia", "Europe/Sarajevo"},
        {"bosnia & herzegovina", "Europe/Sarajevo"},
        {"bosnia and herzegovina", "Europe/Sarajevo"},
        {"botswana", "Africa/Gaborone"},
        {"brazil", "America/Sao_Paulo"},
        {"british indian ocean territory", "Indian/Chagos"},
        {"british virgin islands", "America/Tortola"},
        {"brunei", "Asia/Brunei"},
        {"bulgaria", "Europe/Sofia"},
        {"burkina faso", "Africa/Ouagadougou"},
        {"burundi", "Africa/Bujumbura"},
        {"cabo verde", "Atlantic/Cape_Verde"},
        {"cambodia", "Asia/Phnom_Penh"},
        {"cameroon", "Africa/Douala"},
        {"canada", "America/Toronto"},
        {"cape verde", "Atlantic/Cape_Verde"},
        {"caribbean netherlands", "America/Kralendijk"},
        {"cayman islands", "America/Cayman"},
        {"central african republic", "Africa/Bangui"},
        {"chad", "Africa/Ndjamena"},
        {"chagos archipelago", "Indian/Chagos"},
        {"chile", "America/Santiago"},
        {"china", "Asia/Shanghai"},
        {"christmas island", "Indian/Christmas"},
        {"cocos (keeling) islands", "Indian/Cocos"},
        {"cocos islands", "Indian/Cocos"},
        {"colombia", "America/Bogota"},
        {"comoros", "Indian/Comoro"},
        {"congo - brazzaville", "Africa/Brazzaville"},
        {"congo - kinshasa", "Africa/Kinshasa"},
        {"congo (drc)", "Africa/Kinshasa"},
        {"congo (republic)", "Africa/Brazzaville"},
        {"cook islands", "Pacific/Rarotonga"},
        {"costa rica", "America/Costa_Rica"},
        {"cote d'ivoire", "Africa/Abidjan"},
        {"cote d’ivoire", "Africa/Abidjan"},
        {"croatia", "Europe/Zagreb"},
        {"cuba", "America/Havana"},
        {"curacao", "America/Curacao"},
        {"cyprus", "Asia/Nicosia"},
        {"czech republic", "Europe/Prague"},
        {"czechia", "Europe/Prague"},
        {"denmark", "Europe/Copenhagen"},
        {"djibouti", "Africa/Djibouti"},
        {"dominica", "America/Dominica"},
        {"dominican republic", "America/Santo_Domingo"},
        {"east timor", "Asia/Dili"},
        {"ecuador", "America/Guayaquil"},
        {"egypt", "Africa/Cairo"},
        {"el salvador", "America/El_Salvador"},
        {"equatorial guinea", "Africa/Malabo"},
        {"eritrea", "Africa/Asmara"},
        {"estonia", "Europe/Tallinn"},
        {"eswatini", "Africa/Mbabane"},
        {"ethiopia", "Africa/Addis_Ababa"},
        {"falkland islands", "Atlantic/Stanley"},
        {"falkland islands (islas malvinas)", "Atlantic/Stanley"},
        {"faroe islands", "Atlantic/Faroe"},
        {"fiji", "Pacific/Fiji"},
        {"finland", "Europe/Helsinki"},
        {"france", "Europe/Paris"},
        {"french guiana", "America/Cayenne"},
        {"french polynesia", "Pacific/Tahiti"},
        {"french southern territories", "Indian/Kerguelen"},
        {"gabon", "Africa/Libreville"},
        {"gambia", "Africa/Banjul"},
        {"georgia", "Asia/Tbilisi"},
        {"germany", "Europe/Berlin"},
        {"ghana", "Africa/Accra"},
        {"gibraltar", "Europe/Gibraltar"},
        {"greece", "Europe/Athens"},
        {"greenland", "America/Nuuk"},
        {"grenada", "America/Grenada"},
        {"guadeloupe", "America/Guadeloupe"},
        {"guam", "Pacific/Guam"},
        {"guatemala", "America/Guatemala"},
        {"guernsey", "Europe/Guernsey"},
        {"guinea", "Africa/Conakry"},
        {"guinea-bissau", "Africa/Bissau"},
        {"guyana", "America/Guyana"},
        {"haiti", "America/Port-au-Prince"},
        {"honduras", "America/Tegucigalpa"},
        {"hong kong", "Asia/Hong_Kong"},
        {"hong kong sar china", "Asia/Hong_Kong"},
        {"hungary", "Europe/Budapest"},
        {"iceland", "Atlantic/Reykjavik"},
        {"india", "Asia/Kolkata"},
        {"indonesia", "Asia/Jakarta"},
        {"iran", "Asia/Tehran"},
        {"iraq", "Asia/Baghdad"},
        {"ireland", "Europe/Dublin"},
        {"isle of man", "Europe/Isle_of_Man"},
        {"israel", "Asia/Jerusalem"},
        {"italy", "Europe/Rome"},
        {"ivory coast", "Africa/Abidjan"},
        {"jamaica", "America/Jamaica"},
        {"japan", "Asia/Tokyo"},
        {"jersey", "Europe/Jersey"},
        {"jordan", "Asia/Amman"},
        {"kazakhstan", "Asia/Almaty"},
        {"kenya", "Africa/Nairobi"},
        {"kiribati", "Pacific/Tarawa"},
        {"kuwait", "Asia/Kuwait"},
        {"kyrgyzstan", "Asia/Bishkek"},
        {"laos", "Asia/Vientiane"},
        {"latvia", "Europe/Riga"},
        {"lebanon", "Asia/Beirut"},
        {"lesotho", "Africa/Maseru"},
        {"liberia", "Africa/Monrovia"},
        {"libya", "Africa/Tripoli"},
        {"liechtenstein", "Europe/Vaduz"},
        {"lithuania", "Europe/Vilnius"},
        {"luxembourg", "Europe/Luxembourg"},
        {"macao", "Asia/Macau"},
        {"macao sar china", "Asia/Macau"},
        {"madagascar", "Indian/Antananarivo"},
        {"malawi", "Africa/Blantyre"},
        {"malaysia", "Asia/Kuala_Lumpur"},
        {"maldives", "Indian/Maldives"},
        {"mali", "Africa/Bamako"},
        {"malta", "Europe/Malta"},
        {"marshall islands", "Pacific/Majuro"},
        {"martinique", "America/Martinique"},
        {"mauritania", "Africa/Nouakchott"},
        {"mauritius", "Indian/Mauritius"},
        {"mayotte", "Indian/Mayotte"},
        {"mexico", "America/Mexico_City"},
        {"micronesia", "Pacific/Pohnpei"},
        {"moldova", "Europe/Chisinau"},
        {"monaco", "Europe/Monaco"},
        {"mongolia", "Asia/Ulaanbaatar"},
        {"montenegro", "Europe/Podgorica"},
        {"montserrat", "America/Montserrat"},
        {"morocco", "Africa/Casablanca"},
        {"mozambique", "Africa/Maputo"},
        {"myanmar", "Asia/Yangon"},
        {"myanmar (burma)", "Asia/Yangon"},
        {"namibia", "Africa/Windhoek"},
        {"nauru", "Pacific/Nauru"},
        {"nepal", "Asia/Kathmandu"},
        {"netherlands", "Europe/Amsterdam"},
        {"new caledonia", "Pacific/Noumea"},
        {"new zealand", "Pacific/Auckland"},
        {"nicaragua", "America/Managua"},
        {"niger", "Africa/Niamey"},
        {"nigeria", "Africa/Lagos"},
        {"niue", "Pacific/Niue"},
        {"norfolk island", "Pacific/Norfolk"},
        {"north korea", "Asia/Pyongyang"},
        {"north macedonia", "Europe/Skopje"},
        {"northern mariana islands", "Pacific/Saipan"},
        {"norway", "Europe/Oslo"},
        {"oman", "Asia/Muscat"},
        {"pakistan", "Asia/Karachi"},
        {"palau", "Pacific/Palau"},
        {"palestine", "Asia/Gaza"},
        {"palestinian territories", "Asia/Gaza"},
        {"panama", "America/Panama"},
        {"papua new guinea", "Pacific/Port_Moresby"},
        {"paraguay", "America/Asuncion"},
        {"peru", "America/Lima"},
        {"philippines", "Asia/Manila"},
        {"pitcairn", "Pacific/Pitcairn"},
        {"pitcairn islands", "Pacific/Pitcairn"},
        {"poland", "Europe/Warsaw"},
        {"portugal", "Europe/Lisbon"},
        {"puerto rico", "America/Puerto_Rico"},
        {"qatar", "Asia/Qatar"},
        {"reunion", "Indian/Reunion"},
        {"romania", "Europe/Bucharest"},
        {"russia", "Europe/Moscow"},
        {"rwanda", "Africa/Kigali"},
        {"samoa", "Pacific/Apia"},
        {"san marino", "Europe/San_Marino"},
        {"sao tome & principe", "Africa/Sao_Tome"},
        {"sao tome and principe", "Africa/Sao_Tome"},
        {"saudi arabia", "Asia/Riyadh"},
        {"senegal", "Africa/Dakar"},
        {"serbia", "Europe/Belgrade"},
        {"seychelles", "Indian/Mahe"},
        {"sierra leone", "Africa/Freetown"},
        {"singapore", "Asia/Singapore"},
        {"sint maarten", "America/Lower_Princes"},
        {"slovakia", "Europe/Bratislava"},
        {"slovenia", "Europe/Ljubljana"},
        {"solomon islands", "Pacific/Guadalcanal"},
        {"somalia", "Africa/Mogadishu"},
        {"south africa", "Africa/Johannesburg"},
        {"south georgia & south sandwich islands", "Atlantic/South_Georgia"},
        {"south georgia and south sandwich islands", "Atlantic/South_Georgia"},
        {"south korea", "Asia/Seoul"},
        {"south sudan", "Africa/Juba"},
        {"spain", "Europe/Madrid"},
        {"sri lanka", "Asia/Colombo"},
        {"st. barthelemy", "America/St_Barthelemy"},
        {"st. helena", "Atlantic/St_Helena"},
        {"st. kitts & nevis", "America/St_Kitts"},
        {"st. kitts and nevis", "America/St_Kitts"},
        {"st. lucia", "America/St_Lucia"},
        {"st. martin", "America/Marigot"},
        {"st. pierre & miquelon", "America/Miquelon"},
        {"st. pierre and miquelon", "America/Miquelon"},
        {"st. vincent & grenadines", "America/St_Vincent"},
        {"st. vincent and grenadines", "America/St_Vincent"},
        {"sudan", "Africa/Khartoum"},
        {"suriname", "America/Paramaribo"},
        {"svalbard & jan mayen", "Arctic/Longyearbyen"},
        {"svalbard and jan mayen", "Arctic/Longyearbyen"},
        {"swaziland", "Africa/Mbabane"},
        {"sweden", "Europe/Stockholm"},
        {"switzerland", "Europe/Zurich"},
        {"syria", "Asia/Damascus"},
        {"taiwan", "Asia/Taipei"},
        {"tajikistan", "Asia/Dushanbe"},
        {"tanzania", "Africa/Dar_es_Salaam"},
        {"thailand", "Asia/Bangkok"},
        {"timor-leste", "Asia/Dili"},
        {"togo", "Africa/Lome"},
        {"tokelau", "Pacific/Fakaofo"},
        {"tonga", "Pacific/Tongatapu"},
        {"trinidad & tobago", "America/Port_of_Spain"},
        {"trinidad and tobago", "America/Port_of_Spain"},
        {"tunisia", "Africa/Tunis"},
        {"turkey", "Europe/Istanbul"},
        {"turkiye", "Europe/Istanbul"},
        {"turkmenistan", "Asia/Ashgabat"},
        {"turks & caicos islands", "America/Grand_Turk"},
        {"turks and caicos islands", "America/Grand_Turk"},
        {"tuvalu", "Pacific/Funafuti"},
        {"u.s. virgin islands", "America/St_Thomas"},
        {"uganda", "Africa/Kampala"},
        {"uk", "Europe/London"},
        {"ukraine", "Europe/Kyiv"},
        {"united arab emirates", "Asia/Dubai"},
        {"united kingdom", "Europe/London"},
        {"united states", "America/New_York"},
        {"uruguay", "America/Montevideo"},
        {"us", "America/New_York"},
        {"uzbekistan", "Asia/Tashkent"},
        {"vanuatu", "Pacific/Efate"},
        {"vatican city", "Europe/Vatican"},
        {"venezuela", "America/Caracas"},
        {"vietnam", "Asia/Ho_Chi_Minh"},
        {"wallis & futuna", "Pacific/Wallis"},
        {"wallis and futuna", "Pacific/Wallis"},
        {"western sahara", "Africa/El_Aaiun"},
        {"yemen", "Asia/Aden"},
        {"zambia", "Africa/Lusaka"},
        {"zimbabwe", "Africa/Harare"},
    };
    return rows;
}
// clang-format on

namespace {

std::string zoneTr(const char* text)
{
    return QCoreApplication::translate("CalcDates", text).toStdString();
}

// Only Area/Location zones name cities. "Etc/GMT+1" and its kin carry the inverted POSIX
// sign (GMT+1 is UTC-1) and would shadow the offset reader; legacy names such as
// "US/Eastern" name no city.
bool zoneIsAreaLocation(std::string_view id)
{
    static const char* areas[] = {"Africa/", "America/", "Antarctica/", "Arctic/", "Asia/", "Atlantic/", "Australia/",
        "Europe/", "Indian/", "Pacific/"};
    for (const char* area : areas)
        if (id.starts_with(area))
            return true;
    return false;
}

std::string zoneCityKey(std::string_view id)
{
    // Takes the part after the last slash, so "America/Argentina/Buenos_Aires" becomes "buenos
    // aires". An identifier without a slash is used whole.
    const std::size_t slash = id.rfind('/');
    std::string key(slash == std::string_view::npos ? id : id.substr(slash + 1));
    for (char& c : key)
        c = c == '_' ? ' ' : c;
    return toLower(key);
}

std::vector<std::string> zoneWordsOf(std::string_view text)
{
    std::vector<std::string> words;
    std::string current;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t begin = i;
        const char32_t c = decodeUtf8(text, i);
        if (isWhitespace(c)) {
            if (!current.empty())
                words.push_back(std::move(current));
            // After the move the string's content is unspecified, so it is cleared before the next
            // word is collected.
            current.clear();
        } else {
            current.append(text.substr(begin, i - begin));
        }
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return words;
}

std::vector<std::string> zoneSlice(const std::vector<std::string>& words, std::size_t from, std::size_t to)
{
    // The upper end is clamped to the list but the lower end is not, so from must not exceed the
    // size or the clamped end. Equal ends give an empty list, which zoneResolve turns down.
    return std::vector<std::string>(words.begin() + long(from), words.begin() + long(std::min(to, words.size())));
}

// A group of words as a zone: folded, looked up, and the zone loaded.
std::optional<std::string> zoneResolve(const std::vector<std::string>& words)
{
    if (words.empty())
        return std::nullopt;
    // Being listed in a table is not enough: the identifier must also pass isKnownZone. Callers
    // therefore cannot tell an unknown name from an unusable zone, and treat both as "not a
    // place".
    const auto id = zoneIdentifier(foldPlace(joinWithSpaces(words)));
    if (!id || !isKnownZone(*id))
        return std::nullopt;
    return id;
}

std::string zoneClockText(double instant, const CalcCalendar& cal, const std::string& zone)
{
    // The "j" in the skeleton stands for the locale's preferred hour cycle, so the same instant
    // can be shown on a 12-hour or a 24-hour clock.
    return CalcDateFormatters::string(instant, cal, CalcDateLayout::skeleton("jmm"), zone);
}

CalcResult zoneResult(std::string expression, std::string source, std::string target, std::string display, std::string copy)
{
    CalcResult r;
    r.expression = std::move(expression);
    r.sourceBadge = std::move(source);
    r.targetBadge = std::move(target);
    r.payload = CalcResult::Value{std::move(display), std::move(copy)};
    r.canChain = true;
    r.isCurrency = false;
    return r;
}

// Removes "local" before "time" at either end, and "now" from a phrase that starts with "time".
// "tokyo local time" becomes "tokyo time", and "time now in tokyo" becomes "time in tokyo". The
// result is nullopt when nothing was removed. The caller relies on that, because it calls answer
// again for a returned list; as a returned list is shorter, the repetition ends.
std::optional<std::vector<std::string>> zoneNormalizeWords(const std::vector<std::string>& words)
{
    if (words.size() < 3)
        return std::nullopt;
    std::vector<std::string> w = words;
    bool changed = false;
    if (w[0] == "local" && w[1] == "time") {
        w.erase(w.begin());
        changed = true;
    } else if (w.size() >= 2 && w[w.size() - 2] == "local" && w.back() == "time") {
        w.erase(w.end() - 2);
        changed = true;
    }
    // Checked after the first removal, so both can apply: "local time in tokyo now" loses "local"
    // and then "now". Two-word phrases are left as they are.
    if (w.size() > 2 && w[0] == "time") {
        if (w[1] == "now") {
            w.erase(w.begin() + 1);
            changed = true;
        } else if (w.back() == "now") {
            w.pop_back();
            changed = true;
        }
    }
    if (!changed)
        return std::nullopt;
    return w;
}

// Turns a question with "when" into a plain conversion. In "what time is it in tokyo when it is
// 5pm in london" the part before "when" shrinks to "time in tokyo" and then to "tokyo", the part
// after it to "5pm london", and the result is "5pm london in tokyo".
std::optional<std::string> zoneRewriteWhen(const std::vector<std::string>& words)
{
    const auto when = std::find(words.begin(), words.end(), "when");
    if (when == words.end())
        return std::nullopt;
    auto isFiller = [](const std::string& w) {
        return w == "what" || w == "whats" || w == "is" || w == "it" || w == "its" || w == "it's" || w == "it\u2019s";
    };
    std::vector<std::string> before, after;
    for (auto it = words.begin(); it != when; ++it)
        if (!isFiller(*it))
            before.push_back(*it);
    for (auto it = when + 1; it != words.end(); ++it)
        if (!isFiller(*it) && *it != "in" && *it != "at")
            after.push_back(*it);
    if (before.empty() || before[0] != "time")
        return std::nullopt;
    before.erase(before.begin());
    if (!before.empty() && (before[0] == "in" || before[0] == "at"))
        before.erase(before.begin());
    // The part after "when" needs at least two words, a time and something that can name its
    // place. The wanted place must resolve here, so that an ordinary sentence with "when" in it is
    // not rewritten.
    if (after.size() < 2 || before.empty() || !zoneResolve(before))
        return std::nullopt;
    return joinWithSpaces(after) + " in " + joinWithSpaces(before);
}

// Brings phrasings with "time" or "timezone" to one of two forms. "time tokyo", "timezone in
// tokyo" and "tokyo time" become "time in tokyo", while "tokyo time to london" becomes "time tokyo
// to london". The places must resolve before anything is rewritten.
std::optional<std::string> zoneRewriteTimeWord(const std::vector<std::string>& words)
{
    if (!words.empty() && (words[0] == "time" || words[0] == "timezone")) {
        std::vector<std::string> rest = zoneSlice(words, 1, words.size());
        if (words[0] == "timezone" && !rest.empty() && rest[0] == "in")
            rest.erase(rest.begin());
        if (zoneResolve(rest))
            return "time in " + joinWithSpaces(rest);
    }
    const auto to = std::find(words.begin(), words.end(), "to");
    // Without a "to" the iterator is the end of the list, so the place part is the whole phrase.
    std::vector<std::string> place(words.begin(), to);
    // "time zone" as two words is tested before the single words, because its last word alone
    // would not match them. If nothing stands before it, the place is empty and fails to resolve.
    if (place.size() >= 2 && place[place.size() - 2] == "time" && place.back() == "zone") {
        place.resize(place.size() - 2);
    } else if (!place.empty() && (place.back() == "time" || place.back() == "timezone")) {
        place.pop_back();
    } else {
        return std::nullopt;
    }
    if (!zoneResolve(place))
        return std::nullopt;
    if (to != words.end()) {
        const std::vector<std::string> target(to + 1, words.end());
        if (!zoneResolve(target))
            return std::nullopt;
        return "time " + joinWithSpaces(place) + " to " + joinWithSpaces(target);
    }
    return "time in " + joinWithSpaces(place);
}

// Handles "date in tokyo", "date tokyo" and "tokyo date". The answer is the current day as seen in
// that zone, which near midnight can differ from the user's own day.
std::optional<CalcResult> zoneDateAnswer(const std::vector<std::string>& words, double now, const CalcCalendar& cal)
{
    std::vector<std::string> rest;
    if (!words.empty() && words[0] == "date") {
        rest = zoneSlice(words, 1, words.size());
        if (!rest.empty() && (rest[0] == "in" || rest[0] == "at"))
            rest.erase(rest.begin());
    } else if (!words.empty() && words.back() == "date") {
        rest = zoneSlice(words, 0, words.size() - 1);
    } else {
        return std::nullopt;
    }
    const auto zone = zoneResolve(rest);
    if (!zone)
        return std::nullopt;
    const std::string text = CalcDateFormatters::string(now, cal, CalcDateLayout::pattern("EEEE, d MMMM"), *zone);
    return zoneResult(joinWithSpaces(words), zoneTr("Date"), zoneLabel(*zone, now), text, text);
}

// Finds two places in a row of words. The first "and" or "&" settles the split, and if either side
// is not a place there is no second attempt. Without such a word each split point is tried from
// the left: for "new york london", "new" fails, then "new york" and "london" both resolve.
std::optional<std::pair<std::string, std::string>> zonePair(const std::vector<std::string>& words)
{
    if (words.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "and" || words[i] == "&") {
            const auto a = zoneResolve(zoneSlice(words, 0, i));
            const auto b = zoneResolve(zoneSlice(words, i + 1, words.size()));
            if (!a || !b)
                return std::nullopt;
            return std::pair{*a, *b};
        }
    }
    for (std::size_t split = 1; split < words.size(); ++split) {
        const auto a = zoneResolve(zoneSlice(words, 0, split));
        if (!a)
            continue;
        if (const auto b = zoneResolve(zoneSlice(words, split, words.size())))
            return std::pair{*a, *b};
    }
    return std::nullopt;
}

// Reads "difference between tokyo and london", with an optional "time" in front and an optional
// "between". Each leading word is removed in turn, so what reaches zonePair is just the places.
std::optional<CalcResult> zoneTimeDifference(const std::string& text, double now, const CalcCalendar& cal)
{
    auto words = zoneWordsOf(text);
    if (!words.empty() && words[0] == "time")
        words.erase(words.begin());
    if (words.size() < 2 || (words[0] != "diff" && words[0] != "difference"))
        return std::nullopt;
    words.erase(words.begin());
    if (!words.empty() && words[0] == "between")
        words.erase(words.begin());
    auto pair = zonePair(words);
    if (!pair) {
        const auto single = zoneResolve(words);
        if (!single)
            return std::nullopt;
        // With a single place, the user's own zone becomes the first of the pair, so the offset
        // tells how far that place is ahead of the user.
        pair = std::pair{cal.zoneId(), *single};
    }
    const auto ca = cal.withZone(pair->first), cb = cal.withZone(pair->second);
    if (!ca || !cb)
        return std::nullopt;
    // The offsets are in seconds east of UTC and are taken at the current instant, so daylight
    // saving counts. The result is positive when the second place is ahead. From London in winter
    // to Kolkata it is 19800, which gives 330 minutes and the text "+5h 30m"; the opposite
    // direction gives "-5h 30m".
    const int d = cb->offsetFromUtc(now) - ca->offsetFromUtc(now);
    // A difference of less than one minute shows as zero, and the limit of -59 keeps a minus sign
    // away from it: the text is "+0h".
    const std::string sign = d < -59 ? "-" : "+";
    const int minutes = std::abs(d) / 60;
    const std::string offset = minutes % 60 == 0 ? sign + std::to_string(minutes / 60) + "h"
                                                 : sign + std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
    return zoneResult(zoneClockText(now, cal, pair->first), zoneLabel(pair->first, now), zoneLabel(pair->second, now),
        zoneClockText(now, cal, pair->second) + " (" + offset + ")", offset);
}

// A query with its trailing offset taken off. The offset already carries its sign in count, and is
// empty when the text was left unchanged.
struct ZoneSplit {
    std::string text;
    std::optional<ClockOffset> offset;
};

// Takes a trailing " + 3h" or " - 30m" off the query. The spaces around the sign are required, so
// "utc+3" and "9am-5pm" are not cut. "time in tokyo - 30m" gives the text "time in tokyo" and a
// count of -30 minutes.
ZoneSplit zoneSplitOffset(const std::string& text)
{
    for (const auto& [op, sign] : {std::pair<const char*, int>{" + ", 1}, {" - ", -1}}) {
        const std::size_t at = text.rfind(op);
        if (at == std::string::npos)
            continue;
        // Both operators are three characters long, hence at + 3. A bare number is accepted as
        // hours here, since the sign already marks it as an offset. If the tail after the plus is
        // no offset, the minus is still tried.
        if (auto offset = parseOffset(text.substr(at + 3), true)) {
            offset->count *= sign;
            return {text.substr(0, at), offset};
        }
    }
    return {text, std::nullopt};
}

// An instant together with the zone in which the user stated it; the zone is needed later for the
// source side's text and for the day note.
struct ZoneSourceMoment {
    double date;
    std::string zone;
};

// Reads the source side of a conversion: "time", "now", "clock" or a clock time, then an optional
// place, then an optional "in 2 hours". Without a place the user's own zone applies. Words that
// fit none of these parts make the whole reading fail, so leftovers are not silently ignored.
std::optional<ZoneSourceMoment> zoneSourceMoment(std::vector<std::string> words, bool targetHasNoOffset, double now, const CalcCalendar& cal)
{
    std::erase_if(words, [](const std::string& w) {
        return w == "what" || w == "whats" || w == "the" || w == "is" || w == "it" || w == "current";
    });
    std::optional<ClockOffset> extra;
    // Looks at the last "in" or "at" and stops there, whether or not a duration follows. For "5pm
    // in london in 2 hours" the tail becomes the extra offset and "5pm in london" remains. Bare
    // numbers are not accepted, so "at 5" is not taken for five hours.
    for (std::size_t k = words.size(); k-- > 0;) {
        if (words[k] == "in" || words[k] == "at") {
            if (k + 1 < words.size()) {
                if (const auto off = parseOffset(joinWithSpaces(zoneSlice(words, k + 1, words.size())), false)) {
                    extra = off;
                    words.resize(k);
                }
            }
            break;
        }
    }
    if (words.empty())
        return std::nullopt;
    std::string head = words[0];
    std::vector<std::string> place = zoneSlice(words, 1, words.size());
    // Joins "5 pm" to "5pm" before clockTime sees it. A head that already ends in am or pm is
    // refused, so "5pm pm" is not a time.
    if (!place.empty() && (place[0] == "am" || place[0] == "pm")) {
        if (head.ends_with("am") || head.ends_with("pm"))
            return std::nullopt;
        head += place[0];
        place.erase(place.begin());
    }
    const auto clock = clockTime(head);
    if (head != "time" && head != "now" && head != "clock" && !clock)
        return std::nullopt;
    // The link word before the place is dropped when the target gave no offset. When it did, the
    // link word stays part of the place words that are looked up.
    if (targetHasNoOffset && !place.empty() && (place[0] == "in" || place[0] == "at")) {
        place.erase(place.begin());
        if (place.empty())
            return std::nullopt;
    }
    std::string zone = cal.zoneId();
    if (!place.empty()) {
        const auto z = zoneResolve(place);
        if (!z)
            return std::nullopt;
        zone = *z;
    }
    double date = now;
    if (clock) {
        const auto zoned = cal.withZone(zone);
        if (!zoned)
            return std::nullopt;
        // A clock time means today in the source zone, not today for the user. At 20:00 in New
        // York it is already the next day in Tokyo, so "9am tokyo" is built on Tokyo's date.
        const CalcDateParts today = zoned->parts(now);
        const auto built = zoned->makeDate(today.year, today.month, today.day, clock->first, clock->second, 0);
        if (!built)
            return std::nullopt;
        // Reads the built instant back and compares it with what was asked. A time skipped when
        // clocks go forward, such as 2:30 on that night in New York, does not exist and would come
        // back as another hour, so there is no answer instead of a shifted one.
        const CalcDateParts back = zoned->parts(*built);
        if (back.year != today.year || back.month != today.month || back.day != today.day || back.hour != clock->first
            || back.minute != clock->second)
            return std::nullopt;
        date = *built;
    }
    // The offset is added after the clock time has been fixed, so "5pm in london in 2 hours" means
    // two hours after 17:00 in London.
    if (extra) {
        const auto moved = cal.adding(extra->unit, extra->count, date);
        if (!moved)
            return std::nullopt;
        date = *moved;
    }
    return ZoneSourceMoment{date, zone};
}

// Returns text such as " (tomorrow)" when the target's calendar day differs from the source's. An
// empty string means the same day and nullopt means failure, so callers test the optional and not
// the text.
std::optional<std::string> zoneDayNote(const ZoneSourceMoment& m, const std::string& target, const CalcCalendar& cal)
{
    const auto source = cal.withZone(m.zone), dest = cal.withZone(target), utcCal = cal.withZone("UTC");
    if (!source || !dest || !utcCal)
        return std::nullopt;
    const CalcDateParts s = source->parts(m.date), t = dest->parts(m.date);
    // Both wall dates are rebuilt as UTC midnights, so the difference counts calendar days and is
    // not disturbed by zone offsets or daylight saving. For era 0 the year is converted to a
    // continuous count: year 1 of that era becomes 0.
    const auto sd = utcCal->makeDate(s.era == 0 ? 1 - s.year : s.year, s.month, s.day);
    const auto td = utcCal->makeDate(t.era == 0 ? 1 - t.year : t.year, t.month, t.day);
    if (!sd || !td)
        return std::nullopt;
    const auto diff = utcCal->dayDifference(*sd, *td);
    if (!diff)
        return std::nullopt;
    if (*diff == 0)
        return std::string();
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(cal.localeOrDefault().c_str()), nullptr, UDAT_STYLE_LONG,
        UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::UnicodeString out;
    // ICU reads 1 as tomorrow and -1 as yesterday, so the day difference is negated to match. This
    // call uses words where the locale has them, instead of "in 1 day".
    formatter.format(double(-*diff), UDAT_REL_UNIT_DAY, out, status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string text;
    out.toUTF8String(text);
    return " (" + text + ")";
}

// The last and widest reader. It handles a time difference, a source and a target joined by "in",
// "to" or "at", and a clock time followed directly by a place. "5pm london to tokyo" in winter is
// 17:00 UTC, which is 02:00 in Tokyo, so the display carries the note for the next day.
std::optional<CalcResult> zoneGeneralReading(const std::string& rawText, const std::vector<std::string>& words, double now, const CalcCalendar& cal)
{
    if (words.size() < 2)
        return std::nullopt;
    auto isConnector = [](const std::string& w) { return w == "in" || w == "to" || w == "at" || w == "diff" || w == "difference"; };
    // A cheap first test that turns away ordinary text: there must be a link word or a leading
    // clock time. The first two words are also tried joined, so "5 pm london" passes.
    const bool gate = std::any_of(words.begin(), words.end(), isConnector) || clockTime(words[0]) || clockTime(words[0] + words[1]);
    if (!gate)
        return std::nullopt;
    const std::string last = foldPlace(words.back());
    static const std::set<std::string, std::less<>> unitWords{"h", "hr", "hrs", "hour", "hours", "m", "min", "mins", "minute",
        "minutes", "s", "sec", "secs", "second", "seconds"};
    // The last word must be a possible ending: a place, a unit, an offset such as "3h", or the
    // last word of a longer name. tailWords exists for that final case: "york" is no place by
    // itself, but it ends "new york".
    if (!zoneResolve({last}) && !unitWords.contains(last) && !parseOffset(last, true) && !tailWords().contains(last))
        return std::nullopt;
    const std::string text = toLower(trimmed(rawText));
    if (text.empty())
        return std::nullopt;
    // Tried before the offset is split off and before link words are searched, because a
    // difference query names its places without a source and target.
    if (auto r = zoneTimeDifference(text, now, cal))
        return r;
    const ZoneSplit split = zoneSplitOffset(text);
    auto rest = zoneWordsOf(split.text);
    if (rest.size() < 2)
        return std::nullopt;
    // The last link word separates source from target, so in "time in london to tokyo" the split
    // is at "to" and the source keeps its own "in".
    std::optional<std::size_t> connector;
    for (std::size_t k = rest.size(); k-- > 0;)
        if (rest[k] == "in" || rest[k] == "to" || rest[k] == "at") {
            connector = k;
            break;
        }
    std::string targetZone = cal.zoneId();
    std::optional<ClockOffset> targetOffset;
    std::vector<std::string> source;
    if (connector) {
        const auto after = zoneSlice(rest, *connector + 1, rest.size());
        if (after.empty())
            return std::nullopt;
        // The target is tried as a place first and as a duration second. For "time in 2 hours" the
        // target zone stays the user's own and the two hours move the moment.
        if (const auto z = zoneResolve(after)) {
            targetZone = *z;
        } else if (const auto off = parseOffset(joinWithSpaces(after), false)) {
            targetOffset = off;
        } else {
            return std::nullopt;
        }
        source = zoneSlice(rest, 0, *connector);
    } else {
        // Without a link word the phrase must be a clock time followed by a place, and the target
        // is the user's zone. "5 pm london" is joined to "5pm london" first.
        if (rest[1] == "am" || rest[1] == "pm") {
            rest[0] += rest[1];
            rest.erase(rest.begin() + 1);
        }
        if (!clockTime(rest[0]) || !zoneResolve(zoneSlice(rest, 1, rest.size())))
            return std::nullopt;
        source = rest;
    }
    auto moment = zoneSourceMoment(source, !targetOffset, now, cal);
    if (!moment)
        return std::nullopt;
    // Two separate offsets may apply: the one named as the target ("in 2 hours") and the one split
    // off the end ("+ 3h"). Both move the instant before the day note and the texts are made, so
    // these agree with the shifted time.
    for (const auto& off : {targetOffset, split.offset}) {
        if (!off)
            continue;
        const auto moved = cal.adding(off->unit, off->count, moment->date);
        if (!moved)
            return std::nullopt;
        moment->date = *moved;
    }
    const auto note = zoneDayNote(*moment, targetZone, cal);
    if (!note)
        return std::nullopt;
    const std::string clock = zoneClockText(moment->date, cal, targetZone);
    // The day note is shown but not copied, so the copied text is a plain time.
    return zoneResult(zoneClockText(moment->date, cal, moment->zone), zoneLabel(moment->zone, now), zoneLabel(targetZone, now),
        clock + *note, clock);
}


// ---- Clock times and ranges across zones, several places ----

bool zoneIsClockWord(const std::string& w)
{
    // A bare hour is not enough: "9am" and "9:00" are clock words, "9" is not.
    return clockTime(w).has_value();
}

// Splits a range written as one word: "9am-5pm" gives "9am", "-" and "5pm", and an en dash is
// turned into "-". Unless both halves are clock times the word comes back untouched, which keeps
// names such as "guinea-bissau" whole.
std::vector<std::string> zoneSplitTimeRange(const std::string& word)
{
    std::vector<std::string> pieces;
    std::string current;
    for (std::size_t i = 0; i < word.size();) {
        if (word[i] == '-' || word.compare(i, 3, "\u2013") == 0) {
            if (!current.empty())
                pieces.push_back(std::move(current));
            current.clear();
            // The en dash takes three bytes in UTF-8, the hyphen one.
            i += word[i] == '-' ? 1 : 3;
            continue;
        }
        current += word[i++];
    }
    if (!current.empty())
        pieces.push_back(std::move(current));
    if (pieces.size() == 2 && zoneIsClockWord(pieces[0]) && zoneIsClockWord(pieces[1]))
        return {pieces[0], "-", pieces[1]};
    return {word};
}

// Cuts a trailing "in tokyo" or "to tokyo" off and returns its zone; otherwise the words stay
// whole and the target is the user's zone. Just the last link word is examined. In "9am to 5pm
// london" the words after "to" are not a place, so that "to" stays available as the range's own
// link.
std::pair<std::vector<std::string>, std::string> zoneSplitTarget(const std::vector<std::string>& words, const std::string& userZone)
{
    for (std::size_t k = words.size(); k-- > 0;) {
        if (words[k] != "in" && words[k] != "to")
            continue;
        if (k == 0)
            break;
        if (const auto z = zoneResolve(zoneSlice(words, k + 1, words.size())))
            return {zoneSlice(words, 0, k), *z};
        break;
    }
    return {words, userZone};
}

std::vector<std::string> zoneNormaliseTimeWords(const std::vector<std::string>& words)
{
    std::vector<std::string> out;
    for (const auto& w : words) {
        if (w == "at" || w == "on")
            continue;
        // Joins "am" or "pm" to the clock word before it. Both the word alone and the joined form
        // must be valid, so "9:30 pm" becomes "9:30pm", while "15:30 pm" stays as two words.
        if ((w == "am" || w == "pm") && !out.empty() && zoneIsClockWord(out.back()) && zoneIsClockWord(out.back() + w)) {
            out.back() += w;
            continue;
        }
        out.push_back(w);
    }
    return out;
}

// Looks for a source place anywhere in the words and calls action with its zone and the remaining
// words in their old order. If action gives no result the search goes on, so a word that merely
// looks like a place does not end it. keep is the number of words that must remain for the time
// and date.
template <typename Action>
std::optional<CalcResult> zoneFindSource(const std::vector<std::string>& words, std::size_t keep, Action action)
{
    if (words.size() <= keep)
        return std::nullopt;
    const std::size_t count = words.size();
    // Groups of three words are tried before two and one, and within a length the rightmost comes
    // first. Longer names therefore win: "mexico city" is taken whole and does not leave "city"
    // behind as a date word. The length limit of three also bounds the number of lookups.
    for (std::size_t length = std::min<std::size_t>(count - keep, 3); length >= 1; --length) {
        for (std::size_t start = count - length + 1; start-- > 0;) {
            const auto zone = zoneResolve(zoneSlice(words, start, start + length));
            if (!zone)
                continue;
            std::vector<std::string> rest = zoneSlice(words, 0, start);
            for (std::size_t k = start + length; k < count; ++k)
                rest.push_back(words[k]);
            if (auto r = action(*zone, rest))
                return r;
        }
    }
    return std::nullopt;
}

std::string zoneDateLayoutText(double instant, const CalcCalendar& zoned, double now)
{
    // The year is shown when the instant falls outside the current year. Both years are read in
    // the same zone, since around New Year two zones can be in different years.
    const bool sameYear = zoned.parts(instant).year == zoned.parts(now).year;
    return CalcDateFormatters::string(instant, zoned, CalcDateLayout::pattern(sameYear ? "EEEE, d MMMM" : "EEEE, d MMMM, yyyy"));
}

// Converts a start and an end time from one zone to the other. Both are parsed in the source
// zone's calendar on the same date phrase, or "today" if no date was given. Equal zones give no
// answer, and a phrase that parseMoment cannot read with a time ends the attempt, which lets
// zoneFindSource try another place.
std::optional<CalcResult> zoneConvertRange(const std::string& source, const std::vector<std::string>& dateWords, const std::string& target,
    const CalcCalendar& cal, double now, const std::string& startWord, const std::string& endWord)
{
    if (source == target)
        return std::nullopt;
    const std::string datePhrase = dateWords.empty() ? std::string("today") : joinWithSpaces(dateWords);
    const auto sourceCal = cal.withZone(source), targetCal = cal.withZone(target);
    if (!sourceCal || !targetCal)
        return std::nullopt;
    const auto start = parseMoment(datePhrase + " at " + startWord, now, *sourceCal, MomentBias::asWritten);
    const auto end = parseMoment(datePhrase + " at " + endWord, now, *sourceCal, MomentBias::asWritten);
    if (!start || !start->hasTime || !end || !end->hasTime)
        return std::nullopt;
    double endDate = end->date;
    // An end that is not after the start belongs to the next day: "10pm-6am" ends the following
    // morning, and "9am-9am" covers a day.
    if (endDate <= start->date) {
        const auto moved = sourceCal->adding(CalcComponent::day, 1, endDate);
        const auto wall = clockTime(endWord);
        if (!moved || !wall)
            return std::nullopt;
        const CalcDateParts p = sourceCal->parts(*moved);
        // After the added day the wall time must still be the one that was typed. If a clock
        // change moved it, no answer is given.
        if (p.hour != wall->first || p.minute != wall->second)
            return std::nullopt;
        endDate = *moved;
    }
    const auto note = zoneDayNote({start->date, source}, target, cal);
    if (!note)
        return std::nullopt;
    auto sideText = [&](const CalcCalendar& zoned, const std::string& zone) {
        std::string text;
        // With date words, each side is headed by the date of the range's start in its own zone.
        // Without them the date is left out, and the target gets the day note instead.
        if (!dateWords.empty())
            text = zoneDateLayoutText(start->date, zoned, now) + ", ";
        return text + zoneClockText(start->date, cal, zone) + " \u2013 " + zoneClockText(endDate, cal, zone);
    };
    const std::string targetText = sideText(*targetCal, target);
    return zoneResult(sideText(*sourceCal, source), zoneLabel(source, now), zoneLabel(target, now),
        dateWords.empty() ? targetText + *note : targetText, targetText);
}

// Reads a time range such as "9am-5pm london to tokyo". The target is cut off first, so that it
// cannot be found again as the source place. The first clock, link, clock triple is the range; the
// words around it hold the source place and the date.
std::optional<CalcResult> zoneRange(const std::string& query, double now, const CalcCalendar& cal)
{
    std::vector<std::string> words;
    for (const auto& w : zoneWordsOf(query))
        for (auto& piece : zoneSplitTimeRange(w))
            words.push_back(std::move(piece));
    if (words.size() < 3)
        return std::nullopt;
    auto [before, target] = zoneSplitTarget(words, cal.zoneId());
    words = zoneNormaliseTimeWords(before);
    for (std::size_t j = 0; j + 2 < words.size(); ++j) {
        // The link may be "-", from a split word or typed alone, or "to" or "until".
        const bool connector = words[j + 1] == "-" || words[j + 1] == "to" || words[j + 1] == "until";
        if (!zoneIsClockWord(words[j]) || !connector || !zoneIsClockWord(words[j + 2]))
            continue;
        const std::string startWord = words[j], endWord = words[j + 2];
        std::vector<std::string> rest = zoneSlice(words, 0, j);
        for (std::size_t k = j + 3; k < words.size(); ++k)
            rest.push_back(words[k]);
        const std::string targetZone = target;
        if (auto r = zoneFindSource(rest, 0, [&](const std::string& zone, const std::vector<std::string>& left) {
                return zoneConvertRange(zone, left, targetZone, cal, now, startWord, endWord);
            }))
            return r;
        // If no group of words works as a source place, the range is taken to be in the user's own
        // zone and the remaining words are read as the date.
        return zoneConvertRange(cal.zoneId(), rest, targetZone, cal, now, startWord, endWord);
    }
    return std::nullopt;
}

// Builds "tomorrow at 9am" from "9am tomorrow" or "tomorrow 9am", the form that is handed to
// parseMoment. A clock word in the middle or without a date beside it gives nothing, so a plain
// "5pm london" is left to zoneGeneralReading.
std::optional<std::string> zoneMomentPhrase(const std::vector<std::string>& words)
{
    if (words.empty())
        return std::nullopt;
    std::string time;
    std::vector<std::string> others;
    if (zoneIsClockWord(words.back())) {
        time = words.back();
        others = zoneSlice(words, 0, words.size() - 1);
    } else if (zoneIsClockWord(words.front())) {
        time = words.front();
        others = zoneSlice(words, 1, words.size());
    } else {
        return std::nullopt;
    }
    if (others.empty())
        return std::nullopt;
    return joinWithSpaces(others) + " at " + time;
}

// Converts one dated clock time. The moment is parsed in the source zone, then shifted by the
// optional offset, then written for both zones. Each side shows its own date next to its time,
// which is why no day note is added here.
std::optional<CalcResult> zoneConvertClock(const std::string& source, const std::vector<std::string>& words, double now,
    const CalcCalendar& cal, const std::optional<ClockOffset>& offset, const std::string& target)
{
    const auto phrase = zoneMomentPhrase(words);
    const auto sourceCal = cal.withZone(source), targetCal = cal.withZone(target);
    if (!phrase || !sourceCal || !targetCal)
        return std::nullopt;
    const auto m = parseMoment(*phrase, now, *sourceCal, MomentBias::asWritten);
    if (!m || !m->hasTime)
        return std::nullopt;
    double date = m->date;
    if (offset) {
        const auto moved = cal.adding(offset->unit, offset->count, date);
        if (!moved)
            return std::nullopt;
        date = *moved;
    }
    auto sideText = [&](const CalcCalendar& zoned, const std::string& zone) {
        return atPhrase(zoneDateLayoutText(date, zoned, now), zoneClockText(date, cal, zone));
    };
    const std::string targetText = sideText(*targetCal, target);
    return zoneResult(sideText(*sourceCal, source), zoneLabel(source, now), zoneLabel(target, now), targetText, targetText);
}

// Reads a clock time with a date and a place, such as "9am friday london in tokyo". The target is
// cut off, "london" is found as the source, and "9am friday" remains for zoneConvertClock.
std::optional<CalcResult> zoneClockByWords(const std::string& query, double now, const CalcCalendar& cal)
{
    const ZoneSplit split = zoneSplitOffset(query);
    const auto words = zoneWordsOf(split.text);
    if (words.size() < 3)
        return std::nullopt;
    auto [before, target] = zoneSplitTarget(words, cal.zoneId());
    const auto normal = zoneNormaliseTimeWords(before);
    // At least three words are needed, for a clock time, a date word and a place. The 2 passed to
    // zoneFindSource below keeps the time and date from being used up by the place.
    if (normal.size() <= 2 || std::none_of(normal.begin(), normal.end(), zoneIsClockWord))
        return std::nullopt;
    const std::string targetZone = target;
    return zoneFindSource(normal, 2, [&](const std::string& zone, const std::vector<std::string>& left) {
        return zoneConvertClock(zone, left, now, cal, split.offset, targetZone);
    });
}

} // namespace

// Declared ahead because zoneSeveralPlaces calls answer for each place, while answer calls
// zoneSeveralPlaces. It stands outside the unnamed namespace, as a declaration inside it would
// name a different function.
std::optional<CalcResult> answer(std::string_view text, double now, const CalcCalendar& cal);

namespace {

// Answers one question for two to six places. "time in tokyo, london and paris" is cut after its
// last " in " or " to ", and the nested queries are "time in tokyo", "time in london" and "time in
// paris". One place without an answer makes the whole reading fail, so a partial list is not
// shown.
std::optional<CalcResult> zoneSeveralPlaces(const std::string& query, double now, const CalcCalendar& cal)
{
    if (graphemeCount(query) > 128)
        return std::nullopt;
    const std::size_t in = query.rfind(" in "), to = query.rfind(" to ");
    if (in == std::string::npos && to == std::string::npos)
        return std::nullopt;
    const std::size_t at = in == std::string::npos ? to : (to == std::string::npos ? in : std::max(in, to));
    const std::string head = query.substr(0, at);
    // Both " in " and " to " are four characters long, so at + 4 is the start of the list
    // whichever matched.
    std::string list = query.substr(at + 4);
    // " and " becomes a comma, so one separator is left to split on. The search resumes at the
    // same position, which now holds the comma, and so moves forward.
    for (std::size_t k = 0; (k = list.find(" and ", k)) != std::string::npos;)
        list.replace(k, 5, ",");
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The loop runs one step past the last character, so the final piece is closed as well. Empty
    // pieces, as after a doubled comma, are skipped.
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == ',') {
            if (i > start)
                pieces.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    if (pieces.size() < 2 || pieces.size() > 6)
        return std::nullopt;
    std::vector<CalcResult> answers;
    for (auto& piece : pieces) {
        const std::size_t a = piece.find_first_not_of(" \t"), b = piece.find_last_not_of(" \t");
        if (a == std::string::npos)
            return std::nullopt;
        // The piece holds no comma, so the nested call sees a list of one and does not split it
        // again. That is what ends the recursion.
        auto r = answer(head + " in " + piece.substr(a, b - a + 1), now, cal);
        if (!r || !r->value())
            return std::nullopt;
        answers.push_back(std::move(*r));
    }
    std::string targets, display, copy;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::string badge = answers[i].targetBadge.value_or("");
        targets += (i ? " \u00b7 " : "") + badge;
        display += (i ? " \u00b7 " : "") + answers[i].value()->display;
        copy += (i ? ", " : "") + badge + " " + answers[i].value()->copyText;
    }
    // The head is shared by the nested queries, so the expression and source of the first answer
    // stand for the whole list.
    return zoneResult(answers[0].expression, answers[0].sourceBadge.value_or(""), targets, display, copy);
}

} // namespace

// Maps each alias to its zone and is built once, on the first call. The returned reference stays
// valid for the rest of the program, so callers can hold iterators into it.
const StringMap<std::string>& aliasIndex()
{
    static const StringMap<std::string> index = [] {
        StringMap<std::string> out;
        out.reserve(447);
        // emplace leaves an existing key alone, so the order of the rows decides between
        // duplicates.
        for (const auto& row : zoneAliases())
            for (const char* alias : row.aliases)
                out.emplace(alias, row.zone);
        return out;
    }();
    return index;
}

// Takes its names from the identifiers Qt reports, so "tokyo" works without a row in the tables
// above. If two identifiers end in the same city name, the later one in Qt's list replaces the
// earlier, unlike in aliasIndex, where the first stays.
const StringMap<std::string>& cityIndex()
{
    static const StringMap<std::string> index = [] {
        StringMap<std::string> out;
        for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
            const std::string s = id.toStdString();
            if (s.empty() || !zoneIsAreaLocation(s))
                continue;
            out[zoneCityKey(s)] = s;
        }
        return out;
    }();
    return index;
}

// Collects the last word of each name that has more than one, such as "york" from "new york".
// zoneGeneralReading uses the set to turn text away early. It draws on the same three tables as
// zoneIdentifier, so a further table of names must be added here too, or its longer names would be
// stopped at that test.
const std::set<std::string, std::less<>>& tailWords()
{
    static const std::set<std::string, std::less<>> words = [] {
        std::set<std::string, std::less<>> out;
        auto add = [&out](std::string_view key) {
            const std::size_t space = key.rfind(' ');
            if (space != std::string_view::npos)
                out.emplace(key.substr(space + 1));
        };
        for (const auto& [key, zone] : cityIndex())
            add(key);
        for (const auto& [key, zone] : aliasIndex())
            add(key);
        for (const auto& [key, zone] : placeZones())
            add(key);
        return out;
    }();
    return words;
}

// Brings a typed name to the form of the table keys: "Zürich" becomes "zurich" and "São Paulo"
// becomes "sao paulo". Whitespace and punctuation stay as they are.
std::string foldPlace(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // Decomposition splits "ü" into "u" and a separate mark, which the loop below can then drop.
    // If ICU has no normaliser the text is used undecomposed, so marks that are already separate
    // are still removed.
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
        // A character outside the basic plane takes two UTF-16 units, so the step depends on the
        // character.
        i += U16_LENGTH(c);
    }
    kept.toLower(icu::Locale::getRoot());
    std::string out;
    kept.toUTF8String(out);
    return out;
}

// Turns a folded offset into an identifier with fixed digits: "utc+5:30" becomes "GMT+0530" and
// "gmt-3" becomes "GMT-0300". The sign is kept as typed, so plus means ahead of UTC. Without a
// sign or digits there is no match, and plain "utc" is found as an alias instead.
std::optional<std::string> offsetZoneIdentifier(std::string_view name)
{
    if (name.size() <= 4 || !(name.starts_with("utc") || name.starts_with("gmt")) || (name[3] != '+' && name[3] != '-'))
        return std::nullopt;
    std::vector<std::string> pieces;
    std::size_t start = 4;
    // i runs to the size itself, so the last piece is stored too. "utc+5:30" gives "5" and "30"; a
    // second colon gives three pieces and is refused.
    for (std::size_t i = 4; i <= name.size(); ++i)
        if (i == name.size() || name[i] == ':') {
            pieces.emplace_back(name.substr(start, i - start));
            start = i + 1;
        }
    if (pieces.empty() || pieces.size() > 2)
        return std::nullopt;
    if (pieces[0].empty() || pieces[0].size() > 2)
        return std::nullopt;
    const auto hours = kv::parseInt64(pieces[0]);
    // A second sign, as in "utc+-5", can end up in the hours, and the test for negative values
    // refuses it. Minutes must have two digits, so "utc+5:3" is refused as well.
    if (!hours || *hours < 0 || *hours > 14)
        return std::nullopt;
    long long minutes = 0;
    if (pieces.size() == 2) {
        if (pieces[1].size() != 2)
            return std::nullopt;
        const auto m = kv::parseInt64(pieces[1]);
        if (!m || *m < 0 || *m > 59)
            return std::nullopt;
        minutes = *m;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "GMT%c%02lld%02lld", name[3], static_cast<long long>(*hours), minutes);
    return std::string(buf);
}

// Expects a name that foldPlace has already treated. The order matters when a name is in more than
// one source: aliases come first, then Qt's cities, then countries and regions, and last an offset
// such as "utc+2".
std::optional<std::string> zoneIdentifier(std::string_view name)
{
    if (const auto it = aliasIndex().find(name); it != aliasIndex().end())
        return it->second;
    if (const auto it = cityIndex().find(name); it != cityIndex().end())
        return it->second;
    static const StringMap<std::string> places = [] {
        StringMap<std::string> out;
        for (const auto& [place, zone] : placeZones())
            out.emplace(place, zone);
        return out;
    }();
    if (const auto it = places.find(name); it != places.end())
        return it->second;
    return offsetZoneIdentifier(name);
}

// Makes the short name shown beside a time. "America/New_York" becomes "New York", UTC and GMT
// both become "UTC", and an identifier without a slash is returned as it is.
std::string zoneLabel(std::string_view id, double now)
{
    if (id == "GMT" || id == "UTC")
        return "UTC";
    // Offset identifiers are shown by their real offset. For "GMT+0530" it is 19800 seconds, so
    // 330 minutes and the label "UTC+5:30", while a whole hour drops the minutes, as in "UTC-3".
    // If no calendar can be made the offset counts as zero.
    if (id.starts_with("GMT+") || id.starts_with("GMT-")) {
        const auto cal = CalcCalendar::make(id, "");
        const int offset = cal ? cal->offsetFromUtc(now) : 0;
        const int minutes = std::abs(offset) / 60;
        std::string out = std::string("UTC") + (offset < 0 ? "-" : "+");
        if (minutes % 60 == 0)
            return out + std::to_string(minutes / 60);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d:%02d", minutes / 60, minutes % 60);
        return out + buf;
    }
    const std::size_t slash = id.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(id);
    std::string last(id.substr(slash + 1));
    for (char& c : last)
        c = c == '_' ? ' ' : c;
    return last;
}

// Reads one unsigned number with one unit; zoneSplitOffset adds the sign. Spaces are removed
// first, so "3 hours" and "3hours" are the same. What follows the digits must be exactly one unit,
// so "1h 30m" does not match.
std::optional<ClockOffset> parseOffset(std::string_view text, bool bareNumbersAreHours)
{
    std::string s;
    for (char c : text)
        if (c != ' ')
            s += c;
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    if (digits == 0)
        return std::nullopt;
    const auto count = kv::parseInt64(std::string_view(s).substr(0, digits));
    // The limit keeps the later negation and date arithmetic on small numbers.
    if (!count || *count > 99999)
        return std::nullopt;
    const std::string unit = s.substr(digits);
    if (unit == "h" || unit == "hr" || unit == "hrs" || unit == "hour" || unit == "hours")
        return ClockOffset{*count, CalcComponent::hour};
    if (unit == "m" || unit == "min" || unit == "mins" || unit == "minute" || unit == "minutes")
        return ClockOffset{*count, CalcComponent::minute};
    if (unit == "s" || unit == "sec" || unit == "secs" || unit == "second" || unit == "seconds")
        return ClockOffset{*count, CalcComponent::second};
    // "+ 3" means three hours because the caller passes true; after "in" or "at" callers pass
    // false, and the unit must be written.
    if (unit.empty() && bareNumbersAreHours)
        return ClockOffset{*count, CalcComponent::hour};
    return std::nullopt;
}

// Returns the hour from 0 to 23 and the minute. Suffixes are matched in lower case, so callers
// lower the text first. "5:30pm" gives 17 and 30, "12am" gives 0 and "12pm" gives 12.
std::optional<std::pair<int, int>> clockTime(std::string_view word)
{
    std::string rest(word);
    std::optional<bool> pm;
    if (rest.ends_with("am") || rest.ends_with("pm")) {
        pm = rest.ends_with("pm");
        rest.resize(rest.size() - 2);
    }
    if (rest.empty())
        return std::nullopt;
    const std::size_t colon = rest.find(':');
    // Without a colon the position is npos, and substr then takes the whole word as the hour.
    const auto hour = parseDecimalInteger(rest.substr(0, colon));
    if (!hour)
        return std::nullopt;
    long long minute = 0;
    if (colon != std::string::npos) {
        const auto m = parseDecimalInteger(rest.substr(colon + 1));
        if (!m || *m < 0 || *m > 59)
            return std::nullopt;
        minute = *m;
    }
    long long h = *hour;
    if (pm) {
        if (h < 1 || h > 12)
            return std::nullopt;
        // On the 12-hour clock 12 is the start of its half: 12pm stays 12 and 12am becomes 0,
        // while the other pm hours gain 12.
        h = *pm ? (h == 12 ? 12 : h + 12) : (h == 12 ? 0 : h);
    } else if (colon == std::string::npos || h < 0 || h > 23) {
        return std::nullopt;
    }
    return std::pair<int, int>{int(h), int(minute)};
}

// A loose test that decides whether the range and clock readers are worth trying. It accepts more
// than real times: "time in amsterdam" passes because of the "am" after a space. The readers check
// the words themselves, so a false match costs a little work and no wrong answer.
bool mentionsClockTime(std::string_view text)
{
    if (text.find(':') != std::string_view::npos)
        return true;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char m = text[i], ap = text[i - 1], before = text[i - 2];
        if ((m == 'm' || m == 'M') && (ap == 'a' || ap == 'A' || ap == 'p' || ap == 'P') && (before == ' ' || (before >= '0' && before <= '9')))
            return true;
    }
    return false;
}

// The entry point, and also the target of its own rewrites. The rewriters come first, then the
// readers from the most specific to the most general, and the first result is returned. The order
// is part of the behaviour, because several readers can accept the same words.
std::optional<CalcResult> answer(std::string_view text, double now, const CalcCalendar& cal)
{
    // Characters as the user sees them: a letter with a combining accent counts once.
    const std::u32string scalars = toScalars(text);
    // A query without whitespace is a single word and cannot name both a question and a place. The
    // length limit bounds the many place lookups made further down.
    if (std::none_of(scalars.begin(), scalars.end(), [](char32_t c) { return isWhitespace(c); }) || graphemeCount(text) > 128)
        return std::nullopt;
    std::vector<std::string> words;
    for (const auto& w : zoneWordsOf(text))
        words.push_back(toLower(w));
    // A rewritten query starts again from the top, so rewrites can build on each other: "tokyo
    // local time" first becomes "tokyo time" and then "time in tokyo".
    if (const auto normal = zoneNormalizeWords(words))
        return answer(joinWithSpaces(*normal), now, cal);
    if (const auto rewritten = zoneRewriteWhen(words))
        return answer(*rewritten, now, cal);
    if (const auto rewritten = zoneRewriteTimeWord(words))
        if (*rewritten != joinWithSpaces(words))
            return answer(*rewritten, now, cal);
    if (auto r = zoneDateAnswer(words, now, cal))
        return r;
    const std::string lower = toLower(text);
    // A comma marks a list of places. If the list cannot be answered as a whole, the other readers
    // still get the query.
    if (lower.find(',') != std::string::npos)
        if (auto r = zoneSeveralPlaces(lower, now, cal))
            return r;
    if (mentionsClockTime(text)) {
        // The range goes before the single clock time, since it holds two clock words and the
        // other reader knows just one.
        if (auto r = zoneRange(lower, now, cal))
            return r;
        if (auto r = zoneClockByWords(lower, now, cal))
            return r;
    }
    // The original text is passed as well as the words, because the time difference and the
    // trailing offset are read from the full string.
    return zoneGeneralReading(std::string(text), words, now, cal);
}

} // namespace kv::calc::CalcTimeZone
