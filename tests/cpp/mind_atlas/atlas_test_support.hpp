#pragma once
// A small vault made by the test, and helpers to read the model.
#include <algorithm>
#include <string>
#include <vector>

#include "brain.hpp"
#include "test_support.hpp"

namespace lf::test {

class VaultDir {
public:
    VaultDir() { fs::create_directories(dir_.path() / "v" / ".obsidian"); }
    fs::path root() const { return dir_.path() / "v"; }
    fs::path base() const { return dir_.path(); }
    void put(const std::string& rel, const std::string& text) const { write_file(root() / rel, text); }
    void remove(const std::string& rel) const { fs::remove(root() / rel); }
    // A new modification time even on a coarse clock.
    void edit(const std::string& rel, const std::string& text) const {
        auto before = fs::last_write_time(root() / rel);
        put(rel, text);
        fs::last_write_time(root() / rel, before + std::chrono::seconds(2));
    }

private:
    TempDir dir_;
};

inline int node_of(const atlas::Brain& b, const std::string& p) {
    for (std::size_t i = 0; i < b.nodes.size(); ++i)
        if (b.nodes[i].p == p && !b.dead.count(static_cast<int>(i))) return static_cast<int>(i);
    return -1;
}

inline atlas::Edge edge_of(int a, int b) { return a < b ? atlas::Edge{a, b} : atlas::Edge{b, a}; }

}  // namespace lf::test
