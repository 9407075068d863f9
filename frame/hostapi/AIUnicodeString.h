// "AI Unicode String Suite" 6, and the host string value built on it.
#pragma once

#include <cstring>
#include <exception>

#include "HostPlatform.h"

#define kAIUnicodeStringSuite "AI Unicode String Suite"
#define kAIUnicodeStringSuiteVersion 6

enum : ASInt32 { kAIPlatformCharacterEncoding = 0 };

struct AIUnicodeStringSuite {
    // Makes a host string from 8-bit text of the given length and encoding.
    ASErr(HOSTAPI* Initialize)(AIUnicodeStringRef* string, const char* text, ASInt32 length, ASInt32 encoding);
    // Makes a second host string with the same text.
    ASErr(HOSTAPI* Copy)(AIUnicodeStringRef source, AIUnicodeStringRef* copy);
    // Disposes of a host string.
    ASErr(HOSTAPI* Dispose)(AIUnicodeStringRef string);
};

// The acquired suite; host strings can be made only while it is set.
extern AIUnicodeStringSuite* sAIUnicodeString;

namespace ai {

// Raised when the host cannot make or copy a string; carries the host's result code.
class Error : public std::exception {
public:
    explicit Error(ASErr code) : err(code) {}
    const char* what() const noexcept override { return "host error"; }
    ASErr err;
};

// A host-owned string, made from 8-bit text and disposed of when the value goes.
class UnicodeString {
public:
    explicit UnicodeString(const char* text, ASInt32 encoding = kAIPlatformCharacterEncoding) : fRef(nullptr) {
        if (sAIUnicodeString == nullptr) throw Error(kBadParameterErr);
        ASErr err = sAIUnicodeString->Initialize(&fRef, text, static_cast<ASInt32>(std::strlen(text)), encoding);
        if (err != kNoErr) throw Error(err);
    }
    UnicodeString(const UnicodeString& other) : fRef(nullptr) {
        if (sAIUnicodeString == nullptr) throw Error(kBadParameterErr);
        ASErr err = sAIUnicodeString->Copy(other.fRef, &fRef);
        if (err != kNoErr) throw Error(err);
    }
    UnicodeString& operator=(const UnicodeString&) = delete;
    ~UnicodeString() {
        if (fRef != nullptr && sAIUnicodeString != nullptr) sAIUnicodeString->Dispose(fRef);
    }
    AIUnicodeStringRef ref() const { return fRef; }

private:
    AIUnicodeStringRef fRef;
};

}  // namespace ai
