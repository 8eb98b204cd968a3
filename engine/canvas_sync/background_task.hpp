#pragma once
// The hourly background sync, registered with the operating system's scheduler.
#include <string>
#include <vector>

namespace lf::canvas {

// What an install or uninstall printed and the status the command ends with.
struct TaskReport {
    int status = 0;
    std::vector<std::string> lines;
};

TaskReport install_task();
TaskReport uninstall_task();

}  // namespace lf::canvas
