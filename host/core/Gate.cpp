/*
 * Carries each host call from entry to end: the Call constructor asks the host to enter it, the
 * operation adds out-values and a result to its log record, and the destructor leaves. When an
 * exception escapes, the operation and its record are noted in the host, where caught() reads them
 * for the violation and the replayed Call finds the record to complete. The control flag and
 * pending reference are plain globals, shared by all calls.
 */
#include "core/Gate.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/Codes.h"
#include "core/Host.h"

namespace host {

// A null point is logged as a null pointer, so it stays distinct from the point 0, 0.
Arg Arg::point(const AIRealPoint* pt) {
    Arg a;
    if (pt == nullptr) {
        a.kind = Ptr;
        return a;
    }
    a.kind = Point;
    a.d = pt->h;
    a.d2 = pt->v;
    return a;
}

Arg Arg::text(const char* t) {
    Arg a;
    a.kind = t == nullptr ? Ptr : Text;
    a.p = t;
    return a;
}

Arg Arg::words(std::string_view w) {
    Arg a;
    a.kind = Words;
    Host* h = Host::currentOrNull();
    if (h != nullptr && h->logging) a.s = h->log.keepText(w);
    return a;
}

std::string_view TextStore::keep(std::string_view t) {
    if (t.empty()) return std::string_view();
    // Moves on when the rest of a block is too small; that tail stays unused until clear(). With
    // 10 bytes left, a 20-byte text starts the next block.
    while (block_ < blocks_.size() && blocks_[block_].size - used_ < t.size()) {
        ++block_;
        used_ = 0;
    }
    if (block_ == blocks_.size()) {
        Block b;
        // A text over 64 KiB gets a block of its own size. Growing the vector moves only the
        // owning pointers, so views handed out earlier stay valid.
        b.size = std::max<size_t>(t.size(), 64 * 1024);
        b.data.reset(new char[b.size]);
        blocks_.push_back(std::move(b));
        used_ = 0;
    }
    char* at = blocks_[block_].data.get() + used_;
    std::memcpy(at, t.data(), t.size());
    used_ += t.size();
    return std::string_view(at, t.size());
}

namespace {
bool gModuleHasControl = false;
int gCallReference = -1;
}  // namespace

void callThroughReference(int reference) { gCallReference = reference; }

// Reading resets the reference to -1, so a later call made directly is not checked against a stale
// one.
int takeCallReference() {
    int r = gCallReference;
    gCallReference = -1;
    return r;
}

bool moduleHasControl() { return gModuleHasControl; }

// Saving the previous value lets scopes nest: a host call inside the module returns control to the
// module when it ends.
ControlScope::ControlScope(bool module) : saved_(gModuleHasControl) { gModuleHasControl = module; }

ControlScope::~ControlScope() { gModuleHasControl = saved_; }

std::string FaultRule::describe() const {
    std::string what;
    switch (target) {
    case Target::AnyCall: what = "host call"; break;
    case Target::Operation: what = op->fullName(); break;
    case Target::Acquire:
        what = "acquisition of " + suite + (version >= 0 ? " " + std::to_string(version) : std::string());
        break;
    }
    switch (when) {
    case When::Nth: return what + ", call " + std::to_string(n) + " from now";
    case When::Every: return what + ", every call";
    case When::From: return what + ", every call from the " + std::to_string(n) + "th on";
    }
    return what;
}

Call::Call(const Op& op, std::initializer_list<Arg> args) : Call(op, args, nullptr, 0) {}

Call::Call(const Op& op, std::initializer_list<Arg> args, const char* acquireName, int32_t acquireVersion)
    : host(Host::current()), op_(&op), uncaught_(std::uncaught_exceptions()) {
    // The flag is cleared first so that only one Call answers as a replay. entered_ stays false,
    // which keeps the destructor from calling leave() without a matching enter().
    if (host.replayAsFailed) {
        // The guard asks the operation for its failure value after the host threw inside it: the call is in the
        // log already, counted and checked once.
        host.replayAsFailed = false;
        failed_ = true;
        code_ = kBadParameterErr;
        // The record is reused only if the same operation threw; otherwise -1 leaves another
        // call's record untouched.
        rec_ = host.unwoundOp == &op ? host.unwoundRec : -1;
        if (CallRecord* r = host.record(rec_)) {
            r->faulted = true;
            r->hostFault = true;
            r->result = op.fail == FailMode::Code ? Arg::code(code_) : Arg::words("null");
        }
        return;
    }
    Host::Enter e = host.enter(op, args, acquireName, acquireVersion);
    entered_ = true;
    rec_ = e.rec;
    failed_ = e.failed;
    code_ = e.code;
    // A constructor that throws never gets its destructor run, so leave() and the unwinding notes
    // must happen here.
    if (e.hostThrows) {
        host.leave();
        entered_ = false;
        host.unwoundOp = &op;
        host.unwoundRec = rec_;
        throw std::runtime_error("a fault of the host's own, injected into " + op.fullName());
    }
}

Call::~Call() {
    if (!entered_) return;
    host.leave();
    // Compares with the count at entry, since a call may begin during another unwinding: 1 then 1
    // is a normal end, 1 then 2 means this call is being unwound.
    if (std::uncaught_exceptions() > uncaught_) {
        host.unwoundOp = op_;
        host.unwoundRec = rec_;
    }
}

namespace boundary {

void caught(std::exception_ptr e) {
    Host* h = Host::currentOrNull();
    if (h == nullptr) return;
    std::string what = "an exception that is no std::exception";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        what = x.what();
    } catch (...) {
    }
    const Op* op = h->unwoundOp;
    Violation v;
    v.text = "host error: " + (op ? op->fullName() : std::string("a host operation")) + " threw inside the module's call (" +
             what + "); the host caught it and gave the module the operation's failure value";
    v.message = h->depth > 0 ? h->messageIndex : 0;
    v.messageLabel = h->depth > 0 ? h->messageLabel : std::string();
    v.callSeq = h->unwoundRec >= 0 ? h->log[static_cast<size_t>(h->unwoundRec)].seq : 0;
    h->violations.push_back(std::move(v));
}

FailureReplay::FailureReplay() {
    if (Host* h = Host::currentOrNull()) h->replayAsFailed = true;
}

// Clears the flag even if the replay never reached a Call, so that the next unrelated call does
// not fail.
FailureReplay::~FailureReplay() {
    if (Host* h = Host::currentOrNull()) {
        h->replayAsFailed = false;
        h->unwoundOp = nullptr;
        h->unwoundRec = -1;
    }
}

}  // namespace boundary

// Out-values beyond the second are dropped. Text is copied into the log here, because the caller's
// buffer may change later.
void Call::out(const Arg& a) {
    CallRecord* r = host.record(rec_);
    if (r != nullptr && r->nouts < 2) {
        r->outs[r->nouts] = a;
        host.log.keep(r->outs[r->nouts++]);
    }
}

ASErr Call::result(ASErr code) {
    setResult(Arg::code(code));
    return code;
}

void Call::setResult(const Arg& a) {
    CallRecord* r = host.record(rec_);
    if (r != nullptr) r->result = a;
}

}  // namespace host
