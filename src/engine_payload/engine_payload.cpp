// The engine program carried by the launcher, with its digest computed when it was built.
#include "engine_control.hpp"

namespace lf::embedded {
std::string_view engine_files(std::string_view name);
std::string_view engine_digest_text();
}  // namespace lf::embedded

namespace lf::launcher {

std::string_view engine_payload() { return embedded::engine_files("engine"); }
std::string_view engine_digest() { return embedded::engine_digest_text(); }

}  // namespace lf::launcher
