#include "reliability/Judge.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Codes.h"
#include "dialogs/Dialogs.h"

namespace host {
namespace reliability {

// The frame's suite table, in acquisition order.
const SuiteRow kSuiteTable[kSuiteRows] = {
    {kSuiteSPBlocks.name, kSuiteSPBlocks.version},   {kSuiteSPAccess.name, kSuiteSPAccess.version},
    {kSuitePlugin.name, kSuitePlugin.version},       {kSuiteMdMemory.name, kSuiteMdMemory.version},
    {kSuiteRealMath.name, kSuiteRealMath.version},   {kSuiteArt.name, kSuiteArt.version},
    {kSuiteUser6.name, kSuiteUser6.version},         {kSuitePath.name, kSuitePath.version},
    {kSuitePathStyle.name, kSuitePathStyle.version}, {kSuiteUndo.name, kSuiteUndo.version},
    {kSuiteContext.name, kSuiteContext.version},     {kSuiteMenu.name, kSuiteMenu.version},
    {kSuiteTool.name, kSuiteTool.version},           {kSuiteNotifier.name, kSuiteNotifier.version},
    {kSuiteADMNotifier.name, kSuiteADMNotifier.version}, {kSuiteADMBasic.name, kSuiteADMBasic.version},
    {kSuiteADMDialog.name, kSuiteADMDialog.version}, {kSuiteADMItem.name, kSuiteADMItem.version},
    {kSuiteADMIcon.name, kSuiteADMIcon.version},     {kSuiteADMTracker.name, kSuiteADMTracker.version},
    {kSuiteUnicodeString.name, kSuiteUnicodeString.version}, {kSuiteHitTest.name, kSuiteHitTest.version},
    {kSuiteLayer.name, kSuiteLayer.version},         {kSuiteUser8.name, kSuiteUser8.version},
    {kSuitePreference.name, kSuitePreference.version}, {kSuiteASLib.name, kSuiteASLib.version},
    {kSuiteURL.name, kSuiteURL.version},
};

namespace {

const char* const kBasic = "SP Basic Suite";

// One operation of the host by suite and name, whatever the suite's version. The judge asks of every call whether it
// is one of a few operations, many times over: which registered operations match is worked out on first use.
class Operation {
public:
    Operation(const char* suite, const char* name) : suite_(suite), name_(name) {}
    bool operator()(const CallRecord& r) const {
        if (matches_.empty()) {
            const std::vector<Op*>& ops = SuiteRegistry::instance().ops();
            matches_.assign(ops.size(), 0);
            for (const Op* op : ops)
                matches_[op->index] = std::strcmp(op->suite, suite_) == 0 && std::strcmp(op->name, name_) == 0;
        }
        return r.op->index < matches_.size() && matches_[r.op->index];
    }

private:
    const char* suite_;
    const char* name_;
    mutable std::vector<char> matches_;
};

const Operation kAcquireSuite(kBasic, "AcquireSuite"), kReleaseSuite(kBasic, "ReleaseSuite"),
    kIsEqual(kBasic, "IsEqual"), kFreeBlock(kBasic, "FreeBlock"), kAllocateBlock(kBasic, "AllocateBlock"),
    kGetIndexString("ADM Basic Suite", "GetIndexString"), kErrorAlert("ADM Basic Suite", "ErrorAlert"),
    kModal("ADM Dialog Suite", "Modal"), kSetArtUserAttr("AI Art Suite", "SetArtUserAttr"),
    kReorderArt("AI Art Suite", "ReorderArt"), kSetLayerEditable("AI Layer Suite", "SetLayerEditable"),
    kDeselectArtOnLayer("AI Layer Suite", "DeselectArtOnLayer"), kDispose("AI Unicode String Suite", "Dispose"),
    kPopAppContext("AI Context Suite", "PopAppContext"), kGetIconType("ADM Icon Suite", "GetType"),
    kAddTool("AI Tool Suite", "AddTool"), kHitTest("AI Hit Test Suite", "HitTest"),
    kIsHit("AI Hit Test Suite", "IsHit"), kGetGroup("AI Hit Test Suite", "GetGroup"),
    kGetLayerOfArt("AI Art Suite", "GetLayerOfArt"), kGetLayerEditable("AI Layer Suite", "GetLayerEditable"),
    kGetArtUserAttr("AI Art Suite", "GetArtUserAttr"), kGetArtFirstChild("AI Art Suite", "GetArtFirstChild"),
    kYesNoAlert("AI User Suite", "YesNoAlert"), kStringInit("AI Unicode String Suite", "Initialize"),
    kStringCopy("AI Unicode String Suite", "Copy"), kGetPluginAccess("SP Access Suite", "GetPluginAccess"),
    kGetAccessInfo("SP Access Suite", "GetAccessInfo"), kLoadCursor("USER32", "LoadCursorA"),
    kSetCursor("USER32", "SetCursor");

// The result code of a call that returns one; 0 for the others.
int32_t codeOf(const CallRecord& r) { return r.result.kind == Arg::Code ? static_cast<int32_t>(r.result.i) : 0; }
bool succeeded(const CallRecord& r) { return !r.faulted && codeOf(r) == 0; }

bool isAcquire(const CallRecord& r) { return kAcquireSuite(r); }
bool isRelease(const CallRecord& r) { return kReleaseSuite(r); }
bool isEqualCall(const CallRecord& r) { return kIsEqual(r); }
bool isErrorListRead(const CallRecord& r) {
    return kGetIndexString(r) && r.nargs >= 2 && r.args[1].kind == Arg::Int &&
           r.args[1].i == kErrorCodeList;
}
bool isErrorDialogRun(const CallRecord& r) {
    return kModal(r) && r.nargs >= 2 && r.args[1].kind == Arg::Text &&
           r.args[1].s == "Error Dialog";
}

bool namesRow(const CallRecord& r, int row) {
    return r.nargs >= 2 && r.args[0].kind == Arg::Text && r.args[0].s == kSuiteTable[row].name &&
           r.args[1].kind == Arg::Int && r.args[1].i == kSuiteTable[row].version;
}

std::string rowText(int row) { return std::string(kSuiteTable[row].name) + " " + std::to_string(kSuiteTable[row].version); }

constexpr int32_t kUnparsed = 0x7FFFFFFF;  // stands for a numeric text the judge cannot read for sure

// A code of the error list as the frame reads it: numbers stand for 16-bit codes, other texts for their first four
// characters.
int32_t listCode(const std::string& text) {
    if (!text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        if (end == nullptr || *end != '\0') return kUnparsed;  // what it stands for is the host parser's business
        int32_t whole = (v > -2147483649.0 && v < 2147483648.0) ? static_cast<int32_t>(std::trunc(v)) : 0;
        return static_cast<int16_t>(static_cast<uint16_t>(whole & 0xFFFF));
    }
    uint32_t code = 0;
    bool ended = false;
    for (size_t i = 0; i < 4; ++i) {
        if (i >= text.size() || text[i] == '\0') ended = true;
        code = (code << 8) | (ended ? 0u : static_cast<unsigned char>(text[i]));
    }
    return static_cast<int32_t>(code);
}

// The code as the error dialog shows it.
std::string codeText(int32_t code) {
    int32_t upper = code >> 16;
    if (upper == 0 || upper == -1) return std::to_string(code);
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
        if (c == '\0') break;
        s += c;
    }
    return s;
}

enum class Shown { Nothing, Texts, NotForUsToSay };

// What the error dialog must show for `code`: nothing when the list has no pair to fall back on.
Shown errorTexts(const Host& h, int32_t code, std::string* message, std::string* shownCode) {
    auto entry = [&](int i) -> std::string {
        if (!h.resources || i < 0) return std::string();
        auto s = h.resources->string(static_cast<uint32_t>(kErrorCodeList + i));
        return s ? *s : std::string();
    };
    // The frame reads code texts with room for 254 characters and messages with room for 255.
    int index = 1;
    bool found = false;
    for (;;) {
        std::string t = entry(index).substr(0, 254);
        if (t.empty()) break;
        if (listCode(t) == kUnparsed) return Shown::NotForUsToSay;
        if (listCode(t) == code) {
            found = true;
            break;
        }
        index += 2;
    }
    if (!found && index == 1) return Shown::Nothing;
    *message = entry(found ? index + 1 : index - 1).substr(0, 255);
    *shownCode = codeText(code);
    return Shown::Texts;
}

bool sameDocument(const Document& a, const Document& b, std::string* why) {
    if (a.layers().size() != b.layers().size() || a.arts().size() != b.arts().size()) {
        *why = "the number of layers or objects changed";
        return false;
    }
    for (size_t i = 0; i < a.layers().size(); ++i) {
        const Layer& x = a.layers()[i];
        const Layer& y = b.layers()[i];
        if (x.editable != y.editable || x.visible != y.visible || x.children != y.children) {
            *why = "layer " + x.name + ": " + a.order(static_cast<int>(i), true) + (x.editable ? "" : " (locked)") +
                   " after replaying the calls, " + b.order(static_cast<int>(i), true) + (y.editable ? "" : " (locked)") +
                   " in the host";
            return false;
        }
    }
    for (size_t i = 0; i < a.arts().size(); ++i) {
        const Art& x = a.arts()[i];
        const Art& y = b.arts()[i];
        if (x.attrs != y.attrs || x.parent != y.parent || x.layer != y.layer || x.children != y.children) {
            *why = "object " + x.name + " (attributes " + std::to_string(x.attrs) + " after replaying the calls, " +
                   std::to_string(y.attrs) + " in the host; or its place in the tree)";
            return false;
        }
    }
    return true;
}

// Whether the call is one of those that change the document (the operations replay() knows), found by one look.
bool changesDocument(const CallRecord& r) {
    static const std::vector<char> changes = [] {
        std::vector<char> c(SuiteRegistry::instance().ops().size(), 0);
        for (const Op* op : SuiteRegistry::instance().ops()) {
            CallRecord probe;
            probe.op = op;
            c[op->index] = kSetArtUserAttr(probe) || kReorderArt(probe) || kSetLayerEditable(probe) ||
                           kDeselectArtOnLayer(probe);
        }
        return c;
    }();
    return r.op->index < changes.size() && changes[r.op->index];
}

// Replays one successful call that changes the document; false when it is none of those.
bool replay(Document& d, const CallRecord& r) {
    auto index = [](const Arg& a, HandleKind k) -> int {
        uint32_t i = 0;
        return a.kind == Arg::Handle && handleIndex(a.p, k, &i) ? static_cast<int>(i) : -1;
    };
    if (kSetArtUserAttr(r)) {
        int i = index(r.args[0], HandleKind::Art);
        if (i < 0 || static_cast<size_t>(i) >= d.arts().size()) return true;
        uint32_t mask = static_cast<uint32_t>(r.args[1].i) & kAttrAll;
        Art& o = d.art(i);
        o.attrs = (o.attrs & ~mask) | (static_cast<uint32_t>(r.args[2].i) & mask);
        return true;
    }
    if (kReorderArt(r)) {
        int i = index(r.args[0], HandleKind::Art), ref = index(r.args[2], HandleKind::Art);
        int order =
            r.args[1].s == "above" ? 1 : r.args[1].s == "below" ? 2 : std::atoi(std::string(r.args[1].s).c_str());
        if (i >= 0 && ref >= 0) d.reorder(i, order, ref);
        return true;
    }
    if (kSetLayerEditable(r)) {
        int i = index(r.args[0], HandleKind::Layer);
        if (i >= 0 && static_cast<size_t>(i) < d.layers().size()) d.layer(i).editable = r.args[1].i != 0;
        return true;
    }
    if (kDeselectArtOnLayer(r)) {
        int i = index(r.args[0], HandleKind::Layer);
        if (i >= 0 && static_cast<size_t>(i) < d.layers().size()) d.deselectLayer(i);
        return true;
    }
    return false;
}

bool startsWith(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }
bool contains(const std::string& s, const char* p) { return s.find(p) != std::string::npos; }

}  // namespace

Judge::Excuses& Judge::excusesFor(uint32_t message) {
    if (excuses_.size() <= message) excuses_.resize(message + 1);
    return excuses_[message];
}

void Judge::fail(uint32_t message, const std::string& text, const std::string& tag) {
    Finding f;
    f.tag = tag;
    f.text = text;
    f.message = message;
    f.line = line_;
    findings_.push_back(f);
}

void Judge::begin() {
    Host& h = s_.host();
    logBegin_ = h.log.size();
    msgBegin_ = s_.messages().size();
    violationsBegin_ = h.violations.size();
    docBefore_ = h.doc;
    historyMovesBefore_ = h.history.moves();
    liveBlocksBefore_ = h.blocks.size();
}

// Two texts the frame compares through the host: equal unless the host's comparison of exactly these failed.
bool Judge::equalTexts(const Msg& m, const std::string& a, const char* b) const {
    if (a != b) return false;
    const Host& h = s_.host();
    for (size_t i : m.failedComparisons) {
        const CallRecord& r = h.log[i];
        std::string_view x = r.args[0].s;
        std::string_view y = r.args[1].s;
        if ((x == a && y == b) || (x == b && y == a)) return false;
    }
    return true;
}

void Judge::end(int line, bool unloads, bool reloads) {
    line_ = line;
    Host& h = s_.host();
    const auto& msgs = s_.messages();
    bool sent = msgs.size() > msgBegin_;
    if (reloads) {
        moduleBlock_ = nullptr;  // fresh code holds nothing until "Reload" hands it the block
        for (bool& held : rowHeld_) held = false;  // and no suite pointer
    }
    for (size_t i = msgBegin_; i < msgs.size(); ++i) {
        Msg m;
        m.index = i;
        m.sent = &msgs[i];
        m.caller = m.sent->caller;
        m.selector = m.sent->selector;
        m.own.reserve(m.sent->logEnd - m.sent->logBegin);
        for (size_t k = m.sent->logBegin; k < m.sent->logEnd && k < h.log.size(); ++k) {
            if (h.log[k].depth != m.sent->depth) continue;
            m.own.push_back(k);
            if (h.log[k].faulted && isEqualCall(h.log[k])) m.failedComparisons.push_back(k);
        }
        judgeMessage(m, reloads && i == msgBegin_);
    }
    if (unloads) moduleBlock_ = nullptr;  // the code is gone, and with it the module's pointer
    if (sent) {
        judgeHandles(logBegin_, h.log.size());
        judgeDocument();
    }
    judgeViolations(violationsBegin_);
    // The runner must not see what the judge has dealt with.
    h.violations.erase(h.violations.begin() + static_cast<long>(violationsBegin_), h.violations.end());
}

void Judge::judgeMessage(Msg& m, bool /*reloadedCode*/) {
    Host& h = s_.host();
    const SentMessage& sm = *m.sent;
    const uint32_t msgNo = sm.index;
    auto say = [&](const std::string& t) {
        if (keepNotes) notes.push_back("message " + std::to_string(msgNo) + " (" + sm.label + "): " + t);
    };
    auto bad = [&](const std::string& t) { fail(msgNo, sm.label + ": " + t); };
    const std::vector<size_t>& own = m.own;

    // "SP Access": answered at once, nothing acquired, nothing reported.
    if (equalTexts(m, m.caller, "SP Access")) {
        for (size_t i : own)
            if (!isEqualCall(h.log[i])) {
                bad("an \"SP Access\" message made the host call " + h.renderCall(h.log[i]));
                break;
            }
        if (sm.result != 0) bad("returned " + describeCode(sm.result) + ", expected 0");
        if (equalTexts(m, m.selector, "Unload")) {
            say("hands over " + std::string(moduleBlock_ ? h.blockName(moduleBlock_) : "null"));
            if (isLastMessage(m)) {
                if (s_.heldGlobals() != moduleBlock_)
                    bad("handed " + std::string(s_.heldGlobals() ? h.blockName(s_.heldGlobals()) : "null") +
                        " to the host, expected " + (moduleBlock_ ? h.blockName(moduleBlock_) : std::string("null")));
            }
        } else if (equalTexts(m, m.selector, "Reload") && sm.depth > 1) {
            say("a reload from inside a call is ignored");
        } else if (equalTexts(m, m.selector, "Reload")) {
            moduleBlock_ = s_.heldGlobals();
            say("takes back " + std::string(moduleBlock_ ? h.blockName(moduleBlock_) : "null"));
        }
        return;
    }

    // A shutdown the module never saw as one (the host's comparison failed): the block stays.
    if (m.caller == "SP Interface" && m.selector == "Shutdown" &&
        !(equalTexts(m, m.caller, "SP Interface") && equalTexts(m, m.selector, "Shutdown"))) {
        Excuses& e = excusesFor(msgNo);
        e.leaks = static_cast<int>(liveBlocksBefore_);
        e.leakExplained = true;
    }

    // The suite walk (outermost calls only: an inner call works with the outer call's suites).
    size_t at = 0;
    while (at < own.size() && isEqualCall(h.log[own[at]])) ++at;
    int32_t result = 0;
    bool acquired = true;     // the handler runs
    bool reportSuites = true;  // the dialog manager's basic, dialog and item suites are there for the report
    int failedRow = -1;
    bool inherited = false;  // an inner call that gets the outer call's failed acquisition
    if (sm.depth == 1) {
        // An outermost call starts from nothing: pointers that a failed release of an earlier call left set are
        // forgotten, and only the rows this walk acquires are used and released.
        for (bool& held : rowHeld_) held = false;
        bool walkOk = true;
        int rows = 0;
        while (at < own.size() && isAcquire(h.log[own[at]])) {
            const CallRecord& r = h.log[own[at]];
            if (rows >= kSuiteRows || !namesRow(r, rows)) {
                bad("acquisition " + std::to_string(rows + 1) + " is " + h.renderCall(r) + ", expected " +
                    (rows < kSuiteRows ? rowText(rows) : std::string("none")));
                walkOk = false;
                break;
            }
            ++at;
            if (codeOf(r) != 0) {
                failedRow = rows;
                result = codeOf(r);
                rowHeld_[rows] = false;
                ++rows;
                break;
            }
            rowHeld_[rows] = true;
            ++rows;
        }
        if (!walkOk) return;
        if (failedRow < 0 && rows != kSuiteRows) {
            bad("acquired " + std::to_string(rows) + " suites of the table, expected all " + std::to_string(kSuiteRows));
            return;
        }
        if (failedRow >= 0) {
            acquired = false;
            say("acquisition of " + rowText(failedRow) + " failed with " + describeCode(result));
        }
        outerAcquisition_ = result;
    } else {
        // The About menu helper's own reference to the menu suite is the startup handler's, not the frame's.
        bool startup = equalTexts(m, m.caller, "SP Interface") && equalTexts(m, m.selector, "Startup");
        for (size_t i : own)
            if ((isAcquire(h.log[i]) || isRelease(h.log[i])) &&
                !(startup && h.log[i].args[0].s == "AI Menu Suite")) {
                bad("a call nested in another made the host call " + h.renderCall(h.log[i]));
                return;
            }
        // Inside a call whose acquisition failed (its alert, its error dialog): no handler, the outer call's result,
        // and the outer call reports it.
        if (outerAcquisition_ != 0) {
            acquired = false;
            inherited = true;
            result = outerAcquisition_;
            say("inside a call whose acquisition failed: gets " + describeCode(result));
        }
    }
    // An inner call runs inside the outer call's handler, so with the whole table the outer call acquired (the judge
    // looks at it after the outer call, whose release walk it has already followed).
    reportSuites = sm.depth > 1 || (rowHeld_[kRowADMBasic] && rowHeld_[kRowADMDialog] && rowHeld_[kRowADMItem]);

    // Where the handler's calls end: the error list read of the report, or the release walk.
    size_t walkStart = own.size();
    if (sm.depth == 1) {
        size_t p = own.size();
        while (p > at && isRelease(h.log[own[p - 1]])) --p;
        walkStart = own.size();
        for (size_t q = p; q < own.size(); ++q)
            if (namesRow(h.log[own[q]], firstHeldRow())) {
                walkStart = q;
                break;
            }
        if (firstHeldRow() < 0) walkStart = own.size();
    }
    size_t handlerEnd = walkStart;
    for (size_t q = at; q < walkStart; ++q)
        if (isErrorListRead(h.log[own[q]])) {
            handlerEnd = q;
            break;
        }

    // The alert: only for a failed acquisition, only while the basic suite of the dialog manager is held.
    std::vector<std::string> alerts;
    for (size_t i : own)
        if (kErrorAlert(h.log[i])) alerts.emplace_back(h.log[i].args[0].s);
    std::string wantAlert;
    if (!acquired && !inherited && rowHeld_[kRowADMBasic]) {
        char text[256];
        std::snprintf(text, sizeof text, "Error: %d, suite: %s, version: %d!", static_cast<int>(result),
                      kSuiteTable[failedRow].name, static_cast<int>(kSuiteTable[failedRow].version));
        wantAlert = text;
    }
    if (wantAlert.empty() ? !alerts.empty() : (alerts.size() != 1 || alerts[0] != wantAlert))
        bad("alerts shown: " + (alerts.empty() ? std::string("none") : "\"" + alerts[0] + "\"" +
                                                                              (alerts.size() > 1 ? " and more" : "")) +
            ", expected " + (wantAlert.empty() ? std::string("none") : "\"" + wantAlert + "\""));

    // The handler.
    auto onlyComparisons = [&](const char* why) {
        for (size_t q = at; q < handlerEnd; ++q)
            if (!isEqualCall(h.log[own[q]]) && !(acquired == false && kErrorAlert(h.log[own[q]]))) {
                bad(std::string(why) + ", yet it made the host call " + h.renderCall(h.log[own[q]]));
                return;
            }
    };
    if (!acquired) {
        if (handlerEnd > at) onlyComparisons("no handler may run after a failed acquisition");
        if (equalTexts(m, m.caller, "SP Interface") && equalTexts(m, m.selector, "Shutdown")) {
            // Shutdown never ran: the block stays with the module, and so with the host.
            Excuses& e = excusesFor(msgNo);
            e.leaks = static_cast<int>(liveBlocksBefore_);
            e.leakExplained = true;
        }
    } else if (equalTexts(m, m.caller, "SP Interface")) {
        if (equalTexts(m, m.selector, "Startup")) {
            if (moduleBlock_ != nullptr) {
                onlyComparisons("a second startup while running does nothing");
                result = 0;
            } else {
                std::string why;
                result = startupResult(m, at, handlerEnd, &why);
                say("startup: " + why);
            }
        } else if (equalTexts(m, m.selector, "Shutdown") && sm.depth > 1) {
            onlyComparisons("a shutdown from inside a call keeps the block the call in progress works on");
            result = 0;
        } else if (equalTexts(m, m.selector, "Shutdown")) {
            int frees = 0;
            bool freed = false, freeFaulted = false;
            for (size_t q = at; q < handlerEnd; ++q) {
                const CallRecord& r = h.log[own[q]];
                if (!kFreeBlock(r)) continue;
                ++frees;
                if (moduleBlock_ == nullptr || r.args[0].s != h.blockName(moduleBlock_))
                    bad("freed " + std::string(r.args[0].s) + ", which is not the module's globals block");
                if (succeeded(r)) freed = true;
                if (r.faulted) freeFaulted = true;
            }
            if (frees != (moduleBlock_ ? 1 : 0))
                bad("freed " + std::to_string(frees) + " blocks at shutdown, expected " + (moduleBlock_ ? "1" : "0"));
            Excuses& e = excusesFor(msgNo);
            e.leaks = static_cast<int>(liveBlocksBefore_) - (freed ? 1 : 0);
            e.leakExplained = freeFaulted || liveBlocksBefore_ > (moduleBlock_ ? 1u : 0u);
            moduleBlock_ = nullptr;
            result = 0;
        } else if (equalTexts(m, m.selector, "About")) {
            result = 0;
        } else {
            onlyComparisons("an unknown \"SP Interface\" selector does nothing");
            result = 0;
        }
    } else {
        static const char* const kMenu[] = {"AI Go", "AI Update"};
        static const char* const kTool[] = {"AI Edit Options", "AI Track Cursor", "AI Mouse Down", "AI Mouse Drag",
                                            "AI Mouse Up",     "AI Select",       "AI Deselect"};
        static const char* const kNotifier[] = {"AI Notify"};
        auto routed = [&](const char* const* sels, size_t n) {
            for (size_t k = 0; k < n; ++k)
                if (equalTexts(m, m.selector, sels[k])) return true;
            return false;
        };
        bool known = (equalTexts(m, m.caller, "AI Menu") && routed(kMenu, 2)) ||
                     (equalTexts(m, m.caller, "AI Tool") && routed(kTool, 7)) ||
                     (equalTexts(m, m.caller, "AI Notifier") && routed(kNotifier, 1));
        if (!known) onlyComparisons("a message no handler takes does nothing");
        else if (moduleBlock_ == nullptr) onlyComparisons("without a globals block a handler has nothing to work on");
        else if (equalTexts(m, m.caller, "AI Tool")) judgeToolOutcome(m, at, handlerEnd);
        result = 0;  // menu, tool and notifier handlers return 0 whatever fails
    }
    if (sm.result != result)
        bad("returned " + describeCode(sm.result) + ", expected " + describeCode(result) + " by the frame's rules");
    else
        say("returned " + describeCode(result) + " as expected");

    judgeReport(m, inherited ? 0 : result, reportSuites, handlerEnd, walkStart);

    // The release walk: every row whose pointer is set, in table order, up to the first failure.
    if (sm.depth == 1) {
        int want[kSuiteRows];
        size_t wanted = 0;
        for (int row = 0; row < kSuiteRows; ++row)
            if (rowHeld_[row]) want[wanted++] = row;
        size_t q = walkStart;
        Excuses& e = excusesFor(msgNo);
        for (size_t k = 0; k < wanted; ++k, ++q) {
            if (q >= own.size() || !isRelease(h.log[own[q]]) || !namesRow(h.log[own[q]], want[k])) {
                bad("the release walk " + std::string(q < own.size() ? "has " + h.renderCall(h.log[own[q]]) : "ended") +
                    " where it should release " + rowText(want[k]));
                return;
            }
            const CallRecord& r = h.log[own[q]];
            if (codeOf(r) != 0) {
                for (size_t j = k; j < wanted; ++j) e.leftoverSuites.push_back(rowText(want[j]));
                say("release of " + rowText(want[k]) + " failed: the rest of the table stays acquired");
                ++q;
                break;
            }
            rowHeld_[want[k]] = false;
        }
        if (q < own.size())
            bad("made the host call " + h.renderCall(h.log[own[q]]) + " after its release walk");
    }
    // The menu helper's own reference: a failed release leaves it acquired.
    for (size_t q = at; q < handlerEnd; ++q) {
        const CallRecord& r = h.log[own[q]];
        if (isRelease(r) && codeOf(r) != 0)
            excusesFor(msgNo).leftoverSuites.push_back(std::string(r.args[0].s) + " " + std::to_string(r.args[1].i));
    }
    for (size_t i : own) {
        const CallRecord& r = h.log[i];
        if (r.faulted && r.op->fail == FailMode::Null) excusesFor(msgNo).nullAnswer = true;
        if (r.faulted && kDispose(r)) excusesFor(msgNo).strings = true;
        if (r.faulted && kPopAppContext(r)) excusesFor(msgNo).contexts = true;
    }
}

bool Judge::isLastMessage(const Msg& m) const { return m.index + 1 == s_.messages().size(); }

int Judge::firstHeldRow() const {
    for (int row = 0; row < kSuiteRows; ++row)
        if (rowHeld_[row]) return row;
    return -1;
}

// Startup's result: the first step whose result is not 0 ends it, and that result is startup's.
int32_t Judge::startupResult(const Msg& m, size_t from, size_t to, std::string* why) {
    Host& h = s_.host();
    static const Operation kSteps[] = {
        {"SP Basic Suite", "AllocateBlock"},         {"AI Plugin Suite", "GetPluginOptions"},
        {"AI Plugin Suite", "SetPluginOptions"},     {"AI Tool Suite", "AddTool"},
        {"SP Basic Suite", "AcquireSuite"},          {"AI Menu Suite", "CountMenuGroups"},
        {"AI Menu Suite", "GetNthMenuGroup"},        {"AI Menu Suite", "GetMenuGroupName"},
        {"AI Menu Suite", "AddMenuItem"},            {"AI Menu Suite", "AddMenuGroupAsSubMenu"},
        {"AI Unicode String Suite", "Initialize"},   {"AI Unicode String Suite", "Copy"},
        {"AI Notifier Suite", "AddNotifier"},
    };
    int32_t result = 0;
    size_t endedAt = 0;
    bool ended = false;
    bool firstTool = false;
    for (size_t q = from; q < to; ++q) {
        const CallRecord& r = h.log[m.own[q]];
        bool step = false;
        int32_t code = 0;
        for (const Operation& s : kSteps)
            if (s(r)) {
                step = true;
                code = codeOf(r);
            }
        if (kGetIconType(r)) {
            step = true;
            bool unknown = r.faulted || (r.result.kind == Arg::Int && r.result.i == kIconTypeUnknown);
            code = unknown ? kIconUnknownResult : 0;
        }
        if (!step) continue;
        if (ended) {
            fail(m.sent->index, m.sent->label + ": startup went on with " + h.renderCall(r) + " after " +
                                    h.renderCall(h.log[m.own[endedAt]]) + " had failed");
            break;
        }
        if (kAllocateBlock(r) && code == 0 && r.nouts > 0) {
            for (const auto& b : h.blockNumbers)
                if (h.blockName(b.first) == r.outs[0].s) moduleBlock_ = b.first;
            arrangeTool_ = nullptr;  // a new block: no tool of the module's yet
            firstTool = true;
        }
        if (kAddTool(r) && firstTool) {  // the first tool the module adds is the Arrange Tool
            firstTool = false;
            if (code == 0 && r.nouts > 0 && r.outs[0].kind == Arg::Handle) arrangeTool_ = r.outs[0].p;
        }
        if (code != 0) {
            result = code;
            ended = true;
            endedAt = q;
            *why = "ended by " + h.renderCall(r);
        }
    }
    if (!ended) *why = "every step succeeded";
    return result;
}

// What a failed query must lead to in a tool's handler: the tools preset every out-value before asking, so a failed
// query reads as that preset, and some presets leave only one thing the tool may do.
//
//   nothing under the point   a hit test that failed (no record), an is-hit answer that failed (0) or a hit's
//                             group that failed (null): no object is acted on. No layer or attribute query, no
//                             question, no selection, lock, unlock or re-stack follows; a click may only deselect
//                             all art, and the cursor it sets (if any) is the one for nothing under the point: the
//                             Arrange Tool's Idle one for a click (18001), Idle or Armed over nothing while the mouse
//                             moves (18001, 18002, 18003); the Lock Tool's 18009.
//   no layer                  the pick's layer query failed (null): there is no layer to offer to unlock and the
//                             layer is not editable, so a click changes nothing (no question, no change, no cursor);
//                             the Lock Tool's cursor is 18008.
//   no answer                 a question that cannot be put (the question or its host string failed) is a no: no
//                             layer unlock, no selection, lock or re-stack follows it.
//   no cursor                 the module's access or its information cannot be had: no cursor is loaded or set.
void Judge::judgeToolOutcome(const Msg& m, size_t from, size_t to) {
    Host& h = s_.host();
    const bool click = equalTexts(m, m.selector, "AI Mouse Down");
    const bool tracking = equalTexts(m, m.selector, "AI Track Cursor");
    if (!click && !tracking) return;
    const bool arrange = m.sent->handle == arrangeTool_;
    auto bad = [&](const std::string& t) { fail(m.sent->index, m.sent->label + ": " + t, "outcome"); };
    auto failedCall = [](const CallRecord& r) {
        if (r.faulted) return true;
        return r.result.kind == Arg::Code && r.result.i != 0;
    };
    auto acts = [](const CallRecord& r) {  // what acting on an object or a layer takes
        return kSetArtUserAttr(r) || kReorderArt(r) || kSetLayerEditable(r) || kYesNoAlert(r);
    };
    auto cursorOf = [](const CallRecord& r) -> int64_t {
        return r.nargs > 1 && r.args[1].kind == Arg::Int ? r.args[1].i : -1;
    };
    // The pick's queries, in order: the hit test, the is-hit answer, the group, the layer.
    size_t pickQueries = 0;
    bool nothingHit = false, noLayer = false, noAnswer = false, noCursor = false;
    std::string why;
    for (size_t q = from; q < to; ++q) {
        const CallRecord& r = h.log[m.own[q]];
        if (nothingHit || noLayer || noAnswer) {
            if (acts(r) || (nothingHit && (kGetLayerOfArt(r) || kGetLayerEditable(r) || kGetArtUserAttr(r) ||
                                           kGetArtFirstChild(r)))) {
                bad("made the host call " + h.renderCall(r) + " after " + why);
                return;
            }
            if (kLoadCursor(r)) {
                int64_t id = cursorOf(r);
                bool fits = false;
                if (noLayer)
                    fits = false;  // a click on no layer sets no cursor; the Lock Tool's tracking shows 18008
                if (noLayer && tracking && !arrange) fits = id == 18008;
                if (nothingHit)
                    fits = arrange ? (click ? id == 18001 : (id == 18001 || id == 18002 || id == 18003)) : id == 18009;
                if (noAnswer) fits = true;  // a no has cursors of its own
                if (!fits) {
                    bad("loaded cursor " + std::to_string(id) + " after " + why);
                    return;
                }
            }
        }
        if (noCursor && (kLoadCursor(r) || kSetCursor(r))) {
            bad("made the host call " + h.renderCall(r) + " after its access to the module's file failed");
            return;
        }
        if (kHitTest(r) || kIsHit(r) || kGetGroup(r)) {
            ++pickQueries;
            if (!nothingHit && failedCall(r)) {
                nothingHit = true;
                why = h.renderCall(r) + " failed: nothing is under the point";
            }
        } else if (kGetLayerOfArt(r) && pickQueries == 3 && !nothingHit) {
            ++pickQueries;  // the pick's own layer query; later ones compare layers
            if (failedCall(r)) {
                noLayer = true;
                why = h.renderCall(r) + " failed: the pick has no layer";
            }
        } else if ((kYesNoAlert(r) || kStringInit(r) || kStringCopy(r)) && failedCall(r) && !noAnswer) {
            noAnswer = true;
            why = h.renderCall(r) + " failed: the question is a no";
        } else if ((kGetPluginAccess(r) || kGetAccessInfo(r)) && failedCall(r)) {
            noCursor = true;
        }
    }
}

void Judge::judgeReport(const Msg& m, int32_t result, bool suites, size_t from, size_t to) {
    Host& h = s_.host();
    auto bad = [&](const std::string& t) { fail(m.sent->index, m.sent->label + ": " + t); };
    int reads = 0, runs = 0;
    bool readFailed = false, notShown = false, messageOpen = false, codeOpen = false;
    size_t runAt = 0;
    const dialogs::DialogManager& dm = dialogs::manager(h);
    // A failed call of the report decides what the dialog may show only where it feeds it: the run itself, the
    // user data, an item or its text, the parser (which pair matches) and the formatter (the code text).
    auto itemId = [&](const Arg& a) -> int32_t {
        uint32_t i = 0;
        return a.kind == Arg::Handle && handleIndex(a.p, HandleKind::DialogItem, &i) && i < dm.items.size()
                   ? dm.items[i].view.id
                   : 0;
    };
    static const Operation kGetUserData(kSuiteADMDialog.name, "GetUserData"), kGetItem(kSuiteADMDialog.name, "GetItem"),
        kSetText(kSuiteADMItem.name, "SetText"), kLengthPrefixedToReal(kSuiteUser6.name, "LengthPrefixedToReal"),
        kRealToLengthPrefixed(kSuiteUser6.name, "RealToLengthPrefixed");
    for (size_t q = from; q < to; ++q) {
        const CallRecord& r = h.log[m.own[q]];
        if (r.faulted) {
            if (isErrorDialogRun(r)) notShown = true;
            if (kGetUserData(r)) messageOpen = codeOpen = true;
            if (kGetItem(r) && r.nargs >= 2) {
                if (r.args[1].i == 2) messageOpen = true;
                if (r.args[1].i == 3) codeOpen = true;
            }
            if (kSetText(r) && r.nargs >= 1) {
                if (itemId(r.args[0]) == 2) messageOpen = true;
                if (itemId(r.args[0]) == 3) codeOpen = true;
            }
            if (kLengthPrefixedToReal(r)) messageOpen = true;
            if (kRealToLengthPrefixed(r)) codeOpen = true;
        }
        if (isErrorListRead(r)) {
            ++reads;
            if (!succeeded(r)) readFailed = true;
        }
        if (isErrorDialogRun(r)) {
            ++runs;
            runAt = m.own[q];
        }
    }
    // Error dialogs anywhere else in the message's own calls (the handler's part) are not the frame's.
    for (size_t q = 0; q < from && q < m.own.size(); ++q)
        if (isErrorDialogRun(h.log[m.own[q]])) ++runs;
    bool reportable = result != 0 && result != 1 && result != kSPSuiteNotFoundError && result != kCanceledErr;
    std::string message, shown;
    // What the error list makes of the result matters only for a result the frame reports.
    Shown what = reportable && suites ? errorTexts(h, result, &message, &shown) : Shown::Nothing;
    if (reportable && suites && what == Shown::Nothing) {
        // The list holds no pair: the frame finds that out by reading it, and shows nothing.
        if (runs != 0) bad("an error dialog ran although the error list holds no code and message pair");
        return;
    }
    if (!reportable || !suites) {
        if (reads != 0 || runs != 0)
            bad("the result " + describeCode(result) + " must not be reported here" +
                (reportable ? std::string(" (the dialog manager's suites are not all acquired)") : std::string()) +
                ", yet " + std::to_string(runs) + " error dialog(s) ran");
        return;
    }
    if (readFailed || what == Shown::NotForUsToSay) {
        if (runs > 1) bad(std::to_string(runs) + " error dialogs for one result");
        return;
    }
    if (runs != 1) {
        bad("the result " + describeCode(result) + " must be shown in one error dialog, " + std::to_string(runs) + " ran");
        return;
    }
    if (notShown) return;
    for (const dialogs::Run& run : dm.runs) {
        if (run.logBegin != runAt) continue;
        if (!run.shown) {
            bad("the error dialog was not shown");
            return;
        }
        const dialogs::ItemView* text = run.asShown.item(2);
        const dialogs::ItemView* code = run.asShown.item(3);
        std::string gotText = text ? text->text : std::string("(no item 2)");
        std::string gotCode = code ? code->text : std::string("(no item 3)");
        if ((!messageOpen && gotText != message) || (!codeOpen && gotCode != shown))
            bad("the error dialog showed \"" + gotText + "\" with the code \"" + gotCode + "\", expected \"" +
                (messageOpen ? std::string("(any message)") : message) + "\" with \"" +
                (codeOpen ? std::string("(any code text)") : shown) + "\"");
        return;
    }
}

void Judge::judgeViolations(size_t from) {
    Host& h = s_.host();
    std::map<uint32_t, int> leaks;
    for (size_t i = from; i < h.violations.size(); ++i) {
        const Violation& v = h.violations[i];
        const std::string& t = v.text;
        // A question or dialog that the failure added or took away finds no scripted user, or a scripted user
        // with nothing to act on: the host answers no / closes the dialog, and that is all.
        if (contains(t, "question with no scripted answer") || contains(t, "was shown with no scripted user action") ||
            contains(t, "ended before the scripted action") || contains(t, "was still open after its scripted user actions"))
            continue;
        Excuses& e = excusesFor(v.message);
        if (contains(t, "is still acquired after the call returned") && startsWith(t, "\"")) {
            size_t q = t.find('"', 1);
            std::string name = t.substr(1, q - 1);
            std::string rest = t.substr(q + 2);
            std::string key = name + " " + rest.substr(0, rest.find(' '));
            bool ok = false;
            for (const std::string& s : e.leftoverSuites) ok = ok || s == key;
            if (ok) continue;
        }
        if (e.strings && contains(t, "was never disposed of")) continue;
        if (e.nullAnswer && (contains(t, "null ") || contains(t, " null is not"))) {
            fail(v.message, "violation" + (v.messageLabel.empty() ? std::string() : " in " + v.messageLabel) + ": " + t +
                                " (the module passed on the null that a failed host call gave it)",
                 "null-passed-on");
            continue;
        }
        if (e.contexts && contains(t, "application contexts are unbalanced")) continue;
        if (contains(t, "is still allocated after shutdown (leak)") && e.leaks > 0 && e.leakExplained) {
            if (++leaks[v.message] <= e.leaks) continue;
        }
        fail(v.message, "violation" + (v.messageLabel.empty() ? std::string() : " in " + v.messageLabel) + ": " + t);
    }
}

void Judge::judgeDocument() {
    Host& h = s_.host();
    Document& replayed = docBefore_;  // replayed where it stands: the next line takes a fresh copy
    // An undo or redo on this line changed the document before its notification was sent: the step first.
    bool undone = false;
    const History::Step* moved = h.history.moves() != historyMovesBefore_ ? h.history.lastMoved(&undone) : nullptr;
    if (moved != nullptr && !History::apply(*moved, undone, replayed))
        fail(0, "the host's " + std::string(undone ? "undo" : "redo") + " of \"" + moved->name +
                    "\" does not fit the document as the line found it");
    for (size_t i = logBegin_; i < h.log.size(); ++i) {
        const CallRecord& r = h.log[i];
        if (!changesDocument(r) || !succeeded(r)) continue;
        replay(replayed, r);
    }
    std::string why;
    if (!sameDocument(replayed, h.doc, &why)) fail(0, "the document is not what the successful calls made of it: " + why);
}

// Every handle the module passes to the host, of every kind, is one the host gave it before: as the out-value or
// result of a call that succeeded, in a message record, or as an argument of a dialog procedure.
void Judge::judgeHandles(size_t from, size_t to) {
    Host& h = s_.host();
    for (size_t i = givenScanned_; i < to; ++i) {
        while (outsideScanned_ < h.handedOutside.size() && h.handedOutside[outsideScanned_].first <= i)
            given_.insert(h.handedOutside[outsideScanned_++].second);
        const CallRecord& r = h.log[i];
        if (i >= from) {
            for (int k = 0; k < r.nargs; ++k) {
                const Arg& a = r.args[k];
                if (a.kind != Arg::Handle || a.p == nullptr) continue;
                if (!given_.count(a.p))
                    fail(r.message, "the module passed " + h.renderArg(a) + " to " + h.renderCall(r) +
                                        ", a handle the host never handed out");
            }
        }
        auto take = [&](const Arg& a) {
            if (a.kind == Arg::Handle && a.p != nullptr) given_.insert(a.p);
        };
        take(r.result);  // a failed call that still gives a handle (an icon of the unknown type) shows it as its result
        if (r.faulted) continue;
        for (int k = 0; k < r.nouts; ++k) take(r.outs[k]);
    }
    givenScanned_ = to;
}

}  // namespace reliability
}  // namespace host
