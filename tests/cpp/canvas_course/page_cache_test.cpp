// Pages whose list entry shows the version already written are not fetched again, and the
// vault comes out exactly as a run that fetched every page would leave it.
#include <gtest/gtest.h>

#include "course_run_support.hpp"

namespace lf::test {
namespace {

json answer(json body) { return {{"body", std::move(body)}}; }

json route(const std::string& path, json responses, json query = nullptr) {
    json r = {{"path", path}, {"responses", std::move(responses)}};
    if (!query.is_null()) r["query"] = std::move(query);
    return r;
}

json page(const std::string& slug, const std::string& title, const std::string& updated_at, const std::string& html) {
    return {{"url", slug},
            {"title", title},
            {"updated_at", updated_at},
            {"body", html},
            {"html_url", "{base}/courses/7/pages/" + slug}};
}

// One course over two runs: "atoms" stays the same (and links a Google document whose export
// fails the first time), "bonds" changes, "moved" stays the same but its note is moved by the
// student between the runs.
void write_site(const fs::path& site) {
    const std::string t1 = "2026-01-05T10:00:00Z", t2 = "2026-02-01T09:30:00Z";
    const std::string atoms_html =
        "<p>Atoms are small.</p><p><a href=\"https://docs.google.com/document/d/GDOCatoms/edit\">Atom notes</a></p>";
    json list1 = json::array({{{"url", "atoms"}, {"title", "Atoms"}, {"updated_at", t1}},
                              {{"url", "bonds"}, {"title", "Bonds"}, {"updated_at", t1}},
                              {{"url", "moved"}, {"title", "Moved"}, {"updated_at", t1}}});
    json list2 = list1;
    list2[1]["updated_at"] = t2;
    json items = json::array({{{"id", 1}, {"type", "Page"}, {"title", "Atoms"}, {"page_url", "atoms"}},
                              {{"id", 2}, {"type", "Page"}, {"title", "Bonds"}, {"page_url", "bonds"}},
                              {{"id", 3}, {"type", "Page"}, {"title", "Moved"}, {"page_url", "moved"}}});
    json routes = json::array({
        route("/api/v1/courses", json::array({answer(json::array({{{"id", 7}, {"name", "Chemistry"}}}))}),
              {{"enrollment_state", "active"}}),
        route("/api/v1/courses/7/pages", json::array({answer(list1), answer(list2)}), {{"sort", "title"}}),
        route("/api/v1/courses/7/pages/atoms", json::array({answer(page("atoms", "Atoms", t1, atoms_html))})),
        route("/api/v1/courses/7/pages/bonds",
              json::array({answer(page("bonds", "Bonds", t1, "<p>Ionic and covalent.</p>")),
                           answer(page("bonds", "Bonds", t2, "<p>Ionic, covalent and metallic.</p>"))})),
        route("/api/v1/courses/7/pages/moved", json::array({answer(page("moved", "Moved", t1, "<p>Stays put.</p>"))})),
        route("/api/v1/courses/7/modules",
              json::array({answer(json::array({{{"id", 70}, {"name", "Unit A"}, {"position", 1}, {"items", items}}}))}),
              {{"include[]", "items"}}),
        route("/api/v1/courses/7", json::array({answer({{"id", 7}})}), {{"include[]", "syllabus_body"}}),
        route("/document/d/GDOCatoms/export",
              json::array({{{"status", 500}, {"body", "busy"}},
                           {{"body", "Protons, neutrons, electrons."}, {"content_type", "text/plain"}}})),
    });
    for (const char* list : {"/folders", "/files", "/assignments", "/discussion_topics"})
        routes.push_back(route(std::string("/api/v1/courses/7") + list, json::array({answer(json::array())})));
    write_file(site / "routes.json", json{{"routes", routes}}.dump(1));
}

class PageCache : public CanvasRun {
protected:
    struct Result {
        std::map<std::string, std::string> vault;
        std::map<std::string, std::size_t> second_run_fetches;  // page slug -> requests
        std::string second_out;
    };

    // Two runs from an empty vault; `forget_pages` drops what the state remembers of page
    // bodies before the second, so that run fetches every page as a run without it would.
    Result two_runs(bool forget_pages) {
        fs::remove_all(vault);
        fs::remove_all(data);
        fs::create_directories(vault);
        fs::create_directories(data);
        canvas = std::make_unique<FakeCanvas>(site);
        json cfg = {{"canvas_url", canvas->base()}, {"token", "fake-token-123"}, {"vault", vault.string()},
                    {"term_folder", "School"},      {"daily_note", false},       {"weekly_review", false},
                    {"tasks_note", false}};
        write_file(data / "canvas_config.json", cfg.dump(2));
        Outcome first = sync();
        EXPECT_EQ(first.status, 0) << first.out;
        const fs::path from = vault / "School/Chemistry/Canvas Pages/Chemistry - Moved.md";
        EXPECT_TRUE(fs::exists(from));
        fs::create_directories(vault / "School/Chemistry/Mine");
        fs::rename(from, vault / "School/Chemistry/Mine/Chemistry - Moved.md");
        if (forget_pages) {
            json state = json::parse(read_file(data / "canvas_state.json"));
            EXPECT_TRUE(state.contains("pages"));
            state.erase("pages");
            write_file(data / "canvas_state.json", state.dump());
        }
        std::map<std::string, std::size_t> before;
        for (const char* slug : {"atoms", "bonds", "moved"})
            before[slug] = canvas->requests_to(std::string("/api/v1/courses/7/pages/") + slug).size();
        Outcome second = sync();
        EXPECT_EQ(second.status, 0) << second.out;
        Result r;
        r.second_out = second.out;
        for (const auto& [slug, n] : before)
            r.second_run_fetches[slug] = canvas->requests_to("/api/v1/courses/7/pages/" + slug).size() - n;
        // The two runs talk to sites on different ports.
        for (auto& [path, bytes] : vault_files()) {
            std::string b = bytes;
            const std::string base = canvas->base();
            for (std::size_t at = b.find(base); at != std::string::npos; at = b.find(base, at + 6))
                b.replace(at, base.size(), "{base}");
            r.vault[path] = b;
        }
        return r;
    }
};

TEST_F(PageCache, OnlyChangedOrMissingPagesAreFetchedAndTheVaultMatchesAFullFetch) {
    write_site(site);
    const Result full = two_runs(true);
    const Result cached = two_runs(false);

    EXPECT_EQ(full.second_run_fetches, (std::map<std::string, std::size_t>{{"atoms", 1}, {"bonds", 1}, {"moved", 1}}));
    // "moved" is not where the state says, so it is fetched; "atoms" is not.
    EXPECT_EQ(cached.second_run_fetches,
              (std::map<std::string, std::size_t>{{"atoms", 0}, {"bonds", 1}, {"moved", 1}}));
    EXPECT_EQ(cached.second_out, full.second_out);
    expect_same_tree(cached.vault, full.vault);

    // What the trees hold: the changed page updated in place, the moved note left where the
    // student put it, and the Google document of the unfetched page saved from its kept link.
    const auto& v = cached.vault;
    ASSERT_TRUE(v.count("School/Chemistry/Canvas Pages/Chemistry - Bonds.md"));
    EXPECT_NE(v.at("School/Chemistry/Canvas Pages/Chemistry - Bonds.md").find("Ionic, covalent and metallic."),
              std::string::npos);
    EXPECT_TRUE(v.count("School/Chemistry/Mine/Chemistry - Moved.md"));
    EXPECT_FALSE(v.count("School/Chemistry/Canvas Pages/Chemistry - Moved.md"));
    ASSERT_TRUE(v.count("School/Chemistry/Canvas Pages/Linked/Chemistry - Atom notes.md"));
    EXPECT_NE(
        v.at("School/Chemistry/Canvas Pages/Linked/Chemistry - Atom notes.md").find("Protons, neutrons, electrons."),
        std::string::npos);
    ASSERT_TRUE(v.count("School/Chemistry/Canvas Modules/Chemistry - Module - Unit A.md"));
    EXPECT_NE(v.at("School/Chemistry/Canvas Modules/Chemistry - Module - Unit A.md").find("- [[Chemistry - Atoms]]"),
              std::string::npos);
}

}  // namespace
}  // namespace lf::test
