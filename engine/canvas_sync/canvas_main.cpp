#include "canvas_main.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <exception>

#include "engine_env.hpp"
#include "run_control.hpp"

namespace lf::canvas {

int canvas_main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    RunContext ctx;
    try {
        ctx.data_dir = lf::engine::data_dir();
    } catch (const std::exception& e) {
        say_error(e.what());
        return 2;
    }
    // Started by the launcher or the scheduler there is no console to write to.
    ctx.has_console = ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
    return run_canvas(args, ctx);
}

}  // namespace lf::canvas
