#include "play/Server.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "play/Connections.h"
#include "play/Json.h"

extern char** environ;

namespace host {
namespace play {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

const char* kTokenHeader = "X-Pellistra-Session";
// The JSON answers' type. With the charset named the library does not compress them: it compresses only
// "application/json" exactly, with Brotli at its highest quality for a browser, which took some 3 ms of every
// pointer move's 2 KB answer (the whole server round trip without it is under 0.5 ms), to save nothing on
// loopback.
const char* kJsonType = "application/json; charset=utf-8";
// The same for the artboard and the drawing's picture (2 MB for a large drawing: 3.5 s of Brotli, 22 ms as it is).
const char* kSvgType = "image/svg+xml; charset=utf-8";

std::string selfExecutable() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string randomToken() {
    std::random_device rd;  // the kernel's random source
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < 8; ++i) {
        uint32_t v = rd();
        for (int k = 0; k < 8; ++k) t += hex[(v >> (k * 4)) & 15];
    }
    return t;
}

std::string describeExit(int status) {
    if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        std::string what = sig == SIGSEGV ? " (a memory fault)" : sig == SIGABRT ? " (aborted)" : sig == SIGKILL ? " (killed)" : "";
        return "it ended on signal " + std::to_string(sig) + what;
    }
    return "it ended";
}

const std::string kLineEnd = "\n";

// One browser tab's worker process, spoken to over two pipes.
class WorkerProcess {
public:
    ~WorkerProcess() { end(2); }

    bool start(const std::vector<std::string>& argv, std::string* error) {
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0) {
            *error = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            *error = std::string("pipe: ") + std::strerror(errno);
            ::close(toChild[0]);
            ::close(toChild[1]);
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);  // nothing else of the server's: no socket, no pipe
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Its own process group (a Ctrl+C at the terminal stops the server, which ends the workers) and no signal
        // blocked (the server's threads block the stop signals for the thread that waits for them).
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
        int rc = posix_spawn(&pid_, argv[0].c_str(), &fa, &attr, args.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (rc != 0) {
            *error = "cannot start the session's process: " + std::string(std::strerror(rc));
            ::close(toChild[1]);
            ::close(fromChild[0]);
            pid_ = -1;
            return false;
        }
        to_ = toChild[1];
        from_ = fromChild[0];
        alive_ = pid_;
        return true;
    }

    // From any thread: the process is killed at once (its request in progress, if any, then ends as for a
    // process that died).
    void kill() {
        pid_t p = alive_;
        if (p > 0) ::kill(p, SIGKILL);
    }
    bool running() const { return alive_ > 0; }

    // With the session's lock: its input closed (the worker then finishes, a question taking its default), and
    // whether it has ended since, without waiting.
    void closeInput() {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
    }
    bool reapIfEnded() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            alive_ = -1;
            pid_ = -1;
        }
        return pid_ <= 0;
    }

    // Sends one request line (unless empty) and reads one reply line, waiting at most `seconds`. False when the
    // process has gone or does not answer in time (it is then ended), with why.
    bool exchange(const std::string& line, int seconds, std::string* reply, std::string* why) {
        if (to_ < 0) {
            *why = why_.empty() ? "the session's process has ended" : why_;
            return false;
        }
        if (!line.empty()) {
            // The line, then its end: a large request is not copied for the sake of one byte.
            for (const std::string* part : {&line, &kLineEnd}) {
                const char* p = part->data();
                size_t left = part->size();
                while (left > 0) {
                    ssize_t n = ::write(to_, p, left);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return died(why);
                    p += n;
                    left -= static_cast<size_t>(n);
                }
            }
        }
        auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                *reply = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0) {
                end(0);
                why_ = "the module did not answer within " + std::to_string(seconds) + " s; the session's process was ended";
                *why = why_;
                return false;
            }
            pollfd p{from_, POLLIN, 0};
            int n = ::poll(&p, 1, left);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) continue;
            char buf[65536];
            ssize_t got = ::read(from_, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return died(why);
            buffer_.append(buf, static_cast<size_t>(got));
        }
    }

    // Closes its input (the worker then finishes: a waiting question takes its default) and waits for it up to
    // `graceSeconds`, then kills it. Nothing of it is left afterwards.
    void end(int graceSeconds) {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
        if (pid_ > 0) {
            auto deadline = Clock::now() + std::chrono::seconds(graceSeconds);
            int status = 0;
            for (;;) {
                pid_t r = ::waitpid(pid_, &status, WNOHANG);
                if (r == pid_ || (r < 0 && errno != EINTR)) break;
                if (Clock::now() >= deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            alive_ = -1;
            pid_ = -1;
        }
        if (from_ >= 0) ::close(from_);
        from_ = -1;
    }

    pid_t pid() const { return pid_; }

private:
    bool died(std::string* why) {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) why_ = "the session's process ended: " + describeExit(status);
        else why_ = "the session's process ended";
        alive_ = -1;
        pid_ = -1;
        if (from_ >= 0) ::close(from_);
        from_ = -1;
        *why = why_;
        return false;
    }

    pid_t pid_ = -1;
    std::atomic<pid_t> alive_{-1};  // pid_ while the process has not been reaped, for kill() from other threads
    int to_ = -1, from_ = -1;
    std::string buffer_;
    std::string why_;
};

struct PlaySession {
    std::string token;
    std::mutex m;  // one request at a time goes to the worker
    WorkerProcess worker;
    std::atomic<int64_t> lastSeen{0};
    std::string lastBody;  // the last reply with a state the worker gave, shown once it has gone
    bool ended = false;
};

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

class PlayServer {
public:
    explicit PlayServer(const ServerOptions& o) : o_(o) {}
    int run();

    // Without listening (OfflineServer): the routes as run() sets them, for `port`.
    void offline(int port) {
        port_ = port;
        routes();
    }
    GuardedServer& http() { return svr_; }
    // A session of a known token talking to `argv` (OfflineServer), unless there is one.
    void ensureSession(const std::string& token, const std::vector<std::string>& argv) {
        {
            std::lock_guard<std::mutex> g(sessionsMutex_);
            if (sessions_.count(token)) return;
        }
        auto s = std::make_shared<PlaySession>();
        s->token = token;
        s->lastSeen = nowSeconds();
        std::string error, reply;
        if (!s->worker.start(argv, &error) || !s->worker.exchange("", o_.answerSeconds, &reply, &error)) return;
        s->lastBody = reply.substr(reply.find(' ') + 1);
        std::lock_guard<std::mutex> g(sessionsMutex_);
        sessions_[token] = s;
    }
    void waitForEnding() {
        for (int i = 0; ending_ > 0 && i < 500; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

private:
    void routes();
    bool allowedOrigin(const httplib::Request& req, std::string* why) const;
    std::shared_ptr<PlaySession> sessionOf(const httplib::Request& req, httplib::Response& res);
    void forward(const std::string& op, const httplib::Request& req, httplib::Response& res, bool withBody);
    struct Reply {
        int status = 500;
        std::string body;  // JSON
    };
    // The worker's reply for `request`, or the session's end shown in the last state it gave.
    Reply ask(PlaySession& s, const std::string& requestLine, bool givesState);
    bool requestLine(const std::string& op, const httplib::Request& req, httplib::Response& res, bool withBody,
                     std::string* line);
    void createSession(const httplib::Request& req, httplib::Response& res);
    void reap();
    void ended(const std::shared_ptr<PlaySession>& s);
    void endAll();
    static void sendJson(httplib::Response& res, int status, const json& body);

    ServerOptions o_;
    GuardedServer svr_;
    std::string exe_;
    int port_ = 0;
    std::mutex sessionsMutex_;
    std::map<std::string, std::shared_ptr<PlaySession>> sessions_;
    std::vector<std::shared_ptr<PlaySession>> endingSessions_;  // out of sessions_, their worker being ended
    std::atomic<bool> stopping_{false};
    std::atomic<int> ending_{0};  // sessions taken out of sessions_ whose worker is being ended
    int starting_ = 0;            // sessions whose worker is being started (sessionsMutex_)
    int listenFd_ = -1;
};

void PlayServer::sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJsonType);
}

// The page's own address only: a request whose Host is another name (DNS rebinding) or whose Origin is another
// site (a page elsewhere posting here) is refused.
bool PlayServer::allowedOrigin(const httplib::Request& req, std::string* why) const {
    std::string port = std::to_string(port_);
    std::vector<std::string> hosts = {"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port};
    if (o_.address != "127.0.0.1" && o_.address != "0.0.0.0" && o_.address != "::") hosts.push_back(o_.address + ":" + port);
    std::string host = req.get_header_value("Host");
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
        *why = "the Host \"" + host + "\" is not this server's own address";
        return false;
    }
    if (req.has_header("Origin")) {
        std::string origin = req.get_header_value("Origin");
        bool ok = false;
        for (const std::string& h : hosts) ok = ok || origin == "http://" + h;
        if (!ok) {
            *why = "requests from the origin \"" + origin + "\" are not served";
            return false;
        }
    }
    return true;
}

std::shared_ptr<PlaySession> PlayServer::sessionOf(const httplib::Request& req, httplib::Response& res) {
    std::string token = req.get_header_value(kTokenHeader);
    if (token.empty() && req.has_param("session")) token = req.get_param_value("session");
    std::lock_guard<std::mutex> g(sessionsMutex_);
    auto it = sessions_.find(token);
    if (token.empty() || it == sessions_.end()) {
        sendJson(res, 401, {{"error", token.empty() ? "no session token (the " + std::string(kTokenHeader) + " header)"
                                                    : "no such session (it may have ended: reload the page)"}});
        return nullptr;
    }
    it->second->lastSeen = nowSeconds();
    return it->second;
}

PlayServer::Reply PlayServer::ask(PlaySession& s, const std::string& request, bool givesState) {
    std::string reply, why;
    if (!s.ended && s.worker.exchange(request, o_.answerSeconds, &reply, &why)) {
        size_t blank = reply.find(' ');
        Reply r;
        r.status = blank == std::string::npos ? 0 : std::atoi(reply.substr(0, blank).c_str());
        if (r.status < 200 || r.status > 599) return {500, json({{"error", "the session's process answered nonsense"}}).dump()};
        r.body = reply.substr(blank + 1);
        if (givesState) s.lastBody = r.body;
        return r;
    }
    // The process has gone: the last state it gave, with why.
    bool justEnded = !s.ended;
    s.ended = true;
    json last = json::parse(s.lastBody, nullptr, false);
    json state = last.is_object() && last.contains("state") ? last["state"] : json::object();
    if (justEnded) {
        if (!state["session"].is_object()) state["session"] = json::object();
        state["session"]["ended"] = true;
        state["session"]["violation"] = why.empty() ? "the session's process has ended" : why;
        state["modal"] = nullptr;
        s.lastBody = json({{"state", state}}).dump();
        return {200, s.lastBody};
    }
    std::string text = state.contains("session") ? state["session"].value("violation", std::string()) : std::string();
    return {409, json({{"error", "the session has ended: " + text}, {"state", state}}).dump()};
}

// The request line for the worker: the body as it came, checked (valid JSON, an object, within the limits of
// Json.h) but not rebuilt, with the request's "op" added last (a key given twice is read as its last
// value). A large body is held once more, not as a tree of values and a text written from it again. False with
// the refusal made when the body is refused.
bool PlayServer::requestLine(const std::string& op, const httplib::Request& req, httplib::Response& res, bool withBody,
                             std::string* line) {
    std::string opMember = "\"op\":" + json(op).dump();
    if (!withBody) {
        *line = "{" + opMember + "}";
        return true;
    }
    const std::string& body = req.body;
    std::string tooLarge = jsonTooLarge(body);
    if (!tooLarge.empty()) {
        sendJson(res, 400, {{"error", "the body " + tooLarge}});
        return false;
    }
    if (!json::accept(body)) {  // read without building anything
        sendJson(res, 400, {{"error", "the body is not valid JSON"}});
        return false;
    }
    size_t open = body.find_first_not_of(" \t\r\n"), close = body.find_last_not_of(" \t\r\n");
    if (body[open] != '{') {
        sendJson(res, 400, {{"error", "the body is a JSON object"}});
        return false;
    }
    bool empty = body.find_first_not_of(" \t\r\n", open + 1) == close;
    line->reserve(close + opMember.size() + 2);
    line->assign(body, 0, close);
    // A line break can only be white space between values here (JSON strings hold none unescaped): one request
    // is one line.
    std::replace(line->begin(), line->end(), '\n', ' ');
    std::replace(line->begin(), line->end(), '\r', ' ');
    *line += (empty ? "" : ",") + opMember + "}";
    return true;
}

void PlayServer::forward(const std::string& op, const httplib::Request& req, httplib::Response& res, bool withBody) {
    std::string request;
    if (!requestLine(op, req, res, withBody, &request)) return;
    std::shared_ptr<PlaySession> s = sessionOf(req, res);
    if (!s) return;
    if (op == "picture" && req.has_header("If-None-Match"))
        request = json({{"op", op}, {"etag", req.get_header_value("If-None-Match")}}).dump();
    bool file = op == "save" || op == "replay" || op == "board" || op == "picture";
    Reply r;
    auto asked = Clock::now();
    {
        std::lock_guard<std::mutex> g(s->m);
        r = ask(*s, request, !file && op != "images" && op != "calls");
    }
    // The session's share of the answer's time (waiting for the session's earlier request, the pipe both ways,
    // the module's message, the state's JSON), so a client can tell it from the network's and its own.
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    char timing[64];
    std::snprintf(timing, sizeof timing, "session;dur=%.3f", ms);
    res.status = r.status;
    res.set_header("Cache-Control", r.status == 200 && op == "picture" ? "private, no-cache" : "no-store");
    res.set_header("Server-Timing", timing);
    if (r.status == 200 && file) {
        json j = json::parse(r.body, nullptr, false);
        if (j.is_discarded()) j = json::object();
        if (op == "board") {
            res.set_content(j.value("svg", std::string()), kSvgType);
            return;
        }
        if (op == "picture") {
            // Fetched once a version: the browser keeps it and asks again with the tag.
            res.set_header("ETag", j.value("etag", std::string()));
            if (j.value("notModified", false)) res.status = 304;
            else res.set_content(j.value("svg", std::string()), kSvgType);
            return;
        }
        res.set_header("Content-Disposition", "attachment; filename=\"" + j.value("name", std::string("drawing.scn")) + "\"");
        res.set_content(j.value("text", std::string()), j.value("type", std::string("text/plain; charset=utf-8")));
        return;
    }
    res.set_content(r.body, kJsonType);
}

void PlayServer::createSession(const httplib::Request& req, httplib::Response& res) {
    (void)req;
    // A place is taken before the worker starts and held until it has gone: sessions being started and being
    // ended count as much as the running ones, so no burst of requests starts more processes than the cap.
    {
        std::lock_guard<std::mutex> g(sessionsMutex_);
        if (static_cast<int>(sessions_.size()) + starting_ + ending_ >= o_.maxSessions) {
            sendJson(res, 503, {{"error", "too many sessions at once (" + std::to_string(o_.maxSessions) + ")"}});
            return;
        }
        ++starting_;
    }
    struct Started {
        PlayServer* self;
        ~Started() {
            std::lock_guard<std::mutex> g(self->sessionsMutex_);
            --self->starting_;
        }
    } started{this};
    auto s = std::make_shared<PlaySession>();
    s->token = randomToken();
    s->lastSeen = nowSeconds();
    std::vector<std::string> argv = {exe_, "play-worker"};
    if (!o_.modulePath.empty()) argv.insert(argv.end(), {"--module", o_.modulePath});
    if (!o_.drawing.empty()) argv.insert(argv.end(), {"--drawing", o_.drawing});
    std::string error, reply;
    if (!s->worker.start(argv, &error) || !s->worker.exchange("", o_.answerSeconds, &reply, &error)) {
        sendJson(res, 500, {{"error", error}});
        return;
    }
    size_t blank = reply.find(' ');
    json r = json::parse(blank == std::string::npos ? std::string() : reply.substr(blank + 1), nullptr, false);
    if (r.is_discarded() || reply.compare(0, blank, "200") != 0 || !r.contains("state")) {
        sendJson(res, 500, {{"error", r.is_discarded() ? std::string("the session did not start") : r.value("error", std::string("?"))}});
        return;
    }
    s->lastBody = reply.substr(blank + 1);
    {
        std::lock_guard<std::mutex> g(sessionsMutex_);
        sessions_[s->token] = s;  // counted twice until `started` gives its place back: never too few
    }
    sendJson(res, 200, {{"token", s->token}, {"state", r["state"]}});
}

void PlayServer::ended(const std::shared_ptr<PlaySession>& s) {
    std::lock_guard<std::mutex> g(sessionsMutex_);
    endingSessions_.erase(std::remove(endingSessions_.begin(), endingSessions_.end(), s), endingSessions_.end());
    --ending_;
}

// At SIGINT or SIGTERM: every session's input is closed, as when its page has gone (a question takes its default,
// the module is shut down); a worker still there after the grace period, a busy one stuck in the module too, is
// killed, which ends the request waiting for it at once.
void PlayServer::endAll() {
    std::vector<std::shared_ptr<PlaySession>> all, idle;
    {
        std::lock_guard<std::mutex> g(sessionsMutex_);
        for (auto& s : sessions_) all.push_back(s.second);
        sessions_.clear();
        for (auto& s : endingSessions_) all.push_back(s);
    }
    for (auto& s : all)
        if (s->m.try_lock()) {
            s->worker.closeInput();
            idle.push_back(s);
        }
    auto deadline = Clock::now() + std::chrono::seconds(o_.shutdownGraceSeconds);
    for (;;) {
        bool left = false;
        for (auto& s : all) left = left || (std::find(idle.begin(), idle.end(), s) != idle.end() ? !s->worker.reapIfEnded() : s->worker.running());
        if (!left || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& s : all) s->worker.kill();
    for (auto& s : idle) {
        s->worker.end(0);
        s->m.unlock();
    }
}

// Ends the sessions no request has come for in a while (a closed tab), and ended ones once their page has gone.
void PlayServer::reap() {
    while (!stopping_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::vector<std::shared_ptr<PlaySession>> gone;
        {
            std::lock_guard<std::mutex> g(sessionsMutex_);
            int64_t now = nowSeconds();
            for (auto it = sessions_.begin(); it != sessions_.end();) {
                if (now - it->second->lastSeen >= o_.idleSeconds && it->second->m.try_lock()) {
                    it->second->m.unlock();  // nothing in flight; new requests no longer find it
                    gone.push_back(it->second);
                    endingSessions_.push_back(it->second);
                    it = sessions_.erase(it);
                    ++ending_;
                } else {
                    ++it;
                }
            }
        }
        for (auto& s : gone) {
            {
                std::lock_guard<std::mutex> g(s->m);
                s->worker.end(5);
            }
            ended(s);
        }
    }
}

void PlayServer::routes() {
    svr_.set_payload_max_length(o_.maxBody);
    svr_.set_keep_alive_max_count(100000);
    // An answer goes out as headers and body in two writes: without this the body waits for the browser's
    // delayed acknowledgement of the headers (some 40 ms on loopback).
    svr_.set_tcp_nodelay(true);
    // A thread serves a request once it has arrived whole (Connections.h): open connections, idle or slow, hold
    // none. Enough threads for every session's browser to have six requests out at once.
    ConnectionLimits limits;
    limits.threads = static_cast<size_t>(std::max(64, 8 * o_.maxSessions));
    limits.maxBody = o_.maxBody;
    limits.bodyMemory = std::max(o_.bodyMemory, o_.maxBody);
    limits.requestSeconds = o_.requestSeconds;
    limits.perClient = o_.connectionsPerClient;
    svr_.setLimits(limits);
    svr_.set_keep_alive_timeout(o_.requestSeconds);  // what the answers' Keep-Alive header tells the client
    // The library listens with a backlog of 5: many tabs connecting at once on a busy machine overflow it, and a
    // dropped connection is tried again only a second later. The listening socket is given a longer one.
    svr_.set_socket_options([this](int fd) {
        httplib::default_socket_options(fd);
        listenFd_ = fd;
    });
    svr_.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Content-Security-Policy",
                               "default-src 'self'; img-src 'self' data:; style-src 'self'; connect-src 'self'; "
                               "frame-ancestors 'none'; form-action 'none'"}});
    svr_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // A path is decoded before it is looked up: a NUL or another control character in it names no file
        // (the page's files would be found by the part before a NUL, and typed by what follows it).
        for (char c : req.path)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                sendJson(res, 404, {{"error", "not found"}});
                return httplib::Server::HandlerResponse::Handled;
            }
        // Nothing is compressed: the library would compress every text answer with Brotli at its highest quality
        // for a browser (15 ms for the page's script, seconds for a large drawing) to save nothing on loopback.
        // The request the library hands over is its own, not a constant: it reads the header only to compress.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        std::string why;
        if (allowedOrigin(req, &why)) return httplib::Server::HandlerResponse::Unhandled;
        sendJson(res, 403, {{"error", "forbidden: " + why}});
        return httplib::Server::HandlerResponse::Handled;
    });
    svr_.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 413)
            sendJson(res, 413, {{"error", "the body is larger than " + std::to_string(o_.maxBody / (1024 * 1024)) + " MB"}});
        else if (res.status == 404)
            sendJson(res, 404, {{"error", "not found"}});
        else
            sendJson(res, res.status, {{"error", "HTTP " + std::to_string(res.status)}});
    });
    svr_.Post("/api/session", [this](const httplib::Request& req, httplib::Response& res) { createSession(req, res); });
    for (const char* op : {"state", "board", "picture", "images", "calls", "save", "replay"}) {
        std::string name = op;
        svr_.Get("/api/" + name, [this, name](const httplib::Request& req, httplib::Response& res) { forward(name, req, res, false); });
    }
    for (const char* op : {"events", "answer", "tool", "menu", "layer", "open", "fault"}) {
        std::string name = op;
        svr_.Post("/api/" + name, [this, name](const httplib::Request& req, httplib::Response& res) { forward(name, req, res, true); });
    }
    // Edit > Undo / Redo: they change the session, and take no body (whatever one is sent is not read).
    for (const char* op : {"undo", "redo"}) {
        std::string name = op;
        svr_.Post("/api/" + name, [this, name](const httplib::Request& req, httplib::Response& res) { forward(name, req, res, false); });
    }
    // The page leaves: its session ends now rather than after the idle time.
    svr_.Post("/api/end", [this](const httplib::Request& req, httplib::Response& res) {
        std::shared_ptr<PlaySession> s = sessionOf(req, res);
        if (!s) return;
        bool mine;
        {
            std::lock_guard<std::mutex> g(sessionsMutex_);
            mine = sessions_.erase(s->token) > 0;  // else a request before this one ends it
            if (mine) {
                ++ending_;
                endingSessions_.push_back(s);
            }
        }
        if (mine) std::thread([this, s] {
            {
                std::lock_guard<std::mutex> g(s->m);
                s->worker.end(5);
            }
            ended(s);
        }).detach();
        sendJson(res, 200, {{"ended", true}});
    });
    svr_.Get("/api/health", [](const httplib::Request&, httplib::Response& res) { sendJson(res, 200, {{"ok", true}}); });
    if (!svr_.set_mount_point("/", o_.pageDir)) std::cerr << "pellistra-host play: no page files in " << o_.pageDir << "\n";
}

int PlayServer::run() {
    exe_ = selfExecutable();
    if (exe_.empty()) {
        std::cerr << "pellistra-host play: cannot find its own executable\n";
        return 2;
    }
    // Signals: SIGPIPE from a worker gone is an error on the write, not the end of the server; SIGINT and SIGTERM
    // are waited for by one thread, which stops the server.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    routes();
    if (o_.port == 0) {
        port_ = svr_.bind_to_any_port(o_.address);
        if (port_ <= 0) {
            std::cerr << "pellistra-host play: cannot listen on " << o_.address << "\n";
            return 2;
        }
    } else {
        port_ = o_.port;
        if (!svr_.bind_to_port(o_.address, port_)) {
            std::cerr << "pellistra-host play: cannot listen on " << o_.address << ":" << port_ << "\n";
            return 2;
        }
    }
    if (listenFd_ >= 0) ::listen(listenFd_, SOMAXCONN);  // a listening socket takes a new backlog
    std::cout << "Pellistra play page: http://" << (o_.address == "0.0.0.0" ? "127.0.0.1" : o_.address) << ":" << port_
              << "/" << std::endl;

    std::thread reaper([this] { reap(); });
    std::thread waiter([this, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (!stopping_) svr_.stop();
    });
    svr_.listen_after_bind();
    stopping_ = true;
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    endAll();
    reaper.join();
    endAll();         // what the reaper took out meanwhile
    svr_.finish();    // the requests in progress, whose workers have gone
    for (int i = 0; ending_ > 0 && i < 500; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}

}  // namespace

int serverMain(const ServerOptions& options) {
    PlayServer s(options);
    return s.run();
}

struct OfflineServer::Impl {
    explicit Impl(const ServerOptions& o) : server(o) {}
    PlayServer server;
    std::string token;
    std::vector<std::string> argv;
};

OfflineServer::OfflineServer(const ServerOptions& options, int port, const std::string& token,
                             const std::vector<std::string>& workerArgv) {
    ServerOptions o = options;
    o.maxSessions = 1;  // the one session below: every new one is refused
    ::signal(SIGPIPE, SIG_IGN);
    impl_ = new Impl(o);
    impl_->token = token;
    impl_->argv = workerArgv;
    impl_->server.offline(port);
}

OfflineServer::~OfflineServer() {
    impl_->server.waitForEnding();
    delete impl_;
}

std::string OfflineServer::serve(const std::string& bytes, const std::string& peer) {
    impl_->server.waitForEnding();  // a session ended by the last input has given its place back
    impl_->server.ensureSession(impl_->token, impl_->argv);
    return impl_->server.http().serveBytes(bytes, peer);
}

size_t OfflineServer::bodyBytesHeld() const { return impl_->server.http().bodyBytesHeld(); }

}  // namespace play
}  // namespace host
