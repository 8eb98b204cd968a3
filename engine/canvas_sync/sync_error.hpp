#pragma once
// The two kinds of failure a sync knows.
#include <stdexcept>
#include <string>

namespace lf::canvas {

// A problem the user can act on: ends the run as one "PROBLEM: " line and status 1.
class SyncError : public std::runtime_error {
public:
    explicit SyncError(const std::string& message) : std::runtime_error(message) {}
};

// Canvas could not be reached or gave an unusable answer. Callers catch it per course or per
// file; `what()` names the kind of failure.
class ConnectionFailure : public std::runtime_error {
public:
    explicit ConnectionFailure(const std::string& what) : std::runtime_error(what) {}
};

// A vault file (note, download, backup) that could not be written or read back. It stops
// only the one item: the run reports it, records no new version for it, and tries it again
// next run. `what()` is the user's sentence ("Couldn't write <path>: <reason>").
class WriteFailure : public std::runtime_error {
public:
    explicit WriteFailure(const std::string& message) : std::runtime_error(message) {}
};

// A file of ours that is not what it must be (configuration or state that is not a JSON
// object). The run stops with a non-zero status and touches nothing.
class BrokenFile : public std::runtime_error {
public:
    explicit BrokenFile(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace lf::canvas
