#pragma once

namespace lf::canvas {

// The `canvas` command. argv[0] is the program path, followed by the sync's own options.
// Gives the exit status.
int canvas_main(int argc, char** argv);

}  // namespace lf::canvas
