#pragma once
// File reading and the whole-file replacements every writer here goes through.
#include <filesystem>
#include <limits>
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

// Every operation here refuses a path holding a NUL character with this reason (the system
// would take the path as ending there, naming another file), and the queries below give false.
inline constexpr std::string_view nul_in_path = "the path contains a NUL character";

// Whole file as bytes; the error is the OS reason only (callers word the message). Only a
// regular file is read (links followed): anything else (a FIFO, a device, a folder) is refused
// at once with a reason, never waited on. A file over max_bytes is refused too.
inline constexpr std::size_t no_size_limit = std::numeric_limits<std::size_t>::max();
inline constexpr std::string_view not_a_regular_file = "it isn't a regular file";
Result<std::string> read_file(const fs::path& path, std::size_t max_bytes = no_size_limit);
// Whole file, which must be valid UTF-8; an invalid file gives an error reason.
Result<std::string> read_text_file(const fs::path& path, std::size_t max_bytes = no_size_limit);

// The most bytes a temporary sibling adds to a file's name ("." + a unique part + ".lf-tmp").
// Names we make are cut so that name plus this still fits the file system's 255-byte limit.
inline constexpr std::size_t max_temp_suffix_bytes = 16;
inline constexpr std::size_t max_name_bytes = 255;

// A fresh name for a temporary sibling of the file called name: "<name>.<unique>.lf-tmp", the
// name part cut at a character boundary when the whole would pass max_name_bytes.
std::string temp_sibling_name(std::string_view name);

// Writes the bytes to a new temporary sibling and renames it over path. No flush to disk. The
// sibling is created exclusively under a name of its own (never through an existing file or
// link), so two writers of one target never share it.
// Errors: "Couldn't write {path}: {reason}"; a failed write or rename removes the sibling.
// With owner_only the new file is readable and writable by its owner alone (for secrets).
Status safe_write(const fs::path& path, std::string_view bytes, bool owner_only = false);

// Like safe_write but flushes the temporary file (and its folder) to disk before and after the
// rename, so a crash never leaves the target cut short.
// When keep_mode_of_target is true an existing file's permission bits are carried over.
Status durable_replace(const fs::path& path, std::string_view bytes, bool keep_mode_of_target = true);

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
