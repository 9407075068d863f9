// "AI User Suite" 6: the number formatter and parser over length-prefixed text (one length byte, then that
// many characters, no terminator).
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opFormat(kSuiteUser6.name, kSuiteUser6.version, "RealToLengthPrefixed");
Op opParse(kSuiteUser6.name, kSuiteUser6.version, "LengthPrefixedToReal");

// Decimal digits with `precision` places after the point, "-" first when negative; never "-0".
ASErr RealToLengthPrefixed(AIReal value, ASInt16 precision, unsigned char* out) {
    Call c(opFormat, {Arg::real(value), num(precision)});
    if (c.failed()) return c.code();
    if (!outPtr(c, out)) return c.result(kBadParameterErr);
    if (precision < 0 || precision > 10 || !std::isfinite(value)) return c.result(kBadParameterErr);
    double v = static_cast<double>(value);
    double scale = std::pow(10.0, precision);
    if (std::round(v * scale) == 0) v = 0;  // -0.2 at precision 0 reads "0"
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(precision), v);
    if (n < 0 || n > 255) return c.result(kBadParameterErr);
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, buf, static_cast<size_t>(n));
    c.out(words(std::string("\"") + buf + "\""));
    return c.result(kNoErr);
}

// An optional sign, digits with an optional fraction, an optional exponent: nothing else is a number here.
bool isDecimal(const std::string& s) {
    size_t i = 0, n = s.size();
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
        size_t e = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++e;
        if (e == 0) return false;
    }
    return i == n;
}

// Text that is not a number: 'PARM' and 0.
ASErr LengthPrefixedToReal(const unsigned char* text, AIReal* value) {
    std::string s = text ? std::string(reinterpret_cast<const char*>(text) + 1, text[0]) : std::string();
    Call c(opParse, {Arg::text(text ? s.c_str() : nullptr)});
    if (c.failed()) return c.code();
    if (text == nullptr || !outPtr(c, value)) return c.result(kBadParameterErr);
    if (!isDecimal(s)) {
        *value = 0;
        c.out(words("not a number: 0"));
        return c.result(kBadParameterErr);
    }
    double d = std::strtod(s.c_str(), nullptr);
    *value = static_cast<AIReal>(d);
    c.out(Arg::real(d));
    return c.result(kNoErr);
}

const AIUserSuite6 kSuite = {guarded<RealToLengthPrefixed>, guarded<LengthPrefixedToReal>};
SuiteRegistration reg(kSuiteUser6.name, kSuiteUser6.version, &kSuite);

}  // namespace
}  // namespace host
