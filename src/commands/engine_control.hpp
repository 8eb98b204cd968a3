#pragma once
// Writing out the carried engine and the commands that start it or share its files.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "result.hpp"

namespace lf::launcher {

// The engine program carried inside the launcher, and its SHA-256 computed at build time.
std::string_view engine_payload();
std::string_view engine_digest();

#ifdef _WIN32
inline constexpr const char* kEngineFileName = "LumenfoldEngine.exe";
#else
inline constexpr const char* kEngineFileName = "LumenfoldEngine";
#endif

// Makes sure engine/<engine file> is the carried engine; gives its path. The payload and digest
// are parameters so tests can deploy other bytes.
Result<std::filesystem::path> deploy_engine(const std::filesystem::path& data_folder, std::string_view payload,
                                            std::string_view digest, const std::string& api_base);
Result<std::filesystem::path> deploy_engine(const std::filesystem::path& data_folder);

// The last non-blank line of a log file, trimmed; "" when there is none.
std::string last_log_line(const std::filesystem::path& log);

// Runs the engine with the arguments, waits, and turns its log and exit status into an answer.
Result<std::string> run_engine_and_wait(const std::vector<std::string>& args);

Result<json> open_brain();
Result<json> canvas_status();
Result<json> save_canvas(const std::string& canvas_url, const std::string& token, const std::string& term_folder);

}  // namespace lf::launcher
