#include "atlas_log.hpp"

#include <cstdio>
#include <mutex>

#include "text.hpp"

namespace lf::atlas {

std::string log_safe(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string valid = to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(valid[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            // C1 controls (NEL among them) end a line for some readers.
            unsigned char cp = static_cast<unsigned char>(valid[++i]);  // U+0080..U+009F
            out += "\\u00";
            out += hex[cp >> 4];
            out += hex[cp & 15];
        } else if (c == 0xE2 && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(valid[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(valid[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(valid[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// One whole line at a time, flushed, so threads never interleave and a log file is current.
// Whatever a line quotes (note names, folders) can't start a line of its own.
void log_line(std::string_view line) {
    std::string safe = log_safe(line);
    static std::mutex mu;
    std::lock_guard<std::mutex> g(mu);
    std::fwrite(safe.data(), 1, safe.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace lf::atlas
