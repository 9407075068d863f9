// Every suite operation the host serves, as 32-bit code calls it: one line each (see Convert.h for the kinds).
// The slot of each operation in the guest's table is the member's place in the host's table; a line whose kinds
// do not fit the host function's parameters does not build.
#include "pe32/SuiteLines.h"
#include "pe32/Trampolines.h"

#include "iface/Interface.h"
#include "core/Registry.h"

namespace host {
namespace pe32 {

namespace {

using namespace kind;

// The member pointer ties each line to the host's table, so a misspelt member stops the build, and
// #MEMBER supplies the name as text. SIG reads as a function type: the kind of the result first,
// then the kinds of the parameters in order. Its own parentheses shield the commas, so Code(Text,
// Int, OutSuite) reaches the macro as one argument.
#define OP(CONV, SUITE, MEMBER, SIG) opLine<SUITE, &SUITE::MEMBER, CONV, SIG>(#MEMBER)

// Derives the number of entries from the size of the host's struct, which holds only while the
// struct consists of pointers alone. Both sizes are the host's, so pointer width cancels out: five
// function pointers give 40 / 8 = 5 on a 64-bit host and 20 / 4 = 5 on a 32-bit one. Members
// without a line below are counted too.
template <class S>
constexpr size_t slots() {
    return sizeof(S) / sizeof(void*);
}

// A suite the module only acquires: every entry of the host's table is one procedure without arguments that
// records the call as a violation. The guest's table calls it the same way.
SuiteLines inert(SuiteId suite) {
    // No struct is measured here, so the length is fixed. The host's table for such a suite needs
    // at least this many entries, because each line leads to the host entry with the same index.
    constexpr size_t kEntries = 32;
    SuiteLines s{suite.name, suite.version, kEntries, {}};
    for (size_t i = 0; i < kEntries; ++i) {
        OpLine l;
        l.name = "(an operation of a suite the module only acquires)";
        // There is no member to take the slot from, so it is set by hand. Counting from 0 to 31
        // leaves no gap: every entry of the table gets a line, and ops[i].slot equals i.
        l.slot = i;
        // Under cdecl the caller removes its own arguments, so popping nothing keeps the guest's
        // stack balanced however many it pushed.
        l.popBytes = 0;
        l.run = nullptr;  // calls the host's entry `slot` without arguments
        s.ops.push_back(l);
    }
    return s;
}

// Builds one element per suite: name, version, number of slots, then the operations served. The
// number of slots comes from the whole struct but the operations are only those listed, so a table
// can have slots without a line. Name and version together must be unique, because findSuiteLines
// stops at the first match.
std::vector<SuiteLines> makeLines() {
    // A kind stands for a result or a parameter by its place: Handle(Handle, Int) returns a Handle
    // and takes a Handle and an Int, while Bool() takes nothing. The order of lines within a suite
    // is free, since the slot follows the member, but the kinds within a line must keep the order
    // of the host function's parameters.
    return {
        {kBasicSuiteName, 0, slots<SPBasicSuite>(), {
            OP(Cdecl, SPBasicSuite, AcquireSuite,   Code(Text, Int, OutSuite)),
            OP(Cdecl, SPBasicSuite, ReleaseSuite,   Code(Text, Int)),
            OP(Cdecl, SPBasicSuite, IsEqual,        Bool(Text, Text)),
            OP(Cdecl, SPBasicSuite, AllocateBlock,  Code(Size, OutData)),
            OP(Cdecl, SPBasicSuite, FreeBlock,      Code(Data)),
        }},
        {kSuiteSPAccess.name, kSuiteSPAccess.version, slots<SPAccessSuite>(), {
            OP(Cdecl, SPAccessSuite, GetPluginAccess, Code(Handle, OutHandle)),
            OP(Cdecl, SPAccessSuite, GetAccessInfo,   Code(Handle, OutAccessInfo)),
        }},
        {kSuitePlugin.name, kSuitePlugin.version, slots<AIPluginSuite>(), {
            OP(Cdecl, AIPluginSuite, GetPluginOptions, Code(Handle, Out)),
            OP(Cdecl, AIPluginSuite, SetPluginOptions, Code(Handle, Int)),
        }},
        {kSuiteArt.name, kSuiteArt.version, slots<AIArtSuite>(), {
            OP(Cdecl, AIArtSuite, GetLayerOfArt,    Code(Handle, OutHandle)),
            OP(Cdecl, AIArtSuite, GetArtUserAttr,   Code(Handle, Int, Out)),
            OP(Cdecl, AIArtSuite, SetArtUserAttr,   Code(Handle, Int, Int)),
            OP(Cdecl, AIArtSuite, ReorderArt,       Code(Handle, Short, Handle)),
            OP(Cdecl, AIArtSuite, GetArtParent,     Code(Handle, OutHandle)),
            OP(Cdecl, AIArtSuite, GetArtFirstChild, Code(Handle, OutHandle)),
            OP(Cdecl, AIArtSuite, GetArtSibling,    Code(Handle, OutHandle)),
        }},
        {kSuiteUser6.name, kSuiteUser6.version, slots<AIUserSuite6>(), {
            OP(Cdecl, AIUserSuite6, RealToLengthPrefixed, Code(Real, Short, LenTextOut)),
            OP(Cdecl, AIUserSuite6, LengthPrefixedToReal, Code(LenTextIn, Out)),
        }},
        {kSuiteContext.name, kSuiteContext.version, slots<AIContextSuite>(), {
            OP(Cdecl, AIContextSuite, PushAppContext, Code(Handle, OutHandle)),
            OP(Cdecl, AIContextSuite, PopAppContext,  Code(Handle)),
        }},
        {kSuiteMenu.name, kSuiteMenu.version, slots<AIMenuSuite>(), {
            OP(Cdecl, AIMenuSuite, AddMenuItem,           Code(Handle, Text, MenuItemData, Int, OutHandle)),
            OP(Cdecl, AIMenuSuite, AddMenuGroupAsSubMenu, Code(Text, Int, Handle, OutHandle)),
            OP(Cdecl, AIMenuSuite, CountMenuGroups,       Code(Out)),
            OP(Cdecl, AIMenuSuite, GetNthMenuGroup,       Code(Int, OutHandle)),
            OP(Cdecl, AIMenuSuite, GetMenuGroupName,      Code(Handle, OutText)),
        }},
        {kSuiteTool.name, kSuiteTool.version, slots<AIToolSuite>(), {
            OP(Cdecl, AIToolSuite, AddTool,               Code(Handle, Text, ToolRecord, Int, OutHandle)),
            OP(Cdecl, AIToolSuite, GetToolNumberFromName, Code(Text, Out)),
        }},
        {kSuiteNotifier.name, kSuiteNotifier.version, slots<AINotifierSuite>(), {
            OP(Cdecl, AINotifierSuite, AddNotifier, Code(Handle, Text, Text, OutHandle)),
        }},
        {kSuiteADMNotifier.name, kSuiteADMNotifier.version, slots<ADMNotifierSuite>(), {
            OP(Cdecl, ADMNotifierSuite, IsNotifierType, Bool(Handle, Text)),
        }},
        {kSuiteADMBasic.name, kSuiteADMBasic.version, slots<ADMBasicSuite>(), {
            OP(Cdecl, ADMBasicSuite, GetIndexString,      Code(Handle, Int, Int, Buffer<4>, Int)),
            OP(Cdecl, ADMBasicSuite, ErrorAlert,          Code(Text)),
            OP(Cdecl, ADMBasicSuite, GetScreenDimensions, Code(Out)),
        }},
        {kSuiteADMDialog.name, kSuiteADMDialog.version, slots<ADMDialogSuite>(), {
            OP(Cdecl, ADMDialogSuite, Modal,            Int(Handle, Text, Int, Int, Proc, Data, Int)),
            OP(Cdecl, ADMDialogSuite, GetItem,          Handle(Handle, Int)),
            OP(Cdecl, ADMDialogSuite, GetUserData,      Data(Handle)),
            OP(Cdecl, ADMDialogSuite, GetPluginRef,     Handle(Handle)),
            OP(Cdecl, ADMDialogSuite, SetDestroyProc,   Code(Handle, Proc)),
            OP(Cdecl, ADMDialogSuite, SetText,          Code(Handle, Text)),
            OP(Cdecl, ADMDialogSuite, SetDefaultItemID, Code(Handle, Int)),
            OP(Cdecl, ADMDialogSuite, SetBoundsRect,    Code(Handle, In)),
            OP(Cdecl, ADMDialogSuite, EndModal,         Code(Handle, Int, Bool)),
        }},
        {kSuiteADMItem.name, kSuiteADMItem.version, slots<ADMItemSuite>(), {
            OP(Cdecl, ADMItemSuite, SetNotifyProc, Code(Handle, Proc)),
            OP(Cdecl, ADMItemSuite, DefaultNotify, Code(Handle, Handle)),
            OP(Cdecl, ADMItemSuite, SetText,       Code(Handle, Text)),
            OP(Cdecl, ADMItemSuite, SetSize,       Code(Handle, Int, Int)),
            OP(Cdecl, ADMItemSuite, GetBoundsRect, Code(Handle, Out)),
            OP(Cdecl, ADMItemSuite, SetBoundsRect, Code(Handle, In)),
            OP(Cdecl, ADMItemSuite, GetDialog,     Handle(Handle)),
        }},
        {kSuiteADMIcon.name, kSuiteADMIcon.version, slots<ADMIconSuite>(), {
            OP(Cdecl, ADMIconSuite, GetFromResource, Handle(Handle, Int, Int)),
            OP(Cdecl, ADMIconSuite, GetType,         Int(Handle)),
        }},
        {kSuiteADMTracker.name, kSuiteADMTracker.version, slots<ADMTrackerSuite>(), {
            OP(Cdecl, ADMTrackerSuite, GetModifiers, Int(Handle)),
        }},
        {kSuiteUnicodeString.name, kSuiteUnicodeString.version, slots<AIUnicodeStringSuite>(), {
            OP(Cdecl, AIUnicodeStringSuite, Initialize, Code(OutHandle, Text, Int, Int)),
            OP(Cdecl, AIUnicodeStringSuite, Copy,       Code(Handle, OutHandle)),
            OP(Cdecl, AIUnicodeStringSuite, Dispose,    Code(Handle)),
        }},
        {kSuiteHitTest.name, kSuiteHitTest.version, slots<AIHitTestSuite>(), {
            OP(Cdecl, AIHitTestSuite, HitTest,  Code(Handle, In, Int, OutHandle)),
            OP(Cdecl, AIHitTestSuite, IsHit,    Bool(Handle)),
            OP(Cdecl, AIHitTestSuite, GetGroup, Handle(Handle)),
        }},
        {kSuiteLayer.name, kSuiteLayer.version, slots<AILayerSuite>(), {
            OP(Cdecl, AILayerSuite, GetNextLayer,       Code(Handle, OutHandle)),
            OP(Cdecl, AILayerSuite, GetLayerEditable,   Code(Handle, Out)),
            OP(Cdecl, AILayerSuite, SetLayerEditable,   Code(Handle, Bool)),
            OP(Cdecl, AILayerSuite, DeselectArtOnLayer, Code(Handle)),
        }},
        {kSuiteUser8.name, kSuiteUser8.version, slots<AIUserSuite8>(), {
            OP(Cdecl, AIUserSuite8, YesNoAlert, Bool(StringRef, Bool, Text)),
        }},
        {kSuiteURL.name, kSuiteURL.version, slots<AIURLSuite>(), {
            OP(Cdecl, AIURLSuite, IsBrowserAvailable, Bool()),
            OP(Cdecl, AIURLSuite, OpenURL,            Code(Text)),
        }},
        inert(kSuiteSPBlocks),
        inert(kSuiteMdMemory),
        inert(kSuiteRealMath),
        inert(kSuitePath),
        inert(kSuitePathStyle),
        inert(kSuiteUndo),
        inert(kSuitePreference),
        inert(kSuiteASLib),
    };
}

}  // namespace

const std::vector<SuiteLines>& suiteLines() {
    // Built on the first call, with any other thread waiting until it is done, and kept until the
    // program ends. The vector is const, so its elements never move and the pointers
    // findSuiteLines hands out stay valid between calls.
    static const std::vector<SuiteLines> lines = makeLines();
    return lines;
}

// Both parts must match exactly, with no fallback to a near version: the basic suite's row has
// version 0, so a request for version 1 does not get it. The name is compared by content and must
// be a terminated string, not null. A result may also be one of the inert suites, so finding one
// does not mean its operations are served.
const SuiteLines* findSuiteLines(const char* name, int32_t version) {
    for (const SuiteLines& s : suiteLines())
        if (s.version == version && std::string(s.name) == name) return &s;
    return nullptr;
}

}  // namespace pe32
}  // namespace host
