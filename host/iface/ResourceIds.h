// The host's own list of the module's resources that the interface names: what the host reads itself (the
// plug-in property list) and what the module asks the host, or USER32, for by number. See iface/Types.h for
// why this is the host's own.
#pragma once

#include <cstdint>

#include "iface/Types.h"

namespace host {
namespace iface {

// The plug-in property list (type "PIPL").
constexpr int32_t kPropertyListId = 16000;
constexpr int32_t kPluginKind = fourCC('S', 'P', 'E', 'A');  // the 'kind' property
constexpr int32_t kInterfaceVersion = 2;                     // the 'ivrs' property
constexpr const char* kPluginName = "PellistraToolPLGName";  // the 'pinm' property

// String lists: entry i of list L is string L + i; entry 0, where present, is a note nobody reads.
constexpr int32_t kToolStringsList = 18100;
constexpr int32_t kErrorCodeList = 16050;

// Tool icons: base 18050 plus an index.
constexpr int32_t kToolIconsBase = 18050;
constexpr int32_t kArrangeToolIconIndex = 1;
constexpr int32_t kLockToolIconIndex = 7;

// Cursors.
constexpr int kCursorArrangeIdle = 18001;
constexpr int kCursorArrangeArmedAbove = 18002;
constexpr int kCursorArrangeArmedBelow = 18003;
constexpr int kCursorLockLock = 18007;
constexpr int kCursorLockUnlock = 18008;
constexpr int kCursorLockNone = 18009;
constexpr int kCursorSpare = 18010;  // a cursor of the module no code uses
constexpr int kCursorArrangePick = 18021;
constexpr int kCursorArrangeAbove = 18022;
constexpr int kCursorArrangeBelow = 18023;
constexpr int kModuleCursors[] = {kCursorArrangeIdle, kCursorArrangeArmedAbove, kCursorArrangeArmedBelow,
                                  kCursorLockLock,    kCursorLockUnlock,        kCursorLockNone,
                                  kCursorSpare,       kCursorArrangePick,       kCursorArrangeAbove,
                                  kCursorArrangeBelow};

// Dialogs.
constexpr int32_t kAboutBoxDialog = 17000;
constexpr int32_t kAboutBoxWebAddressItem = 3;  // the maker's web address, as a host name; Website opens its root page
constexpr int32_t kPluginAboutDialog = 16050;
constexpr int32_t kErrorDialog = 16051;

}  // namespace iface
}  // namespace host
