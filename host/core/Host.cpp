/*
 * Keeps the one live simulated host and the bookkeeping around a suite call. enter counts and logs
 * the call, checks that its suite is held and decides whether a fault rule answers it; leave ends
 * it. Rule breaches go through violate, which names the innermost call on activeOps, so enter and
 * leave have to stay paired. The index lookups turn handles into table positions or record a
 * violation, and the render functions turn log records into transcript text.
 */
#include "core/Host.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Codes.h"

namespace host {

namespace {
Host* gCurrent = nullptr;
}

// The list is a function-local static because registrations may run during static initialisation
// in other source files, before a plain global here would be constructed.
std::vector<HostExtension*>& hostExtensions() {
    static std::vector<HostExtension*> list;
    return list;
}

// Stores the bare pointer without taking ownership, so the extension has to outlive every use of
// the list.
ExtensionRegistration::ExtensionRegistration(HostExtension* ext) { hostExtensions().push_back(ext); }

const char* handleKindName(HandleKind kind) {
    switch (kind) {
    case HandleKind::None: return "none";
    case HandleKind::Plugin: return "plug-in";
    case HandleKind::Access: return "access";
    case HandleKind::Instance: return "instance";
    case HandleKind::Art: return "art";
    case HandleKind::Layer: return "layer";
    case HandleKind::Hit: return "hit";
    case HandleKind::Tool: return "tool";
    case HandleKind::Notifier: return "notifier";
    case HandleKind::MenuItem: return "menu item";
    case HandleKind::MenuGroup: return "menu group";
    case HandleKind::String: return "string";
    case HandleKind::Icon: return "icon";
    case HandleKind::Context: return "context";
    case HandleKind::Cursor: return "cursor";
    case HandleKind::Dialog: return "dialog";
    case HandleKind::DialogItem: return "item";
    case HandleKind::AdmNotifier: return "ADM notifier";
    case HandleKind::Tracker: return "tracker";
    default: return "handle";
    }
}

// A second host is a hard stop because suite functions reach the host through one global pointer.
// The pointer is set before the extensions are reset, so a reset may already use Host::current().
Host::Host() {
    if (gCurrent != nullptr) {
        std::fprintf(stderr, "simulated host: only one host may exist at a time\n");
        std::abort();
    }
    gCurrent = this;
    // The registry is finalised before the tables are sized, since enter indexes held by op.slot
    // and opCalls by op.index without a bounds check.
    SuiteRegistry::instance().finalize();
    held.assign(SuiteRegistry::instance().suites().size(), 0);
    opCalls.assign(SuiteRegistry::instance().ops().size(), 0);
    for (HostExtension* e : hostExtensions()) e->reset(*this);
}

// Frees the blocks still in the table while blockMemory is alive, since members are destroyed only
// after this body. State kept through ext() goes then too, when currentOrNull already gives null.
Host::~Host() {
    for (auto& b : blocks) releaseBlockMemory(b.first);
    gCurrent = nullptr;
}

// A request for zero bytes asks malloc for one, because malloc(0) may return null and that would
// look like running out of memory.
void* Host::allocateBlockMemory(size_t size) {
    return blockMemory ? blockMemory->allocate(size) : std::malloc(size == 0 ? 1 : size);
}

// Picks the allocator by the current blockMemory, so that must not change while blocks are
// outstanding, or a block would go back to the wrong one.
void Host::releaseBlockMemory(void* block) {
    if (blockMemory)
        blockMemory->release(block);
    else
        std::free(block);
}

Host& Host::current() {
    if (gCurrent == nullptr) {
        std::fprintf(stderr, "simulated host: the module called the host while no session is open\n");
        std::abort();
    }
    return *gCurrent;
}

Host* Host::currentOrNull() { return gCurrent; }

// The order of steps matters: the call is pushed on activeOps before the checks, so their
// violations carry its name, and logged before the faults, so an injected result can be written
// into its record.
Host::Enter Host::enter(const Op& op, std::initializer_list<Arg> args, const char* acquireName,
                        int32_t acquireVersion) {
    Enter e{false, 0, -1, false};
    ++callCount;
    ++opCalls[op.index];
    activeOps.push_back(&op);
    if (logging) {
        CallRecord& r = log.add();
        r.seq = callCount;
        r.message = messageIndex;
        r.depth = static_cast<uint16_t>(depth);
        r.op = &op;
        for (const Arg& a : args)
            if (r.nargs < 5) {
                r.args[r.nargs] = a;
                log.keep(r.args[r.nargs++]);
            }
        e.rec = static_cast<int64_t>(log.size()) - 1;
    }
    // A reference is zero-based and valid while it is below the held count: with one held,
    // reference 0 passes, while reference 1 is reported as reference 2 with a holding of 1. A
    // negative slot skips both checks.
    int reference = takeCallReference();
    if (op.slot >= 0 && held[op.slot] == 0)
        violate(std::string("called while \"") + op.suite + "\" " + std::to_string(op.version) +
                " is not acquired by the module");
    else if (op.slot >= 0 && reference >= 0 && held[op.slot] <= reference)
        violate(std::string("called through the module's reference ") + std::to_string(reference + 1) + " to \"" +
                op.suite + "\" " + std::to_string(op.version) + ", which it has given back (it holds " +
                std::to_string(held[op.slot]) + ")");
    // The walk goes on after a rule has fired, so each rule's count covers all the calls it
    // matches. The first firing rule that is not a host throw sets the code, and later ones cannot
    // replace it.
    for (FaultRule& f : faults) {
        bool match = false;
        switch (f.target) {
        case FaultRule::Target::AnyCall: match = true; break;
        case FaultRule::Target::Operation: match = f.op == &op; break;
        case FaultRule::Target::Acquire:
            // A null acquireName never matches, and a negative rule version matches any version of
            // the suite.
            match = acquireName != nullptr && f.suite == acquireName && (f.version < 0 || f.version == acquireVersion);
            break;
        }
        if (!match) continue;
        ++f.seen;
        // With n = 3, Nth fires on the third match alone and From on the third and all later ones.
        bool fire = f.when == FaultRule::When::Every || (f.when == FaultRule::When::Nth && f.seen == f.n) ||
                    (f.when == FaultRule::When::From && f.seen >= f.n);
        if (fire && f.hostThrows) {
            e.hostThrows = true;
        } else if (fire && !e.failed) {
            e.failed = true;
            e.code = f.code;
        }
    }
    if (e.failed && e.rec >= 0) {
        CallRecord& r = log[static_cast<size_t>(e.rec)];
        r.faulted = true;
        r.result = op.fail == FailMode::Code ? Arg::code(e.code) : Arg::words("null");
    }
    return e;
}

// Must run once for each enter, innermost call first; popping an empty activeOps is undefined.
void Host::leave() { activeOps.pop_back(); }

void Host::addFault(FaultRule rule) {
    rule.seen = 0;
    faults.push_back(std::move(rule));
}

int Host::heldTotal() const {
    int n = 0;
    for (int h : held) n += h;
    return n;
}

void Host::violate(const std::string& text) {
    Violation v;
    v.text = activeOps.empty() ? text : activeOps.back()->fullName() + ": " + text;
    if (!activeOps.empty() && callSite) {
        std::string where = callSite();
        if (!where.empty()) v.text += " [called from " + where + "]";
    }
    // messageIndex keeps its value between messages, so depth decides whether the violation
    // belongs to one.
    v.message = depth > 0 ? messageIndex : 0;
    v.messageLabel = depth > 0 ? messageLabel : std::string();
    v.callSeq = activeOps.empty() ? 0 : callCount;
    violations.push_back(std::move(v));
}

static std::string hexText(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return buf;
}

std::string Host::blockName(void* p) const {
    auto it = blockNumbers.find(p);
    return it == blockNumbers.end() ? hexText(p) : "block#" + std::to_string(it->second);
}

bool Host::checkPlugin(SPPluginRef ref) {
    if (ref == pluginRef()) return true;
    violate("plug-in reference " + describeHandle(HandleKind::Plugin, ref) + " is not the module's own");
    return false;
}

// Shared by the lookups below. A handle must decode as the expected kind and its index must fall
// inside the table: with 5 entries, index 4 passes and 5 is refused. A refusal records one
// violation and gives -1, which the caller must test before indexing.
template <class Table>
static int checkedIndex(Host& host, const void* h, HandleKind kind, const Table& table) {
    uint32_t i = 0;
    if (h == nullptr) {
        host.violate(std::string("null ") + handleKindName(kind) + " handle");
        return -1;
    }
    if (!handleIndex(h, kind, &i) || i >= table.size()) {
        host.violate(std::string("unknown ") + handleKindName(kind) + " handle " + hexText(h));
        return -1;
    }
    return static_cast<int>(i);
}

// Passing mustBeLive as false accepts a disposed string, whose entry stays in the table with live
// cleared.
int Host::stringIndex(AIUnicodeStringRef ref, bool mustBeLive) {
    int i = checkedIndex(*this, ref, HandleKind::String, strings);
    if (i >= 0 && mustBeLive && !strings[i].live) {
        violate("host string " + describeHandle(HandleKind::String, ref) + " was disposed of already");
        return -1;
    }
    return i;
}

int Host::hitIndex(AIHitRef ref) {
    int i = checkedIndex(*this, ref, HandleKind::Hit, hits);
    if (i >= 0 && !hits[i].valid) {
        violate("stale hit record " + describeHandle(HandleKind::Hit, ref) +
                ": hit records are valid only until the call that made them returns");
        return -1;
    }
    return i;
}

int Host::iconIndex(ADMIconRef ref) { return checkedIndex(*this, ref, HandleKind::Icon, icons); }
int Host::artIndex(AIArtHandle art) { return checkedIndex(*this, art, HandleKind::Art, doc.arts()); }
int Host::layerIndex(AILayerHandle layer) { return checkedIndex(*this, layer, HandleKind::Layer, doc.layers()); }
int Host::toolIndex(AIToolHandle tool) { return checkedIndex(*this, tool, HandleKind::Tool, toolbox.tools()); }

// Tries null and the native handles first, then the tagged index, which extensions may name before
// the built-in tables do. It records no violation itself, so it can be used on bad handles while
// building a violation's text.
std::string Host::describeHandle(HandleKind kind, const void* h) const {
    if (h == nullptr) return "null";
    // Windows: the module's instance and its cursors are USER32's own handles, named as the tagged ones are.
    if (kind == HandleKind::Instance && h == instance)
        return "instance of load " + std::to_string(instanceGeneration);
    if (kind == HandleKind::Cursor) {
        auto it = cursorHandles.find(h);
        if (it != cursorHandles.end()) return "cursor " + std::to_string(it->second);
    }
    uint32_t i = 0;
    if (!handleIndex(h, kind, &i)) return hexText(h) + " (not a " + std::string(handleKindName(kind)) + ")";
    std::string out;
    for (HostExtension* e : hostExtensions())
        if (e->describeHandle(*this, kind, i, out)) return out;
    auto bad = [&] { return std::string(handleKindName(kind)) + "#" + std::to_string(i) + " (unknown)"; };
    switch (kind) {
    case HandleKind::Art: return i < doc.arts().size() ? doc.arts()[i].name : bad();
    case HandleKind::Layer: return i < doc.layers().size() ? "layer " + doc.layers()[i].name : bad();
    case HandleKind::Tool: return i < toolbox.tools().size() ? "tool \"" + toolbox.tools()[i].name + "\"" : bad();
    case HandleKind::String:
        return i < strings.size() ? "\"" + strings[i].text + "\"" : bad();
    // Shown counting from one: index 0 reads as notifier#1.
    case HandleKind::Notifier:
        return i < notifiers.size() ? "notifier#" + std::to_string(i + 1) + " (" + notifiers[i].type + ")" : bad();
    case HandleKind::MenuItem:
        return i < menuItems.size() ? "item \"" + menuItems[i].text + "\"" : bad();
    case HandleKind::MenuGroup:
        return i < menuGroups.size() ? "group \"" + menuGroups[i].name + "\"" : bad();
    case HandleKind::Icon:
        return i < icons.size() ? "icon " + std::to_string(icons[i].resourceId) + (icons[i].found ? "" : " (missing)")
                                : bad();
    case HandleKind::Plugin: return i == 0 ? "self" : bad();
    case HandleKind::Cursor: return "cursor " + std::to_string(i);
    case HandleKind::Instance: return "instance of load " + std::to_string(i);
    default: return std::string(handleKindName(kind)) + "#" + std::to_string(i + 1);
    }
}

// %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
static std::string realText(double d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

std::string Host::renderArg(const Arg& a) const {
    switch (a.kind) {
    case Arg::None: return "";
    case Arg::Int: return std::to_string(a.i);
    case Arg::Hex: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%" PRIx64, static_cast<uint64_t>(a.i));
        return buf;
    }
    case Arg::Code: return describeCode(static_cast<int32_t>(a.i));
    case Arg::Real: return realText(a.d);
    case Arg::Point: return "(" + realText(a.d) + ", " + realText(a.d2) + ")";
    case Arg::Text: return "\"" + std::string(a.s) + "\"";
    case Arg::Handle: return describeHandle(a.handleKind, a.p);
    case Arg::Ptr: return a.p == nullptr ? "null" : hexText(a.p);
    case Arg::Words: return std::string(a.s);
    }
    return "";
}

// Builds text such as name(a, b) -> result (injected fault); out1, out2. Handles are named from
// the tables as they stand at rendering, not at the time of the call.
std::string Host::renderCall(const CallRecord& r) const {
    std::string s = r.op->fullName() + "(";
    for (int i = 0; i < r.nargs; ++i) {
        if (i) s += ", ";
        s += renderArg(r.args[i]);
    }
    s += ")";
    if (r.result.kind != Arg::None) s += " -> " + renderArg(r.result);
    if (r.faulted) s += r.hostFault ? " (the host's own fault)" : " (injected fault)";
    for (int i = 0; i < r.nouts; ++i) s += (i ? ", " : "; ") + renderArg(r.outs[i]);
    return s;
}

}  // namespace host
