// LumenfoldEngine: `brain` runs the viewer, `canvas` one Canvas sync; anything else is 64.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "dispatch.hpp"
#include "engine_env.hpp"
#include "viewer_main.hpp"
#include "canvas_main.hpp"

namespace {

// The entry points take a mutable char**, so `argv` points into the local copy `store`. `store` is
// never resized afterwards, so those pointers stay valid. The trailing null follows the C
// convention and is not counted in argc.
int run_command(const lf::engine::CommandLine& cl) {
    std::vector<std::string> store = cl.argv;
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(store.size());

    if (cl.command == "brain") {
        // data_dir() can throw here; main catches it and exits with 2.
        if (lf::engine::output_is_not_terminal())
            lf::engine::redirect_output(lf::engine::data_dir() / "mind_atlas.log");
        // The viewer's return value is ignored; "brain" always reports 0 when it returns.
        lf::atlas::viewer_main(argc, argv.data());
        return 0;
    }
    // Every command other than "brain" goes to the Canvas sync, which supplies the exit status.
    return lf::canvas::canvas_main(argc, argv.data());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto cl = lf::engine::parse_command_line(args);
    // A command line that doesn't parse exits before any folder is touched.
    if (!cl) return lf::engine::kNotACommand;
    // An exception from either command, or from data_dir, becomes one line on stderr and exit
    // status 2.
    try {
        return run_command(*cl);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
        return 2;
    }
}
