#pragma once
// Hands a link or path to the desktop, which opens it with the registered handler.
#include <string>

#include "result.hpp"

namespace lf::launcher {

// Fails when no handler takes the link; the error is the desktop's own text.
Status shell_open(const std::string& target);

}  // namespace lf::launcher
