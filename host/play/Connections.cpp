/*
 * Takes over the sockets an httplib server accepts, so that a client still sending its request
 * costs a buffer instead of a thread. process_and_close_socket counts a connection in and leaves
 * it in inbox_; waitRoom, on one thread, moves it to room_ and reads its bytes; once frameRequest
 * finds the request whole, advance hands it to serve on a pool thread, which answers and puts it
 * back in inbox_. A Conn belongs to one thread at a time, so its fields need no lock, while m_
 * guards the lists and counts and the atomic bodyBytes_ bounds the body memory of all connections
 * together. finish has to stop the room before the pool, and closes what both leave behind.
 * serveBytes sends a string through the same framing and routing without a socket.
 */
#include "play/Connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace host {
namespace play {
namespace {

using Clock = std::chrono::steady_clock;

// How long a thread that has served a request stays with its connection for the next one.
const int kLingerMs = 25;

// Covers the statuses this code refuses with; a new one needs its own case here, or its status
// line reads "Error".
const char* reasonOf(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// Lowers a but not b, so b has to be given in lower case: "Content-Length" matches
// "content-length", but nothing would match a b written with capitals.
bool sameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // The cast matters: tolower is undefined for a negative char, which a header byte above 127
    // can be.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// Strips '\r' too, because lines are split at '\n' alone: for " 42\r", b is 1 and e is 2, which
// leaves "42". A value of nothing but blanks gives an empty string.
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A task queue that runs its task at once, on the thread that accepted the connection: handing the socket to the
// waiting room takes no time, and the library's pool would only add a thread per connection.
class AtOnce : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// One request's bytes, read whole beforehand, to the library; its answer to the socket (or, without one, to a
// string), within a deadline.
class RequestStream : public httplib::Stream {
public:
    // Keeps a pointer to data without copying it, so the caller's buffer must stay unchanged until
    // the library is done with the stream. The write deadline starts here and so also covers the
    // time a handler takes to make its answer.
    RequestStream(const char* data, size_t size, int fd, std::string peer, int peerPort, std::string* out, int writeSeconds)
        : p_(data), end_(data + size), fd_(fd), peer_(std::move(peer)), peerPort_(peerPort), out_(out),
          deadline_(Clock::now() + std::chrono::seconds(writeSeconds)) {}

    bool is_readable() const override { return p_ < end_; }
    bool is_writable() const override { return fd_ >= 0 || out_ != nullptr; }
    ssize_t read(char* ptr, size_t size) override {
        // Stops at end_, so the library can't read into the bytes of a following request that lie
        // behind this one in the same buffer; at the end it gets 0.
        size_t n = std::min(size, static_cast<size_t>(end_ - p_));
        std::memcpy(ptr, p_, n);
        p_ += n;
        return static_cast<ssize_t>(n);
    }
    // Writes everything or fails: a partial send is continued with what is left, and -1 comes back
    // once the deadline passes or the socket breaks. A client that reads slowly can thus hold its
    // pool thread for writeSeconds at most.
    ssize_t write(const char* ptr, size_t size) override {
        if (out_) {
            out_->append(ptr, size);
            return static_cast<ssize_t>(size);
        }
        size_t left = size;
        while (left > 0) {
            int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count());
            if (ms <= 0) return -1;
            pollfd pf{fd_, POLLOUT, 0};
            int r = ::poll(&pf, 1, ms);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return -1;
            ssize_t n = ::send(fd_, ptr, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            // The socket may have filled up again since poll; the loop waits for room once more,
            // still against the same deadline.
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return -1;
            ptr += n;
            left -= static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_;
        port = peerPort_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return fd_; }

private:
    const char* p_;
    const char* end_;
    int fd_;
    std::string peer_;
    int peerPort_;
    std::string* out_;
    Clock::time_point deadline_;
};

}  // namespace

// Looks at the bytes from their start on each call and keeps no state, so a caller can ask again
// whenever more has come. Complete means that the head is in, not the body: the caller must still
// compare its byte count with headBytes + bodyBytes. Status and message are set for Refused alone.
Framing frameRequest(const std::string& bytes, const ConnectionLimits& limits) {
    Framing f;
    // The head ends at its first empty line; an empty first line is a request line of its own (the library
    // refuses it).
    size_t pos = 0, end = std::string::npos;
    for (int line = 0;; ++line) {
        size_t nl = bytes.find('\n', pos);
        if (nl == std::string::npos) break;
        // Lines may end in "\r\n" or a bare "\n". For "GET / HTTP/1.1\r\n\r\n" the first line ends
        // at 15, pos becomes 16, the next '\n' is at 17 with '\r' before it, and so end is 18.
        bool empty = nl == pos || (nl == pos + 1 && bytes[pos] == '\r');
        pos = nl + 1;
        if (empty) {
            end = pos;
            break;
        }
        (void)line;
    }
    if (end == std::string::npos) {
        // Refused before its end is seen, as a head that never ends would otherwise grow the
        // buffer without bound.
        if (bytes.size() > limits.maxHead) {
            f.kind = Framing::Refused;
            f.status = 431;
            f.message = "the request's head is longer than " + std::to_string(limits.maxHead / 1024) + " KB";
        }
        return f;
    }
    // A long head can also arrive complete in one go, and then the check above has not seen it.
    if (end > limits.maxHead) {
        f.kind = Framing::Refused;
        f.status = 431;
        f.message = "the request's head is longer than " + std::to_string(limits.maxHead / 1024) + " KB";
        return f;
    }
    bool haveLength = false;
    size_t length = 0;
    pos = bytes.find('\n') + 1;  // past the request line
    while (pos < end) {
        size_t nl = bytes.find('\n', pos);
        // The '\n' is certain to be found, since end lies just behind one. The closing empty line
        // has no colon and is skipped like other lines without one.
        std::string line = bytes.substr(pos, nl - pos);
        pos = nl + 1;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon), value = trimmed(line.substr(colon + 1));
        if (sameName(name, "content-length")) {
            // Eighteen digits at most keep the value below 10^18, so stoull can't run out of range
            // and adding the head's size can't overflow 64 bits. Signs, blanks inside and lists
            // such as "5, 5" fail the digit test.
            bool digits = !value.empty() && value.size() <= 18 &&
                          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            // A second Content-Length is refused even if it repeats the first, so that there is no
            // choice to make about where the body ends.
            if (!digits || haveLength) {
                f.kind = Framing::Refused;
                f.status = 400;
                f.message = "the request's Content-Length is not one number";
                return f;
            }
            haveLength = true;
            length = static_cast<size_t>(std::stoull(value));
        } else if (sameName(name, "transfer-encoding")) {
            // Without a length up front there would be nothing to reserve memory by, and no way
            // here to tell when the body is whole.
            f.kind = Framing::Refused;
            f.status = 411;
            f.message = "a body is sent with its Content-Length, not in chunks";
            return f;
        } else if (sameName(name, "expect")) {
            f.expectContinue = true;
        }
    }
    // Judged by the announced length, before the body is read. A request without Content-Length
    // has length 0 and passes.
    if (length > limits.maxBody) {
        f.kind = Framing::Refused;
        f.status = 413;
        f.message = "the body is larger than " + std::to_string(limits.maxBody / (1024 * 1024)) + " MB";
        return f;
    }
    f.kind = Framing::Complete;
    f.headBytes = end;
    f.bodyBytes = length;
    return f;
}

// Builds the whole answer by hand, since a refused request does not reach the library. Only quotes
// and backslashes are escaped, so a message must hold no control characters.
std::string refusalBytes(int status, const std::string& message) {
    std::string body = "{\"error\":\"";
    for (char c : message) {
        if (c == '"' || c == '\\') body += '\\';
        body += c;
    }
    // The length is taken after escaping: a quote in the message counts as two bytes.
    body += "\"}";
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body;
}

// A connection's state between its steps. Shared pointers keep it alive while the room's snapshot
// or a pool task still refers to it.
struct GuardedServer::Conn {
    // Set back to -1 by close.
    int fd = -1;
    // Also the key in perClient_, so it must not change between being counted in and close.
    std::string peer;
    int peerPort = 0;
    // May hold more than one request; serve cuts off the first and leaves the rest for the next
    // round.
    std::string buf;
    Framing framing;     // of the request being read (Complete once its head is in)
    size_t reserved = 0;  // body bytes counted against the memory bound
    // For the request to arrive whole, or, after a refusal, for the client to finish. Bytes that
    // come in do not move it.
    Clock::time_point deadline;
    bool closing = false;  // answered with a refusal: what still comes is read and dropped until it ends
    // Bytes thrown away after a refusal; past maxBody the connection is closed without waiting for
    // its deadline.
    size_t dropped = 0;
};

GuardedServer::GuardedServer() {
    // The library takes ownership of the queue it gets from here.
    new_task_queue = [] { return new AtOnce; };
    // Non-blocking at both ends: wake must not stall on a full pipe, and the room must be able to
    // read it until empty. Without a pipe both ends are -1, which wake skips and poll ignores, so
    // the room sees new connections when its poll times out.
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds_[0] = wakeFds_[1] = -1;
}

GuardedServer::~GuardedServer() {
    finish();
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
}

// Adds n to the shared count unless that passes bodyMemory: with a bound of 100 and 70 taken, 30
// fits and 40 does not. A request without a body passes even when the bound is reached. Each
// success has to be matched by one release of the same size.
bool GuardedServer::reserve(size_t n) {
    size_t now = bodyBytes_.load();
    do {
        if (n > 0 && now + n > limits_.bodyMemory) return false;
    } while (!bodyBytes_.compare_exchange_weak(now, now + n));
    return true;
}

void GuardedServer::wake() {
    char c = 1;
    // A failed write on a full pipe loses nothing, as the bytes already in it will wake the room.
    if (wakeFds_[1] >= 0) (void)!::write(wakeFds_[1], &c, 1);
}

// Runs on the accepting thread through AtOnce, so nothing here may wait for the client. It returns
// with the socket still open: from then on the Conn owns it, and close ends it.
bool GuardedServer::process_and_close_socket(socket_t sock) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    std::string peer = "?";
    int port = 0;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        char text[INET6_ADDRSTRLEN] = {0};
        if (addr.ss_family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
            port = ntohs(a->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
            port = ntohs(a->sin6_port);
        }
        peer = text;
    }
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string full;
    {
        // Checking and counting happen under one lock, so the limits hold exactly; close takes the
        // counts back. The pool and the room's thread start with the first connection admitted.
        std::lock_guard<std::mutex> g(m_);
        if (finishing_) full = "the server is stopping";
        else if (open_ >= limits_.total)
            full = "the server has " + std::to_string(limits_.total) + " connections open, as many as it takes";
        else if (perClient_[peer] >= limits_.perClient)
            full = "this address has " + std::to_string(limits_.perClient) + " connections open, as many as one client may";
        if (full.empty()) {
            ++open_;
            ++perClient_[peer];
            if (!pool_) {
                pool_.reset(new httplib::ThreadPool(limits_.threads));
                roomThread_ = std::thread([this] { waitRoom(); });
            }
        }
    }
    if (!full.empty()) {
        std::string r = refusalBytes(503, full);
        (void)!::send(sock, r.data(), r.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }
    auto c = std::make_shared<Conn>();
    c->fd = sock;
    c->peer = peer;
    c->peerPort = port;
    c->deadline = Clock::now() + std::chrono::seconds(limits_.requestSeconds);
    {
        std::lock_guard<std::mutex> g(m_);
        inbox_.push_back(c);
    }
    wake();
    return true;
}

// Call it once per connection, from the thread that has it at that moment and without holding m_,
// which it takes itself; a second call would lower the counts twice.
void GuardedServer::close(const std::shared_ptr<Conn>& c) {
    if (c->reserved) release(c->reserved);
    c->reserved = 0;
    if (c->fd >= 0) {
        ::shutdown(c->fd, SHUT_RDWR);
        ::close(c->fd);
    }
    c->fd = -1;
    std::lock_guard<std::mutex> g(m_);
    --open_;
    // The entry goes with the client's last connection, so the map does not grow with every
    // address ever seen.
    if (--perClient_[c->peer] <= 0) perClient_.erase(c->peer);
}

// Answers with a refusal and closes the sending side; the room reads and drops what the client still sends (a
// body it had begun) for a moment, so that it reads the answer instead of a reset connection.
void GuardedServer::refuse(const std::shared_ptr<Conn>& c, int status, const std::string& message) {
    std::string r = refusalBytes(status, message);
    (void)!::send(c->fd, r.data(), r.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c->fd, SHUT_WR);
    if (c->reserved) release(c->reserved);
    c->reserved = 0;
    c->buf.clear();
    c->buf.shrink_to_fit();
    c->closing = true;
    c->deadline = Clock::now() + std::chrono::seconds(2);
}

// What the bytes so far make of the connection's request: wait for more, serve it, or refuse it.
void GuardedServer::advance(const std::shared_ptr<Conn>& c) {
    if (c->closing) return;
    if (c->framing.kind != Framing::Complete) {
        c->framing = frameRequest(c->buf, limits_);
        if (c->framing.kind == Framing::Refused) return refuse(c, c->framing.status, c->framing.message);
        if (c->framing.kind == Framing::Incomplete) return;
        // The whole announced body is counted before it is read, so requests that have begun can't
        // together outgrow the bound halfway.
        if (!reserve(c->framing.bodyBytes))
            return refuse(c, 503, "the server is reading as many request bodies as it holds at once (" +
                                      std::to_string(limits_.bodyMemory / (1024 * 1024)) + " MB): try again");
        c->reserved = c->framing.bodyBytes;
        c->buf.reserve(c->framing.headBytes + c->framing.bodyBytes);
        // Sent once at most per request, as this block is skipped after the framing is Complete,
        // and not at all if the body came along with the head.
        if (c->framing.expectContinue && c->buf.size() < c->framing.headBytes + c->framing.bodyBytes) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            (void)!::send(c->fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    if (c->buf.size() < c->framing.headBytes + c->framing.bodyBytes) return;
    {
        std::lock_guard<std::mutex> g(m_);
        // Out of the room before the pool gets it; otherwise the room would poll and read the same
        // socket while serve uses the buffer.
        room_.erase(std::remove(room_.begin(), room_.end(), c), room_.end());
    }
    pool_->enqueue([this, c] { serve(c); });
}

// On a thread of the pool: the request read whole goes through the library's routing. The thread then stays with
// the connection for a moment (a page's next pointer move comes within a frame, 17 ms): a request that arrives
// whole meanwhile is served at once, as the library's own thread would, without a hand-over to the room and back.
// After that, or when the bytes make no whole request, the connection waits in the room, or closes.
void GuardedServer::serve(const std::shared_ptr<Conn>& c) {
    for (;;) {
        size_t n = c->framing.headBytes + c->framing.bodyBytes;
        bool closed = false;
        // The stream points into c->buf, so nothing may be appended or erased until
        // process_request returns.
        RequestStream s(c->buf.data(), n, c->fd, c->peer, c->peerPort, nullptr, limits_.writeSeconds);
        // Passing finishing_ makes the library announce the connection's end in its answer while
        // the server stops; closed reports that the client or the library wants it ended.
        bool ok = process_request(s, finishing_, closed, nullptr);
        release(c->reserved);
        c->reserved = 0;
        c->buf.erase(0, n);
        // A connection that once carried a large body should not keep that memory while it idles.
        if (c->buf.capacity() > 64 * 1024) c->buf.shrink_to_fit();
        c->framing = Framing();
        if (!ok || closed || finishing_) {
            close(c);
            return;
        }
        bool next = false;
        // Set once per answered request: bytes that trickle in do not prolong the stay.
        auto until = Clock::now() + std::chrono::milliseconds(kLingerMs);
        while (!finishing_) {
            Framing f = frameRequest(c->buf, limits_);
            if (f.kind == Framing::Refused) break;  // the room answers it
            if (f.kind == Framing::Complete) {
                // If the memory bound is reached, the request goes to the room too, where advance
                // tries again and answers 503.
                if (c->buf.size() >= f.headBytes + f.bodyBytes && reserve(f.bodyBytes)) {
                    c->framing = f;
                    c->reserved = f.bodyBytes;
                    next = true;
                }
                break;  // else the room reads the rest of the body (or refuses it)
            }
            int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
            if (ms <= 0) break;
            pollfd pf{c->fd, POLLIN, 0};
            int r = ::poll(&pf, 1, ms);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            char buf[65536];
            ssize_t got = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                close(c);
                return;
            }
            c->buf.append(buf, static_cast<size_t>(got));
        }
        if (!next) break;
    }
    // Each return to the room gives the full requestSeconds again, both for an idle wait and for a
    // request already begun. When the server is stopping, the connection lands in inbox_ all the
    // same and finish closes it there.
    c->deadline = Clock::now() + std::chrono::seconds(limits_.requestSeconds);
    {
        std::lock_guard<std::mutex> g(m_);
        inbox_.push_back(c);
    }
    wake();
}

// Each round takes in new connections, polls the socket of everyone in the room, then deals with
// bytes and deadlines. Leaving the loop closes nothing; finish does that.
void GuardedServer::waitRoom() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Conn>> conns;
    char buf[65536];
    for (;;) {
        std::vector<std::shared_ptr<Conn>> joined;
        {
            std::lock_guard<std::mutex> g(m_);
            if (finishing_) break;
            joined.swap(inbox_);
            for (auto& c : joined) room_.push_back(c);
        }
        for (auto& c : joined) advance(c);  // bytes of a next request may be in already
        {
            std::lock_guard<std::mutex> g(m_);
            // A copy, because advance removes entries from room_ during the pass below; conns[i]
            // stays paired with fds[i + 1].
            conns = room_;
        }
        auto now = Clock::now();
        auto soonest = now + std::chrono::seconds(60);
        fds.assign(1, pollfd{wakeFds_[0], POLLIN, 0});
        for (auto& c : conns) {
            fds.push_back(pollfd{c->fd, POLLIN, 0});
            soonest = std::min(soonest, c->deadline);
        }
        int ms = static_cast<int>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(soonest - now).count()));
        // The cast cuts off fractions: with 0.4 ms left, ms is 0, and without the added 1 poll
        // would return at once, over and over, until the deadline.
        int r = ::poll(fds.data(), fds.size(), ms + 1);
        if (r < 0 && errno != EINTR) break;
        // Emptied fully, or the next poll would return at once.
        if (fds[0].revents & POLLIN)
            while (::read(wakeFds_[0], buf, sizeof buf) > 0) {
            }
        now = Clock::now();
        for (size_t i = 0; i < conns.size(); ++i) {
            const std::shared_ptr<Conn>& c = conns[i];
            bool gone = false;
            if (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t got = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (got <= 0) gone = true;
                else if (c->closing) gone = (c->dropped += static_cast<size_t>(got)) > limits_.maxBody;
                else {
                    c->buf.append(buf, static_cast<size_t>(got));
                    advance(c);
                    // No look at the deadline or at gone here: c may have gone to the pool.
                    continue;
                }
            } else if (now >= c->deadline) {
                // A client that sent nothing gets no answer, just a close; one that stopped
                // partway is told with a 408. After a refusal the deadline ends the reading.
                if (c->closing || (c->buf.empty() && c->framing.kind != Framing::Complete)) gone = true;  // idle: closed
                else refuse(c, 408, "the request did not arrive whole within " + std::to_string(limits_.requestSeconds) + " s");
            }
            if (gone) {
                {
                    std::lock_guard<std::mutex> g(m_);
                    // Removed before it is closed, so that neither the next round nor finish
                    // handles it again.
                    room_.erase(std::remove(room_.begin(), room_.end(), c), room_.end());
                }
                close(c);
            }
        }
    }
}

// Can be called again, as the destructor does after an explicit stop: the thread is then no longer
// joinable and the pool is gone.
void GuardedServer::finish() {
    {
        std::lock_guard<std::mutex> g(m_);
        finishing_ = true;
    }
    wake();
    if (roomThread_.joinable()) roomThread_.join();
    // After the room has ended nobody enqueues any more; shutdown waits for running requests,
    // whose connections then end up closed or in inbox_, and are collected below.
    if (pool_) pool_->shutdown();
    std::vector<std::shared_ptr<Conn>> left;
    {
        std::lock_guard<std::mutex> g(m_);
        left.swap(room_);
        for (auto& c : inbox_) left.push_back(c);
        inbox_.clear();
        pool_.reset();
    }
    for (auto& c : left) close(c);
}

// Answers the requests in bytes one after another, as if sent over one connection, and returns the
// answers joined. It stops at the first refusal, at an incomplete request, which adds nothing, or
// when the library ends the connection. The connection counts are not touched, but the body memory
// bound is shared with live connections.
std::string GuardedServer::serveBytes(const std::string& bytes, const std::string& peer) {
    std::string out, buf = bytes;
    for (;;) {
        Framing f = frameRequest(buf, limits_);
        if (f.kind == Framing::Incomplete) break;
        if (f.kind == Framing::Refused) {
            out += refusalBytes(f.status, f.message);
            break;
        }
        size_t n = f.headBytes + f.bodyBytes;
        if (buf.size() < n) break;  // the body never came: the connection would time out
        if (!reserve(f.bodyBytes)) {
            out += refusalBytes(503, "the server is reading as many request bodies as it holds at once");
            break;
        }
        bool closed = false;
        RequestStream s(buf.data(), n, -1, peer, 40000, &out, limits_.writeSeconds);
        bool ok = process_request(s, false, closed, nullptr);
        release(f.bodyBytes);
        buf.erase(0, n);
        if (!ok || closed) break;
    }
    return out;
}

}  // namespace play
}  // namespace host
