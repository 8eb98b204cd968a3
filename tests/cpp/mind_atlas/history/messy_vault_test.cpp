// The note routes and the history on a vault as students keep them: names of 250 bytes, emoji,
// bytes that aren't UTF-8, links to notes inside the vault and to files outside it.
#include <gtest/gtest.h>

#include <thread>

#include "files.hpp"
#include "history/history_store.hpp"
#include "server_fixture.hpp"
#include "text.hpp"

using namespace lf;
using namespace lf::atlas;

namespace {

// 247 bytes before ".md": a name as long as the file system allows, less a little.
const std::string kLong = "Zellatmung " + [] {
    std::string s;
    for (int k = 0; k < 118; ++k) s += "\xC3\xA9";
    return s;
}();
const std::string kEmoji = "Emoji \xF0\x9F\xA7\xAC\xF0\x9F\x94\xAC notes";
const std::string kBadFile = "Bad \xFF raw";          // the file's own name
const std::string kBadShown = "Bad \xEF\xBF\xBD raw";  // the name the page knows it by

class MessyVault : public test::LiveServer {
protected:
    void SetUp() override {
        v.put("Bio/" + kLong + ".md", "long\n");
        v.put(kEmoji + ".md", "\xF0\x9F\xA7\xAC DNA\n");
        v.put(kBadFile + ".md", "bad name\n");
        v.put("Bio/Cells.md", "Cells.\n");
        fs::create_directories(v.base() / "elsewhere");
        test::write_file(v.base() / "elsewhere" / "secret.txt", "SECRET one\n");
        fs::create_symlink(v.base() / "elsewhere" / "secret.txt", v.root() / "Outside.md");
        fs::create_symlink(v.root() / "Bio" / "Cells.md", v.root() / "Link.md");
        v.put("z.md", "last\n");
        start();
        // The baseline goes in path order: "z" is met last.
        for (int k = 0; k < 400 && history("z").empty(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    json history(const std::string& p) {
        auto r = client().Get(("/history?p=" + percent_encode(p)).c_str());
        return r && r->status == 200 ? json::parse(r->body)["items"] : json::array();
    }
    std::pair<int, json> post(const std::string& path, const json& body) {
        auto r = post_json(path, body);
        if (!r) return {0, json()};
        return {r->status, r->body.empty() ? json() : json::parse(r->body)};
    }
};

}  // namespace

TEST_F(MessyVault, EveryNameHasAHistoryThatSavesAndRestores) {
    struct Case {
        const char* what;
        std::string p;     // as the page names it
        fs::path file;     // the note's file
        std::string text;  // its text at start
    };
    const Case cases[] = {
        {"a 250-byte name", "Bio/" + kLong, v.root() / "Bio" / (kLong + ".md"), "long\n"},
        {"emoji", kEmoji, v.root() / (kEmoji + ".md"), "\xF0\x9F\xA7\xAC DNA\n"},
        {"bytes that aren't UTF-8", kBadShown, v.root() / (kBadFile + ".md"), "bad name\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(history(c.p).size(), 1u);
        auto [status, body] = post("/savenote", {{"p", c.p}, {"text", "edited \xE2\x9C\x93\n"}});
        ASSERT_EQ(status, 200) << body;
        EXPECT_EQ(body["kept"], true);
        EXPECT_EQ(test::read_file(c.file), "edited \xE2\x9C\x93\n");
        json items = history(c.p);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1]["by"], "mind atlas");

        // The first copy back beside the note: a free name that fits the file system.
        auto [rs, rb] = post("/restore", {{"p", c.p}, {"h", items[0]["h"]}});
        ASSERT_EQ(rs, 200) << rb;
        std::string copy = rb["p"];
        EXPECT_NE(copy, c.p);
        std::string name = copy.substr(copy.rfind('/') == std::string::npos ? 0 : copy.rfind('/') + 1);
        EXPECT_LE(name.size() + 3, 255u);
        EXPECT_TRUE(is_valid_utf8(copy));
        fs::path copy_file = v.root() / path_from_utf8(copy + ".md");
        EXPECT_EQ(test::read_file(copy_file), c.text);
        EXPECT_EQ(test::read_file(c.file), "edited \xE2\x9C\x93\n");
    }
}

TEST_F(MessyVault, ACopyNeverTakesTheNameOfALiveNote) {
    std::string h = history("Bio/Cells")[0]["h"];
    // Another case of a live note's path: on this file system a second file, in the network
    // the same note.
    auto [status, body] = post("/restore", {{"p", "bio/cells"}, {"h", h}});
    ASSERT_EQ(status, 200) << body;
    EXPECT_NE(ascii_lower(body["p"].get<std::string>()), "bio/cells");
    EXPECT_FALSE(fs::exists(v.root() / "bio" / "cells.md"));
}

TEST_F(MessyVault, ANoteWithBadBytesInItsNameIsSeenDeletedAndComesBack) {
    ASSERT_EQ(history(kBadShown).size(), 1u);
    v.remove(kBadFile + ".md");
    brain->poll();
    auto r = client().Get("/history?deleted=1");
    ASSERT_TRUE(r);
    json del = json::parse(r->body)["items"];
    ASSERT_EQ(del.size(), 1u) << del;
    EXPECT_EQ(del[0]["p"], kBadShown);
    auto [status, body] = post("/restore", {{"p", del[0]["p"]}, {"h", del[0]["h"]}});
    ASSERT_EQ(status, 200) << body;
    EXPECT_EQ(test::read_file(v.root() / (kBadShown + ".md")), "bad name\n");
}

TEST_F(MessyVault, ALinkOutOfTheVaultNeverCopiesItsFileIntoTheHistory) {
    EXPECT_TRUE(history("Outside").empty());
    EXPECT_EQ(history("Link").size(), 1u);  // a link to a note inside the vault is a note
    // Changed while the viewer runs: the watcher doesn't record it either.
    test::write_file(v.base() / "elsewhere" / "secret.txt", "SECRET two\n");
    brain->poll();
    EXPECT_TRUE(history("Outside").empty());
    auto r = client().Get("/note?p=Outside");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    // Nothing of it anywhere in the store.
    auto* store = dynamic_cast<History*>(brain->history.get());
    ASSERT_NE(store, nullptr);
    store->flush();
    for (const auto& e : fs::recursive_directory_iterator(store->folder())) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().filename().string();
        if (name.size() == 22 && name.substr(20) == ".z") {
            auto text = store->text(name.substr(0, 20));
            ASSERT_TRUE(text);
            EXPECT_EQ(text->find("SECRET"), std::string::npos);
        } else {
            EXPECT_EQ(test::read_file(e.path()).find("SECRET"), std::string::npos);
        }
    }
}

TEST_F(MessyVault, ASaveSaysWhenTheOldTextWasTooLargeToKeep) {
    std::string big;
    for (int k = 0; k < 1500001; ++k) big += "\xC3\xA9";  // 1,500,001 characters, 3,000,002 bytes
    auto [s1, b1] = post("/savenote", {{"p", "z"}, {"text", big}});
    ASSERT_EQ(s1, 200);
    EXPECT_EQ(b1["kept"], true);  // the old text was small
    auto [s2, b2] = post("/savenote", {{"p", "z"}, {"text", "small again\n"}});
    ASSERT_EQ(s2, 200);
    EXPECT_EQ(b2["kept"], false);  // the big one couldn't be kept
    EXPECT_EQ(test::read_file(v.root() / "z.md"), "small again\n");
    json items = history("z");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]["s"], 12);
}
