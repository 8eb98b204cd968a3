#pragma once
// File reading and the whole-file replacements every writer here goes through.
#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace lf {

namespace fs = std::filesystem;

// The operating system's text for an errno value.
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

// Path as UTF-8 text for messages and JSON.
std::string path_text(const fs::path& p);
// UTF-8 text to a path.
fs::path path_from_utf8(std::string_view text);

// Whole file as bytes; the error is the OS reason only (callers word the message).
Result<std::string> read_file(const fs::path& path);
// Whole file, which must be valid UTF-8; an invalid file gives an error reason.
Result<std::string> read_text_file(const fs::path& path);

// The most bytes a temporary sibling adds to a file's name ("." + a unique part + ".lf-tmp").
// Names we make are cut so that name plus this still fits the file system's 255-byte limit.
inline constexpr std::size_t max_temp_suffix_bytes = 16;
inline constexpr std::size_t max_name_bytes = 255;

// Writes the bytes to "<path>.lf-tmp" and renames it over path. No flush to disk.
// Errors: "Couldn't write {path}: {reason}". A failed rename removes the temporary file.
// With owner_only the new file is readable and writable by its owner alone (for secrets).
Status safe_write(const fs::path& path, std::string_view bytes, bool owner_only = false);

// Like safe_write but flushes the temporary file (and its folder) to disk before and after the
// rename, so a crash never leaves the target cut short. tmp_suffix names the sibling.
// When keep_mode_of_target is true an existing file's permission bits are carried over.
Status durable_replace(const fs::path& path, std::string_view bytes,
                       std::string_view tmp_suffix = ".lf-tmp", bool keep_mode_of_target = true);

// Creates a new file exclusively (fails if anything exists at path) with the bytes, flushed.
// The error is the OS reason only.
Status create_exclusive(const fs::path& path, std::string_view bytes, unsigned mode = 0644);

// Creates the folder and its missing parents. Error: "Couldn't create {path}: {reason}".
Status create_folders(const fs::path& path);

// Metadata queries that follow links and never throw.
bool is_dir(const fs::path& p);
bool is_file(const fs::path& p);
bool exists_no_follow(const fs::path& p);  // anything at all there (a dangling link counts)

}  // namespace lf
