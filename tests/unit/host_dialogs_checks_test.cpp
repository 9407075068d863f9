// The host as a judge of dialog and menu work: a module that misuses a dialog, item or notifier, leaves a run
// open, or misreads the menus, the number formatter, the contexts or the browser is caught. The "module" here is
// this test's own procedures, run by the host on the module's real dialog templates.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "iface/Interface.h"
#include "core/Session.h"
#include "dialogs/Dialogs.h"

namespace host {
namespace {

using namespace host::iface;  // the host's own declaration of the interface

using dialogs::UserAction;

// Runs this test's own InitProc, NotifyProc and DestroyProc in dialogs opened through Modal, and
// compares the violations the session records with the ones each misuse should give. SetUp loads a
// Session and fills the global gS with the suite tables; run() queues the scripted user actions
// and opens the dialog. The three procedures are plain functions without captures, so they reach a
// test through globals: they count or store what they got, then forward to gInit, gNotify and
// gDestroy. A test sets those hooks before run(), and TearDown empties them.
struct Suites {
    const ADMDialogSuite* dialog = nullptr;
    const ADMItemSuite* item = nullptr;
    const ADMNotifierSuite* notifier = nullptr;
    const AIUserSuite6* user6 = nullptr;
    const AIContextSuite* context = nullptr;
    const AIURLSuite* url = nullptr;
    const AIMenuSuite* menu = nullptr;
};
// Global because the hooks and table lambdas, several of them without captures, call the suites
// through it. The pointers are null outside SetUp and TearDown.
Suites gS;

// What the test's procedures do, and the handles they saw.
std::function<ASErr(ADMDialogRef)> gInit;
// May stay empty: NotifyProc then just stores the handles, and the notification does not reach the
// default handling.
std::function<void(ADMItemRef, ADMNotifierRef)> gNotify;
std::function<void(ADMDialogRef)> gDestroy;
// These three keep their values after the run ends, which is what lets a test use a stale handle
// on purpose. A later run overwrites them.
ADMDialogRef gDialog = nullptr;
ADMItemRef gItem = nullptr;
ADMNotifierRef gNotifier = nullptr;
// Counted across runs within one test, so a test that loops over several runs has to zero them
// itself.
int gInitCalls = 0, gDestroyCalls = 0;

// The hook's code goes back to the host as the result of the initialisation, so a test makes the
// start of a dialog fail by returning an error from gInit. Without a hook the dialog starts
// normally.
ASErr InitProc(ADMDialogRef d) {
    ++gInitCalls;
    gDialog = d;
    return gInit ? gInit(d) : kNoErr;
}
void NotifyProc(ADMItemRef i, ADMNotifierRef n) {
    gItem = i;
    gNotifier = n;
    if (gNotify) gNotify(i, n);
}
// Runs only if the init hook registered it with SetDestroyProc; Modal is given InitProc alone.
void DestroyProc(ADMDialogRef d) {
    ++gDestroyCalls;
    if (gDestroy) gDestroy(d);
}

class DialogJudge : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to use gS
        // with null tables after a failed load.
        ASSERT_TRUE(s.load(&error)) << error;
        gS.dialog = acquire<ADMDialogSuite>(kSuiteADMDialog.name, kSuiteADMDialog.version);
        gS.item = acquire<ADMItemSuite>(kSuiteADMItem.name, kSuiteADMItem.version);
        gS.notifier = acquire<ADMNotifierSuite>(kSuiteADMNotifier.name, kSuiteADMNotifier.version);
        gS.user6 = acquire<AIUserSuite6>(kSuiteUser6.name, kSuiteUser6.version);
        gS.context = acquire<AIContextSuite>(kSuiteContext.name, kSuiteContext.version);
        gS.url = acquire<AIURLSuite>(kSuiteURL.name, kSuiteURL.version);
        gS.menu = acquire<AIMenuSuite>(kSuiteMenu.name, kSuiteMenu.version);
    }
    void TearDown() override {
        // Several hooks capture locals of the test body by reference. They are dropped here so
        // that no later test can call into a stack frame that has ended.
        gS = Suites();
        gInit = nullptr;
        gNotify = nullptr;
        gDestroy = nullptr;
        gDialog = nullptr;
        gItem = nullptr;
        gNotifier = nullptr;
        gInitCalls = gDestroyCalls = 0;
    }
    // T is not checked against the name, so each caller has to pair them correctly. EXPECT is used
    // because a gtest ASSERT cannot stand in a function that returns a value; if the suite is
    // refused, the test is marked failed and the pointer stays null unless the host wrote it.
    template <class T>
    static const T* acquire(const char* name, int32_t version) {
        const void* p = nullptr;
        EXPECT_EQ(hostBasicSuite()->AcquireSuite(name, version, &p), kNoErr) << name;
        return static_cast<const T*>(p);
    }
    // Returns what Modal returns: the value the dialog ended with, or -1 in the cases where it
    // never came up. An empty action list queues no script at all, and the "no user action" case
    // depends on that. The address of userData goes along so that GetUserData has something
    // recognisable to give back.
    int32_t run(const char* name, int32_t resourceId, std::vector<UserAction> actions) {
        if (!actions.empty()) dialogs::queue(s.host(), name, {std::move(actions)});
        return gS.dialog->Modal(s.host().pluginRef(), name, resourceId, 0, InitProc, &userData, 0);
    }
    // The violations recorded since `from`, as texts.
    std::vector<std::string> violationsFrom(size_t from) const {
        // Callers take the size of the list before an action and pass it here, which leaves out
        // the violations of earlier cases. If nothing was added since, the result is empty.
        std::vector<std::string> out;
        for (size_t i = from; i < s.violations().size(); ++i) out.push_back(s.violations()[i].text);
        return out;
    }
    static std::string joined(const std::vector<std::string>& v) {
        std::string out;
        for (const std::string& t : v) out += "\n  " + t;
        return out;
    }

    Session s;
    // Only the address matters; the value is not read.
    int userData = 0;
};

// Installs NotifyProc on item 1 of the dialog; the procedure passes every notification to the default handling.
void okButtonPassesToDefault() {
    // The procedures are registered during initialisation because that is when the item handles
    // first exist and no scripted user action has been played yet.
    gInit = [](ADMDialogRef d) {
        gS.item->SetNotifyProc(gS.dialog->GetItem(d, 1), NotifyProc);
        gS.dialog->SetDestroyProc(d, DestroyProc);
        return kNoErr;
    };
    gNotify = [](ADMItemRef i, ADMNotifierRef n) { gS.item->DefaultNotify(i, n); };
}

// Pins both ends of a handle's life: the dialog must still answer inside the destroy procedure,
// and the dialog, item and notifier must all be refused once Modal has returned.
TEST_F(DialogJudge, TheDestroyProcedureStillHasItsDialogButNothingOutlivesTheRun) {
    okButtonPassesToDefault();
    ADMUserData seenInDestroy = nullptr;
    gDestroy = [&](ADMDialogRef d) { seenInDestroy = gS.dialog->GetUserData(d); };
    EXPECT_EQ(run("About Dialog", 16050, {UserAction::press(1)}), 1);  // the default handling of item 1
    EXPECT_EQ(seenInDestroy, &userData);
    EXPECT_EQ(gDestroyCalls, 1);
    ASSERT_TRUE(s.violations().empty()) << joined(violationsFrom(0));

    // The lambdas read gDialog, gItem and gNotifier when they are called, after the run, so they
    // pass the handles the procedures stored while the dialog was open.
    const struct {
        const char* what;
        std::function<void()> use;
    } lateUses[] = {
        {"dialog", [] { gS.dialog->GetItem(gDialog, 1); }},
        {"dialog", [] { gS.dialog->EndModal(gDialog, 0, 1); }},
        {"item", [] { gS.item->SetText(gItem, "late"); }},
        {"item", [] { gS.item->GetDialog(gItem); }},
        {"notifier", [] { gS.notifier->IsNotifierType(gNotifier, kUserChangedNotifier); }},
    };
    for (const auto& u : lateUses) {
        SCOPED_TRACE(u.what);
        size_t before = s.violations().size();
        u.use();
        std::vector<std::string> v = violationsFrom(before);
        // Exactly one: a late use must be reported, and must not set off further reports.
        ASSERT_EQ(v.size(), 1u) << joined(v);
        EXPECT_NE(v[0].find("is gone"), std::string::npos) << v[0];
    }
}

// Pressing item 1 gives 1 and closing gives 2. A dialog the script leaves open is closed by the
// host with 2, the same value as Escape, so the violation is what tells the two apart. The value
// -1 stands for a dialog that was not shown, either for want of a resource or because the
// initialisation failed; the latter is legitimate and adds no violation.
TEST_F(DialogJudge, ARunTheScenarioDoesNotEndIsClosedAndReported) {
    const struct {
        const char* what;
        const char* dialog;
        int32_t resourceId;
        std::vector<UserAction> actions;
        ASErr initResult;
        int32_t value;
        const char* violation;  // null: none
        bool shown;
    } cases[] = {
        {"pressed OK", "About Dialog", 16050, {UserAction::press(1)}, kNoErr, 1, nullptr, true},
        {"Escape", "About Dialog", 16050, {UserAction::close()}, kNoErr, 2, nullptr, true},
        {"no resource", "Nothing", 12345, {UserAction::press(1)}, kNoErr, -1, "no dialog resource 12345", false},
        {"no user action", "About Dialog", 16050, {}, kNoErr, 2, "no scripted user action", true},
        {"left open", "About Dialog", 16050, {UserAction::notify(1, "ADM Bounds Changed Notifier")}, kNoErr, 2,
         "still open after its scripted user actions", true},
        {"acted on after the end", "About Dialog", 16050, {UserAction::press(1), UserAction::press(1)}, kNoErr, 1,
         "ended before the scripted action", true},
        {"a static text pressed", "Error Dialog", 16051, {UserAction::press(2), UserAction::press(1)}, kNoErr, 1,
         "only buttons can be pressed", true},
        {"an item it lacks", "Error Dialog", 16051, {UserAction::press(5), UserAction::press(1)}, kNoErr, 1,
         "which dialog \"Error Dialog\" lacks", true},
        {"init fails", "About Dialog", 16050, {}, kBadParameterErr, -1, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        okButtonPassesToDefault();
        ASErr initResult = c.initResult;
        // Copied before gInit is replaced and then captured by value. A lambda that called gInit
        // itself would call itself without end.
        auto install = gInit;
        gInit = [install, initResult](ADMDialogRef d) {
            install(d);
            return initResult;
        };
        // The fixture resets these between tests, not between the cases of this loop.
        gDestroyCalls = gInitCalls = 0;
        size_t before = s.violations().size();
        EXPECT_EQ(run(c.dialog, c.resourceId, c.actions), c.value);
        std::vector<std::string> v = violationsFrom(before);
        if (c.violation == nullptr) {
            EXPECT_TRUE(v.empty()) << joined(v);
        } else {
            ASSERT_EQ(v.size(), 1u) << joined(v);
            EXPECT_NE(v[0].find(c.violation), std::string::npos) << v[0];
        }
        // A run is expected on record even when no dialog came up. Were it missing, back() would
        // give the previous case's run, or nothing at all for a first case.
        const dialogs::Run& r = dialogs::manager(s.host()).runs.back();
        EXPECT_EQ(r.shown, c.shown);
        EXPECT_EQ(gInitCalls, c.resourceId == 12345 ? 0 : 1);
        // A failing initialisation still gets its destroy call, because install() registered
        // DestroyProc before the error was returned. Without a resource neither procedure is
        // reached.
        EXPECT_EQ(gDestroyCalls, c.resourceId == 12345 ? 0 : 1);
    }
}

TEST_F(DialogJudge, ItemsHaveTheTemplatesPlaceAndKeepWhatTheModuleSets) {
    ADMRect templatePlace{}, sized{}, placed{};
    // Starts as a non-null value so that the later check for null proves that GetItem's answer was
    // stored.
    ADMItemRef missing = reinterpret_cast<ADMItemRef>(1);
    gInit = [&](ADMDialogRef d) {
        ADMItemRef ok = gS.dialog->GetItem(d, 1);
        // Place and size are rounded separately. Left is 127 * 6 / 4 = 190.5, so 191, and top is
        // 65 * 13 / 8 = 105.6, so 106. The width 75 gives right 266; the height 22.75 becomes 23
        // and gives bottom 129. Scaling the bottom edge itself, 79 * 13 / 8 = 128.4, would give
        // 128.
        gS.item->GetBoundsRect(ok, &templatePlace);
        // Keeps the top left corner and moves the other two edges: 191 + 60 = 251 and 106 + 20 =
        // 126.
        gS.item->SetSize(ok, 60, 20);
        gS.item->GetBoundsRect(ok, &sized);
        ADMRect r{10, 20, 70, 40};
        gS.item->SetBoundsRect(ok, &r);
        gS.item->GetBoundsRect(ok, &placed);
        // Asking for an item the template lacks gives null and one violation, but the dialog goes
        // on and still ends with 2.
        missing = gS.dialog->GetItem(d, 99);
        return kNoErr;
    };
    EXPECT_EQ(run("Error Dialog", 16051, {UserAction::close()}), 2);
    // 127, 65, 50 x 14 dialog units: x * 6 / 4 and y * 13 / 8, rounded, for the place and for the size.
    EXPECT_EQ(dialogs::rectText(templatePlace), "(191, 106, 266, 129)");
    EXPECT_EQ(dialogs::rectText(sized), "(191, 106, 251, 126)");
    EXPECT_EQ(dialogs::rectText(placed), "(10, 20, 70, 40)");
    EXPECT_EQ(missing, nullptr);
    std::vector<std::string> v = violationsFrom(0);
    ASSERT_EQ(v.size(), 1u) << joined(v);
    EXPECT_NE(v[0].find("has no item 99"), std::string::npos) << v[0];
    // The picture of the dialog as shown has to include what the init procedure set, so it holds
    // the last rectangle and not the template's.
    EXPECT_EQ(dialogs::rectText(dialogs::manager(s.host()).runs.back().asShown.item(1)->bounds), "(10, 20, 70, 40)");
}

// The first byte holds the length and the text starts at the second, so 256 bytes are enough for
// the longest text such a byte can describe. The buffer starts zeroed: if the call writes nothing,
// the result is an empty string.
std::string formatted(AIReal value, ASInt16 precision, ASErr* err) {
    unsigned char text[256] = {0};
    *err = gS.user6->RealToLengthPrefixed(value, precision, text);
    return std::string(reinterpret_cast<const char*>(text) + 1, text[0]);
}

// With precision 0, -0.2 must come out as "0", without a minus sign. In the other direction the
// whole text has to be a number: trailing letters, a lone minus sign, a leading space and empty
// text are all refused.
TEST_F(DialogJudge, NumbersAsLengthPrefixedText) {
    const struct {
        AIReal value;
        ASInt16 precision;
        const char* text;
    } formats[] = {
        {-108, 0, "-108"}, {42, 0, "42"}, {0, 0, "0"}, {-0.2f, 0, "0"}, {65535, 0, "65535"},
        {-65536, 0, "-65536"}, {2.5f, 1, "2.5"},
    };
    for (const auto& f : formats) {
        ASErr err = -1;
        EXPECT_EQ(formatted(f.value, f.precision, &err), f.text) << f.value;
        EXPECT_EQ(err, kNoErr);
    }
    const struct {
        const char* text;
        ASErr err;
        AIReal value;
    } parses[] = {
        {"-108", kNoErr, -108}, {"271", kNoErr, 271}, {"65535", kNoErr, 65535}, {"1e3", kNoErr, 1000},
        {"-108.9", kNoErr, -108.9f}, {"", kBadParameterErr, 0}, {"-", kBadParameterErr, 0},
        {"12abc", kBadParameterErr, 0}, {"SEGM", kBadParameterErr, 0}, {" 5", kBadParameterErr, 0},
    };
    for (const auto& p : parses) {
        SCOPED_TRACE(p.text);
        unsigned char text[256];
        text[0] = static_cast<unsigned char>(std::strlen(p.text));
        // No terminating zero is copied and the bytes after the text are uninitialised, so the
        // conversion must go by the length byte.
        std::memcpy(text + 1, p.text, text[0]);
        // A value no case expects, which shows that a refused text sets the result to 0 and does
        // not leave it alone.
        AIReal value = 123;
        EXPECT_EQ(gS.user6->LengthPrefixedToReal(text, &value), p.err);
        EXPECT_FLOAT_EQ(value, p.value);
    }
    // Text that is not a number is an ordinary error for the caller, not a misuse of the host.
    EXPECT_TRUE(s.violations().empty()) << joined(violationsFrom(0));
}

TEST_F(DialogJudge, ContextsAreLeftInnermostFirst) {
    AIAppContextHandle outer = nullptr, inner = nullptr;
    ASSERT_EQ(gS.context->PushAppContext(s.host().pluginRef(), &outer), kNoErr);
    ASSERT_EQ(gS.context->PushAppContext(s.host().pluginRef(), &inner), kNoErr);
    // The refused call must leave both contexts entered, since the two calls in the right order
    // still succeed below.
    EXPECT_NE(gS.context->PopAppContext(outer), kNoErr);
    ASSERT_EQ(s.violations().size(), 1u);
    EXPECT_NE(s.violations()[0].text.find("entered after it"), std::string::npos) << s.violations()[0].text;
    EXPECT_EQ(gS.context->PopAppContext(inner), kNoErr);
    EXPECT_EQ(gS.context->PopAppContext(outer), kNoErr);
    EXPECT_NE(gS.context->PopAppContext(outer), kNoErr);  // left twice
    EXPECT_EQ(s.violations().size(), 2u);
    // Zero also shows that leaving the outer context a second time did not lower the count again.
    EXPECT_EQ(s.host().liveContexts, 0);
}

// The module has one address to open: the root page of the maker's site, whose host name its About box shows.
TEST_F(DialogJudge, TheBrowserOpensOnlyTheRootPageOfTheMakersSite) {
    const struct {
        const char* url;
        const char* violation;  // null: opened
    } cases[] = {
        {"https://www.calvenard.com/", nullptr},
        {"http://www.calvenard.com", nullptr},
        {"www.calvenard.com", "not an absolute web address"},
        {"https:///", "not an absolute web address"},
        {"https://www.calvenard.org/", "not the root page of the maker's site www.calvenard.com"},
        {"https://www.calvenard.com/about", "not the root page of the maker's site"},
        {"https://calvenard.com/", "not the root page of the maker's site"},
    };
    // The addresses expected to be opened, in order and exactly as passed. Comparing the whole
    // list at the end also shows that no refused address was recorded as opened.
    std::vector<std::string> opened;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        size_t before = s.violations().size();
        ASErr r = gS.url->OpenURL(c.url);
        std::vector<std::string> v = violationsFrom(before);
        if (c.violation == nullptr) {
            EXPECT_EQ(r, kNoErr);
            EXPECT_TRUE(v.empty()) << joined(v);
            opened.push_back(c.url);
        } else {
            EXPECT_NE(r, kNoErr);
            ASSERT_EQ(v.size(), 1u) << joined(v);
            EXPECT_NE(v[0].find(c.violation), std::string::npos) << v[0];
        }
    }
    EXPECT_EQ(s.host().openedUrls, opened);
}

// A notify procedure passes the notification to the item's default handling as its first host call, and acts only
// after that; skipping it, or acting first, is caught without any scenario counting calls.
TEST_F(DialogJudge, ANotifyProcedurePassesTheNotificationToTheDefaultHandlingFirst) {
    // The value is 1 in every case, whether the default handling or the procedure's own EndModal
    // ends the dialog. The result therefore cannot reveal the misuse; only the violation does.
    const struct {
        const char* what;
        std::function<void(ADMItemRef, ADMNotifierRef)> notify;
        int32_t value;
        const char* violation;  // null: none
    } cases[] = {
        {"default handling first", [](ADMItemRef i, ADMNotifierRef n) { gS.item->DefaultNotify(i, n); }, 1, nullptr},
        {"default handling, then a question about it",
         [](ADMItemRef i, ADMNotifierRef n) {
             // This ends the dialog, yet the notifier may still be questioned until the procedure
             // returns.
             gS.item->DefaultNotify(i, n);
             gS.notifier->IsNotifierType(n, kUserChangedNotifier);
         },
         1, nullptr},
        {"no default handling", [](ADMItemRef i, ADMNotifierRef) { gS.dialog->EndModal(gS.item->GetDialog(i), 1, 1); },
         1, "did not pass the notification to the item's default handling"},
        {"acts before the default handling",
         [](ADMItemRef i, ADMNotifierRef n) {
             gS.notifier->IsNotifierType(n, kUserChangedNotifier);
             gS.item->DefaultNotify(i, n);
         },
         1, "made another host call before the item's default handling"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        okButtonPassesToDefault();
        // Must follow okButtonPassesToDefault, which sets gNotify to its own hook.
        gNotify = c.notify;
        size_t before = s.violations().size();
        EXPECT_EQ(run("About Dialog", 16050, {UserAction::press(1)}), c.value);
        std::vector<std::string> v = violationsFrom(before);
        if (c.violation == nullptr) {
            EXPECT_TRUE(v.empty()) << joined(v);
        } else {
            ASSERT_EQ(v.size(), 1u) << joined(v);
            EXPECT_NE(v[0].find(c.violation), std::string::npos) << v[0];
        }
    }
}

TEST_F(DialogJudge, MenuGroupsAreAskedForWithinTheCountAndOnlyOwnItemsTakeSubmenus) {
    ASInt32 count = 0;
    ASSERT_EQ(gS.menu->CountMenuGroups(&count), kNoErr);
    EXPECT_GE(count, 2);  // the host's About group and others
    AIMenuGroup group = nullptr;
    // Indexes start at 0, so count - 1 is the last group and count itself is already a violation.
    EXPECT_EQ(gS.menu->GetNthMenuGroup(count - 1, &group), kNoErr);
    EXPECT_NE(gS.menu->GetNthMenuGroup(count, &group), kNoErr);
    ASSERT_EQ(s.violations().size(), 1u);
    // An item the module did not add, which makes it a wrong parent for the module's submenu.
    AIMenuItemHandle hostItem = s.menuItemHandle("About Illustrator...");
    ASSERT_NE(hostItem, nullptr);
    EXPECT_NE(gS.menu->AddMenuGroupAsSubMenu("Mine", 1, hostItem, &group), kNoErr);
    ASSERT_EQ(s.violations().size(), 2u);
    EXPECT_NE(s.violations()[1].text.find("did not add"), std::string::npos) << s.violations()[1].text;
}

}  // namespace
}  // namespace host
