// "ADM Item Suite" 7: the items of a dialog.
#pragma once

#include "ADMDialog.h"
#include "HostPlatform.h"

#define kADMItemSuite "ADM Item Suite"
#define kADMItemSuiteVersion 7

struct ADMItemSuite {
    // Installs the procedure called for the item's notifications.
    ASErr(HOSTAPI* SetNotifyProc)(ADMItemRef item, ADMItemNotifyProc proc);
    // The item's own behaviour for a notification; for item 1 of a modal dialog it ends the run.
    ASErr(HOSTAPI* DefaultNotify)(ADMItemRef item, ADMNotifierRef notifier);
    // Sets the item's text.
    ASErr(HOSTAPI* SetText)(ADMItemRef item, const char* text);
    // Sets the item's width and height.
    ASErr(HOSTAPI* SetSize)(ADMItemRef item, ASInt32 width, ASInt32 height);
    // The item's rectangle in dialog coordinates.
    ASErr(HOSTAPI* GetBoundsRect)(ADMItemRef item, ADMRect* rect);
    // Places the item in dialog coordinates.
    ASErr(HOSTAPI* SetBoundsRect)(ADMItemRef item, const ADMRect* rect);
    // The dialog the item belongs to.
    ADMDialogRef(HOSTAPI* GetDialog)(ADMItemRef item);
};
