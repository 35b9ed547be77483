/*
 * Turns a seed into the complete row text of the demonstration tables without touching a database:
 * the result is table names, column names and ready SQL value lists. GenerateDemoRows first writes
 * the lookup tables straight from the constant lists, which takes no random draws, then makes the
 * companies in ID order and the sites of each company inside the same loop. One TDemoRandom runs
 * through the whole call, so a row depends on the draws before it, and adding, dropping or moving
 * a draw can change all rows that follow. Small helpers turn numbers, texts and dates into
 * literals and join them into rows.
 */
#include "demo/demodata.h"

#include <array>
#include <cstdio>
#include <set>

#include "engine/foundation/vodstring.h"

namespace {

// splitmix64: small, fast and the same on every platform.
class TDemoRandom {
public:
    // Two generators given the same seed give the same sequence. A seed of 0 works too, since the
    // first Next adds to the state before mixing.
    explicit TDemoRandom(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        // The state moves on by a fixed odd step and wraps at 2^64, so it runs through all 64-bit
        // values before one repeats; the lines below mix only the copy z. The arithmetic must stay
        // unsigned, because only there is overflow defined as wrapping.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1.
    int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint64_t>(n)); }
    // lo .. hi.
    int32_t Between(int32_t lo, int32_t hi) { return lo + Below(hi - lo + 1); }
    // Percent(15) is true for the draws 0 to 14. With 0 it is never true and with 100 always, yet
    // a draw is taken in either case.
    bool Percent(int32_t p) { return Below(100) < p; }
    template <class T, size_t N>
    const T& Pick(const std::array<T, N>& items) {
        return items[static_cast<size_t>(Below(static_cast<int32_t>(N)))];
    }
    template <class T>
    const T& Pick(const std::vector<T>& items) {
        // The list must hold at least one item, since Below(0) would take a remainder by zero. The
        // answer refers into the list and lives no longer than it does.
        return items[static_cast<size_t>(Below(static_cast<int32_t>(items.size())))];
    }

private:
    uint64_t state_;
};

// Names such as O'Brien and D'Arcy contain the quote character themselves, so texts go into a row
// through QuoteText and not by plain joining.
std::string Text(const std::string& value) {
    return QuoteText(value, '\'');
}
std::string Number(int64_t value) {
    return std::to_string(value);
}
// The bare word: passed through Text it would become a four-letter string instead of a missing
// value.
const std::string kNull = "NULL";

// Days since 1970-01-01 to a DATE literal (proleptic Gregorian).
std::string DateLiteral(int32_t days) {
    // Moves the starting point back to 1 March of year 0, so that a year begins in March and the
    // leap day falls at its end, where it cannot shift the months. For day 12418, z is 731886.
    int32_t z = days + 719468;
    // An era is 400 years, or 146097 days. The correction for negative z makes the division round
    // down instead of towards zero, so doe stays within 0 to 146096. For z = 731886 the era is 5
    // and doe is 1401.
    const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int32_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365, which leaves the year within the era, 0 to
    // 399. Here 1401 / 365 gives 3, and doy becomes 1401 - 1095 = 306 days after 1 March.
    const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // From March on, five months of 31, 30, 31, 30 and 31 days make 153 days and the pattern
    // repeats, so a plain division finds the month. With doy 306, mp is 1532 / 153 = 10 and day is
    // 306 - 306 + 1 = 1.
    const int32_t mp = (5 * doy + 2) / 153;
    const int32_t day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts March as 0, so 10 and 11 are January and February, which belong to the next
    // calendar year; the year line adds 1 for them. Here month is 1 and year is 3 + 2000 + 1,
    // giving DATE '2004-01-01'.
    const int32_t month = mp < 10 ? mp + 3 : mp - 9;
    const int32_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "DATE '%04d-%02d-%02d'", year, month, day);
    return buffer;
}

// 2004-01-01 and 2024-12-31 as days since 1970-01-01.
constexpr int32_t kFirstDay = 12418;
// Both ends are included: creation dates are drawn between them, and modification dates are cut
// off at kLastDay.
constexpr int32_t kLastDay = 20088;

// The values must be literals already and stand in the order of the table's Columns, which nothing
// here checks. The values 7 and 'Retail' give (7, 'Retail').
std::string Row(const std::vector<std::string>& values) {
    std::string row = "(";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            row += ", ";
        row += values[i];
    }
    return row + ")";
}

// ---- lookup tables ----

const std::vector<std::string> kMarkets = {
    "Automotive", "Aerospace", "Construction", "Education", "Food and Drink",
    "Healthcare", "Retail",    "Utilities",    "Leisure",   "Public Sector"};
// The order of this list is data: a row's _ID is its position plus one, so an entry inserted in
// the middle renumbers those after it. The same holds for kMarkets and kSicGroups.
const std::vector<std::string> kOrgTypes = {"Private limited company",
                                            "Public limited company",
                                            "Partnership",
                                            "Sole trader",
                                            "Charity",
                                            "Co-operative"};
// One list serves two scales. A nullptr means the band does not exist on that scale: it is stored
// as NULL and kept out of the pool the companies draw from. Staffing can thus be band 1 to 7, and
// turnover 1 to 5, 8 or 9.
struct TBand {
    int32_t Band;
    const char* Staff;
    const char* Turnover;
};
constexpr std::array<TBand, 9> kBands = {{{1, "1-9", "Under 100k"},
                                          {2, "10-49", "100k-500k"},
                                          {3, "50-99", "500k-1m"},
                                          {4, "100-249", "1m-5m"},
                                          {5, "250-499", "5m-10m"},
                                          {6, "500-999", nullptr},
                                          {7, "1000+", nullptr},
                                          {8, nullptr, "10m-50m"},
                                          {9, nullptr, "Over 50m"}}};
struct TSic {
    int32_t Code;
    const char* Description;
};
// The codes themselves become the _ID values, with gaps between them, so a company gets its code
// by picking an entry and not by drawing a number from 1 to the count.
constexpr std::array<TSic, 14> kSicCodes = {{{1110, "Growing of cereals"},
                                             {10710, "Manufacture of bread and cakes"},
                                             {13200, "Weaving of textiles"},
                                             {20130, "Manufacture of inorganic chemicals"},
                                             {25620, "Machining"},
                                             {28220, "Manufacture of lifting equipment"},
                                             {31090, "Manufacture of furniture"},
                                             {41201, "Construction of commercial buildings"},
                                             {46900, "Non-specialised wholesale trade"},
                                             {47190, "Retail sale in non-specialised stores"},
                                             {49410, "Freight transport by road"},
                                             {62012, "Business software development"},
                                             {69201, "Accounting and auditing"},
                                             {85590, "Other education"}}};
const std::vector<std::string> kSicGroups = {"Agriculture",
                                             "Manufacturing",
                                             "Construction",
                                             "Wholesale trade",
                                             "Retail trade",
                                             "Transport and storage",
                                             "Information and communication",
                                             "Professional services",
                                             "Education"};
const std::vector<std::string> kProducts = {"Software",  "Hardware",  "Consulting", "Training",
                                            "Logistics", "Packaging", "Machinery",  "Textiles",
                                            "Chemicals", "Furniture", "Printing",   "Catering"};
const std::vector<std::string> kProfiles = {"Manufacturer", "Wholesaler", "Retailer",
                                            "Exporter",     "Importer",   "Installer",
                                            "Distributor",  "Contractor"};
const std::vector<std::string> kFlags = {"Prospect", "Customer", "Supplier", "Competitor",
                                         "Partner",  "Dormant",  "Priority"};

// Code is text to keep its leading zero. The codes differ from town to town, so STDCodes gets one
// row for each. PostArea holds the letters a site's post code begins with.
struct TTown {
    const char* Town;
    const char* County;
    const char* Country;
    const char* Code;
    const char* Area;
    const char* PostArea;
};
constexpr std::array<TTown, 12> kTowns = {
    {{"London", "Greater London", "England", "020", "London", "EC"},
     {"Birmingham", "West Midlands", "England", "0121", "Birmingham", "B"},
     {"Manchester", "Greater Manchester", "England", "0161", "Manchester", "M"},
     {"Leeds", "West Yorkshire", "England", "0113", "Leeds", "LS"},
     {"Bristol", "Avon", "England", "0117", "Bristol", "BS"},
     {"Nottingham", "Nottinghamshire", "England", "0115", "Nottingham", "NG"},
     {"Sheffield", "South Yorkshire", "England", "0114", "Sheffield", "S"},
     {"Liverpool", "Merseyside", "England", "0151", "Liverpool", "L"},
     {"Edinburgh", "Midlothian", "Scotland", "0131", "Edinburgh", "EH"},
     {"Glasgow", "Lanarkshire", "Scotland", "0141", "Glasgow", "G"},
     {"Cardiff", "South Glamorgan", "Wales", "029", "Cardiff", "CF"},
     {"Belfast", "County Antrim", "Northern Ireland", "028", "Belfast", "BT"}}};

// ---- companies ----

const std::vector<std::string> kSurnames = {
    "Abbott",  "Barker",   "Carter",  "D'Arcy",   "Ellis",  "Fletcher", "Graham",    "Harper",
    "Irving",  "Jennings", "Kendall", "Lawson",   "Marsh",  "Newton",   "O'Brien",   "O'Connor",
    "O'Neill", "Parker",   "Quinn",   "Robinson", "Sutton", "Turner",   "Underwood", "Vaughan",
    "Walker",  "Young",    "Baxter",  "Chapman",  "Dawson", "Foster",   "Gibson",    "Hughes"};
// A company name is a surname, a trade and a suffix, which allows 32 * 16 * 8 = 4096 names.
// Repeats are not filtered out, so companies are told apart by _ID and not by name.
const std::vector<std::string> kTrades = {"Engineering", "Plastics",    "Foods",     "Logistics",
                                          "Joinery",     "Electrical",  "Printing",  "Textiles",
                                          "Software",    "Chemicals",   "Builders",  "Packaging",
                                          "Motors",      "Instruments", "Furniture", "Catering"};
const std::vector<std::string> kSuffixes = {"Ltd",   "Limited",  "plc",      "& Sons",
                                            "Group", "Holdings", "Partners", "UK"};
const std::vector<std::string> kSources = {"Exhibition", "Referral",  "Website",
                                           "Cold call",  "Directory", "Mailshot"};
const std::vector<std::string> kStatuses = {"Active", "Lapsed", "Prospect", "Closed", "On hold"};
const std::vector<std::string> kMonths = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
const std::vector<std::string> kCallNotes = {"Ask for the buyer",       "Call after ten",
                                             "Prefers email",           "Switchboard slow",
                                             "Speak to accounts first", "Closed on Fridays"};
// A word added here must begin with a lower-case letter from a to z, because Notes makes the
// capital of a sentence by arithmetic on that letter.
const std::vector<std::string> kNoteWords = {
    "order",    "quote",     "delivery", "invoice",   "meeting",   "visit",    "sample",
    "contract", "renewal",   "discount", "complaint", "catalogue", "tender",   "warehouse",
    "export",   "pricing",   "credit",   "survey",    "demo",      "training", "upgrade",
    "service",  "director",  "budget",   "shortlist", "trial",     "referral", "brochure",
    "payment",  "expansion", "supplier", "audit",     "forecast",  "pallet",   "freight",
    "install",  "warranty",  "repair",   "account",   "seminar"};
const std::vector<std::string> kStreets = {"High Street", "Station Road", "Church Lane",
                                           "Mill Road",   "Park Avenue",  "Victoria Street",
                                           "King Street", "Bridge Road",  "Queens Way"};
const std::vector<std::string> kPremises = {"Unit 4",         "Riverside Park", "Enterprise House",
                                            "The Old Forge",  "Suite 12",       "Canal Wharf",
                                            "Trade Park East"};

// Distinct words of list, chosen at random, joined by blanks.
std::string Words(TDemoRandom& random, const std::vector<std::string>& list, int32_t count) {
    // Holds positions in the list, not texts. count must not exceed the list's size, or the loop
    // would search for another free position for ever; the callers ask for at most 6 of 40 note
    // words, 3 products, 2 profiles or 3 flags.
    std::set<size_t> chosen;
    std::string text;
    while (static_cast<int32_t>(chosen.size()) < count) {
        const size_t at = static_cast<size_t>(random.Below(static_cast<int32_t>(list.size())));
        // A position that came up before is dropped and drawn again, so the number of draws varies
        // from call to call but is the same for the same seed.
        if (!chosen.insert(at).second)
            continue;
        if (!text.empty())
            text += ' ';
        text += list[at];
    }
    return text;
}

// A few sentences of note words, lines separated by CR LF.
std::string Notes(TDemoRandom& random) {
    std::string text;
    const int32_t lines = random.Between(1, 3);
    for (int32_t line = 0; line < lines; ++line) {
        if (line > 0)
            text += "\r\n";
        std::string sentence = Words(random, kNoteWords, random.Between(3, 6));
        // At least three words were asked for, so there is a first character. The words "order
        // quote visit" end up as "Order quote visit."
        sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
        text += sentence + ".";
    }
    return text;
}

// Writes one to three dated lines, first the creation and then later updates. A created day of
// 12418 begins with "2004-01-01 created", and steps of 10 to 400 days keep the dates rising.
std::string ChangeLog(TDemoRandom& random, int32_t created) {
    std::string text;
    const int32_t entries = random.Between(1, 3);
    int32_t day = created;
    for (int32_t i = 0; i < entries; ++i) {
        if (i > 0)
            text += "\r\n";
        // The literal without "DATE '" and "'".
        const std::string date = DateLiteral(day).substr(6, 10);
        text += date + (i == 0 ? " created" : " details updated");
        // This draw is also taken after the last entry, where the day is no longer used; skipping
        // it there would shift the random sequence for all that follows.
        day += random.Between(10, 400);
    }
    return text;
}

// Makes the host name part of a company's addresses: letters and digits in lower case, a run of
// blanks as one hyphen, anything else dropped. "D'Arcy Foods & Sons" becomes "darcy-foods-sons":
// the "&" vanishes, and the blank after it adds nothing because a hyphen is already last.
std::string Slug(const std::string& name) {
    std::string slug;
    for (const char c : name) {
        // isalnum and tolower are defined for the values of an unsigned char; a negative char
        // passed directly would be undefined behaviour.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0)
            slug += static_cast<char>(std::tolower(u));
        else if (c == ' ' && !slug.empty() && slug.back() != '-')
            slug += '-';
    }
    // A name ending in a blank or in a blank and a dropped sign would leave a hyphen at the end.
    while (!slug.empty() && slug.back() == '-')
        slug.pop_back();
    return slug;
}

// The caller has built the literal by the time this runs, so a random draw placed inside that
// argument would be taken even when the answer is NULL.
std::string OrNull(bool present, const std::string& literal) {
    return present ? literal : kNull;
}

// Starts a table that has its columns but no rows yet. Companies and Sites begin here as well, not
// just the lookup tables.
TDemoTableRows LookupRows(const std::string& table, const std::vector<std::string>& columns) {
    TDemoTableRows rows;
    rows.Table = table;
    rows.Columns = columns;
    return rows;
}

}  // namespace

// The list has static storage, so the reference stays valid while the program runs.
const std::vector<std::string>& DemoNoteWords() {
    return kNoteWords;
}

std::vector<TDemoTableRows> GenerateDemoRows(uint64_t seed) {
    // The generator is local to the call, so nothing carries over and a second call with the same
    // seed gives the same tables.
    TDemoRandom random(seed);
    std::vector<TDemoTableRows> tables;

    // IDs begin at 1 and have no gaps. The key lambda in the company loop draws from 1 to the
    // list's size and depends on this to hit an existing row.
    TDemoTableRows markets = LookupRows("Markets", {"_ID", "_MktDesc"});
    for (size_t i = 0; i < kMarkets.size(); ++i)
        markets.Rows.push_back(Row({Number(static_cast<int64_t>(i) + 1), Text(kMarkets[i])}));
    tables.push_back(std::move(markets));

    TDemoTableRows orgTypes = LookupRows("OrgType", {"_ID", "_Description"});
    for (size_t i = 0; i < kOrgTypes.size(); ++i)
        orgTypes.Rows.push_back(Row({Number(static_cast<int64_t>(i) + 1), Text(kOrgTypes[i])}));
    tables.push_back(std::move(orgTypes));

    TDemoTableRows bands = LookupRows("SandT", {"_Band", "_Staff", "_Turnover"});
    // The bands a company may refer to on each scale, gathered while the rows are written so that
    // the pools follow kBands by themselves.
    std::vector<int32_t> staffBands, turnoverBands;
    for (const TBand& band : kBands) {
        bands.Rows.push_back(
            Row({Number(band.Band), band.Staff != nullptr ? Text(band.Staff) : kNull,
                 band.Turnover != nullptr ? Text(band.Turnover) : kNull}));
        if (band.Staff != nullptr)
            staffBands.push_back(band.Band);
        if (band.Turnover != nullptr)
            turnoverBands.push_back(band.Band);
    }
    tables.push_back(std::move(bands));

    TDemoTableRows sicCodes = LookupRows("SICCode", {"_ID", "_Description"});
    for (const TSic& sic : kSicCodes)
        sicCodes.Rows.push_back(Row({Number(sic.Code), Text(sic.Description)}));
    tables.push_back(std::move(sicCodes));

    TDemoTableRows sicGroups = LookupRows("SICGroup", {"_ID", "_Description"});
    for (size_t i = 0; i < kSicGroups.size(); ++i)
        sicGroups.Rows.push_back(Row({Number(static_cast<int64_t>(i) + 1), Text(kSicGroups[i])}));
    tables.push_back(std::move(sicGroups));

    // For tables whose single column is the word itself. Companies store these words as text in
    // _Products, _Profile and _UserFlags, not as IDs.
    const auto wordTable = [&](const std::string& table, const std::string& column,
                               const std::vector<std::string>& words) {
        TDemoTableRows rows = LookupRows(table, {column});
        for (const std::string& word : words)
            rows.Rows.push_back(Row({Text(word)}));
        tables.push_back(std::move(rows));
    };
    wordTable("Products", "_Product", kProducts);
    wordTable("Profiles", "_Profile", kProfiles);
    wordTable("Flags", "_Flag", kFlags);

    TDemoTableRows codes = LookupRows("STDCodes", {"_Code", "_Area"});
    for (const TTown& town : kTowns)
        codes.Rows.push_back(Row({Text(town.Code), Text(town.Area)}));
    tables.push_back(std::move(codes));

    // These 25 names and the 25 values pushed at the end of the company loop are matched by
    // position alone, so a new column needs its value at the same place there.
    TDemoTableRows companies = LookupRows("Companies", {"_ID",
                                                        "_Name",
                                                        "_Created",
                                                        "_ModDate",
                                                        "_eMailDomain",
                                                        "_Website",
                                                        "_URLList",
                                                        "_Links",
                                                        "_fkCompanies_Parent",
                                                        "_fkMarkets",
                                                        "_fkOrgType",
                                                        "_fkSandT_Staffing",
                                                        "_fkSandT_Turnover",
                                                        "_fkSICCode",
                                                        "_fkSICGroup",
                                                        "_Source",
                                                        "_Status",
                                                        "_YearEnd",
                                                        "_Products",
                                                        "_Profile",
                                                        "_UserFlags",
                                                        "_CreditLimit",
                                                        "_Notes",
                                                        "_PNotes",
                                                        "_ChangeLog"});
    TDemoTableRows sites = LookupRows(
        "Sites", {"_ID", "_fkCompanies", "_Address1", "_Address2", "_Town", "_County", "_Country",
                  "_PostCode", "_cSTDCode", "_Switchboard", "_Notes", "_ChangeLog"});
    // Counts on across the companies, so a site ID is unique in the whole table; the site's
    // telephone number is derived from it too.
    int32_t siteId = 0;
    for (int32_t id = 1; id <= kDemoCompanyCount; ++id) {
        // One draw per statement: the order of operands is not fixed in C++.
        const std::string surname = random.Pick(kSurnames);
        const std::string trade = random.Pick(kTrades);
        const std::string name = surname + " " + trade + " " + random.Pick(kSuffixes);
        const std::string slug = Slug(name);
        const int32_t created = random.Between(kFirstDay, kLastDay);
        const bool hasModDate = random.Percent(80);
        // The modification date is never before the creation and never after kLastDay: created on
        // day 20000 with 900 days added, it is cut to 20088. The draw is taken even when
        // hasModDate is false.
        const int32_t modified = std::min(kLastDay, created + random.Between(0, 900));
        const bool hasWebsite = random.Percent(85);
        std::string urls;
        // Draws inside such a branch happen only when it is entered, so companies use different
        // numbers of draws. The text stays empty otherwise, and an empty text is stored as NULL.
        if (random.Percent(30)) {
            urls = "www." + slug + ".com";
            if (random.Percent(40))
                urls += "\r\nshop." + slug + ".co.uk";
        }
        std::string links;
        if (random.Percent(35)) {
            char file[48];
            // The file name carries the company's ID padded to five digits: company 42 gets
            // docs/contracts/C00042.pdf.
            std::snprintf(file, sizeof file, "docs/contracts/C%05d.pdf", id);
            links = file;
            if (random.Percent(30)) {
                std::snprintf(file, sizeof file, "\r\ndocs/quotes/Q%05d.pdf", id);
                links += file;
            }
        }
        // A parent has a lower ID than its child, so its row comes earlier in the table and the
        // chain of parents cannot form a circle. The first ten companies have no parent and take
        // no draw for it.
        const std::string parent =
            id > 10 && random.Percent(15) ? Number(random.Between(1, id - 1)) : kNull;
        // Answers NULL in nullPercent of the cases, else a number from 1 to count. It fits only
        // tables numbered without gaps; bands and SIC codes are picked from their own lists below.
        const auto key = [&](int32_t count, int32_t nullPercent) {
            return random.Percent(nullPercent) ? kNull : Number(random.Between(1, count));
        };
        const std::string market = key(static_cast<int32_t>(kMarkets.size()), 10);
        const std::string orgType = key(static_cast<int32_t>(kOrgTypes.size()), 10);
        const std::string staffing = random.Percent(12) ? kNull : Number(random.Pick(staffBands));
        const std::string turnover =
            random.Percent(12) ? kNull : Number(random.Pick(turnoverBands));
        const std::string sicCode =
            random.Percent(15) ? kNull : Number(random.Pick(kSicCodes).Code);
        const std::string sicGroup = key(static_cast<int32_t>(kSicGroups.size()), 15);
        const std::string source = random.Percent(20) ? kNull : Text(random.Pick(kSources));
        const std::string status = random.Percent(8) ? kNull : Text(random.Pick(kStatuses));
        const std::string yearEnd = random.Percent(25) ? kNull : Text(random.Pick(kMonths));
        const std::string products =
            random.Percent(12) ? kNull : Text(Words(random, kProducts, random.Between(1, 3)));
        const std::string profile =
            random.Percent(15) ? kNull : Text(Words(random, kProfiles, random.Between(1, 2)));
        const std::string flags =
            random.Percent(25) ? kNull : Text(Words(random, kFlags, random.Between(1, 3)));
        std::string credit = kNull;
        if (random.Percent(80)) {
            // Amounts are whole pence in steps of ten, from 50.00 to 250000.00, which avoids
            // floating point. A draw of 500 gives 5000 pence; the remainder 0 is below 10, so a
            // "0" goes in front of it and the text is 50.00.
            const int64_t pence = static_cast<int64_t>(random.Between(500, 2500000)) * 10;
            credit =
                Number(pence / 100) + "." + (pence % 100 < 10 ? "0" : "") + Number(pence % 100);
        }
        // In these conditional lines the percentage is the share of NULL, while in the OrNull
        // calls of the rows it is the share of values present.
        const std::string notes = random.Percent(15) ? kNull : Text(Notes(random));
        const std::string callNotes = random.Percent(60) ? kNull : Text(random.Pick(kCallNotes));
        const std::string changeLog = random.Percent(20) ? kNull : Text(ChangeLog(random, created));
        companies.Rows.push_back(Row({Number(id),
                                      Text(name),
                                      DateLiteral(created),
                                      OrNull(hasModDate, DateLiteral(modified)),
                                      OrNull(random.Percent(85), Text(slug + ".co.uk")),
                                      OrNull(hasWebsite, Text("www." + slug + ".co.uk")),
                                      OrNull(!urls.empty(), Text(urls)),
                                      OrNull(!links.empty(), Text(links)),
                                      parent,
                                      market,
                                      orgType,
                                      staffing,
                                      turnover,
                                      sicCode,
                                      sicGroup,
                                      source,
                                      status,
                                      yearEnd,
                                      products,
                                      profile,
                                      flags,
                                      credit,
                                      notes,
                                      callNotes,
                                      changeLog}));

        // A company has at least one site, so the Sites table holds between 3000 and 12000 rows.
        const int32_t siteCount = random.Between(1, kDemoMaxSitesPerCompany);
        for (int32_t s = 0; s < siteCount; ++s) {
            ++siteId;
            const TTown& town = random.Pick(kTowns);
            const int32_t houseNumber = random.Between(1, 250);
            const std::string address1 = Number(houseNumber) + " " + random.Pick(kStreets);
            const std::string address2 = random.Percent(40) ? Text(random.Pick(kPremises)) : kNull;
            const int32_t district = random.Between(1, 28);
            const int32_t sector = random.Between(1, 9);
            const char unit1 = static_cast<char>('A' + random.Below(26));
            const char unit2 = static_cast<char>('A' + random.Below(26));
            char postCode[16];
            // Area letters, district, blank, sector and two letters, such as LS7 3QK for Leeds.
            // The longest result has eight characters, well within the buffer.
            std::snprintf(postCode, sizeof postCode, "%s%d %d%c%c", town.PostArea, district, sector,
                          unit1, unit2);
            // A distinct local number per site, written with its blanks in
            // one of the ways people type them.
            const int32_t local = 2000000 + siteId * 13;
            const std::string digits = Number(local);
            std::string switchboard;
            switch (random.Below(4)) {
                case 0:
                    switchboard =
                        std::string(town.Code) + " " + digits.substr(0, 3) + " " + digits.substr(3);
                    break;
                case 1:
                    switchboard = std::string(town.Code) + " " + digits;
                    break;
                case 2:
                    switchboard = std::string(town.Code) + digits;
                    break;
                default:
                    switchboard =
                        std::string(town.Code) + " " + digits.substr(0, 4) + " " + digits.substr(4);
                    break;
            }
            // Drawn once and used for both _Town and _cSTDCode, so the two are present or missing
            // together. The switchboard has a draw of its own and can be there without them.
            const bool hasTown = random.Percent(96);
            // Several draws stand in this one statement. That keeps a fixed order because the
            // elements of a braced list are evaluated from left to right; as plain function
            // arguments they would not be.
            sites.Rows.push_back(Row(
                {Number(siteId), Number(id), Text(address1), address2,
                 OrNull(hasTown, Text(town.Town)), OrNull(random.Percent(90), Text(town.County)),
                 OrNull(random.Percent(95), Text(town.Country)),
                 OrNull(random.Percent(92), Text(postCode)), OrNull(hasTown, Text(town.Code)),
                 OrNull(random.Percent(90), Text(switchboard)),
                 random.Percent(55) ? kNull : Text(Notes(random)),
                 random.Percent(70) ? kNull : Text(ChangeLog(random, created))}));
        }
    }
    // Companies go in before Sites because each site refers to its company through _fkCompanies.
    tables.push_back(std::move(companies));
    tables.push_back(std::move(sites));
    return tables;
}
