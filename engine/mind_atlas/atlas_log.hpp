#pragma once
// The viewer's log: plain lines on standard output (the log file when there is no terminal).
#include <string>
#include <string_view>

namespace lf::atlas {

// The text with control characters (C0, DEL, C1, line and paragraph separators) written as
// escapes and invalid UTF-8 repaired, so it stays on one line.
std::string log_safe(std::string_view text);

void log_line(std::string_view line);

}  // namespace lf::atlas
