// The host's own declaration of the plug-in interface: basic types, result codes and handles.
//
// Written from the documented interface, not from the module's headers, so that the host checks the module
// against what the interface says rather than against what the module believes. Everything lives in
// namespace host::iface (made visible in namespace host by iface/Interface.h); no macros, so a translation unit
// may include these headers and the module's own side by side.
//
// The host builds for x86_64 only (Linux and the Windows twin), where every call uses the one C calling
// convention; on 32-bit Windows the interface's functions are cdecl, which is what the module declares.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {
namespace iface {

using ASErr = int32_t;      // result code: 0 is success
using ASInt32 = int32_t;
using ASInt16 = int16_t;
using AIBoolean = uint8_t;  // 0 is false, anything else true
using AIReal = float;

// A four-character code: the first character in the most significant byte ("S!Fd" is 0x53214664).
constexpr ASErr fourCC(char a, char b, char c, char d) {
    return static_cast<ASErr>(static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 |
                              static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// Result codes the host gives or the frame's rules name.
constexpr ASErr kNoErr = 0;
constexpr ASErr kSPSuiteNotFoundError = fourCC('S', '!', 'F', 'd');  // 0x53214664, never shown by the module
constexpr ASErr kCanceledErr = fourCC('S', 'T', 'O', 'P');           // 0x53544F50, never shown by the module
constexpr ASErr kBadParameterErr = fourCC('P', 'A', 'R', 'M');       // the host's refusal of a wrong argument
constexpr ASErr kIconUnknownResult = fourCC('!', 'i', 'c', 'o');     // 0x2169636F: startup's answer to icon type 7
static_assert(kSPSuiteNotFoundError == 0x53214664 && kCanceledErr == 0x53544F50 && kIconUnknownResult == 0x2169636F,
              "four-character codes: first character in the most significant byte");

// A position in document coordinates: horizontal first, then vertical; two 32-bit floats.
struct AIRealPoint {
    AIReal h;
    AIReal v;
};
static_assert(sizeof(AIRealPoint) == 8, "two 32-bit floats");

// Rectangles: four signed 32-bit integers, left, top, right, bottom, in pixels.
struct ADMRect {
    ASInt32 left, top, right, bottom;
};
static_assert(sizeof(ADMRect) == 16, "four 32-bit integers");

// Opaque handles, pointer-sized; the host owns every one of them and a null handle means none.
using SPPluginRef = struct SPPluginOpaque*;
using SPAccessRef = struct SPAccessOpaque*;
using AIArtHandle = struct AIArtOpaque*;
using AILayerHandle = struct AILayerOpaque*;
using AIHitRef = struct AIHitOpaque*;
using AIToolHandle = struct AIToolOpaque*;
using AIMenuItemHandle = struct AIMenuItemOpaque*;
using AIMenuGroup = struct AIMenuGroupOpaque*;
using AINotifierHandle = struct AINotifierOpaque*;
using AIAppContextHandle = struct AIAppContextOpaque*;
using AIUnicodeStringRef = struct AIUnicodeStringOpaque*;
using ADMDialogRef = struct ADMDialogOpaque*;
using ADMItemRef = struct ADMItemOpaque*;
using ADMNotifierRef = struct ADMNotifierOpaque*;
using ADMIconRef = struct ADMIconOpaque*;
using ADMTrackerRef = struct ADMTrackerOpaque*;
using ADMUserData = void*;

}  // namespace iface
}  // namespace host
