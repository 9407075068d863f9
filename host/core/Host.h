// The simulated host's state: what the module has been handed, what it holds, and what it did.
//
// One Host is current at a time (a Session makes it so). The suite functions, which the module calls as plain C
// functions, find it through Host::current().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "iface/Interface.h"
#include "core/Gate.h"
#include "core/Handles.h"
#include "core/Registry.h"
#include "core/Resources.h"
#include "model/Document.h"
#include "model/History.h"
#include "model/Toolbox.h"

namespace host {

struct Violation {
    std::string text;
    uint32_t message = 0;      // outermost message index, 0 when outside any message
    std::string messageLabel;  // "AI Tool / AI Mouse Down"
    uint64_t callSeq = 0;      // the host call it happened in, 0 when found by the checks after a message
};

struct HostString {
    std::string text;
    bool live = true;
    uint32_t message = 0;
};

struct HitRecord {
    int art = -1;    // leaf hit, -1 for a miss
    int group = -1;  // its outermost group below the layer
    bool valid = true;
};

struct NotifierRecord {
    std::string owner, type;
    bool byModule = true;
};

struct IconRecord {
    int resourceId = 0;
    bool found = false;
};

struct MenuGroupRecord {
    std::string name;
    int parentItem = -1;  // the item it hangs under, -1 for a menu of the host
};

struct MenuItemRecord {
    std::string name, group, text;
    int32_t options = 0;
    bool byModule = true;  // false for the host's own items and those of other plug-ins
};

struct QuestionRecord {
    std::string text;
    bool answered = false;
    bool yes = false;
    uint32_t message = 0;
};

struct Answer {
    bool yes = false;
    uint8_t yesValue = 1;          // what the question operation returns for a yes: any non-zero value
    std::function<void()> during;  // runs at the modal point, before the answer is given
    std::string note;              // how the scenario wrote it, for the transcript
};

// A piece of host behaviour that lives in its own files (the dialog manager, say) and wants to keep state in the
// host, take part in the checks after each message, or name its own handles.
class HostExtension {
public:
    virtual ~HostExtension() = default;
    virtual void reset(Host&) {}
    virtual void afterOutermostCall(Host&) {}
    virtual bool describeHandle(const Host&, HandleKind, uint32_t /*index*/, std::string& /*out*/) const {
        return false;
    }
};
struct ExtensionRegistration {
    explicit ExtensionRegistration(HostExtension* ext);
};
std::vector<HostExtension*>& hostExtensions();

// Where the basic suite's blocks come from: the process heap, unless the module's back end needs them in memory
// the module can reach (an emulated module's guest memory). A block's address is what the module is handed.
class BlockMemory {
public:
    virtual ~BlockMemory() = default;
    virtual void* allocate(size_t size) = 0;  // null when out of memory
    virtual void release(void* block) = 0;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host& current();
    static Host* currentOrNull();

    // ---- the gate (see Gate.h) ----
    struct Enter {
        bool failed;
        ASErr code;
        int64_t rec;
        bool hostThrows;
    };
    Enter enter(const Op& op, std::initializer_list<Arg> args, const char* acquireName, int32_t acquireVersion);
    void leave();
    CallRecord* record(int64_t rec) { return rec >= 0 ? &log[static_cast<size_t>(rec)] : nullptr; }
    uint64_t callCount = 0;
    std::vector<uint64_t> opCalls;  // per Op::index
    std::vector<FaultRule> faults;
    CallLog log;
    bool logging = true;
    std::vector<const Op*> activeOps;  // the calls in progress, innermost last
    // The boundary (Gate.h): the last call the host unwound out of, and whether the next call answers as failed.
    const Op* unwoundOp = nullptr;
    int64_t unwoundRec = -1;
    bool replayAsFailed = false;
    void addFault(FaultRule rule);
    std::string renderCall(const CallRecord& r) const;
    std::string renderArg(const Arg& a) const;
    std::string describeHandle(HandleKind kind, const void* h) const;

    // ---- suites: reference counts per registry slot ----
    std::vector<int> held;
    int heldTotal() const;

    // ---- violations ----
    std::vector<Violation> violations;
    void violate(const std::string& text);
    // Where in the module the host call in progress came from, added to its violations when the back end knows
    // (an emulated module: the guest address and the nearest symbol of the caller); empty when it does not.
    std::function<std::string()> callSite;

    // ---- the message in progress ----
    uint32_t messageIndex = 0;  // outermost messages sent so far
    int depth = 0;              // entry-point calls in progress
    std::string messageLabel;

    // ---- the module as the host knows it ----
    SPPluginRef pluginRef() const { return reinterpret_cast<SPPluginRef>(makeHandle(HandleKind::Plugin, 0)); }
    SPAccessRef accessRef() const { return reinterpret_cast<SPAccessRef>(makeHandle(HandleKind::Access, 0)); }
    bool checkPlugin(SPPluginRef ref);  // violation unless it is the module's own reference
    std::string pluginName;
    int32_t pluginOptions = 0;
    void* instance = nullptr;         // what the platform information hands out as the module's instance
    uint32_t instanceGeneration = 0;  // bumped on every load; on Linux older instance handles are stale
    std::shared_ptr<ResourceReader> resources;

    // ---- blocks of the basic suite ----
    std::shared_ptr<BlockMemory> blockMemory;  // null: malloc and free
    void* allocateBlockMemory(size_t size);
    void releaseBlockMemory(void* block);
    std::unordered_map<void*, size_t> blocks;
    std::set<void*> freedBlocks;
    std::unordered_map<void*, int> blockNumbers;  // "block#N" in the transcript, N in allocation order
    int blocksMade = 0;
    std::string blockName(void* p) const;

    // ---- host strings, contexts, hit records, icons ----
    std::vector<HostString> strings;
    int liveStrings = 0;
    int liveContexts = 0;
    std::vector<HitRecord> hits;
    std::vector<IconRecord> icons;
    // Checked lookups: the index behind a handle, or -1 after recording a violation.
    int stringIndex(AIUnicodeStringRef ref, bool mustBeLive = true);
    int hitIndex(AIHitRef ref);
    int iconIndex(ADMIconRef ref);
    int artIndex(AIArtHandle art);
    int layerIndex(AILayerHandle layer);
    int toolIndex(AIToolHandle tool);
    static AIArtHandle artHandle(int i) {
        return i < 0 ? nullptr : reinterpret_cast<AIArtHandle>(makeHandle(HandleKind::Art, i));
    }
    static AILayerHandle layerHandle(int i) {
        return i < 0 ? nullptr : reinterpret_cast<AILayerHandle>(makeHandle(HandleKind::Layer, i));
    }

    // ---- the document, the toolbox, notifiers and menus ----
    Document doc;
    History history;  // the steps of the document's undo history (Session::undo, redo)
    Toolbox toolbox;
    std::vector<int> deselectCalls;  // per layer
    std::vector<NotifierRecord> notifiers;
    std::deque<MenuGroupRecord> menuGroups;  // a deque: group names handed out stay put
    std::vector<MenuItemRecord> menuItems;

    // Handles given to the module other than as a call's out-value or result: in the message record (its plug-in
    // reference, the tool, menu item or notifier) and as arguments of its dialog procedures. With the log index
    // at that moment, for the reliability judge's "a handle the host never handed out".
    std::vector<std::pair<size_t, const void*>> handedOutside;
    void handOutside(const void* handle) {
        if (handle != nullptr && logging) handedOutside.emplace_back(log.size(), handle);
    }
    int trackingWithheld = 0;  // "AI Track Cursor" messages not sent: the tool did not ask for cursor tracking

    // What the host gives for "true" where the interface answers with a flag (non-zero when ...): the hit test's
    // is-hit, a layer's editable flag, the notifier type test, the browser's availability, string equality. Any
    // non-zero value means true; the user's yes has its own (Answer::yesValue).
    uint8_t trueValue = 1;

    // ---- the user ----
    uint32_t modifiers = 0;
    std::deque<Answer> answers;
    std::vector<QuestionRecord> questions;
    std::vector<std::string> alerts;
    // A user at the screen (the play page) instead of a script: asked for the answer to a question that has no
    // scripted answer (true: yes), and shown an alert, returning when it is dismissed. Unset, such a question is
    // a violation and an alert is only recorded.
    std::function<bool(const std::string& question, bool yesIsDefault)> liveQuestion;
    std::function<void(const std::string& text)> liveAlert;
    int cursorId = 0;  // the module's cursor now current, 0 for none of them
    // Windows: the cursor id each cursor handle USER32 gave the module stands for (this load of the code).
    std::unordered_map<const void*, int> cursorHandles;
    bool browserAvailable = true;
    std::vector<std::string> openedUrls;
    ADMRect screen{0, 0, 1024, 768};

    // ---- state kept for extensions ----
    template <class T>
    T& ext() {
        static const char key = 0;
        auto& slot = exts_[&key];
        if (!slot) slot = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
        return *static_cast<T*>(slot.get());
    }

private:
    std::map<const void*, std::shared_ptr<void>> exts_;
};

// The host's basic suite, handed to the module in every message.
const SPBasicSuite* hostBasicSuite();

}  // namespace host
