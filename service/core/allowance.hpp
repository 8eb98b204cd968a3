#pragma once
// Daily allowances of model answers per account, counted by UTC day on a clock tests can fix.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "generate.hpp"

namespace lf::service {

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Usage {
    int haiku_used = 0, haiku_limit = 0, sonnet_used = 0, sonnet_limit = 0;
    // {"haikuUsed", "haikuLimit", "sonnetUsed", "sonnetLimit"}, as the callers show it.
    json to_json() const;
};

class Allowances {
public:
    Allowances(int haiku_per_day, int sonnet_per_day, Clock clock);

    // Takes one answer of the model from today's allowance; false when it is used up (or when
    // too many accounts asked today to keep count of another).
    bool take(const std::string& account, Model model);
    // Gives back an answer taken for a request that then failed.
    void give_back(const std::string& account, Model model);
    Usage usage(const std::string& account);

    // Accounts counted per day; a new one beyond this is refused until the next day.
    static constexpr std::size_t max_accounts = 200'000;

private:
    struct Counts {
        int haiku = 0, sonnet = 0;
    };
    // Starts a new day's counts when the date has changed.
    void roll_day();

    const int haiku_limit_, sonnet_limit_;
    Clock clock_;
    std::mutex mu_;
    long long day_ = -1;
    std::map<std::string, Counts> counts_;
};

}  // namespace lf::service
