/*
 * Works out where the engine reaches the Lumenfold service and which anonymous id it sends.
 * service_base tries the LUMENFOLD_API variable, then a config file beside the program, then one
 * folder up, and returns the first non-empty address with trailing slashes dropped. install_id
 * reuses a stored id when it has exactly the right form; otherwise it makes a new one from random
 * bytes and tries to store it.
 */
#include "service_address.hpp"

#include <cstdlib>
#include <fstream>

#include "files.hpp"
#include "json.hpp"
#include "text.hpp"

namespace lf::engine {

namespace fs = std::filesystem;

namespace {

std::string without_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string service_base(const fs::path& program) {
    // A variable that is set but empty falls through to the config files.
    if (const char* env = std::getenv("LUMENFOLD_API"); env && *env) return without_trailing_slashes(env);
    if (program.empty()) return "";
    // The first folder wins when its file parses to an object whose apiBase is a non-empty string.
    // An unreadable file, bad JSON, a non-object, or a missing or empty apiBase moves on to the
    // next folder.
    for (const fs::path& dir : {program.parent_path(), program.parent_path().parent_path()}) {
        auto bytes = read_file(dir / "lumenfold.config.json", 1024 * 1024);
        if (!bytes) continue;
        auto parsed = parse_json(*bytes);
        if (!parsed || !parsed->is_object()) continue;
        auto it = parsed->find("apiBase");
        if (it != parsed->end() && it->is_string() && !it->get<std::string>().empty())
            return without_trailing_slashes(it->get<std::string>());
    }
    return "";
}

std::string install_id(const fs::path& data_dir) {
    const fs::path file = data_dir / "ai_install_id";
    if (auto old = read_file(file, 4096); old) {
        std::string id(trim_ascii(*old));
        // Only exactly 32 lower-case hex digits are reused; upper-case or any other content is
        // replaced with a new id.
        if (id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos) return id;
    }
    unsigned char bytes[16] = {};
    std::ifstream rnd("/dev/urandom", std::ios::binary);
    rnd.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    static const char* hex = "0123456789abcdef";
    std::string id;
    // Each byte gives two digits, high nibble first: 0xA7 gives "a7". So 16 bytes make the 32
    // digits the check above expects.
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    (void)safe_write(file, id, true);
    return id;
}

}  // namespace lf::engine
