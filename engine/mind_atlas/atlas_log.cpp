#include "atlas_log.hpp"

#include <cstdio>
#include <mutex>

namespace lf::atlas {

// One whole line at a time, flushed, so threads never interleave and a log file is current.
void log_line(std::string_view line) {
    static std::mutex mu;
    std::lock_guard<std::mutex> g(mu);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace lf::atlas
