// libFuzzer: the play server's request handling on any bytes of one connection: reading and framing requests
// (head, Content-Length, the bounds), the library's parsing, the Host and Origin checks, routing, the page's files,
// the JSON bodies and what is passed on to a session. Built by the asan preset (AddressSanitizer and UBSan);
// scripts/fuzz-server.sh runs it.
//
// The server is set up once as `pellistra-host play` sets it up, as if it listened on port 8765, with no socket:
// each input is the bytes a client sent on one connection, served request after request (OfflineServer). New
// sessions are refused (the cap is reached); one session, of the token in the dictionary, talks to a small shell
// loop that answers every request line with an empty state, started again whenever an input ended it.
//
// Beyond the sanitizers, every input is checked for:
// - answers that are HTTP: they begin with a status line;
// - a first request whose path, decoded, holds a control character answered anything but a refusal (4xx);
// - request bodies still counted as held once the input is served (the bound on bodies read at once).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "play/Server.h"

#ifndef PELLISTRA_PLAY_PAGE_DIR
#error "PELLISTRA_PLAY_PAGE_DIR names the page's files"
#endif

namespace {

const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

host::play::OfflineServer& server() {
    static host::play::OfflineServer* s = [] {
        host::play::ServerOptions o;
        o.pageDir = PELLISTRA_PLAY_PAGE_DIR;
        o.answerSeconds = 5;
        o.maxBody = 1024 * 1024;  // inputs are small: the bounds are met at small sizes
        o.bodyMemory = 1024 * 1024;
        return new host::play::OfflineServer(
            o, 8765, kToken,
            {"/bin/sh", "-c", "echo '200 {\"state\":{}}'; while IFS= read -r l; do echo '200 {\"state\":{}}'; done"});
    }();
    return *s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the first request line's target, its query cut off and %XX decoded, holds a control character.
bool firstPathHasControl(const std::string& in) {
    size_t eol = in.find('\n');
    if (eol == std::string::npos) return false;
    std::string line = in.substr(0, eol);
    size_t a = line.find(' ');
    if (a == std::string::npos) return false;
    size_t b = line.find(' ', a + 1);
    if (b == std::string::npos) return false;
    std::string target = line.substr(a + 1, b - a - 1);
    target = target.substr(0, target.find('?'));
    for (size_t i = 0; i < target.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(target[i]);
        if (c == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 && hexValue(target[i + 2]) >= 0) {
            c = static_cast<unsigned char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
            i += 2;
        }
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

[[noreturn]] void finding(const char* what, const std::string& in, const std::string& out) {
    std::fprintf(stderr, "pellistra server fuzz: %s\n-- input (%zu bytes):\n%.2000s\n-- answers (%zu bytes):\n%.2000s\n",
                 what, in.size(), in.c_str(), out.size(), out.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    std::string out = server().serve(in);
    if (std::getenv("PELLISTRA_SERVER_FUZZ_VERBOSE")) std::fprintf(stderr, "%s\n", out.c_str());
    // The answers begin with a status line; the first final one (past interim 100 answers) of a request whose
    // path holds a control character refuses it.
    if (!out.empty() && (out.size() < 12 || out.compare(0, 9, "HTTP/1.1 ") != 0)) finding("an answer without a status line", in, out);
    size_t at = 0;
    while (out.compare(at, 10, "HTTP/1.1 1") == 0 && out.find("\r\n\r\n", at) != std::string::npos) at = out.find("\r\n\r\n", at) + 4;
    if (firstPathHasControl(in) && out.size() >= at + 12 && out.compare(at + 9, 1, "4") != 0)
        finding("a path with a control character answered other than 4xx", in, out);
    if (server().bodyBytesHeld() != 0) finding("request bodies still counted as held", in, out);
    return 0;
}
