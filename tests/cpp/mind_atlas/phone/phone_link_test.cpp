// The phone link against its real server, reached from a network namespace made here (a veth
// pair: the link listens on this side's address, the "phone" talks from the other side).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <thread>

#include "../atlas_test_support.hpp"
#include "../server_fixture.hpp"
#include "phone/phone_link.hpp"
#include "process.hpp"

namespace lf::atlas::phone {
namespace {

using namespace lf::test;

// True only when the process could be started and then exited with status 0. A process that fails
// to start counts the same as one that fails.
bool run(const std::vector<std::string>& argv) {
    auto r = run_process(argv);
    return r && r->exit_code == 0;
}

// A namespace with one end of a veth pair; this side gets 10.231.N.1, the namespace 10.231.N.2.
class Namespace {
public:
    // Every name is built from the pid, so test processes running side by side each get their own
    // namespace, interfaces and subnet. Setup stops at the first failed step, and ok_ stays false
    // so the test skips. The destructor still removes whatever was made.
    Namespace() {
        // Maps the pid into 1..250 for the third part of the address. A pid of 1000 gives 1000 %
        // 250 + 1 = 1, and a pid of 1249 gives 250.
        int n = static_cast<int>(::getpid() % 250) + 1;
        name_ = "lfphone" + std::to_string(::getpid());
        host_if_ = "lfh" + std::to_string(::getpid());
        std::string peer = "lfp" + std::to_string(::getpid());
        here = "10.231." + std::to_string(n) + ".1";
        std::string there = "10.231." + std::to_string(n) + ".2";
        // Without rights to add a namespace nothing else is tried: ok_ stays false and fd_ stays
        // -1.
        ok_ = run({"ip", "netns", "add", name_});
        if (!ok_) return;
        // The && chain stops at the first command that fails. The /30 puts both ends in one
        // four-address subnet, so each side reaches the other without a route.
        ok_ = run({"ip", "link", "add", host_if_, "type", "veth", "peer", "name", peer}) &&
              run({"ip", "link", "set", peer, "netns", name_}) &&
              run({"ip", "addr", "add", here + "/30", "dev", host_if_}) && run({"ip", "link", "set", host_if_, "up"}) &&
              run({"ip", "netns", "exec", name_, "ip", "addr", "add", there + "/30", "dev", peer}) &&
              run({"ip", "netns", "exec", name_, "ip", "link", "set", peer, "up"});
        // request() enters the namespace through this descriptor. O_CLOEXEC keeps it out of the
        // programs that run() starts.
        fd_ = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        // Usable only when every command worked and the namespace file could be opened.
        ok_ = ok_ && fd_ >= 0;
    }
    // Runs whether or not setup worked, and ignores failures. Deleting one end of a veth pair also
    // removes its peer inside the namespace.
    ~Namespace() {
        if (fd_ >= 0) ::close(fd_);
        (void)run({"ip", "link", "del", host_if_});
        (void)run({"ip", "netns", "del", name_});
    }
    bool ok() const { return ok_; }

    // One HTTP exchange from inside the namespace; everything the server answered.
    std::string request(int port, const std::string& bytes) const {
        // Written by the thread below and read only after the join.
        std::string out;
        // setns moves only the calling thread, so a thread of its own enters the namespace. The
        // test's thread stays on the host side, where the link listens.
        std::thread t([&] {
            // If the namespace can't be entered, the answer is empty.
            if (::setns(fd_, CLONE_NEWNET) != 0) return;
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET, here.c_str(), &a.sin_addr);
            // Connects from inside the namespace to the host-side address in here. The 5-second
            // receive timeout keeps a server that never closes from hanging the test.
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                timeval tv{5, 0};
                ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                char buf[65536];
                // Reads until the server closes (0), or until an error or the timeout ends the
                // read (-1).
                for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
            }
            ::close(s);
        });
        // Joined before returning, so out holds the whole answer and the reference it captured is
        // still valid.
        t.join();
        return out;
    }
    // Connection: close makes the server end the connection after one response, which ends the
    // read loop. The cookie named ma is sent only when one is given.
    std::string get(int port, const std::string& path, const std::string& cookie = "") const {
        return request(port, "GET " + path + " HTTP/1.1\r\nHost: phone\r\nConnection: close\r\n" +
                                 (cookie.empty() ? "" : "Cookie: ma=" + cookie + "\r\n") + "\r\n");
    }
    // A POST with an empty body, as the action links use.
    std::string post(int port, const std::string& path) const {
        return request(port,
                       "POST " + path + " HTTP/1.1\r\nHost: phone\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    }

    // The host-side address. The test points the link at it.
    std::string here;

private:
    std::string name_, host_if_;
    int fd_ = -1;
    bool ok_ = false;
};

// The bytes after the first blank line. If the headers never end, the result is empty.
std::string body_of(const std::string& raw) {
    auto at = raw.find("\r\n\r\n");
    return at == std::string::npos ? "" : raw.substr(at + 4);
}

class PhoneLinkTest : public LiveServer {};

TEST_F(PhoneLinkTest, OnlyTheSecretTheCookieASignatureOrAPairingGetsIn) {
    Namespace ns;
    // A machine without root or iproute2 skips the test; it does not fail it.
    if (!ns.ok())
        GTEST_SKIP() << "Can't make a network namespace here (needs root and iproute2); the phone link's "
                        "network test did not run.";
    // The same reminder line is handed to link.actions below. Its checkbox must become [x] and
    // every other byte must stay the same.
    const std::string raw = "- [ ] Lab report \xF0\x9F\x93\x85 2026-03-10 \xE2\x8F\xB0 09:00";
    v.put("Reminders.md", "# Reminders\r\n\r\n" + raw + "\r\n");
    PhoneLink& link = viewer->features.get<PhoneLink>();
    // Makes the link listen on the namespace-facing address instead of one it would pick itself.
    link.address_override = ns.here;
    ASSERT_EQ(link.set(true)["on"], true);
    std::string base = link.base(), secret = link.secret();
    ASSERT_EQ(secret.size(), 24u);
    ASSERT_EQ(base.rfind("http://" + ns.here + ":", 0), 0u);
    int port = std::stoi(base.substr(base.rfind(':') + 1));
    // The same port on loopback must give back nothing, because the link is bound only to the
    // namespace side.
    EXPECT_EQ(raw_request(port, "GET /" + secret + "/app HTTP/1.1\r\nHost: x\r\n\r\n"), "") << "listens on loopback";

    std::string wrong = secret;
    // Changes one character in the middle and keeps the length. If character 3 is 'A' it becomes
    // 'B'; otherwise it becomes 'A'.
    wrong[3] = wrong[3] == 'A' ? 'B' : 'A';
    // Each case must get a 404, the same answer as an unknown route. A valid cookie on /phonelink
    // is still refused because that route isn't on the phone list.
    struct Refused {
        const char* what;
        std::string path, cookie;
    } refused[] = {{"wrong secret", "/" + wrong + "/app", ""},
                   {"secret as a longer segment", "/" + secret + "x/app", ""},
                   {"no cookie", "/notifications", ""},
                   {"no cookie, page", "/", ""},
                   {"wrong cookie", "/notifications", wrong},
                   {"route off the phone list", "/phonelink", secret},
                   {"unknown below the secret", "/" + secret + "/quit", ""}};
    for (const auto& r : refused) EXPECT_EQ(status_of(ns.get(port, r.path, r.cookie)), 404) << r.what;

    // Opening the secret address without a cookie is let in, and it sets the cookie.
    std::string app = ns.get(port, "/" + secret + "/app");
    EXPECT_EQ(status_of(app), 200);
    // Max-Age 31536000 is 365 × 86400 seconds. SameSite=Strict and HttpOnly must be in the header.
    EXPECT_NE(app.find("Set-Cookie: ma=" + secret + "; Max-Age=31536000; Path=/; SameSite=Strict; HttpOnly"),
              std::string::npos);
    // The manifest link uses the full base address, not a relative path.
    EXPECT_NE(app.find("<link rel=\"manifest\" href=\"" + base + "/manifest.json\">"), std::string::npos);
    // The cookie by itself is now enough for a route on the phone list.
    EXPECT_EQ(status_of(ns.get(port, "/notifications", secret)), 200);
    // The manifest's start URL leads back through the secret path, so an app launched from the
    // home screen sets the cookie again.
    json manifest = json::parse(body_of(ns.get(port, "/" + secret + "/manifest.json")));
    EXPECT_EQ(manifest["start_url"], "/" + secret + "/app");
    EXPECT_EQ(manifest["icons"][0]["sizes"], "180x180");

    // A reminder's Done button: signed, without the secret, accepted once.
    json actions = link.actions(raw);
    // The first action is Done and the second is Snooze (its URL holds "snooze"). A Done URL must
    // not carry the secret.
    ASSERT_EQ(actions.size(), 2u);
    std::string done = actions[0]["url"];
    EXPECT_EQ(done.find(secret), std::string::npos);
    // Keeps only the path from /act on. The requests go to the port directly.
    std::string path = done.substr(done.find("/act"));
    // Flips the last character of the signature: '0' becomes '1', and anything else becomes '0'.
    std::string forged = path.substr(0, path.size() - 1) + (path.back() == '0' ? "1" : "0");
    EXPECT_EQ(status_of(ns.post(port, forged)), 404);
    std::string snooze_as_done = actions[1]["url"];
    snooze_as_done = snooze_as_done.substr(snooze_as_done.find("/act"));
    // Swaps the 6-character word "snooze" for "done" and keeps snooze's signature. The signature
    // covers the operation, so this must fail.
    snooze_as_done.replace(snooze_as_done.find("snooze"), 6, "done");
    EXPECT_EQ(status_of(ns.post(port, snooze_as_done)), 404) << "a signature is for one operation";
    // The real link works once and names the item it ticked. The same request a second time is
    // refused.
    std::string first = ns.post(port, path);
    EXPECT_EQ(status_of(first), 200);
    EXPECT_NE(first.find("Done: Lab report"), std::string::npos);
    EXPECT_EQ(status_of(ns.post(port, path)), 404);
    // Read in binary so the CRLF line ends are compared exactly.
    std::ifstream in(v.root() / "Reminders.md", std::ios::binary);
    std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now, "# Reminders\r\n\r\n- [x] Lab report \xF0\x9F\x93\x85 2026-03-10 \xE2\x8F\xB0 09:00\r\n");

    // A pairing address sets the cookie once.
    std::string pair = link.pairing_address();
    // The path from /pair/ on. The first use sets the cookie and a second use is refused.
    std::string pair_path = pair.substr(pair.find("/pair/"));
    std::string paired = ns.get(port, pair_path);
    EXPECT_EQ(status_of(paired), 200);
    EXPECT_NE(paired.find("Set-Cookie: ma=" + secret), std::string::npos);
    EXPECT_EQ(status_of(ns.get(port, pair_path)), 404);
    // A made-up pairing code is refused too.
    EXPECT_EQ(status_of(ns.get(port, "/pair/" + wrong)), 404);

    // A zero lifetime means any pairing address is already stale after the short sleep below.
    link.pairing_life = std::chrono::seconds(0);
    std::string stale = link.pairing_address();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past a zero lifetime
    EXPECT_EQ(status_of(ns.get(port, stale.substr(stale.find("/pair/")))), 404);

    // Switching off clears the app address, and a stopped link offers no actions.
    EXPECT_EQ(link.set(false)["app"], "");
    EXPECT_EQ(link.actions(raw), json::array());
}

// Runs without a namespace. It checks the saved token, the masking and the secret helpers
// directly.
TEST_F(PhoneLinkTest, SecretIsKeptOwnerOnlyAndMaskedInTheState) {
    PhoneLink& link = viewer->features.get<PhoneLink>();
    fs::path file = home.data_folder() / "engine-data" / "mind_atlas_phone.json";
    ASSERT_TRUE(fs::exists(file));
    // Neither group nor others may have any permission on the token file.
    EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_EQ(read_json_object(file)["token"], link.secret());
    EXPECT_EQ(link.state()["app"], "");  // not running
    // masked replaces the secret inside a URL with four U+2022 bullets.
    EXPECT_EQ(masked("http://1.2.3.4:8770/" + link.secret() + "/app", link.secret()),
              "http://1.2.3.4:8770/\u2022\u2022\u2022\u2022/app");
    // Only letters, digits, '-' and '_', so the secret sits in a URL path without escaping.
    for (char c : link.secret()) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
    // Each call gives a new secret.
    EXPECT_NE(new_secret(), new_secret());
    EXPECT_TRUE(same_secret("abc", "abc"));
    EXPECT_FALSE(same_secret("abc", "abd"));
    // Empty strings never count as the same secret, not even with each other.
    EXPECT_FALSE(same_secret("", ""));
    // A signature changes when either the operation or the secret changes.
    EXPECT_NE(action_signature("s", "done", "id1"), action_signature("s", "snooze", "id1"));
    EXPECT_NE(action_signature("s", "done", "id1"), action_signature("t", "done", "id1"));
}

TEST(PhoneIcon, RealDecoderReadsIt) {
    TempDir dir;
    {
        std::ofstream out(dir / "icon.png", std::ios::binary);
        out << app_icon_png();
    }
    // Asks an outside decoder for the format, width, height, bit depth and colour type.
    auto r = run_process({"identify", "-format", "%m %w %h %[bit-depth] %[type]", (dir / "icon.png").string()});
    // If identify can't be started, the test is skipped instead of failed.
    if (!r) GTEST_SKIP() << "ImageMagick's identify isn't installed: " << r.error();
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(r->err, "");
    // The first 15 characters cover "PNG", 180 × 180, 8 bits, and a type that starts with "T".
    EXPECT_EQ(r->out.substr(0, 15), "PNG 180 180 8 T");  // TrueColor
    // Pixels as a decoder sees them: a dark corner, the bright cyan neuron in the middle.
    auto pixel = [&](int x, int y) {
        // Crops a single pixel at (x, y) and prints it as text, with its colour as "#RRGGBB".
        auto px = run_process({"convert", (dir / "icon.png").string(), "-crop",
                               "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "txt:-"});
        EXPECT_TRUE(px && px->exit_code == 0);
        std::string out = px ? px->out : "";
        // Searching for two blanks before '#' skips the header line, whose comment mark starts the
        // line.
        auto hash = out.find("  #");  // the pixel line, not the header comment
        EXPECT_NE(hash, std::string::npos) << out;
        // Falls back to "000000" so stoi has something to parse after a failed expectation.
        std::string hex = hash == std::string::npos ? "000000" : out.substr(hash + 3, 6);
        return std::array<int, 3>{std::stoi(hex.substr(0, 2), nullptr, 16), std::stoi(hex.substr(2, 2), nullptr, 16),
                                  std::stoi(hex.substr(4, 2), nullptr, 16)};
    };
    // (1, 1) sits in the corner. (90, 85) sits near the middle of the 180-pixel square.
    auto corner = pixel(1, 1), middle = pixel(90, 85);
    // A channel sum under 120 means a dark pixel.
    EXPECT_LT(corner[0] + corner[1] + corner[2], 120);
    EXPECT_GT(middle[1], 200);
    EXPECT_GT(middle[2], 200);
}

}  // namespace
}  // namespace lf::atlas::phone
