// Showing a failed host call to the user.
#pragma once

#include "HostApi.h"

// What the error dialog receives as its user data.
struct ErrorReport {
    char text[256];     // the message
    char codeText[20];  // the code as shown
};

void ReportError(PluginMessage* message, ASErr code);
ASErr ShowErrorDialog(PluginMessage* message, ErrorReport* report);
ASErr HOSTAPI InitErrorDialog(ADMDialogRef dialog);

// In-place conversions between NUL-terminated and length-prefixed text (one length byte, no terminator).
bool ToLengthPrefixed(char* text);
void FromLengthPrefixed(char* text);

// The code a text of the error code list stands for, and the text a code is shown as.
ASErr CodeFromListText(const char* text);
void CodeToText(ASErr code, char* out, size_t capacity);
