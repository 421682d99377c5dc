/*
 * Decides whether a file or directory fits a search, by its name, size, time and kind. Make does
 * the costly work once: it checks the size bounds, turns each wildcard into tokens and compiles
 * the regular expression with PCRE2. The tests then only read what Make built, and what they need
 * to write to lives in thread-local buffers, so threads share a matcher without locks. Case is
 * ignored by folding both sides: the pattern while it is parsed, the name while it is tested.
 * LocalMidnight stands apart and turns a typed day into seconds since the epoch.
 */
#include "scan/FindCriteria.h"

#include "base/FileStats.h"
#include "scan/NameChars.h"

// Must come before the include: it makes the unsuffixed PCRE2 names below mean the 8-bit
// functions, which take bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <charconv>
#include <ctime>

namespace velmora {

// A wildcard as tokens over characters; where it is a plain name or a plain
// name behind a `*` and case counts, a byte comparison does.
struct FindMatcher::Wildcard {
    enum class Kind : std::uint8_t { Literal, Any, Star, Class };
    struct Token {
        Kind kind = Kind::Literal;
        bool negated = false;
        // For Literal only, and already folded where case is ignored.
        std::uint32_t code = 0;
        // For Class only: pairs of first and last character, both inclusive. A single character is
        // a pair of itself.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    };
    std::vector<Token> tokens;
    // Set only where case counts, since the byte comparison with literal knows no folding.
    enum class Shortcut : std::uint8_t { None, Equal, EndsWith } shortcut = Shortcut::None;
    std::string literal;

    bool InClass(const Token& token, std::uint32_t code, bool fold) const {
        const auto in = [&](std::uint32_t c) {
            for (const auto& [low, high] : token.ranges)
                if (c >= low && c <= high)
                    return true;
            return false;
        };
        // The ranges stay as written, so the character is tried in its lower and upper forms too:
        // with case ignored, q is in [A-Z] by way of Q. Negation comes last, over the whole
        // answer, so [!a] turns down A as well.
        const bool found = in(code) || (fold && (in(FoldChar(code)) || in(UpperChar(code))));
        return found != token.negated;
    }
    bool TokenMatches(const Token& token, std::uint32_t code, bool fold) const {
        switch (token.kind) {
        case Kind::Any:
            return true;
        case Kind::Literal:
            // Only the name's character is folded here; the token's was folded by the parser with
            // the same flag.
            return (fold ? FoldChar(code) : code) == token.code;
        case Kind::Class:
            return InClass(token, code, fold);
        case Kind::Star:
            break;
        }
        return false;
    }

    // The last `*` takes one more character each time the rest fails:
    // enough, since a `*` matches whatever an earlier one would have.
    bool Matches(std::string_view name, bool fold) const {
        if (shortcut == Shortcut::Equal)
            return name == literal;
        if (shortcut == Shortcut::EndsWith)
            return name.ends_with(literal);
        std::size_t t = 0, n = 0;
        std::size_t starToken = std::string_view::npos, starName = 0;
        while (n < name.size()) {
            if (t < tokens.size()) {
                if (tokens[t].kind == Kind::Star) {
                    // The star takes nothing at first. The token after it and the place in the
                    // name are kept, to come back to when a later token fails.
                    starToken = ++t;
                    starName = n;
                    continue;
                }
                const NameChar c = NextChar(name, n);
                if (TokenMatches(tokens[t], c.code, fold)) {
                    ++t;
                    n += c.length;
                    continue;
                }
            }
            // Reached when a token fails or when the tokens run out before the name does. With no
            // star behind, nothing can give way.
            if (starToken == std::string_view::npos)
                return false;
            // Example with case ignored, *ab against aab: the first a fits, the second is not b,
            // so the star takes one character and the rest starts again at the second a, where ab
            // fits to the end.
            starName += NextChar(name, starName).length;
            n = starName;
            t = starToken;
        }
        // The name is used up here. Stars left over match nothing at all, while any other token
        // still needs a character, so a* fits a but a? does not.
        while (t < tokens.size() && tokens[t].kind == Kind::Star)
            ++t;
        return t == tokens.size();
    }
};

namespace {

// `*`, `?`, `[...]` with ranges, `!` or `^` negating, `\` taking the next
// character as it is.
Result<FindMatcher::Wildcard> ParseWildcard(std::string_view pattern, bool fold) {
    using Kind = FindMatcher::Wildcard::Kind;
    FindMatcher::Wildcard wildcard;
    const auto bad
        = [&](std::string why) { return Failure::Said("the wildcard " + Quoted(pattern) + " is not valid: " + why); };
    bool literalOnly = true;
    std::string literal;
    for (std::size_t at = 0; at < pattern.size();) {
        FindMatcher::Wildcard::Token token;
        const char c = pattern[at];
        if (c == '*') {
            ++at;
            token.kind = Kind::Star;
            // A run of stars means the same as one, so **.txt still ends up as the EndsWith
            // shortcut.
            if (!wildcard.tokens.empty() && wildcard.tokens.back().kind == Kind::Star)
                continue;
            // Only a star in front keeps the shortcut; one after other tokens, as in a*b, needs
            // the token walk.
            literalOnly = literalOnly && wildcard.tokens.empty();
        } else if (c == '?') {
            ++at;
            token.kind = Kind::Any;
            literalOnly = false;
        } else if (c == '[') {
            token.kind = Kind::Class;
            literalOnly = false;
            std::size_t i = at + 1;
            if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
                token.negated = true;
                ++i;
            }
            bool first = true, closed = false;
            while (i < pattern.size()) {
                // A closing bracket in first place, also right after the negation, is a member and
                // not the end: []a] holds ] and a.
                if (pattern[i] == ']' && !first) {
                    closed = true;
                    ++i;
                    break;
                }
                first = false;
                if (pattern[i] == '\\' && i + 1 < pattern.size())
                    ++i;
                const NameChar low = NextChar(pattern, i);
                i += low.length;
                std::uint32_t high = low.code;
                // A hyphen right before the closing bracket is an ordinary member: [a-] holds a
                // and the hyphen, [a-c] is a range.
                if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
                    ++i;
                    if (pattern[i] == '\\' && i + 1 < pattern.size())
                        ++i;
                    const NameChar last = NextChar(pattern, i);
                    i += last.length;
                    high = last.code;
                    // The order is that of the character codes. Equal ends are accepted, and the
                    // message quotes from the opening bracket through the bad range.
                    if (high < low.code)
                        return bad("the range " + Quoted(pattern.substr(at, i - at)) + " runs backwards");
                }
                token.ranges.emplace_back(low.code, high);
            }
            if (!closed)
                return bad("a \"[\" has no closing \"]\"");
            at = i;
        } else {
            // The character after the backslash skips the tests above, so \*.txt is the plain name
            // *.txt and can still use the Equal shortcut.
            if (c == '\\') {
                if (at + 1 == pattern.size())
                    return bad("it ends in a lone \"\\\"");
                ++at;
            }
            const NameChar name = NextChar(pattern, at);
            // Keeps the bytes as written, without the escape, for the shortcut; the token gets the
            // folded code.
            literal.append(pattern.substr(at, name.length));
            at += name.length;
            token.code = fold ? FoldChar(name.code) : name.code;
        }
        wildcard.tokens.push_back(std::move(token));
    }
    if (literalOnly && !fold) {
        // An escaped star is a Literal token, so looking at the first token's kind, not at the
        // pattern's first byte, tells the two apart: *.txt becomes EndsWith with .txt.
        const bool star = !wildcard.tokens.empty() && wildcard.tokens.front().kind == Kind::Star;
        wildcard.shortcut = star ? FindMatcher::Wildcard::Shortcut::EndsWith : FindMatcher::Wildcard::Shortcut::Equal;
        wildcard.literal = std::move(literal);
    }
    return wildcard;
}

pcre2_code* Code(void* regex) {
    return static_cast<pcre2_code*>(regex);
}

// One a thread, for every expression: a match only needs to be told, so a
// single pair of offsets is room enough, and the frames PCRE2 allocates
// for a match stay for the next.
struct MatchData {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~MatchData() { pcre2_match_data_free(data); }
};

// Stricter than from_chars, which would take a minus sign and stop quietly at the first other
// character. Empty text is no number.
bool AllDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

// Expects text that passed AllDigits; the callers give at most four digits, so the value cannot
// overflow.
int Number(std::string_view digits) {
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

} // namespace

Result<std::int64_t> LocalMidnight(std::string_view day) {
    const auto bad = [&] { return Failure::Said(Quoted(day) + " is not a date of the form YYYY-MM-DD"); };
    // The length is tested first, which keeps the fixed positions after it inside the text.
    if (day.size() != 10 || day[4] != '-' || day[7] != '-' || !AllDigits(day.substr(0, 4))
        || !AllDigits(day.substr(5, 2)) || !AllDigits(day.substr(8, 2)))
        return bad();
    std::tm tm {};
    // Years count from 1900 and months from 0 in a tm: 2024-03-05 becomes 124, 2 and 5.
    tm.tm_year = Number(day.substr(0, 4)) - 1900;
    tm.tm_mon = Number(day.substr(5, 2)) - 1;
    tm.tm_mday = Number(day.substr(8, 2));
    // Lets mktime find out whether summer time holds on that day; a fixed 0 would put midnight an
    // hour off in summer.
    tm.tm_isdst = -1;
    // mktime rewrites tm, so the fields asked for are copied first: 2023-02-30 comes back as month
    // 2, day 2, which is March 2.
    const int year = tm.tm_year, month = tm.tm_mon, mday = tm.tm_mday;
    const std::time_t time = std::mktime(&tm);
    // A day past the month's end comes back as another; -1 is also a second
    // of 1969, so the fields tell whether the date held.
    if (tm.tm_year != year || tm.tm_mon != month || tm.tm_mday != mday)
        return bad();
    // A zone whose clocks skip midnight starts that day later: still that day.
    return static_cast<std::int64_t>(time);
}

FindMatcher::FindMatcher(FindCriteria criteria)
    : m_criteria(std::move(criteria)) { }

FindMatcher::~FindMatcher() {
    // PCRE2 takes null here, which is what m_regex holds without an expression or after a failed
    // Make.
    pcre2_code_free(Code(m_regex));
}

Result<std::shared_ptr<const FindMatcher>> FindMatcher::Make(FindCriteria criteria) {
    if (criteria.minSize && criteria.maxSize && *criteria.minSize > *criteria.maxSize)
        return Failure::Said("the least size " + std::to_string(*criteria.minSize) + " is more than the greatest, "
            + std::to_string(*criteria.maxSize));
    std::shared_ptr<FindMatcher> matcher(new FindMatcher(std::move(criteria)));
    // The criteria were moved into the matcher, so from here on they are read from there.
    const FindCriteria& made = matcher->m_criteria;
    for (const std::string& pattern : made.wildcards) {
        VELMORA_TRY(Wildcard wildcard, ParseWildcard(pattern, made.ignoreCase));
        matcher->m_wildcards.push_back(std::move(wildcard));
    }
    if (made.contains)
        matcher->m_contains = made.ignoreCase ? FoldName(*made.contains) : *made.contains;
    if (made.regex) {
        // MATCH_INVALID_UTF lets names that are not valid UTF-8 be searched too; without it PCRE2
        // returns an error for them, which NameMatches would take as no match.
        std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
        if (made.ignoreCase)
            options |= PCRE2_CASELESS | PCRE2_UCP;
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(
            reinterpret_cast<PCRE2_SPTR>(made.regex->data()), made.regex->size(), options, &error, &offset, nullptr);
        if (!code) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(error, message, sizeof message);
            return Failure::Said("the regular expression " + Quoted(*made.regex) + " is not valid: "
                + reinterpret_cast<const char*>(message) + " (at offset " + std::to_string(offset) + ")");
        }
        // Without the JIT (another processor) it still matches, only slower.
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        // From here the matcher's destructor frees the compiled code.
        matcher->m_regex = code;
    }
    return std::shared_ptr<const FindMatcher>(std::move(matcher));
}

bool FindMatcher::NameMatches(std::string_view name) const {
    const bool fold = m_criteria.ignoreCase;
    if (!m_wildcards.empty()) {
        bool any = false;
        // The assignment inside the condition is meant: any keeps the last answer, and the first
        // wildcard that fits ends the loop.
        for (const Wildcard& wildcard : m_wildcards)
            if ((any = wildcard.Matches(name, fold)))
                break;
        if (!any)
            return false;
    }
    if (m_criteria.contains) {
        if (!fold && name.find(m_contains) == std::string_view::npos)
            return false;
        if (fold) {
            // Kept from one name to the next so that its memory is reused, one a thread because
            // the matcher itself is shared.
            thread_local std::string folded;
            FoldName(name, folded);
            if (folded.find(m_contains) == std::string::npos)
                return false;
        }
    }
    if (m_regex) {
        thread_local MatchData match;
        // With room for one pair of offsets, a match that also captured groups returns 0, so only
        // negative results, no match or an error, turn the name down.
        if (pcre2_match(
                Code(m_regex), reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, match.data, nullptr)
            < 0)
            return false;
    }
    return true;
}

bool FindMatcher::TimeMatches(std::int64_t mtime) const {
    if (!m_criteria.newer && !m_criteria.older)
        return true;
    // A time not known is neither before a day nor after it.
    if (mtime == kNoTime)
        return false;
    // The lower bound is inclusive and the upper is not, so the midnights of two days in a row
    // take in exactly the first day.
    return (!m_criteria.newer || mtime >= *m_criteria.newer) && (!m_criteria.older || mtime < *m_criteria.older);
}

bool FindMatcher::MatchesBesidesSize(std::string_view name, bool directory, std::int64_t mtime) const {
    return Wants(directory) && TimeMatches(mtime) && NameMatches(name);
}

bool FindMatcher::Matches(std::string_view name, bool directory, std::int64_t size, std::int64_t mtime) const {
    // The comparisons of numbers come first, so the costlier name tests run only for what passed
    // them.
    return Wants(directory) && SizeMatches(size) && TimeMatches(mtime) && NameMatches(name);
}

} // namespace velmora
