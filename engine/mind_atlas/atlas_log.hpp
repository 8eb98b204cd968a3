#pragma once
// The viewer's log: plain lines on standard output (the log file when there is no terminal).
#include <string_view>

namespace lf::atlas {

void log_line(std::string_view line);

}  // namespace lf::atlas
