// AI summaries of Canvas notes through the vendor's generation service, with a per-run cap
// and a stop after the daily limit or three failures in a row.
#include <cstdlib>
#include <variant>

#include "extras.hpp"
#include "files.hpp"
#include "http_client.hpp"
#include "process.hpp"
#include "regex.hpp"
#include "service_address.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

std::string ai_base_address(const fs::path& program) { return engine::service_base(program); }

AskOutcome ask_claude_at(const std::string& base, const std::string& id, const std::string& title,
                         const std::string& material, const std::vector<std::string>& concepts) {
    // An empty base address gives "offline" without any request.
    if (base.empty()) return {std::nullopt, "offline"};
    std::string content = material;
    if (!concepts.empty()) {
        content += "\n\nConcept notes: ";
        // Concept names follow a blank line, separated by commas: ["A", "B"] gives "\n\nConcept
        // notes: A, B".
        for (std::size_t i = 0; i < concepts.size(); ++i) content += (i ? ", " : "") + concepts[i];
    }
    HttpRequest req;
    req.method = "POST";
    req.url = base + "/api/generate";
    req.headers = {{"Content-Type", "application/json"}};
    // The replace handler turns invalid UTF-8 in the title or material into replacement characters
    // instead of throwing.
    req.body = json{{"mode", "canvas_summary"}, {"title", title}, {"content", content}, {"install_id", id}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    req.timeout = std::chrono::seconds(120);
    req.max_body = 4 * 1024 * 1024;
    HttpClient client;
    client.user_agent = "Lumenfold-Engine/1.0";
    auto r = client.send(req);
    auto* answer = std::get_if<HttpResponse>(&r);
    if (!answer) return {std::nullopt, "offline"};
    auto parsed = parse_json(answer->body);
    // Success needs status 200 and a string at result.text.
    if (answer->status == 200 && parsed && parsed->is_object()) {
        auto res = parsed->find("result");
        if (res != parsed->end() && res->is_object()) {
            auto text = res->find("text");
            if (text != res->end() && text->is_string()) return {text->get<std::string>(), ""};
        }
    }
    if (parsed && parsed->is_object()) {
        auto err = parsed->find("error");
        // Cut to 80 bytes, then repaired, because the cut may split a character.
        if (err != parsed->end() && err->is_string() && !err->get<std::string>().empty())
            return {std::nullopt, to_valid_utf8(err->get<std::string>().substr(0, 80))};
    }
    // A 502 with no error field, for example, gives "http_502".
    return {std::nullopt, "http_" + std::to_string(answer->status)};
}

std::optional<std::string> ask_claude(Sync& s, const std::string& title, const std::string& material,
                                      const std::vector<std::string>& concepts) {
    // The address is looked up once per Sync and cached, even when it is empty.
    if (!s.ai_base) s.ai_base = ai_base_address(current_executable());
    AskOutcome got = ask_claude_at(*s.ai_base, engine::install_id(s.data_dir), title, material, concepts);
    if (got.text) {
        // A success resets the count of failures in a row.
        s.sum_fail = 0;
        return trim(*got.text);
    }
    // The daily limit stops summaries at once and is not counted as a failure.
    if (got.error == "haiku_limit") {
        s.out("Stopping summaries: today's limit is used up.");
        s.sum_off = true;
        return std::nullopt;
    }
    s.out("  summary skipped: " + got.error);
    // The third failure in a row sets sum_off, which summarize_paths checks before each note.
    if (++s.sum_fail >= 3) {
        s.out("Stopping summaries after 3 failures in a row. They will be tried again on the next sync.");
        s.sum_off = true;
    }
    return std::nullopt;
}

namespace {

// The text after "**Overview:**" up to the first blank line, trimmed; without the mark, the
// summary's first line.
std::string overview_of(const std::string& summary) {
    const std::string mark = "**Overview:**";
    if (std::size_t at = summary.find(mark); at != std::string::npos) {
        std::string rest = summary.substr(at + mark.size());
        if (std::size_t blank = rest.find("\n\n"); blank != std::string::npos) rest.resize(blank);
        return trim(rest);
    }
    return summary.substr(0, summary.find('\n'));
}

// Counts only lead bytes and stops at the lead byte of character limit+1, so whole characters are
// kept: limit 2 and "aéb" break at 'b' (byte 3) and give "aé".
std::string first_chars_of(const std::string& text, std::size_t limit) {
    std::size_t chars = 0, i = 0;
    for (; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == limit) break;
    return text.substr(0, i);
}

}  // namespace

void summarize_paths(Sync& s, const std::vector<fs::path>& paths) {
    const auto concepts = concept_names(s);
    static const Regex has_summary(R"(^## Summary)", Regex::multiline);
    static const Regex canvas_link(R"(\[Open in Canvas\]\([^)]*\))");
    std::vector<std::pair<std::string, std::string>> written;
    for (const auto& path : paths) {
        // Stops at the per-run cap or once summaries are switched off.
        if (s.sum_off || s.sum_ok >= s.cfg.max_summaries_per_run) break;
        if (path.extension() != ".md") continue;
        auto note = read_note(path, nullptr);
        if (!note) continue;
        auto [head, body] = split_front(note->text);
        // Only note types that summary_type accepts, and bodies with no line starting "##
        // Summary".
        if (!summary_type(note_type(head)) || has_summary.contains(body)) continue;
        // "[Open in Canvas](...)" links are removed before the length check, so they do not count
        // toward the 300 characters.
        const std::string material = trim(canvas_link.replace(material_part(body), ""));
        // Material under 300 code points is not summarized.
        if (utf8_to_u32(material).size() < 300) continue;
        const std::string name = path_text(path.stem());
        auto summary = ask_claude(s, name, first_chars_of(material, 14000), concepts);
        if (!summary) continue;
        const std::string block =
            "## Summary\n_Written by Claude from this note. Check it against the original._\n\n" + *summary + "\n\n";
        std::string text = note->text;
        // Inserted right after the newline before "## Key ideas"; otherwise appended after the
        // trimmed text and a blank line.
        if (std::size_t at = text.find("\n## Key ideas"); at != std::string::npos) text.insert(at + 1, block);
        else text = trim_right(text) + "\n\n" + block;
        // The note may have changed since it was read: a summary never overwrites a newer edit.
        auto now = read_note(path, nullptr);
        // A note that changed or became unreadable since the first read is skipped.
        if (!now || now->text != note->text) continue;
        try {
            rewrite_note(path, *note, text);
        } catch (const WriteFailure& e) {
            s.out(std::string("  (") + e.what() + ")");
            continue;
        }
        ++s.sum_ok;
        s.out("  summarized: " + name);
        written.push_back({name, *summary});
    }
    // The summary log is touched only when at least one summary was written.
    if (!written.empty()) {
        const fs::path log = s.vault / "00 Inbox" / "Canvas Summaries.md";
        std::optional<NoteText> old;
        if (exists_no_follow(log)) {
            std::string error;
            old = read_note(log, &error);
            if (!old) s.out("  (" + error + ")");
        }
        // An existing log that cannot be read is left alone; a missing one is created with a
        // heading.
        if (old || !exists_no_follow(log)) {
            std::string text = old ? old->text : "# Canvas Summaries\n";
            // Each run adds one "## date time" section with a "### [[name]]" entry and its
            // overview per note.
            text += "\n## " + format_local(s.now, "%Y-%m-%d %H:%M");
            for (const auto& [name, summary] : written)
                text += "\n### [[" + name + "]]\n" + overview_of(summary) + "\n";
            text += "\n";
            try {
                if (old) rewrite_note(log, *old, text);
                else s.write(log, text);
            } catch (const WriteFailure& e) {
                s.out(std::string("  (") + e.what() + ")");
            }
        }
    }
    // sum_ok belongs to the Sync, so the count includes earlier calls with the same Sync.
    s.out("Summaries written: " + std::to_string(s.sum_ok));
}

}  // namespace lf::canvas
