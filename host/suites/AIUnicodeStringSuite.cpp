// "AI Unicode String Suite" 6: host strings, tracked from making to disposal.
#include <cstring>

#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

const char* kName = kSuiteUnicodeString.name;
const int32_t kVer = kSuiteUnicodeString.version;
Op opInit(kName, kVer, "Initialize");
Op opCopy(kName, kVer, "Copy");
Op opDispose(kName, kVer, "Dispose");

// The handle carries the entry's index, so entries must not be removed or reordered while handles
// exist. The text comes by value for Copy's sake: it passes the text of an entry in this same
// list, which push_back may move to new memory.
AIUnicodeStringRef makeString(Host& h, std::string text) {
    h.strings.push_back({std::move(text), true, h.messageIndex});
    // Goes up here and down in Dispose, so the two must stay paired.
    ++h.liveStrings;
    return reinterpret_cast<AIUnicodeStringRef>(
        makeHandle(HandleKind::String, static_cast<uint32_t>(h.strings.size() - 1)));
}

ASErr Initialize(AIUnicodeStringRef* out, const char* t, ASInt32 length, ASInt32 encoding) {
    Call c(opInit, {text(t), num(length), num(encoding)});
    if (c.failed()) return c.code();
    if (!outPtr(c, out)) return c.result(kBadParameterErr);
    if (t == nullptr) {
        c.host.violate("null text");
        return c.result(kBadParameterErr);
    }
    // The encoding is settled before the text is measured, because strlen is right only for 8-bit
    // text ending in a zero byte.
    if (encoding != kEncodingPlatform) {
        c.host.violate("host string made with encoding " + std::to_string(encoding) + ": 8-bit texts are encoding " +
                       std::to_string(kEncodingPlatform));
        return c.result(kBadParameterErr);
    }
    // The length is the text's: never read past its terminator, nor take a part of it.
    size_t n = std::strlen(t);
    // The count leaves out the terminator: "Tool" must come with length 4, while 3, 5 and -1 are
    // all refused.
    if (length < 0 || static_cast<size_t>(length) != n) {
        c.host.violate("host string made with length " + std::to_string(length) + " from a text of " +
                       std::to_string(n) + " characters");
        return c.result(kBadParameterErr);
    }
    *out = makeString(c.host, std::string(t, n));
    c.out(string(*out));
    return c.result(kNoErr);
}

ASErr Copy(AIUnicodeStringRef source, AIUnicodeStringRef* copy) {
    Call c(opCopy, {string(source)});
    if (c.failed()) return c.code();
    // The copy gets an entry and a handle of its own, so either string can be disposed of without
    // touching the other.
    int i = c.host.stringIndex(source);
    if (i < 0 || !outPtr(c, copy)) return c.result(kBadParameterErr);
    *copy = makeString(c.host, c.host.strings[i].text);
    c.out(string(*copy));
    return c.result(kNoErr);
}

ASErr Dispose(AIUnicodeStringRef s) {
    Call c(opDispose, {string(s)});
    if (c.failed()) return c.code();
    int i = c.host.stringIndex(s);
    // Leaving here keeps liveStrings from being lowered for a handle that names no string.
    if (i < 0) return c.result(kBadParameterErr);
    // The entry is only marked, not erased, which keeps the indexes inside all other handles
    // right.
    c.host.strings[i].live = false;
    --c.host.liveStrings;
    return c.result(kNoErr);
}

const AIUnicodeStringSuite kSuite = {guarded<Initialize>, guarded<Copy>, guarded<Dispose>};
SuiteRegistration reg(kName, kVer, &kSuite);

}  // namespace
}  // namespace host
