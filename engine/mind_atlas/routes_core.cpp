// The viewer's own routes: the page, the event stream, version and quit, settings, new notes,
// exports, screenshots and videos.
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <thread>

#include "atlas_log.hpp"
#include "files.hpp"
#include "page_build.hpp"
#include "server.hpp"
#include "text.hpp"
#include "user_folders.hpp"
#include "viewer_page.hpp"

namespace lf::atlas {

namespace {

// Body limit in bytes for the small JSON posts, /create and /export.
constexpr std::size_t kSmallBody = 200000;

// Names may not contain control characters below 32 or the listed punctuation, which includes both
// slashes.
bool bad_name_char(char32_t c) {
    return c < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
           c == '|' || c == '#' || c == '^' || c == '[' || c == ']';
}

// Characters of BAD_NAME_RE become blanks, then the name is trimmed and cut.
std::string clean_name(const std::string& name, std::size_t max_chars) {
    // Works on code points, so a replacement never splits a multibyte character. "a/b?" becomes "a
    // b " and then "a b" after trimming.
    std::u32string u = utf8_to_u32(name);
    for (auto& c : u)
        if (bad_name_char(c)) c = U' ';
    return cut_chars(trim(u32_to_utf8(u)), max_chars);
}

// Missing and null both give the fallback. A number or any other non-text value is a 400, never
// converted.
std::string member_string(const json& body, const char* key, const std::string& fallback = "") {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return fallback;
    if (!it->is_string()) throw Refusal(400, std::string("\"") + key + "\" must be text.");
    return it->get<std::string>();
}

std::string local_time(const char* format) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// A folder under the user's folder of this kind, created when missing.
fs::path mind_atlas_folder(UserFolder which) {
    auto base = user_folder(which);
    if (!base) throw Refusal(400, "Couldn't find your folder: " + base.error());
    fs::path dir = *base / "Mind Atlas";
    if (Status st = create_folders(dir); !st) throw Refusal(400, st.error());
    return dir;
}

// Opens stem + ext exclusively, adding " (2)", " (3)"... so nothing earlier is replaced.
std::pair<int, fs::path> open_new_file(const fs::path& dir, const std::string& stem, const std::string& ext) {
    // Tries "stem.ext", then "stem (2).ext", up to "stem (999).ext". O_EXCL makes an existing name
    // fail with EEXIST instead of opening it, and any other error stops the search at once.
    for (int n = 1; n < 1000; ++n) {
        fs::path p = dir / path_from_utf8(stem + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ext);
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return {fd, p};
        if (errno != EEXIST) throw Refusal(400, "Couldn't write " + path_text(p) + ": " + os_error_text(errno));
    }
    throw Refusal(400, "Couldn't find a free file name in " + path_text(dir) + ".");
}

bool write_all(int fd, const char* data, std::size_t n) {
    // Loops over short writes and retries EINTR. A zero-byte write counts as failure, so the loop
    // can't spin forever.
    while (n) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::optional<std::string> base64_decode(std::string_view s) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        // Both the standard and the URL-safe alphabet are accepted.
        if (c == '+' || c == '-') return 62;
        if (c == '/' || c == '_') return 63;
        return -1;
    };
    std::string out;
    out.reserve(s.size() * 3 / 4);
    unsigned buf = 0;
    int bits = 0;
    bool padding = false;
    for (char c : s) {
        // '=' may only end the input; any real character after one fails.
        if (c == '=') {
            padding = true;
            continue;
        }
        if (c == '\r' || c == '\n' || c == ' ') continue;
        int v = val(c);
        if (v < 0 || padding) return std::nullopt;
        // buf is never cleared: unsigned shifts drop its high bits, and only the 8 bits above the
        // leftover ones are read. Four characters give 24 bits and three bytes; two give 12 bits,
        // which is one byte with 4 bits left over.
        buf = (buf << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buf >> bits) & 0xFF));
        }
    }
    // A lone final character leaves 6 bits and fails. The 2 or 4 bits left before padding are
    // ignored.
    if (bits >= 6) return std::nullopt;  // a lone sixth of a byte: cut short
    return out;
}

// ---- page, stream, version, quit ----

void page(Call& c) {
    static const std::string policy = page_policy(page::viewer_template());
    // The phone flag from the request is passed on to brain.data().
    std::string html = build_html(c.viewer.brain.data(true, false, c.phone), false);
    c.send_page(html, policy);
}

void events(Call& c) {
    Hub& hub = c.viewer.hub;
    // A page that falls too far behind is cut off at once, even while a write to it waits.
    std::weak_ptr<Connection> conn = current_connection();
    // The release callback below removes this hub client when the stream ends for any reason.
    auto client = hub.add([conn] {
        if (auto open = conn.lock()) open->cut();
    });
    auto every = c.viewer.ping_every;
    c.res.status = 200;
    c.res.set_header("Cache-Control", "no-cache");
    // The provider runs for the whole stream. It sends the greeting, then one chunk per hub
    // message, or a ping comment after each ping_every with nothing to send. Returning false ends
    // the stream, while the hub closing ends it with done().
    c.res.set_chunked_content_provider(
        "text/event-stream",
        [client, every](std::size_t, httplib::DataSink& sink) {
            static const std::string hello = ": connected\n\n";
            if (!sink.write(hello.data(), hello.size())) return false;
            for (;;) {
                std::string msg;
                Hub::Wait w = Hub::next(*client, every, msg);
                if (w == Hub::Wait::closed) {
                    sink.done();
                    return true;
                }
                if (w == Hub::Wait::overflowed) return false;
                std::string chunk = w == Hub::Wait::message ? "data: " + msg + "\n\n" : ": ping\n\n";
                if (!sink.write(chunk.data(), chunk.size())) return false;
            }
        },
        [&hub, client](bool) { hub.remove(client); });
}

void version(Call& c) { c.send_text(VERSION, "text/plain"); }

void quit(Call& c) {
    // A page from another site can't add this header without the browser asking first, and
    // no such question is ever answered yes here.
    if (c.req.get_header_value("X-Mind-Atlas") != "quit")
        return c.send_error(403, "Mind Atlas closes only when it asks itself to.");
    c.send_text(VERSION, "text/plain");
    c.viewer.quit_soon();
}

// ---- settings ----

void settings_get(Call& c) { c.send_json(c.viewer.settings.load()); }

void settings_post(Call& c) {
    std::string cid;
    Status st;
    // _patch counts as set unless it is missing, null, false or 0. A patch goes through
    // settings.patch; anything else replaces the settings whole.
    if (c.body.contains("_patch") && !c.body["_patch"].is_null() && c.body["_patch"] != false &&
        c.body["_patch"] != 0) {
        // cid is cut to 24 characters and echoed in the settings event. It stays empty for a full
        // replace.
        if (c.body.contains("cid") && c.body["cid"].is_string()) cid = cut_chars(c.body["cid"].get<std::string>(), 24);
        st = c.viewer.settings.patch(c.body);
    } else {
        st = c.viewer.settings.replace(c.body);
    }
    if (!st) throw Refusal(400, st.error());
    // Pages hear of the change only after it was stored.
    c.viewer.hub.send(json{{"kind", "settings"}, {"cid", cid}});
    c.no_content();
}

// ---- new notes ----

void create_note(Call& c) {
    std::string folder = member_string(c.body, "folder");
    // A NUL would cut the path short where it meets the file system.
    if (folder.find('\0') != std::string::npos) throw Refusal(400, "The folder name has a NUL character in it.");
    // Backslashes become slashes and the outer slashes go, so " \Projects\Ideas/ " becomes
    // "Projects/Ideas".
    folder = replace_all(folder, "\\", "/");
    folder = trim(folder);
    while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    auto segments = split(folder, '/');
    // Refused: an empty folder, any colon, a first segment "01 daily" in any case, and any segment
    // that is .. or starts with a dot.
    bool bad = folder.empty() || folder.find(':') != std::string::npos || lower_key(segments[0]) == "01 daily";
    for (const auto& s : segments)
        if (s == ".." || (!s.empty() && s[0] == '.')) bad = true;
    if (bad) throw Refusal(400, "bad folder");
    std::string name = clean_name(member_string(c.body, "name"), 120);
    if (name.empty()) throw Refusal(400, "no name");
    // The text is cut at 200000 characters, not bytes.
    std::string text = cut_chars(member_string(c.body, "text"), 200000);

    Brain& brain = c.viewer.brain;
    // weakly_canonical resolves the existing part of both paths, symlinks included. A folder that
    // links outside the vault therefore yields a relative path starting with ..
    fs::path vault = fs::weakly_canonical(brain.vault);
    fs::path target = fs::weakly_canonical(brain.vault / path_from_utf8(folder) / path_from_utf8(name + ".md"));
    auto rel = target.lexically_relative(vault);
    if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) throw Refusal(400, "outside the vault");
    // An existing note gets a 409 answer with an error message, not a thrown Refusal.
    if (exists_no_follow(target)) return c.send_json(json{{"error", "A note with that name is already there."}}, 409);
    if (Status st = create_folders(target.parent_path()); !st) throw Refusal(400, st.error());
    // Exclusive: a note that appeared since the check above is never replaced.
    if (Status st = create_exclusive(target, text); !st) {
        // If the exclusive create fails and the file now exists, the answer is the same 409. Any
        // other failure is a 400.
        if (exists_no_follow(target))
            return c.send_json(json{{"error", "A note with that name is already there."}}, 409);
        throw Refusal(400, "Couldn't write " + path_text(target) + ": " + st.error());
    }
    log_line("New note: " + folder + "/" + name);
    c.send_json(json{{"p", folder + "/" + name}});
}

// ---- exports, screenshots, videos ----

void export_file(Call& c) {
    // A name that is missing, null or empty after cleaning becomes "Mind Atlas export".
    std::string name = clean_name(member_string(c.body, "name", "Mind Atlas export"), 80);
    if (name.empty()) name = "Mind Atlas export";
    std::string ext = member_string(c.body, "ext", "csv");
    // Unknown extensions fall back to csv.
    if (ext != "csv" && ext != "txt" && ext != "md" && ext != "ics") ext = "csv";
    std::string text = cut_chars(member_string(c.body, "text"), 3000000);
    if (ext == "csv") text = "\xEF\xBB\xBF" + text;
    // 80 characters can be 320 bytes: the name is cut at a character so name + extension fit.
    name = std::string(utf8_prefix(name, max_name_bytes - ext.size() - 1));
    fs::path dir = mind_atlas_folder(UserFolder::documents);
    fs::path target = dir / path_from_utf8(name + "." + ext);
    if (Status st = safe_write(target, text); !st) throw Refusal(400, st.error());
    log_line("Exported: " + path_text(target));
    c.send_json(json{{"path", path_text(target)}});
}

void screenshot(Call& c) {
    std::string png = member_string(c.body, "png");
    // Only a PNG data URL is accepted, and the Base64 after its first comma is decoded.
    if (!starts_with(png, "data:image/png;base64,")) throw Refusal(400, "not a png");
    auto bytes = base64_decode(std::string_view(png).substr(png.find(',') + 1));
    if (!bytes) throw Refusal(400, "not a png");
    fs::path dir = mind_atlas_folder(UserFolder::pictures);
    // The local time goes into the name, and open_new_file adds " (2)", " (3)" and so on when two
    // screenshots land in the same second.
    auto [fd, path] = open_new_file(dir, "Mind Atlas " + local_time("%Y-%m-%d %H.%M.%S"), ".png");
    bool ok = write_all(fd, bytes->data(), bytes->size());
    // A failed close also counts as a failed write. On any failure the partial file is removed.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        int err = errno;
        ::unlink(path.c_str());
        throw Refusal(400, "Couldn't write " + path_text(path) + ": " + os_error_text(err));
    }
    log_line("Screenshot saved: " + path_text(path));
    c.send_json(json{{"path", path_text(path)}});
}

void video(Call& c) {
    fs::path dir = mind_atlas_folder(UserFolder::videos);
    auto [fd, path] = open_new_file(dir, "Mind Atlas growing " + local_time("%Y-%m-%d %H%M%S"), ".webm");
    bool write_ok = true;
    std::size_t total = 0;
    // The body is streamed from the raw reader straight into the file and is never held whole in
    // memory.
    bool read_ok = (*c.reader)([&](const char* data, std::size_t n) {
        // Blocks of at most 1 MiB.
        while (n) {
            // A 3 MiB piece is written as three 1 MiB writes. Returning false stops the reader at
            // the first failed write.
            std::size_t k = std::min<std::size_t>(n, 1 << 20);
            if (!write_all(fd, data, k)) {
                write_ok = false;
                return false;
            }
            data += k;
            n -= k;
            total += k;
        }
        return true;
    });
    int err = errno;
    write_ok = ::close(fd) == 0 && write_ok;
    std::string expected = c.req.get_header_value("Content-Length");
    // Besides read and write errors, the byte count must equal the Content-Length text exactly. A
    // missing header gives "", which never matches, so the file is removed.
    if (!read_ok || !write_ok || std::to_string(total) != expected) {
        ::unlink(path.c_str());  // a broken upload leaves nothing half-written behind
        if (!write_ok) throw Refusal(400, "Couldn't write " + path_text(path) + ": " + os_error_text(err));
        throw Refusal(400, "The video didn't arrive whole.");
    }
    log_line("Video saved: " + path_text(path));
    c.send_json(json{{"path", path_text(path)}}, 200, "application/json");
}

// Limits are in bytes: 6000000 for settings, 40000000 for screenshots sent as data URLs, and
// 400000000 for raw video/webm uploads.
const RouteModule core_routes("core", [](RouteTable& t) {
    t.get("/", page);
    t.get("/index.html", page);
    t.get("/events", events);
    t.get("/version", version);
    t.get("/quit", quit);
    t.get("/settings", settings_get);
    t.post_json("/settings", 6000000, settings_post);
    t.post_json("/create", kSmallBody, create_note);
    t.post_json("/export", kSmallBody, export_file);
    t.post_json("/screenshot", 40000000, screenshot);
    t.post_raw("/video", "video/webm", 400000000, video);
});

}  // namespace

}  // namespace lf::atlas
