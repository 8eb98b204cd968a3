/*
 * Runs the built call tool with the current environment plus the given overrides, returning its
 * exit status and output, or -1 and the error text when it couldn't start.
 */
#include "launcher_support.hpp"

#include "process.hpp"

namespace lf::test {

ToolRun run_call_tool(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env) {
    Environment e = current_environment();
    for (const auto& [k, v] : env) e[k] = v;
    std::vector<std::string> argv = {LF_CALL_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run_process(argv, {.env = e, .timeout = std::chrono::seconds(30)});
    if (!r) return {-1, r.error()};
    return {r->exit_code, r->out};
}

}  // namespace lf::test
