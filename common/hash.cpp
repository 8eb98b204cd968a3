/*
 * Hashes bytes through OpenSSL's EVP digest interface and renders the result as lowercase hex. A
 * failed digest throws std::runtime_error instead of giving a partial string.
 */
#include "hash.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace lf {

namespace {
std::string to_hex(const unsigned char* d, unsigned n) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (unsigned i = 0; i < n; ++i) {
        // The high nibble comes first, so byte 0x3f gives "3f".
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

std::string digest(const EVP_MD* md, std::string_view bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), d, &n, md, nullptr) != 1) throw std::runtime_error("digest failed");
    return to_hex(d, n);
}
}  // namespace

std::string sha256_hex(std::string_view bytes) { return digest(EVP_sha256(), bytes); }
std::string sha1_hex(std::string_view bytes) { return digest(EVP_sha1(), bytes); }

}  // namespace lf
