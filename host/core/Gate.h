// The call gate. Every operation the module calls on the host passes through one `Call`: it is counted, logged
// (suite, operation, arguments, out-values, result), checked (the suite must be held) and may be made to fail.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "iface/Interface.h"
#include "core/Handles.h"
#include "core/Registry.h"

namespace host {

class Host;

// One argument, out-value or result of a logged call. Rendered to words only when someone reads the log. A plain
// value: its text, if any, lives in the call log's text store (see CallLog), so that a record holds no buffer of its
// own and the log's memory is a few large blocks, used again from one session to the next.
struct Arg {
    enum Kind : uint8_t { None, Int, Hex, Code, Real, Point, Text, Handle, Ptr, Words };
    Kind kind = None;
    HandleKind handleKind = HandleKind::None;
    int64_t i = 0;
    double d = 0, d2 = 0;
    const void* p = nullptr;
    std::string_view s;  // Text (once recorded) and Words: the characters, in the current log's text store

    static Arg integer(int64_t v) { Arg a; a.kind = Int; a.i = v; return a; }
    static Arg hex(uint64_t v) { Arg a; a.kind = Hex; a.i = static_cast<int64_t>(v); return a; }
    static Arg code(int32_t v) { Arg a; a.kind = Code; a.i = v; return a; }
    static Arg real(double v) { Arg a; a.kind = Real; a.d = v; return a; }
    static Arg point(const AIRealPoint* pt);
    // Holds only the address until the call is recorded (CallLog::keep), so that a call the log does not keep costs
    // no copy of its texts.
    static Arg text(const char* t);
    // Copied into the current host's call log at once; empty when no host is logging (nothing would record it).
    static Arg words(std::string_view w);
    static Arg handle(HandleKind k, const void* h) { Arg a; a.kind = Handle; a.handleKind = k; a.p = h; return a; }
    static Arg ptr(const void* v) { Arg a; a.kind = Ptr; a.p = v; return a; }
};

struct CallRecord {
    uint64_t seq = 0;       // 1 for the first host call of the session
    uint32_t message = 0;   // the outermost message it happened in (1 for the first)
    uint16_t depth = 0;     // entry-point nesting depth at the time (1 = outermost call)
    bool faulted = false;   // the gate made it fail
    bool hostFault = false; // ... because the host's own code threw inside it (see Guarded below)
    const Op* op = nullptr;
    uint8_t nargs = 0, nouts = 0;
    Arg args[5];
    Arg outs[2];
    Arg result;
};

// The texts of the logged calls, in blocks that outlive clear(): a session logs a hundred calls and more per
// message, most with a suite's or an operation's name, and the next session writes over the same blocks. A text
// stays where it is until clear().
class TextStore {
public:
    std::string_view keep(std::string_view t);
    void clear() {
        block_ = 0;
        used_ = 0;
    }
    void swap(TextStore& other) {
        blocks_.swap(other.blocks_);
        std::swap(block_, other.block_);
        std::swap(used_, other.used_);
    }

private:
    struct Block {
        std::unique_ptr<char[]> data;
        size_t size = 0;
    };
    std::vector<Block> blocks_;
    size_t block_ = 0, used_ = 0;  // the block being filled, and how much of it is used
};

// The host's record of every call, in order. Emptying it keeps the memory of its records and of its text store for
// the calls to come.
class CallLog {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    CallRecord& operator[](size_t i) { return records_[i]; }
    const CallRecord& operator[](size_t i) const { return records_[i]; }
    CallRecord& back() { return records_[size_ - 1]; }
    const CallRecord& back() const { return records_[size_ - 1]; }
    const CallRecord* begin() const { return records_.data(); }
    const CallRecord* end() const { return records_.data() + size_; }
    // A new, empty record at the end.
    CallRecord& add() {
        if (size_ == records_.size())
            records_.emplace_back();
        else
            records_[size_] = CallRecord();
        return records_[size_++];
    }
    // A copy of the text in the log's store, valid until clear().
    std::string_view keepText(std::string_view t) { return texts_.keep(t); }
    // Makes an argument self-contained: a text argument's characters are copied into the store.
    void keep(Arg& a) {
        if (a.kind == Arg::Text && a.p != nullptr) {
            a.s = texts_.keep(static_cast<const char*>(a.p));
            a.p = nullptr;
        }
    }
    void clear() {
        size_ = 0;
        texts_.clear();
    }
    void swap(CallLog& other) {
        records_.swap(other.records_);
        std::swap(size_, other.size_);
        texts_.swap(other.texts_);
    }

private:
    std::vector<CallRecord> records_;
    size_t size_ = 0;
    TextStore texts_;
};

// A fault to inject. Counting starts when the rule is installed.
struct FaultRule {
    enum class Target : uint8_t { AnyCall, Operation, Acquire };
    enum class When : uint8_t { Nth, Every, From };
    Target target = Target::AnyCall;
    When when = When::Nth;
    const Op* op = nullptr;   // Operation
    std::string suite;        // Acquire: suite name
    int32_t version = -1;     // Acquire: version, -1 for any
    uint64_t n = 1;           // Nth / From
    int32_t code = kBadParameterErr;  // for operations that return a code
    // Instead of failing the call, the host's own code throws inside the operation, as a fault of the host
    // would: the module must get the operation's failure value, never the exception.
    bool hostThrows = false;
    uint64_t seen = 0;
    std::string describe() const;
};

// Whether the module's own code has control: true while Session::send is inside the entry point and no host call
// is in progress (each Call takes control back for its length). Nothing in the host acts on it; it lets a tool
// tell the module's work from the host's (the allocation check of the tests, the benchmarks).
bool moduleHasControl();
// Hands control to the module for its lifetime (Session::send, around the entry point), or back to the host.
class ControlScope {
public:
    explicit ControlScope(bool module);
    ~ControlScope();
    ControlScope(const ControlScope&) = delete;
    ControlScope& operator=(const ControlScope&) = delete;

private:
    bool saved_;
};

// Set by a per-reference table's entry just before it runs the operation (see SuiteDef::tables): the gate then
// checks that this reference, not only the suite, is still held. References are given back last-taken first.
void callThroughReference(int reference);
int takeCallReference();  // the reference set for the call now entering the gate, or -1

// One operation of a per-reference table: records the reference, then runs the operation.
template <int Reference, auto Operation>
struct Through;
template <int Reference, class Result, class... Args, Result (*Operation)(Args...)>
struct Through<Reference, Operation> {
    static Result call(Args... args) {
        callThroughReference(Reference);
        return Operation(args...);
    }
};

class Call {
public:
    Call(const Op& op, std::initializer_list<Arg> args = {});
    // Acquisitions name the suite they are for, so that acquisition faults can match.
    Call(const Op& op, std::initializer_list<Arg> args, const char* acquireName, int32_t acquireVersion);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool failed() const { return failed_; }
    ASErr code() const { return code_; }
    void out(const Arg& a);
    ASErr result(ASErr code);
    template <class T>
    T value(T v, const Arg& shown) {
        setResult(shown);
        return v;
    }
    Host& host;

private:
    void setResult(const Arg& a);
    ControlScope control_{false};  // the host has control from before the gate records the call to its end
    const Op* op_;
    int64_t rec_ = -1;
    bool failed_ = false;
    bool entered_ = false;  // counted and checked by the host (a call answered as failed after a host fault is not)
    int uncaught_ = 0;      // exceptions in flight when the call began: more at its end means the host is unwinding
    ASErr code_ = 0;
};

// ---- the boundary between the module's frames and the host's ----
//
// The module calls the host through plain function pointers, and the host runs code of its own inside those
// calls (the scripted user at a modal point, extensions, the model). No exception of the host's may unwind
// through the module's frames: the module would turn it into a result of its own, and the judge would blame the
// module. So every function the host hands the module is entered through Guarded<F>::call: an exception
// that leaves F is caught there, recorded as a violation naming the operation, and the module gets the
// operation's failure value, the same value an injected fault gives (F is asked again, with the gate answering
// the call as failed, without logging or checking it again).
namespace boundary {
// Records the violation for an exception the guard caught.
void caught(std::exception_ptr e);
// While it lives, the next Call answers as failed: it takes over the record of the call that threw.
class FailureReplay {
public:
    FailureReplay();
    ~FailureReplay();
    FailureReplay(const FailureReplay&) = delete;
    FailureReplay& operator=(const FailureReplay&) = delete;
};
}  // namespace boundary

template <auto F>
struct Guarded;
template <class R, class... A, R (*F)(A...)>
struct Guarded<F> {
    static R call(A... a) {
        try {
            return F(a...);
        } catch (...) {
            boundary::caught(std::current_exception());
        }
        try {
            boundary::FailureReplay replay;
            return F(a...);
        } catch (...) {
            return R();
        }
    }
};
// What a suite table holds: `const MySuite kSuite = {guarded<Frob>, ...};`
template <auto F>
constexpr auto guarded = &Guarded<F>::call;

}  // namespace host
