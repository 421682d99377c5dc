#pragma once

#include "base/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class FindWhat : std::uint8_t { Files, Directories, Both };

// What a search looks for. Criteria of different kinds must all hold; an
// empty or unset one holds for everything.
struct FindCriteria {
    std::vector<std::string> wildcards; // any of them; empty: no such criterion
    std::optional<std::string> regex; // found anywhere in the name
    std::optional<std::string> contains;
    bool ignoreCase = false;
    std::optional<std::int64_t> minSize; // counted bytes, inclusive
    std::optional<std::int64_t> maxSize; // inclusive
    std::optional<std::int64_t> newer; // modified at or after, seconds since the epoch
    std::optional<std::int64_t> older; // modified before
    FindWhat what = FindWhat::Both;
};

// The local midnight that starts "YYYY-MM-DD"; a failure names the text.
Result<std::int64_t> LocalMidnight(std::string_view day);

// The criteria made ready to test names with, once: the wildcards parsed,
// the expression compiled. Immutable once made, so any thread may test with
// it at the same time. Always held by a shared pointer (Make), so readers
// that outlive a search's call may keep it.
class FindMatcher : public std::enable_shared_from_this<FindMatcher> {
public:
    // A bad expression or wildcard fails, the failure naming it and why (PCRE2's
    // message and the offset).
    static Result<std::shared_ptr<const FindMatcher>> Make(FindCriteria criteria);
    ~FindMatcher();
    FindMatcher(const FindMatcher&) = delete;
    FindMatcher& operator=(const FindMatcher&) = delete;

    const FindCriteria& Criteria() const { return m_criteria; }
    bool NameMatches(std::string_view name) const; // safe from any thread
    bool Matches(std::string_view name, bool directory, std::int64_t size,
        std::int64_t mtime) const; // every criterion; any thread
    // Every criterion but the size: a directory's total is known only later.
    bool MatchesBesidesSize(std::string_view name, bool directory, std::int64_t mtime) const;
    bool SizeMatches(std::int64_t size) const {
        return (!m_criteria.minSize || size >= *m_criteria.minSize)
            && (!m_criteria.maxSize || size <= *m_criteria.maxSize);
    }
    bool Wants(bool directory) const {
        return m_criteria.what == FindWhat::Both || (m_criteria.what == FindWhat::Directories) == directory;
    }

    struct Wildcard;

private:
    explicit FindMatcher(FindCriteria criteria);
    bool TimeMatches(std::int64_t mtime) const;

    FindCriteria m_criteria;
    std::vector<Wildcard> m_wildcards;
    std::string m_contains; // folded where case is ignored
    void* m_regex = nullptr; // pcre2_code_8
};

} // namespace velmora
