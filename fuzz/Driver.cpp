// The fuzz driver: random message sequences against the module in the simulated host.
//
// An input is read as:
//
//   twist      one byte; with 0x80 set, texts of the module's string lists are replaced by texts at and past their
//              length limits (one length byte per twist; see twists())
//   document   a byte D. D < 0xF0: the compact form, a grid of shapes that random bytes fill well (compactDocument()).
//              D >= 0xF0: the explicit form, any tree with its own coordinates (explicitDocument(); the scenario
//              seeds use it)
//   events     up to 64 operations (Driver::step): any caller and selector (the module's own, unknown ones,
//              random texts), tool, menu item and notifier handles that are the module's, the host's, stale or
//              made up, points, modifier keys, scripted answers and dialog actions (some of them sending a
//              message, or any other event, from inside the modal point), injected faults of every kind,
//              unload and reload of the code, "SP Access" messages without a real unload, a second startup,
//              the user's own edits, the maker's menu group, hidden menu groups, the screen
//
// Numbers of more than one byte are little-endian; a text is a length byte and that many bytes. Bytes past the
// end read as 0.
//
// The oracle is the reliability judge (host/reliability/Judge.h: results by the frame's rules, the host's checks,
// the document against the successful calls, handles the host never handed out) and the sanitizers.
// PELLISTRA_FUZZ_VERBOSE=1 prints what an input does.
#include "Driver.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iface/Interface.h"
#include "core/Registry.h"
#include "core/Resources.h"
#include "dialogs/Dialogs.h"
#include "dialogs/Menus.h"
#include "reliability/Judge.h"

using namespace host;

namespace fuzzdriver {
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
    uint16_t half() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t word() { return static_cast<uint32_t>(half()) | static_cast<uint32_t>(half()) << 16; }
    int16_t coordinate() { return static_cast<int16_t>(half()); }
    std::string text() {
        std::string s;
        for (uint8_t k = byte(); k > 0 && more(); --k) s += static_cast<char>(byte());
        return s;
    }
    // The next `length` bytes as an input of their own (what runs at a modal point); they are skipped here.
    Bytes take(size_t length) {
        size_t have = at < n ? n - at : 0;
        if (length > have) length = have;
        Bytes sub{p + at, length};
        at += length;
        return sub;
    }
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
const char* const kDialogNames[] = {"CalvenardAbout", "About Dialog", "Error Dialog"};
const int kDialogResources[] = {kAboutBoxDialog, kPluginAboutDialog, kErrorDialog};
template <class T, size_t N>
constexpr size_t count(const T (&)[N]) { return N; }

// The items of the dialog the module runs under `name` (from its template), or only its push buttons; none for a
// name it has no dialog by.
const std::vector<int32_t>& dialogItems(const std::string& name, bool buttons);

// Acting on an item a dialog lacks, or pressing one that is no button, is the scenario writer's mistake, which the
// host reports as its own error: an id the dialog has no such item for stands for one of those it has.
int32_t itemOf(const std::string& dialog, int32_t id, bool press) {
    const std::vector<int32_t>& items = dialogItems(dialog, press);
    for (int32_t i : items)
        if (i == id) return id;
    return items.empty() ? id : items[static_cast<uint32_t>(id) % items.size()];
}

// The operations, one per value of an event's first byte (modulo their number).
enum Event : uint8_t {
    kStartup, kShutdown, kAbout, kTool, kTool2, kMenu, kNotify, kAnyMessage, kUnloadReload, kSPAccess, kModifiers,
    kAnswer, kFault, kDialog, kUserEdit, kHostSetting,
    // Explicit forms, as the scenario seeds need them.
    kToolAt, kSetup, kFaultRule, kAnswerWith, kDialogScript, kUserEditOf, kSendAny, kMenuText, kUnload, kReload,
    kUndoRedo,
    kEvents
};

// Nested events (at modal points) go at most this deep.
constexpr int kMaxNesting = 4;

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

    // One message. An outermost one is judged as a scenario line is; one sent from a modal point is judged with
    // its outer call.
    void message(const std::string& caller, const std::string& selector, void* handle, AIRealPoint p) {
        if (!s_.loaded()) return;
        if (nesting_ > 0) {
            s_.send(caller, selector, handle, p);
            return;
        }
        size_t from = s_.host().log.size();
        judge_.begin();
        ASErr r = s_.send(caller, selector, handle, p);
        judge_.end(0, false, false);
        say("  \"" + caller + "\" / \"" + selector + "\" -> " + std::to_string(r));
        if (verbose())
            for (size_t i = from; i < s_.host().log.size(); ++i) {
                const CallRecord& c = s_.host().log[i];
                say("      " + std::string(2 * (c.depth - 1), ' ') + s_.host().renderCall(c));
            }
    }
    // A message sent from inside a modal point, from a few bytes ahead in the input.
    void nested(Bytes& in) {
        uint8_t b = in.byte();
        switch (b % 4) {
        case 0: s_.send(kCallerTool, kSelectorTrackCursor, toolHandle(in.byte(), in), point(in.byte())); break;
        case 1: s_.send(kCallerTool, kToolSelectors[in.byte() % count(kToolSelectors)], toolHandle(in.byte(), in), point(in.byte())); break;
        case 2: s_.send(kCallerMenu, kSelectorUpdate, s_.menuItemHandle("Pellistra...")); break;
        default: s_.send(kCallers[in.byte() % count(kCallers)], kSelectors[in.byte() % count(kSelectors)]); break;
        }
    }
    // The message of nested(), read from the input as it stands here (a copy of the rest, since the modal point may
    // come after the input it was read from is gone: a nested step's own bytes); the input goes on 4 bytes later.
    std::function<void()> nestedAhead(Bytes& in) {
        auto rest = std::make_shared<std::vector<uint8_t>>();
        if (in.at < in.n) rest->assign(in.p + in.at, in.p + in.n);
        in.at += 4;
        return [this, rest] {
            Bytes b{rest->data(), rest->size()};
            nested(b);
        };
    }
    // Any events, from a modal point: a length byte and that many bytes, played as steps (at most 8).
    std::function<void()> nestedStep(Bytes& in) {
        auto sub = std::make_shared<std::vector<uint8_t>>();
        Bytes part = in.take(in.byte());
        sub->assign(part.p, part.p + part.n);
        return [this, sub] {
            if (nesting_ >= kMaxNesting) return;
            Bytes b{sub->data(), sub->size()};
            ++nesting_;
            for (int k = 0; k < 8 && b.more(); ++k) step(b);
            --nesting_;
        };
    }

    void unloadCode() {
        if (!s_.loaded()) return;
        if (nesting_ > 0) {  // the code is running: the host can only send the message
            s_.send(kCallerSPAccess, kSelectorUnload);
            return;
        }
        std::string e;
        judge_.begin();
        bool ok = s_.unload(&e);
        judge_.end(0, true, false);
        if (!ok) fail("unload failed: " + e);
        say("  unload");
    }
    void reloadCode() {
        if (s_.loaded()) {
            if (nesting_ > 0) s_.send(kCallerSPAccess, kSelectorReload);
            return;
        }
        std::string e;
        judge_.begin();
        bool ok = s_.reload(&e);
        judge_.end(0, false, true);
        if (!ok) fail("reload failed: " + e);
        say("  reload");
    }

    FaultRule::When when(uint8_t b) {
        switch (b % 3) {
        case 0: return FaultRule::When::Nth;
        case 1: return FaultRule::When::Every;
        default: return FaultRule::When::From;
        }
    }

    void step(Bytes& in) {
        uint8_t op = in.byte();
        switch (op % kEvents) {
        case kStartup: message(kCallerSPInterface, kSelectorStartup, nullptr, {0, 0}); break;
        case kShutdown: message(kCallerSPInterface, kSelectorShutdown, nullptr, {0, 0}); break;
        case kAbout: message(kCallerSPInterface, kSelectorAbout, nullptr, {0, 0}); break;
        case kTool:
        case kTool2: {  // the tools, the most common messages
            const char* sel = kToolSelectors[in.byte() % count(kToolSelectors)];
            void* h = toolHandle(in.byte(), in);
            message(kCallerTool, sel, h, point(in.byte()));
            break;
        }
        case kMenu: {
            uint8_t b = in.byte();
            void* item = b & 1 ? s_.menuItemHandle("Pellistra...") : b & 2 ? s_.menuItemHandle("About Illustrator...")
                                                                             : reinterpret_cast<void*>(static_cast<uintptr_t>(in.word()));
            message(kCallerMenu, b & 4 ? kSelectorGo : b & 8 ? kSelectorUpdate : "AI Bogus", item, {0, 0});
            break;
        }
        case kNotify: {
            uint8_t b = in.byte();
            void* n = b & 1 ? s_.notifierHandle(kDocumentChangedNotification) : b & 2 ? s_.foreignNotifier() : nullptr;
            message(kCallerNotifier, b & 4 ? kSelectorNotify : "AI Bogus", n, {0, 0});
            break;
        }
        case kAnyMessage: {  // any caller and selector, some of them random texts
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
        case kUnloadReload:  // the code goes away and comes back
            unloadCode();
            reloadCode();
            break;
        case kUnload: unloadCode(); break;
        case kReload: reloadCode(); break;
        case kUndoRedo: {  // Edit > Undo (even byte) or Redo, then the document-changed notification, judged
            bool undo = (in.byte() & 1) == 0;
            std::string why;
            if (nesting_ > 0) {  // refused while a question or dialog is up: nothing is done
                undo ? s_.undo(&why) : s_.redo(&why);
                break;
            }
            judge_.begin();
            bool done = undo ? s_.undo(&why) : s_.redo(&why);
            judge_.end(0, false, false);
            say(std::string(undo ? "  undo" : "  redo") + (done ? "" : ": " + why));
            break;
        }
        case kSPAccess: {  // "SP Access" without a real unload: the module takes whatever globals the host holds
            uint8_t b = in.byte();
            message(kCallerSPAccess, b & 1 ? kSelectorReload : b & 2 ? kSelectorUnload : "Bogus", nullptr, {0, 0});
            break;
        }
        case kModifiers: s_.setModifiers(in.byte() & 1 ? kModifierPlacement : in.byte()); break;
        case kAnswer: {  // an answer, maybe with a message from inside the question
            uint8_t b = in.byte();
            std::function<void()> during;
            if (b & 2) {
                during = nestedAhead(in);
            }
            s_.answer(b & 1, during);
            break;
        }
        case kAnswerWith: {  // an answer (a yes of any value); at the question the modifiers change, then any events run
            uint8_t b = in.byte();
            uint8_t yesValue = b & 8 ? in.byte() : 1;
            if (yesValue == 0) yesValue = 1;  // a yes is never 0
            bool setModifiers = b & 2;
            uint32_t modifiers = setModifiers ? in.word() : 0;
            std::function<void()> then = b & 4 ? nestedStep(in) : std::function<void()>();
            std::function<void()> during;
            if (setModifiers || then)
                during = [this, setModifiers, modifiers, then] {
                    if (setModifiers) s_.setModifiers(modifiers);
                    if (then) then();
                };
            s_.answer(b & 1, during, std::string(), yesValue);
            break;
        }
        case kFault: {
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
        case kFaultRule: {  // any rule: any call, an operation by name, a suite's acquisition; any count, any code
            uint8_t b = in.byte();  // the target in bits 0-1, when it fires in the others
            FaultRule f;
            switch (b & 3) {
            case 1:
                f.target = FaultRule::Target::Operation;
                f.op = SuiteRegistry::instance().findOp(in.text());
                break;
            case 2:
                f.target = FaultRule::Target::Acquire;
                f.suite = in.text();
                f.version = static_cast<int16_t>(in.half());  // -1: any version
                break;
            default: f.target = FaultRule::Target::AnyCall; break;
            }
            f.when = f.target == FaultRule::Target::AnyCall ? FaultRule::When::Nth : when(b >> 2);
            f.n = 1 + in.half();
            // A failure reported as success (0) is no failure a host makes: it would skip the out-value and say all
            // went well. 0 stands for the default code instead.
            f.code = static_cast<int32_t>(in.word());
            if (f.code == 0) f.code = kBadParameterErr;
            if (f.target == FaultRule::Target::Operation && f.op == nullptr) break;  // no such operation
            s_.addFault(f);
            break;
        }
        case kDialog: {  // what the user does in the next dialogs
            uint8_t b = in.byte();
            dialogs::Script script;
            if (b & 8) {
                script.actions.push_back(dialogs::UserAction::run(nestedAhead(in), "nested"));
            }
            bool aboutBox = b % 3 == 0;  // the only one with items 7 (OK) and 9 (Website)
            if (aboutBox && (b & 16)) script.actions.push_back(dialogs::UserAction::press(9));
            if (b & 32) script.actions.push_back(dialogs::UserAction::notify(aboutBox ? 7 : 1, "ADM Bogus Notifier"));
            script.actions.push_back(b & 64 ? dialogs::UserAction::close()
                                            : dialogs::UserAction::press(aboutBox ? 7 : 1));
            dialogs::queue(s_.host(), kDialogNames[b % 3], std::move(script));
            break;
        }
        case kDialogScript: {  // any dialog name, any actions in any order, any event at a modal point
            std::string name = in.text();
            dialogs::Script script;
            for (uint8_t k = in.byte() % 8; k > 0; --k) {
                uint8_t a = in.byte();
                switch (a % 5) {
                case 0: script.actions.push_back(dialogs::UserAction::press(itemOf(name, in.byte(), true))); break;
                case 1: {
                    int32_t item = itemOf(name, in.byte(), false);
                    script.actions.push_back(dialogs::UserAction::notify(item, in.text()));
                    break;
                }
                case 2: script.actions.push_back(dialogs::UserAction::enter()); break;
                case 3: script.actions.push_back(dialogs::UserAction::close()); break;
                default: script.actions.push_back(dialogs::UserAction::run(nestedStep(in), "nested")); break;
                }
            }
            dialogs::queue(s_.host(), name, std::move(script));
            break;
        }
        case kUserEdit: {  // the user's own edits
            uint8_t b = in.byte();
            if (nesting_ > 0) break;  // not while a question or dialog of ours is up: the user is answering it
            Document& d = s_.doc();
            if (b & 1 && !d.layers().empty()) {
                Layer& l = d.layer(in.byte() % d.layers().size());
                s_.userEdit("Layer Lock", [&] { l.editable = !l.editable; });
            } else if (!d.arts().empty()) {
                Art& a = d.art(in.byte() % d.arts().size());
                uint32_t bit = 1u << (in.byte() % 3);
                s_.userEdit("Edit", [&] { a.attrs ^= bit; });
            }
            break;
        }
        case kUserEditOf: {  // one edit of the host's panels: lock, unlock, hide or show a layer; an attribute of art
            uint8_t verb = in.byte() % 10;
            uint8_t which = in.byte();
            if (nesting_ > 0) break;
            Document& d = s_.doc();
            if (verb < 4) {
                if (d.layers().empty()) break;
                Layer& l = d.layer(which % d.layers().size());
                s_.userEdit(verb < 2 ? "Layer Lock" : "Layer Visibility", [&] {
                    if (verb < 2) l.editable = verb == 1;
                    else l.visible = verb == 3;
                });
            } else {
                if (d.arts().empty()) break;
                Art& a = d.art(which % d.arts().size());
                uint32_t bit = verb < 6 ? kAttrLocked : verb < 8 ? kAttrSelected : kAttrHidden;
                s_.userEdit("Edit", [&] { a.attrs = verb % 2 == 0 ? (a.attrs | bit) : (a.attrs & ~bit); });
            }
            break;
        }
        case kHostSetting:
            s_.host().faults.clear();
            s_.host().browserAvailable = in.byte() & 1;
            break;
        case kToolAt: {  // a tool message at any point
            const char* sel = kToolSelectors[in.byte() % count(kToolSelectors)];
            void* h = toolHandle(in.byte(), in);
            AIRealPoint p;
            p.h = in.coordinate();
            p.v = in.coordinate();
            message(kCallerTool, sel, h, p);
            break;
        }
        case kSetup: {  // what another plug-in of the maker added before; hidden menu groups; the screen; the browser;
                        // the plug-in options the host holds; the host's value for true
            uint8_t b = in.byte();
            if ((b & 7) == 4) {
                s_.host().pluginOptions = static_cast<int32_t>(in.word());
            } else if ((b & 7) == 6) {  // the value the host answers true with where the interface gives a flag
                uint8_t v = in.byte();
                s_.host().trueValue = v == 0 ? 1 : v;
            } else if ((b & 3) == 0) {
                std::string group = in.text(), title = in.text();
                std::vector<std::string> items;
                for (uint8_t k = in.byte() % 4; k > 0; --k) items.push_back(in.text());
                menus::addForeignGroup(s_.host(), group, title, items);
            } else if ((b & 3) == 1) {
                menus::state(s_.host()).groupsHidden = b & 4;
            } else if ((b & 3) == 3) {
                s_.host().browserAvailable = b & 4;
            } else {
                ADMRect r;
                r.left = in.coordinate();
                r.top = in.coordinate();
                r.right = in.coordinate();
                r.bottom = in.coordinate();
                if (r.right > r.left && r.bottom > r.top) s_.host().screen = r;
            }
            break;
        }
        case kSendAny: {  // any caller and selector as texts, with any handle and point
            std::string caller = in.text(), selector = in.text();
            uint8_t kind = in.byte();
            void* h = nullptr;
            switch (kind & 7) {
            case 1: h = toolHandle(in.byte(), in); break;
            case 2: h = s_.menuItemHandle(in.text()); break;
            case 3: h = in.byte() & 1 ? s_.foreignNotifier() : s_.notifierHandle(kDocumentChangedNotification); break;
            case 4: h = reinterpret_cast<void*>(static_cast<uintptr_t>(in.word())); break;
            default: break;
            }
            AIRealPoint p{0, 0};
            if (kind & 0x80) {
                p.h = in.coordinate();
                p.v = in.coordinate();
            }
            message(caller, selector, h, p);
            break;
        }
        case kMenuText: {  // "AI Go" or "AI Update" for the item showing a text
            uint8_t b = in.byte();
            void* item = s_.menuItemHandle(in.text());
            message(kCallerMenu, b & 1 ? kSelectorUpdate : kSelectorGo, item, {0, 0});
            break;
        }
        default: break;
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
    int nesting_ = 0;  // > 0 while an event runs at a modal point
};

// A grid of shapes: 1 to 3 layers of up to 4 objects each; groups of 1 to 4 rectangles.
void compactDocument(Document& d, uint8_t first, Bytes& in) {
    int layers = 1 + first % 3;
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

// Any tree: a layer count byte; per layer a flags byte (1 locked, 2 hidden) and its objects back to front. An
// object is a byte (kind in bits 0-1: rectangle, ellipse, group, rectangle; attributes in bits 2-4: selected,
// locked, hidden) followed by four coordinates (X1 Y1 X2 Y2) for a shape, or by its members for a group.
// A member list is a count byte and that many objects. Groups nest at most 4 deep; at most 64 objects in all.
void explicitObjects(Document& d, int layer, int parent, int depth, Bytes& in) {
    uint8_t n = in.byte() % 16;
    for (uint8_t k = 0; k < n && d.arts().size() < 64; ++k) {
        uint8_t b = in.byte();
        std::string name = "a" + std::to_string(d.arts().size());
        uint32_t attrs = (b >> 2) & 7;
        if (b % 4 == 2) {
            int g = d.addGroup(layer, parent, name);
            d.art(g).attrs = attrs;
            if (depth < 4) explicitObjects(d, layer, g, depth + 1, in);
        } else {
            double x1 = in.coordinate(), y1 = in.coordinate(), x2 = in.coordinate(), y2 = in.coordinate();
            int a = d.addShape(layer, parent, name, b % 4 == 1 ? Shape::Ellipse : Shape::Rect, x1, y1, x2, y2);
            d.art(a).attrs = attrs;
        }
    }
}

void explicitDocument(Document& d, Bytes& in) {
    int layers = 1 + in.byte() % 8;
    for (int i = 0; i < layers; ++i) {
        uint8_t flags = in.byte();
        int l = d.addLayer("L" + std::to_string(i));
        d.layer(l).editable = !(flags & 1);
        d.layer(l).visible = !(flags & 2);
        explicitObjects(d, l, -1, 0, in);
    }
}

void buildDocument(Session& s, Bytes& in) {
    uint8_t first = in.byte();
    if (first >= 0xF0) explicitDocument(s.doc(), in);
    else compactDocument(s.doc(), first, in);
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
    if (b & 8) {  // the first code of the error list: digits, a negative number, or letters (short ones too)
        uint8_t l = in.byte();
        bool letters = l & 0x80;
        std::string t(lengths[l % 6], letters ? 'Z' : b & 64 ? '9' : '7');
        over[16051] = b & 64 && !letters ? "-" + t : t;
    }
    if (b & 16) over[16052] = text('m');  // its message
    if (b & 32) over[16062] = text('x');  // the fallback message
    return over;
}

// The module's resources, each decoded once: the file never changes while the fuzzer runs, and decoding them
// again for every startup (the tool icons) and every judged report (the error list) took half of each input.
class DecodedOnce : public ResourceReader {
public:
    explicit DecodedOnce(std::shared_ptr<ResourceReader> file) : file_(std::move(file)) {}
    std::optional<PluginProperties> pluginProperties(std::string* error) const override {
        if (!propertiesRead_) {
            properties_ = file_->pluginProperties(&propertiesError_);
            propertiesRead_ = true;
        }
        if (!properties_) *error = propertiesError_;
        return properties_;
    }
    std::optional<std::string> string(uint32_t id) const override {
        return once(strings_, id, [&] { return file_->string(id); });
    }
    std::optional<CursorImage> groupCursor(uint32_t id) const override {
        return once(cursors_, id, [&] { return file_->groupCursor(id); });
    }
    int groupIconImages(uint32_t id) const override {
        return once(icons_, id, [&] { return file_->groupIconImages(id); });
    }
    std::optional<DialogTemplate> dialog(uint32_t id) const override {
        return once(dialogs_, id, [&] { return file_->dialog(id); });
    }

private:
    template <class T, class F>
    static T once(std::map<uint32_t, T>& known, uint32_t id, F decode) {
        auto it = known.find(id);
        if (it == known.end()) it = known.emplace(id, decode()).first;
        return it->second;
    }
    std::shared_ptr<ResourceReader> file_;
    mutable bool propertiesRead_ = false;
    mutable std::optional<PluginProperties> properties_;
    mutable std::string propertiesError_;
    mutable std::map<uint32_t, std::optional<std::string>> strings_;
    mutable std::map<uint32_t, std::optional<CursorImage>> cursors_;
    mutable std::map<uint32_t, int> icons_;
    mutable std::map<uint32_t, std::optional<DialogTemplate>> dialogs_;
};

const std::vector<int32_t>& dialogItems(const std::string& name, bool buttons) {
    static const std::vector<std::vector<int32_t>> items = [] {
        std::vector<std::vector<int32_t>> all;  // per dialog: its items, then its buttons
        for (int id : kDialogResources) {
            std::optional<DialogTemplate> t = moduleResources()->dialog(static_cast<uint32_t>(id));
            if (!t) {
                std::fprintf(stderr, "pellistra fuzz: the module has no dialog %d\n", id);
                std::abort();
            }
            std::vector<int32_t> any, pushed;
            for (const DialogItem& i : t->items) {
                if (i.id == -1) continue;  // a text nobody addresses
                any.push_back(i.id);
                std::string kind = dialogs::itemKind(i.cls, i.style);
                if (kind == "push button" || kind == "default push button") pushed.push_back(i.id);
            }
            all.push_back(any);
            all.push_back(pushed);
        }
        return all;
    }();
    static const std::vector<int32_t> none;
    for (size_t k = 0; k < count(kDialogNames); ++k)
        if (name == kDialogNames[k]) return items[2 * k + (buttons ? 1 : 0)];
    return none;
}

std::string& modulePathSetting() {
    static std::string path;
    return path;
}

const std::string& modulePath() {
    static const std::string path = modulePathSetting().empty() ? defaultModulePath() : modulePathSetting();
    return path;
}

}  // namespace

void useModule(const std::string& path) { modulePathSetting() = path; }

std::shared_ptr<ResourceReader> moduleResources() {
    static std::shared_ptr<ResourceReader> read = [] {
        std::string e;
        std::shared_ptr<ResourceReader> r = openModuleResourceReader(modulePath(), &e);
        if (!r) {
            std::fprintf(stderr, "pellistra fuzz: %s\n", e.c_str());
            std::abort();
        }
        return std::make_shared<DecodedOnce>(r);
    }();
    return read;
}

bool playInput(const uint8_t* data, size_t size, SessionOptions options) {
    // What every input would otherwise make again: the module's path (found from /proc), its resources (read
    // from a file and parsed), the host's call log (grown to its size anew, page by page, for every input).
    static CallLog spareLog;
    Bytes in{data, size};
    std::map<uint32_t, std::string> over = twists(in);
    if (options.modulePath.empty()) options.modulePath = modulePath();
    options.resources = over.empty() ? moduleResources() : std::make_shared<ReplacedStrings>(moduleResources(), over);
    Session s(options);
    // Emptied before the input returns: what the input allocated is freed within it (libFuzzer runs an input again,
    // looking for a leak, whenever it ends with more allocations than it began with).
    s.host().log.swap(spareLog);
    struct KeepLog {
        Session& s;
        ~KeepLog() {
            s.host().log.clear();
            s.host().log.swap(spareLog);
        }
    } keepLog{s};
    std::string error;
    if (!s.load(&error)) {
        std::fprintf(stderr, "pellistra fuzz: cannot load the module: %s\n", error.c_str());
        std::abort();
    }
    buildDocument(s, in);
    reliability::Judge judge(s);
    judge.keepNotes = verbose();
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
    return !bad;
}

}  // namespace fuzzdriver
