#pragma once
// The engine's command line: the first argument picks the command, the rest is its own.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lf::engine {

struct CommandLine {
    std::string command;            // "brain" or "canvas"
    std::vector<std::string> argv;  // program path, then the command's own arguments
};

inline constexpr int kNotACommand = 64;

// Nothing when the first argument is not a command (matched exactly, case-sensitively).
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args);

// Whether standard output is missing or not an interactive terminal.
bool output_is_not_terminal();

// Sends standard output and standard error to `log` (emptied first), line-buffered.
// Gives false when the file can't be opened; output then stays where it was.
bool redirect_output(const std::filesystem::path& log);

}  // namespace lf::engine
