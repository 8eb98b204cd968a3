/*
 * Splits the engine's raw arguments into a command and its own arguments, and checks or redirects
 * standard output.
 */
#include "dispatch.hpp"

#include "process.hpp"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace lf::engine {

// No arguments gives nothing, and the program path alone defaults to "brain". {"lf", "canvas",
// "--x"} gives command "canvas" with argv {"lf", "--x"}.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    CommandLine cl;
    cl.argv.push_back(args[0]);
    if (args.size() == 1) {
        cl.command = "brain";
        return cl;
    }
    const std::string& word = args[1];
    if (word != "brain" && word != "canvas") return std::nullopt;
    cl.command = word;
    cl.argv.insert(cl.argv.end(), args.begin() + 2, args.end());
    return cl;
}

bool output_is_not_terminal() {
    // A closed or invalid descriptor counts as not a terminal, without calling isatty.
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) return true;
    return ::isatty(STDOUT_FILENO) == 0;
}

bool redirect_output(const std::filesystem::path& log) { return redirect_std_output(log, true); }

}  // namespace lf::engine
