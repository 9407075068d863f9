// "AI Tool Suite" 10: tools in the host's toolbox.
#pragma once

#include "HostPlatform.h"

#define kAIToolSuite "AI Tool Suite"
#define kAIToolSuiteVersion 10

enum : ASInt16 { kNoTool = -2 };                  // as group or toolset: open a new one
enum : ASInt32 { kToolWantsToTrackCursorOption = 1 };  // the tool receives "AI Track Cursor"
enum : ASInt32 { kNoHelpID = 0 };

struct AddToolRecord {
    char* title;        // shown in the toolbox
    char* tooltip;      // shown when the pointer rests on the tool
    ASInt32 helpID;     // help topic
    ADMIconRef icon;    // the tool's icon
    ASInt16 group;      // number of a tool whose group the new tool joins, or kNoTool
    ASInt16 toolset;    // number of a tool whose toolset the new tool joins, or kNoTool
};

struct AIToolSuite {
    // Adds a tool under a name; the host writes its handle to *tool.
    ASErr(HOSTAPI* AddTool)(SPPluginRef plugin, const char* name, AddToolRecord* data, ASInt32 options,
                            AIToolHandle* tool);
    // The toolbox number of the tool with that name.
    ASErr(HOSTAPI* GetToolNumberFromName)(const char* name, ASInt16* number);
};
