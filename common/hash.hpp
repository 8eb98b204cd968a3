#pragma once
#include <string>
#include <string_view>

namespace lf {

// Lower-case hexadecimal digests.
std::string sha256_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);

}  // namespace lf
