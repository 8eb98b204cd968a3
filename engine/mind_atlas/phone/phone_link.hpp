#pragma once
// The phone link: a second server, on this computer's home-network address only, that gives
// the student's phone the viewer page behind a secret. The secret reaches the phone through
// the QR code or a one-time pairing address and then lives in an HttpOnly cookie; reminder
// buttons in pushes carry a signature per reminder and operation, never the secret.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "json.hpp"

namespace lf::atlas {
class Viewer;
class Front;
}  // namespace lf::atlas

namespace lf::atlas::phone {

// 18 random bytes, URL-safe Base64 without padding (24 characters).
std::string new_secret();
// Equal without a timing difference that depends on where they differ.
bool same_secret(const std::string& a, const std::string& b);
// The signature of one reminder action: HMAC-SHA256 of "op\nid" keyed by the secret (hex).
std::string action_signature(const std::string& secret, const std::string& op, const std::string& id);
// This computer's address on the home network: the source address of a datagram socket
// toward 10.255.255.255 (nothing is sent); "127.0.0.1" when there is none.
std::string home_address();
// The app icon: a 180 x 180 RGB PNG, made once.
const std::string& app_icon_png();
// The secret in an address replaced, for the log.
std::string masked(const std::string& address, const std::string& secret);

class PhoneLink {
public:
    PhoneLink(Viewer& viewer, std::filesystem::path config_file);
    ~PhoneLink();

    // Tests: the address to listen on instead of home_address().
    std::optional<std::string> address_override;
    std::chrono::seconds pairing_life{600};

    json state();
    json set(bool on);
    bool start();
    void stop();
    // "http://address:port/" + secret, or "" when not running.
    std::string base();
    // The Done and Snooze push buttons for a reminder line (empty while not running).
    json actions(const std::string& raw);
    // A new one-time pairing address (valid for pairing_life, used once); "" when not running.
    std::string pairing_address();
    std::string secret();

private:
    friend class Handler;
    void load();
    void save_locked();
    std::string root_locked() const;

    Viewer& viewer_;
    std::filesystem::path file_;
    std::mutex mu_;
    json cfg_ = json::object();
    std::string secret_;
    std::string address_;
    int port_ = 0;
    std::shared_ptr<Front> front_;
    std::shared_ptr<class Handler> handler_;
    std::map<std::string, std::chrono::steady_clock::time_point> pairings_;
    std::map<std::string, bool> used_;

public:
    // For the handler: whether a pairing token is valid (and spends it), whether a signed
    // action may run (and spends the signature once it ran).
    bool spend_pairing(const std::string& token);
    bool signature_fresh(const std::string& sig);
    void spend_signature(const std::string& sig);
    Viewer& viewer() { return viewer_; }
};

}  // namespace lf::atlas::phone
