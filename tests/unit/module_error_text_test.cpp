// The error dialog's text conversions: length-prefixed text, the codes the error list's entries stand for,
// and the text a code is shown as. The host's number formatter and parser are stood in for here by a small
// table of functions, so each rule can be judged alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ErrorReport.h"
#include "SuiteTable.h"

namespace {

ASErr HOSTAPI FormatReal(AIReal value, ASInt16, unsigned char* text)
{
    std::string digits = std::to_string(static_cast<long>(value));
    text[0] = static_cast<unsigned char>(digits.size());
    std::memcpy(text + 1, digits.data(), digits.size());
    return kNoErr;
}

ASErr HOSTAPI ParseReal(const unsigned char* text, AIReal* value)
{
    std::string s(reinterpret_cast<const char*>(text + 1), text[0]);
    *value = static_cast<AIReal>(std::strtod(s.c_str(), nullptr));
    return kNoErr;
}

AIUserSuite6 gNumbers = {FormatReal, ParseReal};

class ErrorTextTest : public ::testing::Test {
protected:
    void SetUp() override { sAIUser6 = &gNumbers; }
    void TearDown() override { sAIUser6 = nullptr; }
};

TEST(LengthPrefixedText, RoundTripsAndRefusesOverlongText)
{
    char text[300] = "SEGM";
    ASSERT_TRUE(ToLengthPrefixed(text));
    EXPECT_EQ(4, text[0]);
    EXPECT_EQ(0, std::memcmp(text + 1, "SEGM", 4));
    FromLengthPrefixed(text);
    EXPECT_STREQ("SEGM", text);

    char empty[2] = "";
    ASSERT_TRUE(ToLengthPrefixed(empty));
    EXPECT_EQ(0, empty[0]);

    char longest[300];
    std::memset(longest, 'x', 255);
    longest[255] = '\0';
    EXPECT_TRUE(ToLengthPrefixed(longest));
    EXPECT_EQ(255, static_cast<unsigned char>(longest[0]));

    char tooLong[300];
    std::memset(tooLong, 'y', 256);
    tooLong[256] = '\0';
    EXPECT_FALSE(ToLengthPrefixed(tooLong));
    EXPECT_EQ(256u, std::strlen(tooLong)) << "a refused text is left unchanged";
}

TEST_F(ErrorTextTest, ListTextsStandForCodes)
{
    struct Case {
        const char* text;
        ASErr code;
    } cases[] = {
        {"-108", -108},
        {"271", 271},
        {"SEGM", 0x5345474D},
        {"!sel", 0x2173656C},
        {"<Others>", 0x3C4F7468},  // its first four characters
        {"65535", -1},             // numbers are cut to 16 bits
        {"65536", 0},
        {"-32769", 32767},
        {"AB", 0x41420000},        // a short text ends early
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, CodeFromListText(c.text)) << c.text;
}

TEST_F(ErrorTextTest, CodesAreShownAsNumbersOrFourCharacters)
{
    struct Case {
        ASErr code;
        const char* shown;
    } cases[] = {
        {-108, "-108"},
        {42, "42"},
        {65535, "65535"},
        {-65536, "-65536"},
        {0x5345474D, "SEGM"},
        {static_cast<ASErr>(0xFFFEFFFF), "\xFF\xFE\xFF\xFF"},  // below -65536: four characters
        {0x0001ABCD, ""},                                     // a zero first byte ends the text at once
        {0x41004243, "A"},
    };
    for (const Case& c : cases) {
        char text[20];
        std::memset(text, '#', sizeof text);
        CodeToText(c.code, text, sizeof text);
        EXPECT_STREQ(c.shown, text) << std::hex << c.code;
    }
}

}  // namespace
