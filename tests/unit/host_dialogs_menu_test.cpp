// Startup with one menu call failing: what stays in the host's About menu, whether the module's item handle was
// kept, and that the menu suite the module took for itself was given back. The code is the startup's result and
// is reported; the document-changed notifier, the step after the menu, is not added.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Globals.h"
#include "iface/Interface.h"
#include "core/Session.h"
#include "dialogs/Dialogs.h"
#include "dialogs/Menus.h"

namespace host {
namespace {

using namespace host::iface;  // the host's own declaration of the interface

constexpr int32_t kCode = -108;

struct MenuCase {
    const char* what;
    const char* op;        // the failing operation; null: the acquisition of the menu suite fails
    uint64_t nth;
    bool makerGroupExists;  // another plug-in of the maker made the group before
    std::vector<std::string> aboutMenu;
};

const std::vector<std::string> kHostOnly = {"\"About Illustrator...\" by host"};

TEST(AboutMenuFailures, LeaveWhatTheStepsBeforeAddedAndGiveTheMenuSuiteBack) {
    const MenuCase cases[] = {
        {"menu suite not acquired", nullptr, 1, false, kHostOnly},
        {"counting groups", "AI Menu Suite.CountMenuGroups", 1, false, kHostOnly},
        {"getting a group", "AI Menu Suite.GetNthMenuGroup", 3, false, kHostOnly},
        {"getting a group's name", "AI Menu Suite.GetMenuGroupName", 1, false, kHostOnly},
        {"adding the maker's submenu item", "AI Menu Suite.AddMenuItem", 1, false, kHostOnly},
        {"hanging the group under it", "AI Menu Suite.AddMenuGroupAsSubMenu", 1, false,
         {"\"About Illustrator...\" by host", "\"About Calvenard Plug-ins\""}},
        {"adding the module's item to a new group", "AI Menu Suite.AddMenuItem", 2, false,
         {"\"About Illustrator...\" by host", "\"About Calvenard Plug-ins\" submenu CalvenardAboutPluginsGroupName"}},
        {"adding the module's item to an old group", "AI Menu Suite.AddMenuItem", 1, true,
         {"\"About Illustrator...\" by host",
          "\"About Calvenard Plug-ins\" submenu CalvenardAboutPluginsGroupName by another",
          "  Verrand... by another"}},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        std::string error;
        ASSERT_TRUE(s.load(&error)) << error;
        if (c.makerGroupExists)
            menus::addForeignGroup(s.host(), "CalvenardAboutPluginsGroupName", "About Calvenard Plug-ins", {"Verrand..."});
        if (c.op != nullptr) {
            ASSERT_TRUE(s.failOperation(c.op, FaultRule::When::Nth, c.nth, kCode));
        } else {
            FaultRule r;
            r.target = FaultRule::Target::Acquire;
            r.suite = kSuiteMenu.name;
            r.when = FaultRule::When::Nth;
            r.n = 2;  // the suite table takes it first; the second is the About helper's own
            r.code = kCode;
            s.addFault(r);
        }
        dialogs::queue(s.host(), "Error Dialog", {{dialogs::UserAction::press(1)}});

        EXPECT_EQ(s.startup(), kCode);
        for (const Violation& v : s.violations()) ADD_FAILURE() << v.text;  // a menu suite kept would be one
        EXPECT_EQ(menus::aboutMenuTree(s.host()), c.aboutMenu);

        int menuAcquired = 0, menuReleased = 0;
        for (const CallRecord* r : s.calls("SP Basic Suite.AcquireSuite"))
            if (r->args[0].s == kSuiteMenu.name && !r->faulted) ++menuAcquired;
        for (const CallRecord* r : s.calls("SP Basic Suite.ReleaseSuite"))
            if (r->args[0].s == kSuiteMenu.name) ++menuReleased;
        EXPECT_EQ(menuReleased, menuAcquired);
        EXPECT_EQ(menuAcquired, c.op != nullptr ? 2 : 1);  // the suite table's row, and the helper's own

        ASSERT_EQ(s.host().blocks.size(), 1u);
        const PluginGlobals* g = static_cast<const PluginGlobals*>(s.host().blocks.begin()->first);
        EXPECT_EQ(g->aboutMenuItem, nullptr) << "the item handle is written only when the item was added";
        EXPECT_EQ(s.countCalls("AI Notifier Suite.AddNotifier"), 0);
        ASSERT_EQ(dialogs::manager(s.host()).runs.size(), 1u);
        EXPECT_EQ(dialogs::manager(s.host()).runs[0].asShown.item(3)->text, "-108");
    }
}

}  // namespace
}  // namespace host
