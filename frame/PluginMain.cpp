// The module's entry point: keeps the globals block across unload and reload, brackets every call with the
// acquisition and release of the host suites, routes callers and selectors, and reports failed results.
#include <cstring>
#include <new>

#include "About.h"
#include "ErrorReport.h"
#include "Globals.h"
#include "StackingTools.h"
#include "SuiteTable.h"

#if defined(_WIN32)
#define PLUGIN_EXPORT  // the .def file names the one export
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

PluginGlobals* gPluginGlobals = nullptr;

namespace {

// Returned when something other than a host error escapes a handler.
const ASErr kUnexpectedExceptionErr = HOST_FOURCC('!', 'E', 'X', 'C');
// The error list explains this one as running out of memory.
const ASErr kOutOfMemoryErr = -108;

bool IsCaller(PluginMessage* message, const char* a, const char* b)
{
    return message->basicSuite->IsEqual(a, b) != 0;
}

ASErr UnloadPlugin(PluginMessage* message)
{
    message->globals = gPluginGlobals;
    return kNoErr;
}

ASErr ReloadPlugin(PluginMessage* message)
{
    // Code that is running cannot have been reloaded: a "Reload" from inside a call would drop the count of the
    // calls in progress (their suites would never be released) and swap the block under them.
    if (suiteNestLevel > 0) return kNoErr;
    gPluginGlobals = static_cast<PluginGlobals*>(message->globals);
    suiteNestLevel = 0;
    return kNoErr;
}

ASErr AddPluginFeatures(PluginMessage* message)
{
    ASInt32 options = 0;
    ASErr error = sAIPlugin->GetPluginOptions(message->selfRef, &options);
    if (error) return error;
    error = sAIPlugin->SetPluginOptions(message->selfRef, options | kPluginWantsResultsAutoSelectedOption);
    if (error) return error;
    error = AddStackingTools(message);
    if (error) return error;
    error = AddAboutMenuItem(message);
    if (error) return error;
    return AddDocChangedNotifier(message);
}

ASErr StartupPlugin(PluginMessage* message)
{
    // Started already: a second startup would leak the block and add everything twice.
    if (gPluginGlobals != nullptr) return kNoErr;
    void* block = nullptr;
    ASErr error = message->basicSuite->AllocateBlock(sizeof(PluginGlobals), &block);
    if (error) return error;
    gPluginGlobals = static_cast<PluginGlobals*>(block);
    // Start from a known state: the Arrange Tool is read before it is first reset.
    std::memset(gPluginGlobals, 0, sizeof(PluginGlobals));
    return AddPluginFeatures(message);
}

ASErr ShutdownPlugin(PluginMessage* message)
{
    // Not from inside another call: the call in progress still works on the block.
    if (suiteNestLevel > 1) return kNoErr;
    if (gPluginGlobals != nullptr) message->basicSuite->FreeBlock(gPluginGlobals);
    gPluginGlobals = nullptr;
    message->globals = nullptr;
    return kNoErr;
}

ASErr AboutPlugin(PluginMessage* message)
{
    ShowPluginAboutDialog(message);
    return kNoErr;
}

ASErr HandleMenuGo(PluginMessage* message)
{
    // Without an item of our own (the menu step failed) no "AI Go" is ours.
    if (gPluginGlobals->aboutMenuItem != nullptr && message->menuItem == gPluginGlobals->aboutMenuItem)
        ShowAboutBox(message->selfRef);
    return kNoErr;
}

ASErr HandleMenuUpdate(PluginMessage*)
{
    return kNoErr;
}

typedef ASErr (*Handler)(PluginMessage*);

struct Route {
    const char* selector;
    Handler handler;
};

const Route kMenuRoutes[] = {
    {kSelectorAIGoMenuItem, HandleMenuGo},
    {kSelectorAIUpdateMenuItem, HandleMenuUpdate},
};

const Route kToolRoutes[] = {
    {kSelectorAIEditToolOptions, HandleEditOptions},
    {kSelectorAITrackToolCursor, TrackToolCursor},
    {kSelectorAIToolMouseDown, HandleMouseDown},
    {kSelectorAIToolMouseDrag, HandleMouseDrag},
    {kSelectorAIToolMouseUp, HandleMouseUp},
    {kSelectorAISelectTool, HandleToolSelect},
    {kSelectorAIDeselectTool, HandleToolDeselect},
};

const Route kNotifierRoutes[] = {
    {kSelectorAINotify, HandleDocChanged},
};

template <size_t N>
ASErr RouteSelector(PluginMessage* message, const char* selector, const Route (&routes)[N])
{
    for (const Route& route : routes) {
        if (IsCaller(message, selector, route.selector)) {
            // Every handler of these callers works on the globals block; without one there is nothing to do.
            if (gPluginGlobals == nullptr) return kNoErr;
            return route.handler(message);
        }
    }
    return kNoErr;
}

ASErr DispatchHostMessage(const char* caller, const char* selector, PluginMessage* message)
{
    if (IsCaller(message, caller, kCallerAIMenu)) return RouteSelector(message, selector, kMenuRoutes);
    if (IsCaller(message, caller, kCallerAITool)) return RouteSelector(message, selector, kToolRoutes);
    if (IsCaller(message, caller, kCallerAINotify)) return RouteSelector(message, selector, kNotifierRoutes);
    return kNoErr;
}

ASErr RunHandler(const char* caller, const char* selector, PluginMessage* message)
{
    if (IsCaller(message, caller, kSPInterfaceCaller)) {
        if (IsCaller(message, selector, kSPInterfaceStartupSelector)) return StartupPlugin(message);
        if (IsCaller(message, selector, kSPInterfaceAboutSelector)) return AboutPlugin(message);
        if (IsCaller(message, selector, kSPInterfaceShutdownSelector)) return ShutdownPlugin(message);
        return kNoErr;
    }
    return DispatchHostMessage(caller, selector, message);
}

// No exception may travel into the host: each becomes a result code.
ASErr RunHandlerGuarded(const char* caller, const char* selector, PluginMessage* message)
{
    try {
        return RunHandler(caller, selector, message);
    } catch (const ai::Error& error) {
        return error.err != kNoErr ? error.err : kUnexpectedExceptionErr;
    } catch (const std::bad_alloc&) {
        return kOutOfMemoryErr;
    } catch (...) {
        return kUnexpectedExceptionErr;
    }
}

}  // namespace

extern "C" PLUGIN_EXPORT ASErr HOSTAPI PluginMain(const char* caller, const char* selector, void* message)
{
    PluginMessage* msg = static_cast<PluginMessage*>(message);
    SPBasicSuite* basicSuite = msg->basicSuite;

    if (basicSuite->IsEqual(caller, kSPAccessCaller)) {
        if (basicSuite->IsEqual(selector, kSPAccessUnloadSelector)) return UnloadPlugin(msg);
        if (basicSuite->IsEqual(selector, kSPAccessReloadSelector)) return ReloadPlugin(msg);
        return kNoErr;
    }

    ASErr result = AcquireSuites(basicSuite);
    if (result != kNoErr && suiteNestLevel > 1) {
        // Sent from inside a call whose acquisition failed: no handler can run on that table, and the outer call
        // reports the failure itself.
        ReleaseSuites(basicSuite);
        return result;
    }
    if (result == kNoErr) result = RunHandlerGuarded(caller, selector, msg);

    if (result != kNoErr && result != 1 && result != kSPSuiteNotFoundError) {
        try {
            ReportError(msg, result);
        } catch (...) {
            // Reporting is best effort; the result still goes back to the host.
        }
    }

    ReleaseSuites(basicSuite);
    return result;
}
