#pragma once
// The server's own connection handling in front of cpp-httplib's request parser: one thread
// accepts connections and collects each request head (bounded in time and size) without
// holding a worker; complete requests go to a small pool of workers, event streams to threads
// counted apart, so neither idle connections nor open pages can starve requests.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <httplib.h>

namespace lf::atlas {

struct ServerLimits {
    // A request head larger than this is refused (431) and its connection closed.
    std::size_t max_head_bytes = 64 * 1024;
    // The whole head must arrive within this time of the connection (or of its first byte
    // after an idle keep-alive wait); else 408 and the connection is closed.
    std::chrono::milliseconds head_timeout{10000};
    // How long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds idle_timeout{5000};
    // Connections still sending a head or waiting between requests; the oldest goes first.
    std::size_t max_waiting = 512;
    // Workers for requests other than event streams, and complete requests waiting for one.
    int workers = 16;
    std::size_t max_queued = 256;
    // Open event streams, each on a thread of its own; more are refused with 503.
    int max_streams = 64;
    // Kernel send buffer of a stream: what a slow page can hold up besides its queue.
    int stream_send_buffer = 64 * 1024;
    // Per read or write once a request is being served.
    std::chrono::milliseconds io_timeout{10000};
    // Requests one connection may carry.
    int keep_alive_max = 100;
};

// One accepted connection with the bytes read from it but not yet used.
struct Connection {
    int fd = -1;
    std::string in;
    std::size_t used = 0;  // bytes of `in` the parser has taken
    std::chrono::steady_clock::time_point deadline;
    bool head_started = false;
    // Where the front thread keeps it, and for a closing connection what was dropped unread.
    enum class Where { none, waiting, draining } where = Where::none;
    std::size_t discarded = 0;
    int served = 0;
    // Closing is guarded so that a stream can be cut from another thread without touching a
    // descriptor that has since been reused.
    std::mutex mu;
    bool open = true;

    // Ends the connection at once (a blocked write fails) but keeps the descriptor.
    void cut();
    void close();
    ~Connection();
};

// The connection of the request this thread is serving, or null.
std::shared_ptr<Connection> current_connection();

// Counts for tests and logs.
struct FrontCounts {
    std::size_t waiting = 0, queued = 0, busy = 0, streams = 0, workers = 0;
};

class Front {
public:
    // `serve` runs one request of a connection through the parser; it returns whether the
    // connection may carry another.
    using Serve = std::function<bool(Connection& conn, bool last)>;

    Front(ServerLimits limits, Serve serve);
    ~Front();
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    // Binds address:port (IPv4, host byte order; loopback unless given) with the given socket
    // options. False when the port is taken.
    bool bind(int port, const std::function<void(int)>& socket_options, uint32_t ipv4 = 0x7f000001);
    void start();
    // Closes the listening socket and every waiting connection, wakes the workers, and waits
    // a little for requests in progress.
    void stop();
    FrontCounts counts() const;

private:
    void loop();
    void accept_all();
    // Front thread only.
    void add_waiting(std::shared_ptr<Connection> conn);
    void remove_waiting(const std::shared_ptr<Connection>& conn);
    // Reads what a waiting connection has sent; hands it on once its head is whole.
    void read_head(const std::shared_ptr<Connection>& conn);
    void drain(const std::shared_ptr<Connection>& conn);
    void dispatch(std::shared_ptr<Connection> conn);
    void refuse(std::shared_ptr<Connection> conn, int status, const char* reason, const std::string& message);
    void start_draining(std::shared_ptr<Connection> conn);
    // From any thread: the connection goes back to the front thread, to wait for its next
    // request or (closing) to be closed gracefully.
    void hand_back(std::shared_ptr<Connection> conn, bool closing);
    void wake();
    void worker();
    void run_stream(std::shared_ptr<Connection> conn);
    void serve_one(const std::shared_ptr<Connection>& conn, bool stream);

    ServerLimits limits_;
    Serve serve_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    std::thread loop_thread_;
    std::atomic<bool> stopping_{false};

    // Front thread only.
    std::list<std::shared_ptr<Connection>> waiting_;
    std::list<std::shared_ptr<Connection>> draining_;

    mutable std::mutex mu_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::deque<std::shared_ptr<Connection>> queue_;
    std::deque<std::pair<std::shared_ptr<Connection>, bool>> returned_;
    std::list<std::shared_ptr<Connection>> active_;
    std::size_t waiting_count_ = 0;
    int workers_ = 0;
    int idle_workers_ = 0;
    int busy_ = 0;
    int streams_ = 0;
};

// cpp-httplib's stream interface over one of our connections: buffered bytes first, then the
// socket, each wait bounded.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(Connection& conn, std::chrono::milliseconds timeout) : conn_(conn), timeout_(timeout) {}
    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return conn_.fd; }

private:
    Connection& conn_;
    std::chrono::milliseconds timeout_;
};

}  // namespace lf::atlas
