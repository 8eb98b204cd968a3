// Local days and English date labels for the after-sync notes (never the process's locale).
#include "extras.hpp"

namespace lf::canvas {

namespace {
const char* const kWeekShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kWeekLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Zero-pads to two digits for month, day and minute fields: 4 gives "04", 12 stays "12".
std::string two(unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); }
}  // namespace

// Goes through localtime_r, so the day follows the local time zone; tm_year counts from 1900 and
// tm_mon from 0, hence the +1900 and +1.
Day local_day(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    using namespace std::chrono;
    return sys_days(year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                    day{static_cast<unsigned>(tm.tm_mday)});
}

std::string day_text(Day d) {
    std::chrono::year_month_day ymd(d);
    return std::to_string(static_cast<int>(ymd.year())) + "-" + two(static_cast<unsigned>(ymd.month())) + "-" +
           two(static_cast<unsigned>(ymd.day()));
}

// c_encoding numbers Sunday as 0, which matches the order of the name tables above.
std::string weekday_short(Day d) { return kWeekShort[std::chrono::weekday(d).c_encoding()]; }
std::string weekday_long(Day d) { return kWeekLong[std::chrono::weekday(d).c_encoding()]; }
// Months run 1 to 12, so one is taken off to index the table.
std::string month_short(Day d) { return kMonth[static_cast<unsigned>(std::chrono::year_month_day(d).month()) - 1]; }

std::string day_label(Day d) {
    return weekday_short(d) + " " + month_short(d) + " " +
           two(static_cast<unsigned>(std::chrono::year_month_day(d).day()));
}

std::string due_label(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    // Hours 0 and 12 both show as 12: hour 0 gives "12:05 AM", hour 13 gives "1:05 PM".
    int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    return day_label(local_day(t)) + ", " + std::to_string(hour12) + ":" + two(static_cast<unsigned>(tm.tm_min)) +
           (tm.tm_hour < 12 ? " AM" : " PM");
}

}  // namespace lf::canvas
