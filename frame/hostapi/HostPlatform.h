// Basic types, handles and the calling convention shared by every host interface.
//
// This folder is the module's whole view of the host. Nothing outside it declares a host type, so it can be
// replaced by the host's own headers without touching the rest of the module.
#pragma once

#include <cstddef>
#include <cstdint>

// Every function pointer the host hands out, and every procedure the module hands in, uses this convention.
#if defined(_WIN32) && defined(__i386__)
#define HOSTAPI __cdecl
#else
#define HOSTAPI
#endif

typedef int32_t ASErr;        // result code: 0 is success
typedef int32_t ASInt32;
typedef int16_t ASInt16;
typedef uint8_t AIBoolean;    // 0 is false, anything else true
typedef float AIReal;

// Four-character result codes: the first character goes to the most significant byte.
#define HOST_FOURCC(a, b, c, d) \
    ((ASErr)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

enum : ASErr {
    kNoErr = 0,
    kSPSuiteNotFoundError = HOST_FOURCC('S', '!', 'F', 'd'),  // 0x53214664
    kCanceledErr = HOST_FOURCC('S', 'T', 'O', 'P'),           // 0x53544F50
    kBadParameterErr = HOST_FOURCC('P', 'A', 'R', 'M'),
};

struct AIRealPoint {
    AIReal h;  // horizontal coordinate
    AIReal v;  // vertical coordinate
};

struct ADMRect {
    ASInt32 left, top, right, bottom;
};

// Opaque handles. The host owns every one of them; the module never frees a handle.
typedef struct SPPlugin* SPPluginRef;
typedef struct SPAccess* SPAccessRef;
typedef struct AIArtOpaque* AIArtHandle;
typedef struct AILayerOpaque* AILayerHandle;
typedef struct AIHitOpaque* AIHitRef;
typedef struct AIToolOpaque* AIToolHandle;
typedef struct AIMenuItemOpaque* AIMenuItemHandle;
typedef struct AIMenuGroupOpaque* AIMenuGroup;
typedef struct AINotifierOpaque* AINotifierHandle;
typedef struct AIAppContextOpaque* AIAppContextHandle;
typedef struct AIUnicodeStringOpaque* AIUnicodeStringRef;
typedef struct ADMDialog* ADMDialogRef;
typedef struct ADMItem* ADMItemRef;
typedef struct ADMNotifier* ADMNotifierRef;
typedef struct ADMIcon* ADMIconRef;
typedef struct ADMTracker* ADMTrackerRef;
typedef void* ADMUserData;

// The Win32 calls the cursors go through. On Windows they are USER32's; elsewhere the process that loads the
// module provides them under the same names.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HCURSOR__* HCURSOR;
#define MAKEINTRESOURCEA(i) ((const char*)(uintptr_t)(uint16_t)(i))
extern "C" {
HCURSOR LoadCursorA(HINSTANCE instance, const char* cursorName);  // a cursor resource of a module, or null
HCURSOR SetCursor(HCURSOR cursor);                                // makes it current; returns the previous one
}
#endif
