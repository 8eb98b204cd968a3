// Developer tool: runs one launcher command through the same table the window uses.
//   lumenfold-call NAME 'JSON'
// Prints each event as "event NAME JSON", then the JSON answer (exit 0) or the message (exit 1).
#include <cstdio>
#include <iostream>
#include <mutex>

#include "command_table.hpp"

namespace {

class PrintingSink final : public lf::launcher::EventSink {
public:
    bool emit(std::string_view event, const lf::json& payload) override {
        std::lock_guard lock(mu_);
        std::cout << "event " << event << ' ' << payload.dump(-1, ' ', false, lf::json::error_handler_t::replace)
                  << std::endl;
        return true;
    }

private:
    std::mutex mu_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: lumenfold-call NAME ['JSON']\n";
        return 2;
    }
    lf::json args = lf::json::object();
    if (argc == 3) {
        std::string reason;
        auto parsed = lf::parse_json(argv[2], false, &reason);
        if (!parsed) {
            std::cerr << "lumenfold-call: the arguments are not JSON: " << reason << '\n';
            return 2;
        }
        args = std::move(*parsed);
    }
    PrintingSink sink;
    auto result = lf::launcher::launcher_commands().call(argv[1], args, sink);
    if (!result) {
        std::cout << result.error() << std::endl;
        return 1;
    }
    std::cout << result->dump(-1, ' ', false, lf::json::error_handler_t::replace) << std::endl;
    return 0;
}
