// The play page's server: serves the page (plain files) and its JSON API on the loopback interface, one worker
// process per browser tab (Worker.h). It knows nothing of the module: it passes requests to the tab's worker and
// the worker's answers back (docs/play-api.md).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host {
namespace play {

struct ServerOptions {
    std::string address = "127.0.0.1";  // where to listen
    int port = 8765;                     // 0: any free port
    std::string modulePath;              // the module each worker loads (empty: the one beside the executable)
    std::string drawing;                 // the scenario document every new session starts with (empty: none)
    std::string pageDir;                 // the page's files
    int idleSeconds = 300;               // a session no request has come for in this long ends
    int answerSeconds = 120;             // a worker that does not answer a request in this long is ended
    size_t maxBody = 50u * 1024 * 1024;  // larger request bodies are refused (413)
    size_t bodyMemory = 64u * 1024 * 1024;  // request bodies held at once, in all (a body past it: 503)
    int requestSeconds = 10;             // a request arrives whole within this long of its connection's last answer
    int connectionsPerClient = 256;      // open connections from one address
    int maxSessions = 64;                // sessions (worker processes) at once, starting and ending ones too
    int shutdownGraceSeconds = 2;        // at SIGINT or SIGTERM, a worker still busy then is killed
};

// Runs until SIGINT or SIGTERM; prints the address to open on stdout once it listens. The exit status.
int serverMain(const ServerOptions& options);

// The server's request handling without a socket (the fuzz target): set up as serverMain sets it up, as if it
// listened on `port`, it serves one connection's bytes at a time and gives the answers' bytes. New sessions are
// refused (the cap is reached); one session of a fixed token talks to the program `workerArgv` names instead of
// a worker, started again whenever a request has ended it.
class OfflineServer {
public:
    OfflineServer(const ServerOptions& options, int port, const std::string& token,
                  const std::vector<std::string>& workerArgv);
    ~OfflineServer();
    std::string serve(const std::string& bytes, const std::string& peer = "127.0.0.1");
    size_t bodyBytesHeld() const;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace play
}  // namespace host
