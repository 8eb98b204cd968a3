// Connections in front of the request parser: accepting, collecting heads within their limits,
// handing requests to workers and streams to their own threads, closing gracefully.
#include "server_front.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "json.hpp"

namespace lf::atlas {

namespace {

using Clock = std::chrono::steady_clock;

// Set by serve_one for the request being served on this thread and reset afterwards, so
// current_connection returns null anywhere else.
thread_local std::shared_ptr<Connection> tl_connection;

// A refused connection may still be sending: what it sends is read and dropped for a short
// while (and up to a bound) so that closing doesn't reset the connection before our answer is
// read.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
// At most 8 MiB is read and dropped per refused connection before it is closed.
constexpr std::size_t kDrainBytes = 8 << 20;
// At most this many connections drain at once; when the limit is reached, the oldest is closed to
// make room.
constexpr std::size_t kMaxDraining = 256;

// Returns poll's count: positive when ready, 0 on timeout, and negative on error or a closed
// descriptor (POLLNVAL). An interrupted poll restarts with the full timeout.
int wait_for(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r;
        if (p.revents & POLLNVAL) return -1;
        return r;
    }
}

// Families other than IPv4 and IPv6 leave ip empty and port as the caller set it.
void address_of(const sockaddr_storage& a, std::string& ip, int& port) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        ::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
        port = ntohs(in->sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto* in = reinterpret_cast<const sockaddr_in6*>(&a);
        ::inet_ntop(AF_INET6, &in->sin6_addr, buf, sizeof buf);
        port = ntohs(in->sin6_port);
    }
    ip = buf;
}

// Returns a pointer just past the blank line that ends a head, or null. from lets a caller skip
// text already searched.
const char* find_head_end(const std::string& in, std::size_t from) {
    if (in.size() < 4) return nullptr;
    auto at = in.find("\r\n\r\n", from);
    return at == std::string::npos ? nullptr : in.data() + at + 4;
}

}  // namespace

// Null outside a request being served by serve_one.
std::shared_ptr<Connection> current_connection() { return tl_connection; }

// ---- Connection ----

void Connection::cut() {
    // shutdown instead of close wakes a thread blocked in recv or send on this fd, while the
    // descriptor number stays held. mu keeps cut and close from running at the same time.
    std::lock_guard<std::mutex> g(mu);
    if (open) ::shutdown(fd, SHUT_RDWR);
}

void Connection::close() {
    std::lock_guard<std::mutex> g(mu);
    // open becomes false, so a later cut or close doesn't act on a descriptor number the system
    // may have handed to another socket.
    if (open && fd >= 0) ::close(fd);
    open = false;
}

Connection::~Connection() { close(); }

// ---- ConnectionStream ----

bool ConnectionStream::is_readable() const {
    // Bytes the front already read while collecting the head, and not yet consumed, count as
    // readable without polling.
    return conn_.used < conn_.in.size() || wait_for(conn_.fd, POLLIN, timeout_) > 0;
}

bool ConnectionStream::is_writable() const {
    pollfd p{conn_.fd, POLLOUT, 0};
    int r = ::poll(&p, 1, static_cast<int>(timeout_.count()));
    return r > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    // Buffered bytes are served first, because the head buffer may also hold the start of the body
    // or of a following request.
    if (conn_.used < conn_.in.size()) {
        std::size_t n = std::min(size, conn_.in.size() - conn_.used);
        std::memcpy(ptr, conn_.in.data() + conn_.used, n);
        conn_.used += n;
        return static_cast<ssize_t>(n);
    }
    for (;;) {
        // A timeout or poll error gives -1. A 0 from recv, meaning the peer closed, is passed on
        // as is.
        if (wait_for(conn_.fd, POLLIN, timeout_) <= 0) return -1;
        ssize_t n = ::recv(conn_.fd, ptr, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return n;
    }
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    for (;;) {
        if (wait_for(conn_.fd, POLLOUT, timeout_) <= 0) return -1;
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE. A
        // partial count is returned for the caller to continue from.
        ssize_t n = ::send(conn_.fd, ptr, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return n;
    }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    // On a failed lookup port is 0 and ip is left as it was.
    port = 0;
    if (::getpeername(conn_.fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    port = 0;
    if (::getsockname(conn_.fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, ip, port);
}

// ---- Front ----

Front::Front(ServerLimits limits, Serve serve) : limits_(limits), serve_(std::move(serve)) {
    // Other threads write to this eventfd to wake the poll loop. It is non-blocking so that
    // emptying it can't hang.
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Front::~Front() {
    stop();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool Front::bind(int port, const std::function<void(int)>& socket_options, uint32_t ipv4) {
    // Non-blocking, so accept4 returns EAGAIN once the backlog is empty instead of blocking the
    // loop.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Options go on before bind, because address-reuse options only take effect there.
    if (socket_options) socket_options(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(ipv4);
    // On failure the socket is closed and listen_fd_ is left unchanged, so the caller can try the
    // next port.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1024) != 0) {
        ::close(fd);
        return false;
    }
    listen_fd_ = fd;
    return true;
}

void Front::start() {
    // Needs a successful bind first, because the loop polls listen_fd_.
    loop_thread_ = std::thread([this] { loop(); });
}

void Front::wake() {
    uint64_t one = 1;
    // Each write adds to the eventfd counter and the loop reads it back to zero, so several wakes
    // before one poll cost a single pass.
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void Front::stop() {
    // The loop is joined first so nothing new is accepted or dispatched. Queued connections are
    // then closed unserved, active ones are cut, and idle workers are woken to exit.
    if (stopping_.exchange(true)) return;
    wake();
    if (loop_thread_.joinable()) loop_thread_.join();
    std::unique_lock<std::mutex> lk(mu_);
    for (auto& c : queue_) c->close();
    queue_.clear();
    for (auto& c : active_) c->cut();  // a request blocked on its peer ends now
    work_cv_.notify_all();
    // Workers and streams get at most io_timeout to finish; threads still serving after that are
    // not waited for further.
    done_cv_.wait_for(lk, limits_.io_timeout, [&] { return workers_ == 0 && streams_ == 0; });
    // Connections handed back after the loop ended have nobody to take them, so they are closed
    // here.
    for (auto& [c, closing] : returned_) c->close();
    returned_.clear();
}

FrontCounts Front::counts() const {
    // A snapshot taken under mu_. waiting_count_ is the loop's copy of waiting_.size(), published
    // at the end of each pass.
    std::lock_guard<std::mutex> g(mu_);
    FrontCounts c;
    c.waiting = waiting_count_;
    c.queued = queue_.size();
    c.busy = static_cast<std::size_t>(busy_);
    c.streams = static_cast<std::size_t>(streams_);
    c.workers = static_cast<std::size_t>(workers_);
    return c;
}

// Only the loop thread touches waiting_ and draining_. Workers and stream threads leave the
// connection in returned_ and wake the loop instead; closing true sends it to draining.
void Front::hand_back(std::shared_ptr<Connection> conn, bool closing) {
    {
        std::lock_guard<std::mutex> g(mu_);
        returned_.emplace_back(std::move(conn), closing);
    }
    wake();
}

void Front::loop() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Connection>> polled;
    while (!stopping_) {
        std::deque<std::pair<std::shared_ptr<Connection>, bool>> back;
        {
            std::lock_guard<std::mutex> g(mu_);
            back.swap(returned_);
        }
        auto now = Clock::now();
        // Handed-back connections are sorted first. Closing ones drain, and one whose buffer
        // already holds a whole head is dispatched at once, since poll can't report bytes already
        // read. The rest wait: with the head timeout if part of a head is buffered, otherwise the
        // idle timeout.
        for (auto& [conn, closing] : back) {
            if (closing) {
                start_draining(std::move(conn));
                continue;
            }
            // A request sent right behind the last one may already be here whole.
            if (find_head_end(conn->in, 0)) {
                dispatch(std::move(conn));
                continue;
            }
            conn->head_started = !conn->in.empty();
            conn->deadline = now + (conn->head_started ? limits_.head_timeout : limits_.idle_timeout);
            add_waiting(std::move(conn));
        }

        fds.clear();
        polled.clear();
        // Slot 0 is the eventfd, slot 1 the listening socket, and slot k + 2 belongs to polled[k].
        fds.push_back({wake_fd_, POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        auto next = now + std::chrono::milliseconds(1000);
        for (auto& c : waiting_) {
            fds.push_back({c->fd, POLLIN, 0});
            polled.push_back(c);
            next = std::min(next, c->deadline);
        }
        for (auto& c : draining_) {
            fds.push_back({c->fd, POLLIN, 0});
            polled.push_back(c);
            next = std::min(next, c->deadline);
        }
        // Waits until the nearest deadline plus 1 ms, capped at 1 s. A deadline 250 ms away gives
        // 251; one already passed gives a negative value, clamped to 0.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        int r = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 0, 1000)));
        // On EINTR the pass continues with r negative, so no event is handled in it.
        if (r < 0 && errno != EINTR) break;
        if (stopping_) break;
        if (r > 0 && (fds[0].revents & POLLIN)) {
            uint64_t n;
            // The counter is emptied so the same wake doesn't make the next poll return at once.
            while (::read(wake_fd_, &n, sizeof n) > 0) {}
        }
        // Heads first, so that a burst of new connections can't push out one that is ready.
        for (std::size_t k = 0; r > 0 && k < polled.size(); ++k) {
            // POLLHUP and POLLERR also lead to a read, so a closed or failed peer is noticed
            // through recv.
            if (!(fds[k + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto& conn = polled[k];
            if (conn->where == Connection::Where::waiting) read_head(conn);
            else if (conn->where == Connection::Where::draining) drain(conn);
        }
        if (r > 0 && (fds[1].revents & POLLIN)) accept_all();

        now = Clock::now();
        // Expired waiters are collected first, so waiting_ isn't changed while it is being
        // iterated.
        std::vector<std::shared_ptr<Connection>> late;
        for (auto& c : waiting_)
            if (c->deadline <= now) late.push_back(c);
        for (auto& c : late) {
            remove_waiting(c);
            if (c->head_started) refuse(c, 408, "Request Timeout", "The request took too long to arrive.");
            else c->close();  // an idle connection simply ends
        }
        for (auto it = draining_.begin(); it != draining_.end();) {
            if ((*it)->deadline <= now) {
                (*it)->where = Connection::Where::none;
                (*it)->close();
                it = draining_.erase(it);
            } else {
                ++it;
            }
        }
        // Published under mu_ for counts(), which runs on other threads.
        std::lock_guard<std::mutex> g(mu_);
        waiting_count_ = waiting_.size();
    }
    // Once the loop ends, every connection it owned is closed, along with the listening socket, so
    // nothing new is accepted.
    for (auto& c : waiting_) c->close();
    waiting_.clear();
    for (auto& c : draining_) c->close();
    draining_.clear();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    std::lock_guard<std::mutex> g(mu_);
    waiting_count_ = 0;
}

void Front::add_waiting(std::shared_ptr<Connection> conn) {
    // Full: the connection that has waited longest makes room.
    if (waiting_.size() >= limits_.max_waiting) {
        waiting_.front()->where = Connection::Where::none;
        waiting_.front()->close();
        waiting_.pop_front();
    }
    conn->where = Connection::Where::waiting;
    waiting_.push_back(std::move(conn));
}

void Front::remove_waiting(const std::shared_ptr<Connection>& conn) {
    conn->where = Connection::Where::none;
    // Most often the newest (just accepted) or among the oldest: search from the back.
    for (auto it = waiting_.end(); it != waiting_.begin();) {
        --it;
        if (*it == conn) {
            waiting_.erase(it);
            return;
        }
    }
}

void Front::accept_all() {
    // A bounded number per pass, so heads that are ready are read in between.
    for (int n = 0; n < 256; ++n) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors: the oldest waiting connection is closed to free one, and accept
            // is tried again.
            if ((errno == EMFILE || errno == ENFILE) && !waiting_.empty()) {
                waiting_.front()->where = Connection::Where::none;
                waiting_.front()->close();
                waiting_.pop_front();
                continue;
            }
            // With nobody left to evict, or on memory errors, the loop pauses 20 ms rather than
            // spinning. EAGAIN also ends the pass here.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        // An answer is written as head and body: without this each kept-alive request would
        // wait for the peer's delayed acknowledgement (~40 ms).
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_shared<Connection>();
        conn->fd = fd;
        // A new connection gets the head timeout at once, not the idle one.
        conn->deadline = Clock::now() + limits_.head_timeout;
        add_waiting(conn);
        // Read at once: a request often arrives with its connection.
        read_head(conn);
    }
}

void Front::read_head(const std::shared_ptr<Connection>& conn) {
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(conn->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // 0 means the peer closed; any other failure also ends the connection, and neither gets an
        // answer.
        if (n <= 0) {
            remove_waiting(conn);
            conn->close();
            return;
        }
        // The search restarts three bytes before the new data, so a "\r\n\r\n" split across reads
        // is still found. If the buffer ended in "\r\n\r" and "\n" arrives, the search begins at
        // that first "\r".
        std::size_t from = conn->in.size() < 3 ? 0 : conn->in.size() - 3;
        conn->in.append(buf, static_cast<std::size_t>(n));
        if (!conn->head_started) {
            conn->head_started = true;
            // The first byte of a head on a kept-alive connection ends its idle wait: the deadline
            // becomes at most head_timeout from now.
            conn->deadline = std::min(conn->deadline, Clock::now() + limits_.head_timeout);
        }
        const char* end = find_head_end(conn->in, from);
        // A head that ends within max_head_bytes is dispatched. Any bytes after it stay in the
        // buffer for the parser to read as body.
        if (end && static_cast<std::size_t>(end - conn->in.data()) <= limits_.max_head_bytes) {
            remove_waiting(conn);
            dispatch(conn);
            return;
        }
        // A complete head longer than the limit, or an incomplete one already past it, is refused
        // with 431.
        if (end || conn->in.size() > limits_.max_head_bytes) {
            remove_waiting(conn);
            refuse(conn, 431, "Request Header Fields Too Large", "The request's headers are too large.");
            return;
        }
    }
}

void Front::drain(const std::shared_ptr<Connection>& conn) {
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(conn->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            // The bytes are dropped; the running count only bounds how much the peer may keep
            // sending.
            conn->discarded += static_cast<std::size_t>(n);
            if (conn->discarded <= kDrainBytes) continue;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // The peer has closed, sent too much, or failed.
        conn->where = Connection::Where::none;
        conn->close();
        draining_.remove(conn);
        return;
    }
}

void Front::dispatch(std::shared_ptr<Connection> conn) {
    // The request line, to send event streams their own way.
    std::string_view head(conn->in);
    std::string_view line = head.substr(0, head.find("\r\n"));
    std::string_view method = line.substr(0, line.find(' '));
    std::string_view target = line.size() > method.size() ? line.substr(method.size() + 1) : std::string_view();
    target = target.substr(0, target.find(' '));
    std::string_view path = target.substr(0, target.find('?'));
    if (method == "GET" && path == "/events") {
        bool room;
        {
            std::lock_guard<std::mutex> g(mu_);
            // A stream is counted under mu_ and listed in active_, so stop can cut it and wait for
            // its thread.
            room = streams_ < limits_.max_streams;
            if (room) {
                ++streams_;
                active_.push_back(conn);
            }
        }
        if (!room)
            return refuse(std::move(conn), 503, "Service Unavailable",
                          "Too many Mind Atlas pages are open. Close some of them and reload.");
        int size = limits_.stream_send_buffer;
        ::setsockopt(conn->fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        // The thread is detached; run_stream lowers streams_ and removes the connection from
        // active_ when it ends.
        std::thread([this, conn] { run_stream(conn); }).detach();
        return;
    }
    bool spawn = false;
    {
        std::lock_guard<std::mutex> g(mu_);
        // A full queue is refused with 503 instead of making the peer wait.
        if (queue_.size() >= limits_.max_queued) {
            spawn = false;
        } else {
            queue_.push_back(conn);
            // A worker is started only when queued connections outnumber idle workers and the
            // worker limit isn't reached. With 2 idle workers and 3 queued, one more is spawned if
            // below the limit.
            if (static_cast<int>(queue_.size()) > idle_workers_ && workers_ < limits_.workers) {
                ++workers_;
                spawn = true;
            }
            // Null marks the connection as queued for the check below.
            conn = nullptr;
        }
    }
    if (conn) return refuse(std::move(conn), 503, "Service Unavailable", "Mind Atlas is busy. Try again in a moment.");
    if (spawn) std::thread([this] { worker(); }).detach();
    // notify_one wakes an idle worker; a newly started worker finds the queue by itself.
    work_cv_.notify_one();
}

void Front::refuse(std::shared_ptr<Connection> conn, int status, const char* reason, const std::string& message) {
    std::string body = json{{"error", message}}.dump();
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                         "\r\nContent-Type: application/json; charset=utf-8\r\nCache-Control: no-store\r\n"
                         "Connection: close\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
    // Small enough for any empty send buffer; whatever doesn't fit is given up.
    [[maybe_unused]] ssize_t n = ::send(conn->fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // Whatever the peer still sends is then read and dropped by drain until it closes or runs out
    // of time or bytes.
    start_draining(std::move(conn));
}

void Front::start_draining(std::shared_ptr<Connection> conn) {
    ::shutdown(conn->fd, SHUT_WR);
    // Any buffered head is dropped; drain only counts new bytes.
    conn->in.clear();
    if (draining_.size() >= kMaxDraining) {
        draining_.front()->where = Connection::Where::none;
        draining_.front()->close();
        draining_.pop_front();
    }
    conn->where = Connection::Where::draining;
    conn->deadline = Clock::now() + kDrainTime;
    conn->discarded = 0;
    draining_.push_back(std::move(conn));
}

void Front::worker() {
    // The lock is held while waiting and released only around serve_one.
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        // idle_workers_ counts workers waiting on work_cv_, which dispatch compares with the queue
        // length.
        ++idle_workers_;
        work_cv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
        --idle_workers_;
        // A worker ends only when stopping; an idle one stays for later requests.
        if (stopping_ || queue_.empty()) break;
        auto conn = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        active_.push_back(conn);
        lk.unlock();
        // serve_one hands the connection back to the loop itself.
        serve_one(conn, false);
        lk.lock();
        active_.remove(conn);
        --busy_;
    }
    // stop waits on done_cv_ for workers_ to reach zero.
    --workers_;
    done_cv_.notify_all();
}

void Front::run_stream(std::shared_ptr<Connection> conn) {
    // A stream is always the last request on its connection.
    serve_one(conn, true);
    std::lock_guard<std::mutex> g(mu_);
    active_.remove(conn);
    --streams_;
    done_cv_.notify_all();
}

void Front::serve_one(const std::shared_ptr<Connection>& conn, bool stream) {
    tl_connection = conn;
    bool keep = false;
    try {
        // last is true for streams and for the request that reaches keep_alive_max. With a limit
        // of 100, the request served while served is 99 is the last.
        keep = serve_(*conn, stream || conn->served + 1 >= limits_.keep_alive_max);
    } catch (...) {
        keep = false;
    }
    tl_connection.reset();
    ++conn->served;
    // Consumed bytes are dropped and any pipelined next request stays at the front of the buffer,
    // where the loop checks it for a whole head.
    conn->in.erase(0, conn->used);
    conn->used = 0;
    // Once stopping, the loop may already be gone, so the connection is closed instead of handed
    // back.
    if (stopping_) return conn->close();
    hand_back(conn, !keep || stream);
}

}  // namespace lf::atlas
