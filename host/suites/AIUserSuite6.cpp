// "AI User Suite" 6: the number formatter and parser over length-prefixed text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opFormat(kAIUserSuite, kAIUserSuiteVersion6, "RealToLengthPrefixed");
Op opParse(kAIUserSuite, kAIUserSuiteVersion6, "LengthPrefixedToReal");

ASErr HOSTAPI RealToLengthPrefixed(AIReal value, ASInt16 precision, unsigned char* out) {
    Call c(opFormat, {Arg::real(value), num(precision)});
    if (c.failed()) return c.code();
    if (!outPtr(c, out)) return c.result(kBadParameterErr);
    if (precision < 0 || precision > 10) return c.result(kBadParameterErr);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(precision), static_cast<double>(value));
    if (n < 0 || n > 255) return c.result(kBadParameterErr);
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, buf, static_cast<size_t>(n));
    c.out(words(std::string("\"") + buf + "\""));
    return c.result(kNoErr);
}

ASErr HOSTAPI LengthPrefixedToReal(const unsigned char* text, AIReal* value) {
    std::string s = text ? std::string(reinterpret_cast<const char*>(text) + 1, text[0]) : std::string();
    Call c(opParse, {Arg::text(text ? s.c_str() : nullptr)});
    if (c.failed()) return c.code();
    if (text == nullptr || !outPtr(c, value)) return c.result(kBadParameterErr);
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0') return c.result(kBadParameterErr);
    *value = static_cast<AIReal>(d);
    c.out(Arg::real(d));
    return c.result(kNoErr);
}

const AIUserSuite6 kSuite = {RealToLengthPrefixed, LengthPrefixedToReal};
SuiteRegistration reg(kAIUserSuite, kAIUserSuiteVersion6, &kSuite);

}  // namespace
}  // namespace host
