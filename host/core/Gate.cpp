#include "core/Gate.h"

#include "core/Codes.h"
#include "core/Host.h"

namespace host {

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

namespace {
bool gModuleHasControl = false;
}

bool moduleHasControl() { return gModuleHasControl; }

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
    : host(Host::current()) {
    Host::Enter e = host.enter(op, args, acquireName, acquireVersion);
    rec_ = e.rec;
    failed_ = e.failed;
    code_ = e.code;
}

Call::~Call() { host.leave(); }

void Call::out(const Arg& a) {
    CallRecord* r = host.record(rec_);
    if (r != nullptr && r->nouts < 2) {
        r->outs[r->nouts] = a;
        r->outs[r->nouts++].keep();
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
