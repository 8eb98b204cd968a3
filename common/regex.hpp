#pragma once
// PCRE2 wrapper: UTF and Unicode properties on, JIT when available, match limits so a pattern
// cannot hang a run.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lf {

struct RegexMatch {
    // Groups as (offset, length); group 0 is the whole match. An unset group has offset npos.
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    std::string_view subject;
    bool has(std::size_t i) const { return i < groups.size() && groups[i].first != std::string_view::npos; }
    std::string_view str(std::size_t i = 0) const {
        return has(i) ? subject.substr(groups[i].first, groups[i].second) : std::string_view{};
    }
    std::size_t begin(std::size_t i = 0) const { return groups[i].first; }
    std::size_t end(std::size_t i = 0) const { return groups[i].first + groups[i].second; }
};

struct RegexLimitError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Regex {
public:
    enum Flags : unsigned {
        none = 0,
        icase = 1u << 0,
        multiline = 1u << 1,  // ^ and $ at line breaks
        dotall = 1u << 2,     // . matches line breaks
        extended = 1u << 3,
    };

    // Throws std::invalid_argument for a bad pattern (our own patterns are constants).
    explicit Regex(std::string_view pattern, unsigned flags = none);
    // Gives nothing for a bad pattern (a user's pattern), with the reason.
    static std::optional<Regex> compile(std::string_view pattern, unsigned flags, std::string* reason);

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

    // First match at or after start.
    std::optional<RegexMatch> search(std::string_view subject, std::size_t start = 0) const;
    // The same, but a search given up at the match or depth limit throws RegexLimitError
    // instead of counting as no match (for a user's pattern, whose failure must be said).
    std::optional<RegexMatch> search_checked(std::string_view subject, std::size_t start = 0) const;
    // Whole subject must match.
    bool full_match(std::string_view subject) const;
    bool contains(std::string_view subject) const { return search(subject).has_value(); }
    // Every non-overlapping match.
    std::vector<RegexMatch> find_all(std::string_view subject) const;
    // Replaces each match with what the callback gives.
    std::string replace(std::string_view subject, const std::function<std::string(const RegexMatch&)>& with) const;
    // Replaces each match with a template where $0..$9 name groups and $$ is a dollar.
    std::string replace(std::string_view subject, std::string_view templ) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    explicit Regex(std::unique_ptr<Impl> impl);
    std::optional<RegexMatch> search_rc(std::string_view subject, std::size_t start, int* rc) const;
};

}  // namespace lf
