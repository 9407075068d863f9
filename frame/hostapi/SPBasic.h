// The basic suite: the one suite passed in every message, through which all others are reached.
#pragma once

#include "HostPlatform.h"

struct SPBasicSuite {
    // Acquires a suite by name and version; the host writes the suite's address to *suite.
    ASErr(HOSTAPI* AcquireSuite)(const char* name, ASInt32 version, const void** suite);
    // Gives back one reference to a suite acquired before.
    ASErr(HOSTAPI* ReleaseSuite)(const char* name, ASInt32 version);
    // Non-zero when the two texts are equal.
    AIBoolean(HOSTAPI* IsEqual)(const char* token1, const char* token2);
    // Allocates a block of the given size; the host writes its address to *block.
    ASErr(HOSTAPI* AllocateBlock)(size_t size, void** block);
    // Frees a block allocated before.
    ASErr(HOSTAPI* FreeBlock)(void* block);
};
