// The play server's connections: who may hold one, how long a request may take to arrive, and how much of the
// requests' bodies the server holds at once.
//
// cpp-httplib gives every connection a thread for as long as it stays open, and reads a request as slowly as the
// client sends it: a few hundred connections that send a byte a second hold every thread. Here the library only
// routes and answers. One thread waits on every open connection at once (poll) and reads each request whole, head
// and body, before a thread of the pool serves it: a connection that sends slowly holds a descriptor and a buffer,
// never a thread, and is closed when its request has not arrived in time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace host {
namespace play {

struct ConnectionLimits {
    int requestSeconds = 10;                   // a request's head and body arrive within this long (else 408, closed)
    int writeSeconds = 30;                     // an answer is taken by the client within this long (else closed)
    int perClient = 256;                       // open connections from one address (more: 503, closed)
    int total = 1024;                          // open connections in all (more: 503, closed)
    size_t maxHead = 32 * 1024;                // request line and headers (more: 431)
    size_t maxBody = 50u * 1024 * 1024;        // one request's body (more: 413)
    size_t bodyMemory = 64u * 1024 * 1024;     // the bodies being read or served at once, in all (more: 503)
    size_t threads = 64;                       // requests served at once
};

// What the head of a request says about reading it (see frameRequest).
struct Framing {
    enum Kind { Incomplete, Complete, Refused } kind = Incomplete;
    size_t headBytes = 0;  // Complete: the request line and headers, with the empty line
    size_t bodyBytes = 0;  // Complete: the body's length (Content-Length)
    bool expectContinue = false;
    int status = 0;  // Refused: the answer
    std::string message;
};

// Reads the head at the start of `bytes`: incomplete, complete with the body's length, or refused (a head too
// long, a length that is no number or more than one, a body sent in chunks, a body over maxBody).
Framing frameRequest(const std::string& bytes, const ConnectionLimits& limits);

// A complete answer of the server's own for a refused request: the status, a JSON error, the connection closed.
std::string refusalBytes(int status, const std::string& message);

class GuardedServer : public httplib::Server {
public:
    GuardedServer();
    ~GuardedServer() override;

    void setLimits(const ConnectionLimits& limits) { limits_ = limits; }
    const ConnectionLimits& limits() const { return limits_; }

    // Once the server has stopped listening: closes every connection waiting for its request and waits for the
    // requests being served.
    void finish();

    // The bytes of one connection served as they would be over a socket from `peer`, every request in them in
    // turn; the answers' bytes. No socket, no thread (the fuzz target's way in).
    std::string serveBytes(const std::string& bytes, const std::string& peer = "127.0.0.1");

    // Bytes of bodies held now (for the tests' figures).
    size_t bodyBytesHeld() const { return bodyBytes_; }

private:
    struct Conn;
    bool process_and_close_socket(socket_t sock) override;
    void waitRoom();
    void admit(const std::shared_ptr<Conn>& c);
    void advance(const std::shared_ptr<Conn>& c);
    void serve(const std::shared_ptr<Conn>& c);
    void refuse(const std::shared_ptr<Conn>& c, int status, const std::string& message);
    void close(const std::shared_ptr<Conn>& c);
    bool reserve(size_t n);
    void release(size_t n) { bodyBytes_ -= n; }
    void wake();

    ConnectionLimits limits_;
    std::atomic<size_t> bodyBytes_{0};
    std::atomic<bool> finishing_{false};
    std::mutex m_;  // the connections and the counts below
    std::vector<std::shared_ptr<Conn>> room_;   // waiting for their next request
    std::vector<std::shared_ptr<Conn>> inbox_;  // to join the room
    std::map<std::string, int> perClient_;
    int open_ = 0;
    int wakeFds_[2] = {-1, -1};
    std::thread roomThread_;
    std::unique_ptr<httplib::ThreadPool> pool_;
};

}  // namespace play
}  // namespace host
