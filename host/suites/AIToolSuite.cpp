// "AI Tool Suite" 10: adding tools to the toolbox.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

const char* kName = kSuiteTool.name;
const int32_t kVer = kSuiteTool.version;
// A name added through AddTool is what GetToolNumberFromName later looks up: both work on the one
// toolbox kept in the host.
Op opAdd(kName, kVer, "AddTool");
Op opNumber(kName, kVer, "GetToolNumberFromName");

// Serves the transcript only. A record with group 3 and toolset kToolNumberNone is logged as
// "group 3, toolset new".
std::string groupWords(ASInt16 n) { return n == kToolNumberNone ? std::string("new") : std::to_string(n); }

ASErr AddTool(SPPluginRef p, const char* name, AddToolRecord* data, ASInt32 options, AIToolHandle* out) {
    // The arguments are put into words before anything has been checked, so a null record needs
    // its own wording here; reading data->group would crash.
    Call c(opAdd, {plugin(p), text(name),
                   words(data == nullptr ? std::string("null record")
                                         : "group " + groupWords(data->group) + ", toolset " + groupWords(data->toolset)),
                   num(options)});
    if (c.failed()) return c.code();
    // The tests run left to right and stop at the first that fails, so a null out pointer is
    // reported only once the plug-in and the name have passed.
    if (!c.host.checkPlugin(p) || name == nullptr || !outPtr(c, out)) return c.result(kBadParameterErr);
    if (data == nullptr) {
        c.host.violate("null tool record");
        return c.result(kBadParameterErr);
    }
    // The index must be known to be non-negative before it is used on the icons list below.
    int icon = c.host.iconIndex(data->icon);
    if (icon < 0) return c.result(kBadParameterErr);
    if (!c.host.icons[icon].found) {
        c.host.violate("tool \"" + std::string(name) + "\" added with an icon of type " +
                       std::to_string(kIconTypeUnknown) + " (the dialog manager could not make it from resource " +
                       std::to_string(c.host.icons[icon].resourceId) + ")");
        return c.result(kBadParameterErr);
    }
    Tool t;
    t.name = name;
    // A null title or tooltip is accepted and kept as an empty string, since a std::string cannot
    // be built from null.
    t.title = data->title ? data->title : "";
    t.tooltip = data->tooltip ? data->tooltip : "";
    t.helpId = data->helpID;
    t.iconResource = c.host.icons[icon].resourceId;
    t.options = options;
    int index = -1;
    // An empty reason means the tool was added and index filled in. The handle is built from that
    // index, so it is made only after this test.
    std::string why = c.host.toolbox.add(t, data->group, data->toolset, &index);
    if (!why.empty()) {
        c.out(words("refused: " + why));
        return c.result(kBadParameterErr);
    }
    *out = reinterpret_cast<AIToolHandle>(makeHandle(HandleKind::Tool, static_cast<uint32_t>(index)));
    c.out(tool(*out));
    return c.result(kNoErr);
}

ASErr GetToolNumberFromName(const char* name, ASInt16* number) {
    Call c(opNumber, {text(name)});
    if (c.failed()) return c.code();
    if (name == nullptr || !outPtr(c, number)) return c.result(kBadParameterErr);
    int i = c.host.toolbox.findName(name);
    if (i < 0) {
        // An unknown name is written to the transcript but is no violation in itself, and *number
        // stays as the caller left it.
        c.out(words("no such tool"));
        return c.result(kBadParameterErr);
    }
    *number = c.host.toolbox.tools()[i].number;
    c.out(num(*number));
    return c.result(kNoErr);
}

const AIToolSuite kSuite = {guarded<AddTool>, guarded<GetToolNumberFromName>};
SuiteRegistration reg(kName, kVer, &kSuite);

}  // namespace
}  // namespace host
