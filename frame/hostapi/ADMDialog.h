// "ADM Dialog Suite" 10: modal dialogs built from the module's dialog resources.
#pragma once

#include "HostPlatform.h"

#define kADMDialogSuite "ADM Dialog Suite"
#define kADMDialogSuiteVersion 10

// Procedures the module hands to the dialog manager.
typedef ASErr(HOSTAPI* ADMDialogInitProc)(ADMDialogRef dialog);
typedef void(HOSTAPI* ADMDialogDestroyProc)(ADMDialogRef dialog);
typedef void(HOSTAPI* ADMItemNotifyProc)(ADMItemRef item, ADMNotifierRef notifier);

struct ADMDialogSuite {
    // Runs a dialog from the module's resource modally; returns the run's value when it closes.
    ASInt32(HOSTAPI* Modal)(SPPluginRef plugin, const char* name, ASInt32 dialogID, ASInt32 style,
                            ADMDialogInitProc initProc, ADMUserData data, ASInt32 options);
    // The dialog's item with that id.
    ADMItemRef(HOSTAPI* GetItem)(ADMDialogRef dialog, ASInt32 itemID);
    // The user data given to the modal run.
    ADMUserData(HOSTAPI* GetUserData)(ADMDialogRef dialog);
    // The plug-in that runs the dialog.
    SPPluginRef(HOSTAPI* GetPluginRef)(ADMDialogRef dialog);
    // Installs the procedure called when the dialog is destroyed.
    ASErr(HOSTAPI* SetDestroyProc)(ADMDialogRef dialog, ADMDialogDestroyProc proc);
    // Sets the title bar text.
    ASErr(HOSTAPI* SetText)(ADMDialogRef dialog, const char* text);
    // Makes the item with that id the default button.
    ASErr(HOSTAPI* SetDefaultItemID)(ADMDialogRef dialog, ASInt32 itemID);
    // Places the dialog on the screen.
    ASErr(HOSTAPI* SetBoundsRect)(ADMDialogRef dialog, const ADMRect* rect);
    // Ends the modal run with a value.
    ASErr(HOSTAPI* EndModal)(ADMDialogRef dialog, ASInt32 modalResult, AIBoolean cancelling);
};
