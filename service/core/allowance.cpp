/*
 * Counts each account's model answers per day under one mutex. Every public call first runs
 * roll_day, so take, give_back and usage only ever see the current day's counts, and a new day
 * clears every account at once.
 */
#include "allowance.hpp"

namespace lf::service {

json Usage::to_json() const {
    json u = json::object();
    u["haikuUsed"] = haiku_used;
    u["haikuLimit"] = haiku_limit;
    u["sonnetUsed"] = sonnet_used;
    u["sonnetLimit"] = sonnet_limit;
    return u;
}

Allowances::Allowances(int haiku_per_day, int sonnet_per_day, Clock clock)
    : haiku_limit_(haiku_per_day), sonnet_limit_(sonnet_per_day), clock_(std::move(clock)) {}

void Allowances::roll_day() {
    auto since = clock_().time_since_epoch();
    // The day is whole days since the clock's epoch, floored, so for the system clock it changes
    // at each UTC midnight.
    long long day = std::chrono::floor<std::chrono::days>(since).count();
    if (day != day_) {
        day_ = day;
        counts_.clear();
    }
}

bool Allowances::take(const std::string& account, Model model) {
    std::lock_guard lock(mu_);
    roll_day();
    auto it = counts_.find(account);
    if (it == counts_.end()) {
        // Only a new account is refused once max_accounts is reached; accounts already counted
        // today keep their allowance.
        if (counts_.size() >= max_accounts) return false;
        it = counts_.emplace(account, Counts{}).first;
    }
    int& used = model == Model::sonnet ? it->second.sonnet : it->second.haiku;
    // Example: with a haiku limit of 60, the 61st take of the day finds used at 60 and returns
    // false without counting.
    if (used >= (model == Model::sonnet ? sonnet_limit_ : haiku_limit_)) return false;
    ++used;
    return true;
}

void Allowances::give_back(const std::string& account, Model model) {
    std::lock_guard lock(mu_);
    roll_day();
    auto it = counts_.find(account);
    if (it == counts_.end()) return;  // the day changed meanwhile
    int& used = model == Model::sonnet ? it->second.sonnet : it->second.haiku;
    // Keeps the count from going below zero when more is given back than was taken.
    if (used > 0) --used;
}

Usage Allowances::usage(const std::string& account) {
    std::lock_guard lock(mu_);
    roll_day();
    Usage u;
    u.haiku_limit = haiku_limit_;
    u.sonnet_limit = sonnet_limit_;
    if (auto it = counts_.find(account); it != counts_.end()) {
        u.haiku_used = it->second.haiku;
        u.sonnet_used = it->second.sonnet;
    }
    return u;
}

}  // namespace lf::service
