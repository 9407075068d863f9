// The driver: loads the module into a simulated host, sends it messages, and judges what it did.
//
//   host::Session s;                          // PellistraTool next to the executable
//   std::string err;
//   if (!s.load(&err)) ...;
//   s.startup();
//   s.host().doc ...                          // build a document, or before startup
//   s.tool("AI Mouse Down", "Arrange Tool", {10, 10});
//   s.violations()                            // empty when the module behaved
//
// Every outermost call is followed by the checks: every suite released, every host string disposed of,
// contexts balanced, hit records expired. Anything wrong becomes a Violation naming the message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Host.h"
#include "core/Loader.h"

namespace host {

struct Message {
    std::string caller, selector;
    void* handle = nullptr;  // the tool, menu item or notifier, by caller
    AIRealPoint point{0, 0};
};

struct SentMessage {
    uint32_t index = 0;  // outermost message number; nested ones share their outer call's number
    int depth = 0;       // 1 for an outermost call
    std::string caller, selector;  // as the module received them (C strings: up to a first NUL)
    std::string label;   // "AI Tool / AI Mouse Down"
    const void* handle = nullptr;  // the record's handle field: the tool, menu item or notifier
    ASErr result = 0;
    size_t logBegin = 0, logEnd = 0;  // its host calls in Host::log
};

struct SessionOptions {
    std::string modulePath;                      // empty: the default module next to the executable
    std::shared_ptr<ResourceReader> resources;   // instead of the module's own resources
    // The module's code linked into this program (the in-process fuzz target) instead of the file: its entry point,
    // and what brings its module-wide variables back to a fresh start when the host unloads it (see
    // LoadedModule::linked). The property list and the resources are still read as for the file.
    PluginMainProc linkedEntry = nullptr;
    std::function<std::string()> linkedUnload;
};

// PellistraTool.so / PellistraTool.aip in the folder of the running executable.
std::string defaultModulePath();

class Session {
public:
    explicit Session(SessionOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads the plug-in property list, opens the code and finds the entry point it names. Nothing of the module
    // runs when the property list is missing or wrong.
    bool load(std::string* error);
    bool loaded() const { return module_ != nullptr; }
    const std::string& modulePath() const { return path_; }

    // Sends one message; nested sends (from inside a modal point) are calls within the outer one.
    ASErr send(const Message& m);
    ASErr send(const std::string& caller, const std::string& selector, void* handle = nullptr,
               AIRealPoint point = {0, 0});
    ASErr startup() { return send(kCallerSPInterface, kSelectorStartup); }
    ASErr shutdown() { return send(kCallerSPInterface, kSelectorShutdown); }
    ASErr about() { return send(kCallerSPInterface, kSelectorAbout); }
    // An "AI Tool" message for the tool of that name (the handle the host gave when it was added).
    ASErr tool(const std::string& selector, const std::string& toolName, AIRealPoint point = {0, 0});
    // "AI Notifier" / "AI Notify" with the module's notifier for the type (default: document changed).
    ASErr notify(const std::string& type = kDocumentChangedNotification);
    // "AI Menu" / "AI Go" for the item with that text.
    ASErr menuGo(const std::string& itemText);

    // Edit > Undo / Redo: takes back the last step of the document's history (Host::history) or makes the last
    // undone one again, then tells the module as the application does after any change of the document: "AI
    // Notifier" / "AI Notify" with each notifier the module added for "AI Document Changed Notifier" (none while
    // its code is unloaded). Refused, with nothing done and *why saying so, while a message is in progress (a
    // question or dialog is open) or when there is no step to take back / make again.
    bool undo(std::string* why);
    bool redo(std::string* why);
    // An edit the user makes in the host's own panels (a layer's lock or visibility, an object's): one step of
    // the history named `name` when it changed more than the selection. Inside a message it is part of that
    // message's step.
    void userEdit(const std::string& name, const std::function<void()>& edit);

    // "SP Access" / "Unload", then the code is unloaded for real; false with *error when anything went wrong.
    bool unload(std::string* error);
    // Loads the code again, then "SP Access" / "Reload" with the globals the host kept.
    bool reload(std::string* error);

    // Set-up.
    void setModifiers(uint32_t m) { host_->modifiers = m; }
    // A yes is given as `yesValue` (any non-zero 8-bit value means yes).
    void answer(bool yes, std::function<void()> during = {}, std::string note = {}, uint8_t yesValue = 1);
    void addFault(const FaultRule& rule) { host_->addFault(rule); }
    // A fault on an operation by its full name ("AI Art Suite.ReorderArt"); false for an unknown name.
    bool failOperation(const std::string& opName, FaultRule::When when, uint64_t n, ASErr code);

    // Inspection.
    Host& host() { return *host_; }
    const Host& host() const { return *host_; }
    Document& doc() { return host_->doc; }
    void* heldGlobals() const { return globals_; }
    const std::vector<Violation>& violations() const { return host_->violations; }
    const std::vector<SentMessage>& messages() const { return sent_; }
    // Forgets the first n messages of messages(), between messages only: a session that lives for hours keeps
    // just the ones it still reads (the play page's worker, the last message's). The others shift down by n.
    void forgetMessages(size_t n);
    AIToolHandle toolHandle(const std::string& name) const;          // null when no such tool
    AINotifierHandle notifierHandle(const std::string& type) const;  // the module's first one of that type
    AIMenuItemHandle menuItemHandle(const std::string& text) const;
    // Calls of an operation (full name) in the log from `from` on.
    int countCalls(const std::string& opName, size_t from = 0) const;
    std::vector<const CallRecord*> calls(const std::string& opName, size_t from = 0) const;

    // A notifier that belongs to the host, not to the module (for notifications the module must ignore).
    AINotifierHandle foreignNotifier();

private:
    bool openCode(std::string* error);
    void afterOutermost(const Message& m);
    std::string stepName(const Message& m) const;
    bool moveHistory(bool undo, std::string* why);
    void hostError(const std::string& text);

    SessionOptions options_;
    std::string path_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<LoadedModule> module_;
    std::string entryName_;
    void* globals_ = nullptr;
    std::vector<SentMessage> sent_;
    size_t hitsExpired_ = 0;  // hit records below this index have expired
};

}  // namespace host
