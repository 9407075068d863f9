// One play session in a process of its own: a host Session with the module loaded and started, driven by requests
// that come one JSON object a line on a pipe, each answered by one JSON object a line.
//
// The server (Server.cpp) starts one worker per browser tab, so a module's globals, a fault in the module or a
// question it waits on stay inside that tab's process. The requests and the state the worker answers with are
// described in docs/play-api.md; every reply is {"status": N, ...} with an HTTP status the server passes on.
//
// A question, an alert or a modal dialog of the module is a modal point: the worker answers the request in
// progress with the state showing it, then reads further requests while the module waits inside its call. An
// answer lets the module go on, and the answer's own request is answered once the module is back (or at the next
// modal point). The end of input (the server closing the pipe) or, at a modal point, no request for
// `modalTimeoutSeconds` means the user is gone: the question takes its default answer, a dialog its default
// button (or Escape), and the worker shuts the module down and ends.
#pragma once

#include <string>

namespace host {
namespace play {

struct WorkerOptions {
    std::string modulePath;        // empty: the module beside the executable
    std::string drawing;           // a scenario document to start with; empty: an empty document
    int modalTimeoutSeconds = 0;   // 0: wait at a modal point until the input ends
};

// Serves requests from `inFd` and answers on `outFd` until the input ends; the exit status.
int workerMain(const WorkerOptions& options, int inFd, int outFd);

}  // namespace play
}  // namespace host
