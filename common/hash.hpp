#pragma once
#include <string>
#include <string_view>

namespace lf {

// Lower-case hexadecimal digests.
std::string sha256_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);

// Incremental SHA-256 for streamed data.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    std::string hex_digest();  // finishes; call once

private:
    void* ctx_;
};

}  // namespace lf
