// "SP Access Suite" 3: where the module's file lives in the process.
#pragma once

#include "HostPlatform.h"

#define kSPAccessSuite "SP Access Suite"
#define kSPAccessSuiteVersion 3

struct SPPlatformAccessInfo {
    void* instance;  // first field: the module's instance handle (a Win32 HINSTANCE on Windows)
    void* resourceAccess;
};

struct SPAccessSuite {
    // The access reference of a plug-in.
    ASErr(HOSTAPI* GetPluginAccess)(SPPluginRef plugin, SPAccessRef* access);
    // Platform information of an access reference; its first field is the module's instance handle.
    ASErr(HOSTAPI* GetAccessInfo)(SPAccessRef access, SPPlatformAccessInfo* info);
};
