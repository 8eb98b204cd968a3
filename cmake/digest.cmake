# cmake -DIN=<file> -DOUT=<cpp> -P digest.cmake
# Writes a C++ unit defining lf::embedded::engine_digest_text() as the file's SHA-256.
file(SHA256 "${IN}" digest)
file(WRITE "${OUT}.new" "// Generated: SHA-256 of the carried engine.\n#include <string_view>\nnamespace lf::embedded {\nstd::string_view engine_digest_text() { return \"${digest}\"; }\n}\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
