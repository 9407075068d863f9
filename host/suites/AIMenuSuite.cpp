// "AI Menu Suite" 8: menu groups and items (host/dialogs/Menus.h keeps the host's own groups and what other
// plug-ins added). Items and submenu groups the module adds stay for the life of the host.
#include "dialogs/Menus.h"
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

const char* kName = kSuiteMenu.name;
const int32_t kVer = kSuiteMenu.version;
Op opAddItem(kName, kVer, "AddMenuItem");
Op opAddGroup(kName, kVer, "AddMenuGroupAsSubMenu");
Op opCount(kName, kVer, "CountMenuGroups");
Op opNth(kName, kVer, "GetNthMenuGroup");
Op opName(kName, kVer, "GetMenuGroupName");

Arg menuItem(const void* h) { return Arg::handle(HandleKind::MenuItem, h); }
Arg menuGroup(const void* h) { return Arg::handle(HandleKind::MenuGroup, h); }

// The number of groups the host reports: all of them, or none when the scenario says so.
size_t visibleGroups(Host& h) { return menus::state(h).groupsHidden ? 0 : h.menuGroups.size(); }

ASErr AddMenuItem(SPPluginRef p, const char* name, AddMenuItemRecord* data, ASInt32 options,
                          AIMenuItemHandle* item) {
    AIUnicodeStringRef textRef = data ? data->itemText.ref : nullptr;
    Call c(opAddItem, {plugin(p), text(name), text(data ? data->groupName : nullptr), string(textRef), num(options)});
    if (c.failed()) return c.code();
    if (!c.host.checkPlugin(p) || !outPtr(c, item)) return c.result(kBadParameterErr);
    if (data == nullptr || data->groupName == nullptr) {
        c.host.violate("null item record or group name");
        return c.result(kBadParameterErr);
    }
    int s = c.host.stringIndex(textRef);
    if (s < 0) return c.result(kBadParameterErr);
    if (menus::findGroup(c.host, data->groupName) < 0) {
        c.out(words(std::string("refused: no menu group \"") + data->groupName + "\""));
        return c.result(kBadParameterErr);
    }
    MenuItemRecord rec;
    rec.name = name ? name : "";
    rec.group = data->groupName;
    rec.text = c.host.strings[s].text;
    rec.options = options;
    c.host.menuItems.push_back(rec);
    *item = reinterpret_cast<AIMenuItemHandle>(
        makeHandle(HandleKind::MenuItem, static_cast<uint32_t>(c.host.menuItems.size() - 1)));
    c.out(menuItem(*item));
    return c.result(kNoErr);
}

// One submenu per item; group names are unique.
ASErr AddMenuGroupAsSubMenu(const char* name, ASInt32 options, AIMenuItemHandle item, AIMenuGroup* group) {
    Call c(opAddGroup, {text(name), num(options), menuItem(item)});
    if (c.failed()) return c.code();
    uint32_t i = 0;
    if (!handleIndex(item, HandleKind::MenuItem, &i) || i >= c.host.menuItems.size()) {
        c.host.violate("unknown menu item handle");
        return c.result(kBadParameterErr);
    }
    if (name == nullptr) {
        c.host.violate("null group name");
        return c.result(kBadParameterErr);
    }
    if (!outPtr(c, group)) return c.result(kBadParameterErr);
    if (!c.host.menuItems[i].byModule) {
        c.host.violate("hanging a group under " + c.host.describeHandle(HandleKind::MenuItem, item) +
                       ", an item the module did not add");
        return c.result(kBadParameterErr);
    }
    if (menus::findGroup(c.host, name) >= 0) {
        c.out(words("refused: a group of that name exists"));
        return c.result(kBadParameterErr);
    }
    for (const MenuGroupRecord& g : c.host.menuGroups)
        if (g.parentItem == static_cast<int>(i)) {
            c.out(words("refused: the item has a submenu already"));
            return c.result(kBadParameterErr);
        }
    c.host.menuGroups.push_back({name, static_cast<int>(i)});
    *group = reinterpret_cast<AIMenuGroup>(
        makeHandle(HandleKind::MenuGroup, static_cast<uint32_t>(c.host.menuGroups.size() - 1)));
    c.out(menuGroup(*group));
    return c.result(kNoErr);
}

ASErr CountMenuGroups(ASInt32* count) {
    Call c(opCount);
    if (c.failed()) return c.code();
    if (!outPtr(c, count)) return c.result(kBadParameterErr);
    *count = static_cast<ASInt32>(visibleGroups(c.host));
    c.out(num(*count));
    return c.result(kNoErr);
}

ASErr GetNthMenuGroup(ASInt32 index, AIMenuGroup* group) {
    Call c(opNth, {num(index)});
    if (c.failed()) return c.code();
    if (!outPtr(c, group)) return c.result(kBadParameterErr);
    if (index < 0 || static_cast<size_t>(index) >= visibleGroups(c.host)) {
        c.host.violate("group index " + std::to_string(index) + " is outside the " +
                       std::to_string(visibleGroups(c.host)) + " groups the host reports");
        return c.result(kBadParameterErr);
    }
    *group = reinterpret_cast<AIMenuGroup>(makeHandle(HandleKind::MenuGroup, static_cast<uint32_t>(index)));
    c.out(menuGroup(*group));
    return c.result(kNoErr);
}

ASErr GetMenuGroupName(AIMenuGroup group, const char** name) {
    Call c(opName, {menuGroup(group)});
    if (c.failed()) return c.code();
    uint32_t i = 0;
    if (!handleIndex(group, HandleKind::MenuGroup, &i) || i >= c.host.menuGroups.size()) {
        c.host.violate("unknown menu group handle");
        return c.result(kBadParameterErr);
    }
    if (!outPtr(c, name)) return c.result(kBadParameterErr);
    *name = c.host.menuGroups[i].name.c_str();
    c.out(text(*name));
    return c.result(kNoErr);
}

// The module holds this suite twice at startup: once in the frame's table, once in the About helper, which gives
// its reference back before it returns. One table per reference tells a call through the helper's reference after
// its release from a call through the table's.
template <int R>
constexpr AIMenuSuite tableFor() {
    return {Through<R, guarded<AddMenuItem>>::call, Through<R, guarded<AddMenuGroupAsSubMenu>>::call,
            Through<R, guarded<CountMenuGroups>>::call, Through<R, guarded<GetNthMenuGroup>>::call,
            Through<R, guarded<GetMenuGroupName>>::call};
}
const AIMenuSuite kTables[] = {tableFor<0>(), tableFor<1>(), tableFor<2>(), tableFor<3>()};
const void* const kReferences[] = {&kTables[0], &kTables[1], &kTables[2], &kTables[3]};
SuiteRegistration reg(kName, kVer, kReferences, 4);

}  // namespace
}  // namespace host
