// "AI User Suite": version 6 formats and parses numbers, version 8 asks the user a question.
#pragma once

#include "AIUnicodeString.h"
#include "HostPlatform.h"

#define kAIUserSuite "AI User Suite"
#define kAIUserSuiteVersion6 6
#define kAIUserSuiteVersion8 8

struct AIUserSuite6 {
    // Formats a real as length-prefixed decimal text ("-" first when negative) into a 256-byte buffer.
    ASErr(HOSTAPI* RealToLengthPrefixed)(AIReal value, ASInt16 precision, unsigned char* text);
    // Parses length-prefixed text as a real.
    ASErr(HOSTAPI* LengthPrefixedToReal)(const unsigned char* text, AIReal* value);
};

struct AIUserSuite8 {
    // Asks the user a yes/no question; non-zero when the user agrees.
    AIBoolean(HOSTAPI* YesNoAlert)(const ai::UnicodeString& question, AIBoolean yesIsDefault, const char* helpTopic);
};
