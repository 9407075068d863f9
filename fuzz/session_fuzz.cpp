// libFuzzer target: random message sequences against the module in the simulated host.
//
// Each input is decoded into a small document, an optional resource twist (texts of the module's string lists at
// and past their length limits) and up to 64 operations: any caller and selector (the module's own, unknown ones,
// random texts), tool, menu item and notifier handles that are the module's, the host's, stale or made up, points,
// modifier keys, scripted answers and dialog actions (some of them sending a message from inside the modal
// point), injected faults, unload/reload of the code, "SP Access" messages without a real unload, a second
// startup, and the user's own edits.
//
// The oracle is the reliability judge (host/reliability/Judge.h: results by the frame's rules, the host's checks,
// the document against the successful calls, handles the host never handed out) and the sanitizers. A finding
// aborts, so libFuzzer keeps the input; PELLISTRA_FUZZ_VERBOSE=1 prints what an input does.
//
// Why the real shared module, loaded per input: the host's loader, the real unload and reload, and a fresh
// module state for every input (reproducible crashes). The module is built with the sanitizers but without
// coverage instrumentation (libFuzzer cannot follow counters of a library that is unloaded); the host's coverage
// follows the module's calls closely, since every module decision shows in the host calls it makes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "iface/Interface.h"
#include "core/Registry.h"
#include "core/Resources.h"
#include "core/Session.h"
#include "dialogs/Dialogs.h"
#include "reliability/Judge.h"

using namespace host;

namespace {

bool verbose() {
    static const bool v = std::getenv("PELLISTRA_FUZZ_VERBOSE") != nullptr;
    return v;
}
void say(const std::string& s) {
    if (verbose()) std::fprintf(stderr, "%s\n", s.c_str());
}

struct Bytes {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool more() const { return at < n; }
    uint8_t byte() { return at < n ? p[at++] : 0; }
    uint32_t word() { return static_cast<uint32_t>(byte()) | static_cast<uint32_t>(byte()) << 8 | static_cast<uint32_t>(byte()) << 16 | static_cast<uint32_t>(byte()) << 24; }
};

const int32_t kCodes[] = {-108, 0x53214664 /*S!Fd*/, 0x53544F50 /*STOP*/, 1, 0x2169636F /*!ico*/,
                          0x45524F52 /*EROR*/, 271, -1, 0x0001FFFF, 0x5345474D /*SEGM*/};

const char* const kCallers[] = {kCallerSPInterface, kCallerSPAccess, kCallerMenu, kCallerTool, kCallerNotifier,
                                "AI Bogus", "", "SP Interface ", "ai tool"};
const char* const kSelectors[] = {kSelectorStartup, kSelectorAbout, kSelectorShutdown,
                                  kSelectorUnload, kSelectorReload, kSelectorGo,
                                  kSelectorUpdate, kSelectorEditOptions, kSelectorTrackCursor,
                                  kSelectorMouseDown, kSelectorMouseDrag, kSelectorMouseUp,
                                  kSelectorSelect, kSelectorDeselect, kSelectorNotify, "Bogus", ""};
const char* const kToolSelectors[] = {kSelectorEditOptions, kSelectorTrackCursor, kSelectorMouseDown,
                                      kSelectorMouseDrag,   kSelectorMouseUp,     kSelectorSelect,
                                      kSelectorDeselect,    "AI Bogus"};
template <class T, size_t N>
constexpr size_t count(const T (&)[N]) { return N; }

class Driver {
public:
    Driver(Session& s, reliability::Judge& j) : s_(s), judge_(j) {}

    void* toolHandle(uint8_t b, Bytes& in) {
        switch (b % 7) {
        case 0: return s_.toolHandle("Arrange Tool");
        case 1: return s_.toolHandle("Lock Tool");
        case 2: return nullptr;
        case 3: return makeHandle(HandleKind::Tool, 500 + b);  // a tool the host never had
        case 4: return makeHandle(HandleKind::Art, 0);          // a handle of another kind
        case 5: return reinterpret_cast<void*>(static_cast<uintptr_t>(in.word()));
        default: return s_.toolHandle("Arrange Tool");
        }
    }
    AIRealPoint point(uint8_t b) { return {static_cast<AIReal>(25 * (b % 26)), static_cast<AIReal>(b & 0x80 ? 150 : 50)}; }

    // One message, judged as a scenario line is.
    void message(const std::string& caller, const std::string& selector, void* handle, AIRealPoint p) {
        if (!s_.loaded()) return;
        judge_.begin();
        ASErr r = s_.send(caller, selector, handle, p);
        judge_.end(0, false, false);
        say("  \"" + caller + "\" / \"" + selector + "\" -> " + std::to_string(r));
    }
    // A message sent from inside a modal point: judged with its outer call.
    void nested(Bytes& in) {
        uint8_t b = in.byte();
        switch (b % 4) {
        case 0: s_.send(kCallerTool, kSelectorTrackCursor, toolHandle(in.byte(), in), point(in.byte())); break;
        case 1: s_.send(kCallerTool, kToolSelectors[in.byte() % count(kToolSelectors)], toolHandle(in.byte(), in), point(in.byte())); break;
        case 2: s_.send(kCallerMenu, kSelectorUpdate, s_.menuItemHandle("Pellistra...")); break;
        default: s_.send(kCallers[in.byte() % count(kCallers)], kSelectors[in.byte() % count(kSelectors)]); break;
        }
    }

    void step(Bytes& in) {
        uint8_t op = in.byte();
        switch (op % 16) {
        case 0: message(kCallerSPInterface, kSelectorStartup, nullptr, {0, 0}); break;
        case 1: message(kCallerSPInterface, kSelectorShutdown, nullptr, {0, 0}); break;
        case 2: message(kCallerSPInterface, kSelectorAbout, nullptr, {0, 0}); break;
        case 3:
        case 4: {  // the tools, the most common messages
            const char* sel = kToolSelectors[in.byte() % count(kToolSelectors)];
            void* h = toolHandle(in.byte(), in);
            message(kCallerTool, sel, h, point(in.byte()));
            break;
        }
        case 5: {
            uint8_t b = in.byte();
            void* item = b & 1 ? s_.menuItemHandle("Pellistra...") : b & 2 ? s_.menuItemHandle("About Illustrator...")
                                                                             : reinterpret_cast<void*>(static_cast<uintptr_t>(in.word()));
            message(kCallerMenu, b & 4 ? kSelectorGo : b & 8 ? kSelectorUpdate : "AI Bogus", item, {0, 0});
            break;
        }
        case 6: {
            uint8_t b = in.byte();
            void* n = b & 1 ? s_.notifierHandle(kDocumentChangedNotification) : b & 2 ? s_.foreignNotifier() : nullptr;
            message(kCallerNotifier, b & 4 ? kSelectorNotify : "AI Bogus", n, {0, 0});
            break;
        }
        case 7: {  // any caller and selector, some of them random texts
            uint8_t b = in.byte();
            std::string caller = kCallers[b % count(kCallers)];
            std::string selector = kSelectors[in.byte() % count(kSelectors)];
            if (b & 0x80) {
                caller.clear();
                for (uint8_t k = in.byte() % 12; k > 0; --k) caller += static_cast<char>(1 + in.byte() % 255);
            }
            message(caller, selector, toolHandle(in.byte(), in), point(in.byte()));
            break;
        }
        case 8: {  // the code goes away and comes back
            if (!s_.loaded()) break;
            std::string e;
            judge_.begin();
            bool ok = s_.unload(&e);
            judge_.end(0, true, false);
            if (ok) {
                judge_.begin();
                ok = s_.reload(&e);
                judge_.end(0, false, true);
            }
            if (!ok) fail("unload/reload failed: " + e);
            say("  unload, reload");
            break;
        }
        case 9: {  // "SP Access" without a real unload: the module takes whatever globals the host holds
            uint8_t b = in.byte();
            message(kCallerSPAccess, b & 1 ? kSelectorReload : b & 2 ? kSelectorUnload : "Bogus", nullptr, {0, 0});
            break;
        }
        case 10: s_.setModifiers(in.byte() & 1 ? kModifierPlacement : in.byte()); break;
        case 11: {  // an answer, maybe with a message from inside the question
            uint8_t b = in.byte();
            std::function<void()> during;
            if (b & 2) {
                auto copy = std::make_shared<Bytes>(in);
                in.at += 4;
                during = [this, copy] { nested(*copy); };
            }
            s_.answer(b & 1, during);
            break;
        }
        case 12: {  // a fault
            uint8_t b = in.byte();
            FaultRule f;
            f.code = kCodes[in.byte() % count(kCodes)];
            if (b & 1) {
                const auto& ops = SuiteRegistry::instance().ops();
                f.target = FaultRule::Target::Operation;
                f.op = ops[in.byte() % ops.size()];
                f.when = b & 2 ? FaultRule::When::Every : FaultRule::When::Nth;
            } else {
                f.target = FaultRule::Target::AnyCall;
                f.when = FaultRule::When::Nth;
            }
            f.n = 1 + in.byte() % 40;
            s_.addFault(f);
            break;
        }
        case 13: {  // what the user does in the next dialogs
            uint8_t b = in.byte();
            const char* names[] = {"CalvenardAbout", "About Dialog", "Error Dialog"};
            dialogs::Script script;
            if (b & 8) {
                auto copy = std::make_shared<Bytes>(in);
                in.at += 4;
                script.actions.push_back(dialogs::UserAction::run([this, copy] { nested(*copy); }, "nested"));
            }
            bool aboutBox = b % 3 == 0;  // the only one with items 7 (OK) and 9 (Website)
            if (aboutBox && (b & 16)) script.actions.push_back(dialogs::UserAction::press(9));
            if (b & 32) script.actions.push_back(dialogs::UserAction::notify(aboutBox ? 7 : 1, "ADM Bogus Notifier"));
            script.actions.push_back(b & 64 ? dialogs::UserAction::close()
                                            : dialogs::UserAction::press(aboutBox ? 7 : 1));
            dialogs::queue(s_.host(), names[b % 3], std::move(script));
            break;
        }
        case 14: {  // the user's own edits
            uint8_t b = in.byte();
            Document& d = s_.doc();
            if (b & 1 && !d.layers().empty()) {
                Layer& l = d.layer(in.byte() % d.layers().size());
                l.editable = !l.editable;
            } else if (!d.arts().empty()) {
                Art& a = d.art(in.byte() % d.arts().size());
                a.attrs ^= 1u << (in.byte() % 3);
            }
            break;
        }
        default:
            s_.host().faults.clear();
            s_.host().browserAvailable = in.byte() & 1;
            break;
        }
    }

    void fail(const std::string& why) {
        std::fprintf(stderr, "pellistra fuzz: %s\n", why.c_str());
        failed_ = true;
    }
    bool failed() const { return failed_; }

private:
    Session& s_;
    reliability::Judge& judge_;
    bool failed_ = false;
};

void buildDocument(Session& s, Bytes& in) {
    Document& d = s.doc();
    int layers = 1 + in.byte() % 3;
    int slot = 0;
    for (int i = 0; i < layers; ++i) {
        uint8_t flags = in.byte();
        int l = d.addLayer("L" + std::to_string(i));
        d.layer(l).editable = !(flags & 1);
        d.layer(l).visible = (flags & 6) != 6;
        int objects = (flags >> 3) % 5;
        for (int k = 0; k < objects; ++k) {
            uint8_t kind = in.byte();
            double x = 25.0 * (slot++ % 24);
            std::string name = "o" + std::to_string(i) + std::to_string(k);
            if (kind % 3 == 2) {
                int g = d.addGroup(l, -1, name);
                for (int m = 0; m < 1 + kind / 64; ++m) {
                    int leaf = d.addShape(l, g, name + "m" + std::to_string(m), Shape::Rect, x, 0, x + 40, 100);
                    d.art(leaf).attrs = (kind >> 2) & 3;
                }
            } else {
                int a = d.addShape(l, -1, name, kind % 3 ? Shape::Ellipse : Shape::Rect, x, 0, x + 40, 200);
                d.art(a).attrs = (kind >> 2) & 3;
            }
        }
    }
}

std::map<uint32_t, std::string> twists(Bytes& in) {
    std::map<uint32_t, std::string> over;
    uint8_t b = in.byte();
    if (!(b & 0x80)) return over;
    const size_t lengths[] = {0, 1, 254, 255, 256, 300};
    auto text = [&](char c) { return std::string(lengths[in.byte() % 6], c); };
    if (b & 1) over[18101] = text('A');  // the Arrange Tool's title (and so its name)
    if (b & 2) over[18102] = text('T');  // its tooltip
    if (b & 4) over[18103] = text('L');  // the Lock Tool's title
    if (b & 8) over[16051] = b & 64 ? std::string("-") + text('9') : text('7');  // the first code of the error list
    if (b & 16) over[16052] = text('m');  // its message
    if (b & 32) over[16062] = text('x');  // the fallback message
    return over;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    std::map<uint32_t, std::string> over = twists(in);
    SessionOptions options;
    if (!over.empty()) {
        std::string e;
        std::shared_ptr<ResourceReader> base = openModuleResourceReader(defaultModulePath(), &e);
        if (!base) {
            std::fprintf(stderr, "pellistra fuzz: %s\n", e.c_str());
            std::abort();
        }
        options.resources = std::make_shared<ReplacedStrings>(base, over);
    }
    Session s(options);
    std::string error;
    if (!s.load(&error)) {
        std::fprintf(stderr, "pellistra fuzz: cannot load the module: %s\n", error.c_str());
        std::abort();
    }
    buildDocument(s, in);
    reliability::Judge judge(s);
    Driver driver(s, judge);
    for (int steps = 0; steps < 64 && in.more(); ++steps) driver.step(in);
    // The end of the host's day: no fault left, a shutdown.
    s.host().faults.clear();
    driver.message(kCallerSPInterface, kSelectorShutdown, nullptr, {0, 0});

    bool bad = driver.failed();
    for (const reliability::Finding& f : judge.findings()) {
        std::fprintf(stderr, "pellistra fuzz: finding in message %u: %s\n", f.message, f.text.c_str());
        bad = true;
    }
    if (verbose())
        for (const std::string& n : judge.notes) std::fprintf(stderr, "judge: %s\n", n.c_str());
    if (bad) std::abort();
    return 0;
}
