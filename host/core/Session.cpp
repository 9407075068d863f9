/*
 * Drives a plug-in module against a simulated host held in one Host object. load() vets the
 * module's property list and then opens its code; messages go through send(), which builds the
 * record, calls the module and keeps the result. Sends may nest, and Host::depth tells the
 * outermost from those made inside it. When the outermost returns, its document changes are
 * committed as one history step and afterOutermost() looks for what the module left unreleased.
 * The Host and the module's globals pointer outlive an unload, so reload() carries on with the
 * same state.
 */
#include "core/Session.h"

#include <cstring>

#include "iface/Interface.h"
#include "core/Codes.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace host {

namespace {

#if defined(_WIN32)
const char* kModuleFileName = "PellistraTool.aip";
#else
const char* kModuleFileName = "PellistraTool.so";
#endif

// Returns the folder without a trailing separator: "/opt/app/run" gives "/opt/app". A path with no
// separator, including the empty one left by a failed readlink, gives ".", the current directory.
std::string executableFolder() {
#if defined(_WIN32)
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string p(buf, n);
    size_t slash = p.find_last_of("\\/");
#else
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink writes no terminating NUL, so the string is built from the returned length; the -1
    // of a failure must not reach the cast.
    std::string p = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    size_t slash = p.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

}  // namespace

std::string defaultModulePath() {
#if defined(_WIN32)
    return executableFolder() + "\\" + kModuleFileName;
#else
    return executableFolder() + "/" + kModuleFileName;
#endif
}

Session::Session(SessionOptions options) : options_(std::move(options)) {
    path_ = options_.modulePath.empty() ? defaultModulePath() : options_.modulePath;
    host_.reset(new Host());
}

// The module goes first because it was opened against *host_. No shutdown or unload message is
// sent from here.
Session::~Session() {
    module_.reset();
    host_.reset();
}

// Stops at the first check that fails, with module_ still null, so load() may be tried again. The
// entry name and resources are stored once the checks pass, because openCode() needs them now and
// again at each reload.
bool Session::load(std::string* error) {
    if (module_) {
        *error = "the module is loaded already";
        return false;
    }
    std::shared_ptr<ResourceReader> res = options_.resources;
    if (!res) {
        res = openModuleResourceReader(path_, error);
        if (!res) return false;
    }
    std::string why;
    std::optional<PluginProperties> pipl = res->pluginProperties(&why);
    if (!pipl) {
        *error = "refusing " + path_ + ": " + why;
        return false;
    }
    if (pipl->kind != static_cast<uint32_t>(kPluginKind)) {
        *error = "refusing " + path_ + ": its plug-in property list gives the kind " +
                 describeCode(static_cast<int32_t>(pipl->kind)) + ", not 'SPEA'";
        return false;
    }
    if (pipl->interfaceVersion != kInterfaceVersion) {
        *error = "refusing " + path_ + ": its plug-in property list gives interface version " +
                 std::to_string(pipl->interfaceVersion) + ", not 2";
        return false;
    }
    if (pipl->entryPoint.empty()) {
        *error = "refusing " + path_ + ": its plug-in property list names no entry point";
        return false;
    }
    host_->resources = res;
    host_->pluginName = pipl->pluginName;
    entryName_ = pipl->entryPoint;
    return openCode(error);
}

// Shared by load() and reload(). With a linkedEntry the code comes from this program, and path_
// and entryName_ are not used.
bool Session::openCode(std::string* error) {
    module_ = options_.linkedEntry ? LoadedModule::linked(options_.linkedEntry, options_.linkedUnload)
                                   : LoadedModule::open(path_, entryName_, *host_, error);
    if (!module_) return false;
    ++host_->instanceGeneration;
#if defined(_WIN32)
    host_->instance = module_->native();
    // The cursor the module chose before an unload stays current while its code is away (as on Linux, where
    // the host keeps it): this load's handle for it is current, and the host knows that handle.
    host_->cursorHandles.clear();
    // Stays null when no cursor was chosen or it cannot be loaded; SetCursor(nullptr) then takes
    // the cursor off the screen.
    HCURSOR keep = nullptr;
    if (host_->cursorId != 0) {
        keep = LoadCursorA(static_cast<HMODULE>(module_->native()), MAKEINTRESOURCEA(host_->cursorId));
        if (keep != nullptr) host_->cursorHandles[keep] = host_->cursorId;
    }
    SetCursor(keep);
#else
    host_->instance = makeHandle(HandleKind::Instance, host_->instanceGeneration);
#endif
    return true;
}

ASErr Session::send(const std::string& caller, const std::string& selector, void* handle, AIRealPoint point) {
    Message m;
    m.caller = caller;
    m.selector = selector;
    m.handle = handle;
    m.point = point;
    return send(m);
}

// A message to an unloaded module and a withheld tracking message are turned away before anything
// is recorded, so neither gets an entry in sent_ or a new message number.
ASErr Session::send(const Message& sent) {
    Host& h = *host_;
    // The interface carries the caller and selector as C strings: a text with a NUL in it reaches the module cut
    // there, and everything the host decides or records about the message goes by what the module receives.
    Message m = sent;
    m.caller.resize(std::strlen(m.caller.c_str()));
    m.selector.resize(std::strlen(m.selector.c_str()));
    if (!module_) {
        hostError("a message (" + m.caller + " / " + m.selector + ") was sent while the module's code is not loaded");
        return kBadParameterErr;
    }
    // The host tracks the cursor only for a tool that asked for it when it was added.
    uint32_t toolIndex = 0;
    // A handle that is not a tool's, or whose index is past the toolbox, fails these tests, and
    // the message goes on to the module.
    if (m.caller == kCallerTool && m.selector == kSelectorTrackCursor &&
        handleIndex(m.handle, HandleKind::Tool, &toolIndex) && toolIndex < h.toolbox.tools().size() &&
        (h.toolbox.tools()[toolIndex].options & kToolOptionTrackCursor) == 0) {
        ++h.trackingWithheld;
        return kNoErr;
    }
    // Nested sends skip this block and so share the outermost message's number and history step:
    // if message 7 opens a dialog whose action sends another message, that one is recorded with
    // index 7 too, at depth 2.
    bool outermost = h.depth == 0;
    if (outermost) {
        ++h.messageIndex;
        h.messageLabel = m.caller + " / " + m.selector;
        h.history.open();  // the document is taken at its first change in the message (History::willChange)
    }
    // An index, not a reference: a nested send appends to sent_ as well and can move its elements
    // before the result is written below. forgetMessages() does nothing while depth is non-zero,
    // which keeps the index right.
    size_t sentIndex = sent_.size();
    SentMessage sm;
    sm.index = h.messageIndex;
    sm.depth = h.depth + 1;
    sm.caller = m.caller;
    sm.selector = m.selector;
    sm.label = m.caller + " / " + m.selector;
    sm.handle = m.handle;
    sm.logBegin = h.log.size();
    sent_.push_back(sm);

    PluginMessage pm;
    std::memset(&pm, 0, sizeof pm);
    pm.selfRef = h.pluginRef();
    pm.globals = globals_;
    void* const handedIn = pm.globals;
    pm.basicSuite = const_cast<SPBasicSuite*>(hostBasicSuite());
    pm.handle = m.handle;
    pm.cursorPoint = m.point;
    h.handOutside(pm.selfRef);
    h.handOutside(pm.handle);

    // While depth is above zero, undo and redo are refused and userEdit() joins the running step.
    // The catch-all below lets the count come down again when the module throws; otherwise no
    // later message would be outermost.
    ++h.depth;
    ASErr result = 0;
    try {
        ControlScope inModule(true);
        result = module_->call(m.caller.c_str(), m.selector.c_str(), pm);
    } catch (...) {
        h.violate("an exception left the entry point");
        result = kBadParameterErr;
    }
    --h.depth;
    // The host keeps what the module writes into the record. A call that leaves the field as it was handed in
    // changes nothing: an outer call must not take back the value an inner one (an unload) wrote meanwhile.
    if (pm.globals != handedIn) globals_ = pm.globals;
    // What the module hands over at every unload, nested ones included, is the host's to keep: a live block or null.
    if (m.caller == kCallerSPAccess && m.selector == kSelectorUnload && pm.globals != nullptr &&
        h.blocks.count(pm.globals) == 0)
        h.violate("the globals handed over at unload are not a block the host allocated");

    // The log range covers the host calls of nested messages too, since those finish before logEnd
    // is taken.
    sent_[sentIndex].result = result;
    sent_[sentIndex].logEnd = h.log.size();
    if (outermost) {
        h.history.commit(h.doc, stepName(m));
        afterOutermost(m);
    }
    return result;
}

// A step is named for what made it: the tool, the menu item, else the message.
std::string Session::stepName(const Message& m) const {
    // A handle carries an index into the host's tables. One of the wrong kind, or with an index
    // beyond the table, falls through to the caller and selector.
    uint32_t i = 0;
    if (m.caller == kCallerTool && handleIndex(m.handle, HandleKind::Tool, &i) && i < host_->toolbox.tools().size())
        return host_->toolbox.tools()[i].name;
    if (m.caller == kCallerMenu && handleIndex(m.handle, HandleKind::MenuItem, &i) && i < host_->menuItems.size())
        return host_->menuItems[i].text;
    return m.caller + " / " + m.selector;
}

bool Session::undo(std::string* why) { return moveHistory(true, why); }
bool Session::redo(std::string* why) { return moveHistory(false, why); }

bool Session::moveHistory(bool undo, std::string* why) {
    Host& h = *host_;
    const char* verb = undo ? "undo" : "redo";
    if (h.depth != 0) {
        *why = std::string("cannot ") + verb + " while a message to the module is in progress (a question or dialog is open)";
        return false;
    }
    if (undo ? !h.history.canUndo() : !h.history.canRedo()) {
        *why = std::string("nothing to ") + verb;
        return false;
    }
    // Fetched before the move, because afterwards the history would name a different step.
    std::string name = undo ? h.history.undoName() : h.history.redoName();
    if (!(undo ? h.history.undo(h.doc) : h.history.redo(h.doc))) {
        *why = std::string("cannot ") + verb + " " + name +
               ": the document was changed outside its history since (the history is cleared)";
        return false;
    }
    if (module_) {
        // Depth is zero here, so each of these sends is an outermost message with its own number
        // and checks. The size is read on each pass, so a notifier added meanwhile is reached as
        // well.
        for (size_t i = 0; i < h.notifiers.size(); ++i)
            if (h.notifiers[i].byModule && h.notifiers[i].type == kDocumentChangedNotification)
                send(kCallerNotifier, kSelectorNotify,
                     reinterpret_cast<void*>(makeHandle(HandleKind::Notifier, static_cast<uint32_t>(i))));
    }
    return true;
}

void Session::userEdit(const std::string& name, const std::function<void()>& edit) {
    Host& h = *host_;
    // Inside a message the edit only announces the change and leaves the commit to the outermost
    // send(). Outside one, begin() and commit() bracket the edit.
    if (h.depth != 0) {
        h.history.willChange(h.doc);
        edit();
        return;
    }
    h.history.begin(h.doc);
    edit();
    h.history.commit(h.doc, name);
}

void Session::forgetMessages(size_t n) {
    if (host_->depth != 0) return;  // a message is being sent: its record is written when it returns
    sent_.erase(sent_.begin(), sent_.begin() + static_cast<std::ptrdiff_t>(std::min(n, sent_.size())));
}

// The suite counts, live strings and context count are cleared once reported, so that a leftover
// from message 5 is not blamed on message 6 as well.
void Session::afterOutermost(const Message& m) {
    Host& h = *host_;
    auto late = [&](const std::string& text) {
        Violation v;
        v.text = text;
        v.message = h.messageIndex;
        v.messageLabel = h.messageLabel;
        h.violations.push_back(v);
    };
    // `held` runs parallel to the registry's suites: held[i] counts the open references to
    // suites[i].
    const auto& suites = SuiteRegistry::instance().suites();
    for (size_t i = 0; i < h.held.size(); ++i) {
        if (h.held[i] == 0) continue;
        late(std::string("\"") + suites[i]->name + "\" " + std::to_string(suites[i]->version) +
             " is still acquired after the call returned (" + std::to_string(h.held[i]) + " reference" +
             (h.held[i] == 1 ? ")" : "s)"));
        h.held[i] = 0;
    }
    for (size_t i = 0; i < h.strings.size(); ++i) {
        if (!h.strings[i].live) continue;
        late("host string \"" + h.strings[i].text + "\" was never disposed of");
        h.strings[i].live = false;
    }
    h.liveStrings = 0;
    if (h.liveContexts != 0) {
        late("application contexts are unbalanced: " + std::to_string(h.liveContexts) + " entered and not left");
        h.liveContexts = 0;
    }
    // Only the records made since the last outermost call can still be valid: expire those, not every record ever
    // made (a long run makes one per tracking message).
    if (hitsExpired_ > h.hits.size()) hitsExpired_ = 0;
    // Starts where the last round ended: with 40 records expired before and 43 now, records 40 to
    // 42 are marked. When the list has become shorter than the mark, the line above restarts from
    // 0.
    for (size_t i = hitsExpired_; i < h.hits.size(); ++i) h.hits[i].valid = false;
    hitsExpired_ = h.hits.size();
    for (HostExtension* e : hostExtensions()) e->afterOutermostCall(h);

    // Blocks may live from one message to the next, so they count as leaks only after shutdown.
    if (m.caller == kCallerSPInterface && m.selector == kSelectorShutdown) {
        for (auto& b : h.blocks)
            late("block of " + std::to_string(b.second) + " bytes is still allocated after shutdown (leak)");
    }

#if defined(_WIN32)
    // The host sees every cursor call the module makes through its import table; USER32 must agree with what it
    // saw. A cursor made current around the host (through a function pointer the module found itself, say)
    // shows here.
    if (module_) {
        // LoadCursorA gives back the existing handle for a resource that is already loaded, so
        // equal handles mean the same cursor.
        HCURSOR want = h.cursorId ? LoadCursorA(static_cast<HMODULE>(module_->native()), MAKEINTRESOURCEA(h.cursorId))
                                  : nullptr;
        HCURSOR now = GetCursor();
        if (now != want) {
            late("USER32's current cursor is not the one the module made current through the host");
            auto it = h.cursorHandles.find(now);
            h.cursorId = it == h.cursorHandles.end() ? 0 : it->second;
        }
    }
#endif
}

void Session::hostError(const std::string& text) {
    Violation v;
    v.text = "host error: " + text;
    host_->violations.push_back(v);
}

// An unknown tool name is not caught here: toolHandle() returns null and the message goes out with
// a null handle. notify() and menuGo() do the same.
ASErr Session::tool(const std::string& selector, const std::string& toolName, AIRealPoint point) {
    return send(kCallerTool, selector, toolHandle(toolName), point);
}

ASErr Session::notify(const std::string& type) { return send(kCallerNotifier, kSelectorNotify, notifierHandle(type)); }

ASErr Session::menuGo(const std::string& itemText) {
    return send(kCallerMenu, kSelectorGo, menuItemHandle(itemText));
}

bool Session::unload(std::string* error) {
    if (!module_) {
        *error = "the module's code is not loaded";
        return false;
    }
    // Sent while the code is still there; send() keeps the globals pointer the module hands over,
    // and reload() passes it back.
    send(kCallerSPAccess, kSelectorUnload);
    std::string why = module_->close();
    // Dropped even when close() reported a problem, so loaded() turns false either way.
    module_.reset();
    if (!why.empty()) {
        hostError(why);
        *error = why;
        return false;
    }
    return true;
}

bool Session::reload(std::string* error) {
    if (module_) {
        *error = "the module's code is loaded already";
        return false;
    }
    if (!openCode(error)) return false;
    send(kCallerSPAccess, kSelectorReload);
    return true;
}

// Answers are queued in the order of the calls. A `yesValue` of 0 would read as a no, so it
// becomes 1.
void Session::answer(bool yes, std::function<void()> during, std::string note, uint8_t yesValue) {
    Answer a;
    a.yes = yes;
    a.yesValue = yesValue == 0 ? 1 : yesValue;
    a.during = std::move(during);
    a.note = std::move(note);
    host_->answers.push_back(std::move(a));
}

bool Session::failOperation(const std::string& opName, FaultRule::When when, uint64_t n, ASErr code) {
    const Op* op = SuiteRegistry::instance().findOp(opName);
    if (op == nullptr) return false;
    FaultRule r;
    r.target = FaultRule::Target::Operation;
    r.op = op;
    r.when = when;
    r.n = n;
    r.code = code;
    host_->addFault(r);
    return true;
}

AIToolHandle Session::toolHandle(const std::string& name) const {
    int i = host_->toolbox.findName(name);
    return i < 0 ? nullptr : reinterpret_cast<AIToolHandle>(makeHandle(HandleKind::Tool, static_cast<uint32_t>(i)));
}

AINotifierHandle Session::notifierHandle(const std::string& type) const {
    for (size_t i = 0; i < host_->notifiers.size(); ++i)
        if (host_->notifiers[i].byModule && host_->notifiers[i].type == type)
            return reinterpret_cast<AINotifierHandle>(makeHandle(HandleKind::Notifier, static_cast<uint32_t>(i)));
    return nullptr;
}

// Repeated calls give the same notifier, as one is added only when the host has none. Appending
// leaves the indices in handles already given out unchanged.
AINotifierHandle Session::foreignNotifier() {
    for (size_t i = 0; i < host_->notifiers.size(); ++i)
        if (!host_->notifiers[i].byModule)
            return reinterpret_cast<AINotifierHandle>(makeHandle(HandleKind::Notifier, static_cast<uint32_t>(i)));
    host_->notifiers.push_back({"host", "AI Art Selection Changed Notifier", false});
    return reinterpret_cast<AINotifierHandle>(
        makeHandle(HandleKind::Notifier, static_cast<uint32_t>(host_->notifiers.size() - 1)));
}

AIMenuItemHandle Session::menuItemHandle(const std::string& text) const {
    for (size_t i = 0; i < host_->menuItems.size(); ++i)
        if (host_->menuItems[i].text == text)
            return reinterpret_cast<AIMenuItemHandle>(makeHandle(HandleKind::MenuItem, static_cast<uint32_t>(i)));
    return nullptr;
}

int Session::countCalls(const std::string& opName, size_t from) const {
    return static_cast<int>(calls(opName, from).size());
}

// The result points into host_->log and copies nothing, so it is usable only while those records
// stay in place. `from` is a log index, such as a SentMessage's logBegin; one past the end gives
// an empty result.
std::vector<const CallRecord*> Session::calls(const std::string& opName, size_t from) const {
    std::vector<const CallRecord*> out;
    for (size_t i = from; i < host_->log.size(); ++i)
        if (host_->log[i].op->fullName() == opName) out.push_back(&host_->log[i]);
    return out;
}

}  // namespace host
