// The simulated host's basic suite, call gate and fault injection, driven directly (no module loaded).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "iface/Interface.h"
#include "core/Host.h"

namespace host {
namespace {

using namespace host::iface;  // the host's own declaration of the interface

// Calls the host's suite tables directly and checks how the gate serves suites, counts references,
// judges handles and blocks, and applies fault rules. Each fixture test has its own Host; calls go
// through the table from hostBasicSuite(), and their effects are read back from h, such as its
// violations, log and blocks. Misuse shows up as a violation text, a planned failure as a changed
// result. The last test drives a CallLog alone, without the fixture.
class GateTest : public ::testing::Test {
protected:
    // Adds one reference on every call, and the fixture does not give it back. A test that counts
    // references has to release as often as it acquired.
    template <class S>
    const S* acquire(const char* name, int32_t version) {
        const void* s = nullptr;
        EXPECT_EQ(basic->AcquireSuite(name, version, &s), kNoErr) << name;
        return static_cast<const S*>(s);
    }
    // Searches everything recorded so far, not just the latest call, so a test that expects the
    // same text repeatedly has to clear the list in between.
    bool violated(const std::string& part) const {
        for (const Violation& v : h.violations)
            if (v.text.find(part) != std::string::npos) return true;
        return false;
    }
    Host h;
    const SPBasicSuite* basic = hostBasicSuite();
};

// A suite is found by name and version together: the two rows named "AI User Suite" must give
// different tables, and version 12 of a suite served as 13 is refused.
TEST_F(GateTest, ServesTheTwentySevenRowsAndNothingElse) {
    const struct {
        const char* name;
        int32_t version;
    } rows[] = {{"SP Blocks Suite", 2},     {"SP Access Suite", 3},      {"AI Plugin Suite", 3},
                {"AI MdMemory Suite", 1},   {"AI Real Math Suite", 1},   {"AI Art Suite", 13},
                {"AI User Suite", 6},       {"AI Path Suite", 7},        {"AI Path Style Suite", 9},
                {"AI Undo Suite", 4},       {"AI Context Suite", 4},     {"AI Menu Suite", 8},
                {"AI Tool Suite", 10},      {"AI Notifier Suite", 2},    {"ADM Notifier Suite", 2},
                {"ADM Basic Suite", 2},     {"ADM Dialog Suite", 10},    {"ADM Item Suite", 7},
                {"ADM Icon Suite", 1},      {"ADM Tracker Suite", 2},    {"AI Unicode String Suite", 6},
                {"AI Hit Test Suite", 3},   {"AI Layer Suite", 11},      {"AI User Suite", 8},
                {"AI Preference Suite", 4}, {"AS Lib Suite", 1},         {"AI URL Suite", 1}};
    const void* user6 = nullptr;
    const void* user8 = nullptr;
    for (const auto& r : rows) {
        const void* s = nullptr;
        ASSERT_EQ(basic->AcquireSuite(r.name, r.version, &s), kNoErr) << r.name << " " << r.version;
        EXPECT_NE(s, nullptr);
        if (r.version == 6 && std::string(r.name) == "AI User Suite") user6 = s;
        if (r.version == 8 && std::string(r.name) == "AI User Suite") user8 = s;
    }
    EXPECT_NE(user6, user8);  // two suites under one name
    // One reference for each row acquired above.
    EXPECT_EQ(h.heldTotal(), 27);
    // A recognisable value that has to survive both refusals: a failed acquisition must not touch
    // the caller's pointer.
    const void* s = reinterpret_cast<const void*>(0x1234);
    EXPECT_EQ(basic->AcquireSuite("AI Art Suite", 12, &s), kSPSuiteNotFoundError);
    EXPECT_EQ(basic->AcquireSuite("AI Nonsense Suite", 1, &s), kSPSuiteNotFoundError);
    EXPECT_EQ(s, reinterpret_cast<const void*>(0x1234));
    for (const auto& r : rows) EXPECT_EQ(basic->ReleaseSuite(r.name, r.version), kNoErr);
    EXPECT_EQ(h.heldTotal(), 0);
    // Asking for a suite that is not served is an ordinary error, not a violation.
    EXPECT_TRUE(h.violations.empty());
}

// Two acquisitions are balanced by two releases without complaint; the third release fails and is
// reported.
TEST_F(GateTest, ReferenceCountsAndReleasingWhatIsNotHeld) {
    acquire<AIArtSuite>("AI Art Suite", 13);
    acquire<AIArtSuite>("AI Art Suite", 13);
    EXPECT_EQ(basic->ReleaseSuite("AI Art Suite", 13), kNoErr);
    EXPECT_EQ(basic->ReleaseSuite("AI Art Suite", 13), kNoErr);
    EXPECT_TRUE(h.violations.empty());
    EXPECT_NE(basic->ReleaseSuite("AI Art Suite", 13), kNoErr);
    EXPECT_TRUE(violated("more often than it was acquired"));
}

TEST_F(GateTest, ACallOnAReleasedSuiteIsAViolation) {
    int l = h.doc.addLayer("L");
    int p = h.doc.addShape(l, -1, "P", Shape::Rect, 0, 0, 1, 1);
    const AIArtSuite* art = acquire<AIArtSuite>("AI Art Suite", 13);
    AILayerHandle layer = nullptr;
    EXPECT_EQ(art->GetLayerOfArt(Host::artHandle(p), &layer), kNoErr);
    EXPECT_EQ(layer, Host::layerHandle(l));
    EXPECT_TRUE(h.violations.empty());
    basic->ReleaseSuite("AI Art Suite", 13);
    // The table pointer can still be called after the release. The gate has to notice from the
    // reference count that the suite is no longer held, and it names the operation in its report.
    art->GetLayerOfArt(Host::artHandle(p), &layer);
    EXPECT_TRUE(violated("AI Art Suite.GetLayerOfArt: called while \"AI Art Suite\" 13 is not acquired"));
}

TEST_F(GateTest, HandlesOfTheWrongKindOrUnknownAreViolations) {
    int l = h.doc.addLayer("L");
    h.doc.addShape(l, -1, "P", Shape::Rect, 0, 0, 1, 1);
    const AIArtSuite* art = acquire<AIArtSuite>("AI Art Suite", 13);
    AILayerHandle layer = nullptr;
    // a layer handle passed as art, an index past the end, a made-up pointer
    const void* bad[] = {Host::layerHandle(l), Host::artHandle(7), &layer};
    for (const void* b : bad) {
        // All three handles give the same text, so without this the first report would satisfy the
        // later checks too.
        h.violations.clear();
        EXPECT_EQ(art->GetLayerOfArt(static_cast<AIArtHandle>(const_cast<void*>(b)), &layer), kBadParameterErr);
        EXPECT_TRUE(violated("unknown art handle"));
    }
}

TEST_F(GateTest, BlocksAreTrackedAndComeUncleared) {
    void* b = nullptr;
    ASSERT_EQ(basic->AllocateBlock(8, &b), kNoErr);
    // The last of the 8 bytes still has the fill value, which shows that the block is not zeroed;
    // code that relies on cleared memory gets this pattern instead.
    EXPECT_EQ(static_cast<unsigned char*>(b)[7], 0xCD);
    EXPECT_EQ(h.blocks.size(), 1u);
    EXPECT_EQ(basic->FreeBlock(b), kNoErr);
    EXPECT_TRUE(h.violations.empty());
    // A block freed before and an address that was never allocated get different reports, so the
    // host must still know the address after the block is gone.
    EXPECT_NE(basic->FreeBlock(b), kNoErr);
    EXPECT_TRUE(violated("freed twice"));
    int local = 0;
    EXPECT_NE(basic->FreeBlock(&local), kNoErr);
    EXPECT_TRUE(violated("never allocated"));
}

TEST_F(GateTest, FaultOnTheNthCallCountsEveryCallFromInstallation) {
    acquire<AIArtSuite>("AI Art Suite", 13);  // before the rule: not counted
    FaultRule rule;
    rule.target = FaultRule::Target::AnyCall;
    // The rule's `when` is left at its default, which must mean the nth call alone: call 3 fails
    // and call 4 succeeds again. IsEqual counts as call 2 although it is another operation,
    // because the target is any call.
    rule.n = 3;
    rule.code = fourCC('B', 'O', 'O', 'M');
    h.addFault(rule);
    const void* s = nullptr;
    EXPECT_EQ(basic->AcquireSuite("AI Layer Suite", 11, &s), kNoErr);  // 1
    EXPECT_EQ(basic->IsEqual("a", "a"), 1);                            // 2
    s = nullptr;
    EXPECT_EQ(basic->AcquireSuite("AI Tool Suite", 10, &s), fourCC('B', 'O', 'O', 'M'));   // 3: fails, writes nothing
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(basic->AcquireSuite("AI Tool Suite", 10, &s), kNoErr);   // 4
    // The fourth call is the last entry, so the one before it is the third, the call that was made
    // to fail.
    EXPECT_TRUE(h.log[h.log.size() - 2].faulted);
}

TEST_F(GateTest, FaultRulesByOperationAndByAcquisition) {
    const Op* isEqual = SuiteRegistry::instance().findOp("SP Basic Suite.IsEqual");
    ASSERT_NE(isEqual, nullptr);
    FaultRule every;
    every.target = FaultRule::Target::Operation;
    every.op = isEqual;
    // From with n = 2 lets the first call through and fails the second and all later ones.
    every.when = FaultRule::When::From;
    every.n = 2;
    h.addFault(every);
    EXPECT_EQ(basic->IsEqual("x", "x"), 1);
    EXPECT_EQ(basic->IsEqual("x", "x"), 0);  // an operation without a code fails with its null value
    EXPECT_EQ(basic->IsEqual("x", "x"), 0);

    FaultRule acq;
    acq.target = FaultRule::Target::Acquire;
    acq.suite = "AI URL Suite";
    // Fails each acquisition of this one suite; the Art suite below is still served while both
    // rules are in place.
    acq.when = FaultRule::When::Every;
    acq.code = kSPSuiteNotFoundError;
    h.addFault(acq);
    const void* s = nullptr;
    EXPECT_EQ(basic->AcquireSuite("AI URL Suite", 1, &s), kSPSuiteNotFoundError);
    EXPECT_EQ(basic->AcquireSuite("AI URL Suite", 1, &s), kSPSuiteNotFoundError);
    EXPECT_EQ(basic->AcquireSuite("AI Art Suite", 13, &s), kNoErr);
}

TEST_F(GateTest, ValueOperationsFailWithTheirNullValue) {
    h.resources = std::make_shared<MemoryResources>();
    const ADMIconSuite* icons = acquire<ADMIconSuite>("ADM Icon Suite", 1);
    const ADMTrackerSuite* tracker = acquire<ADMTrackerSuite>("ADM Tracker Suite", 2);
    h.modifiers = kModifierPlacement;
    EXPECT_EQ(tracker->GetModifiers(nullptr), kModifierPlacement);
    ASSERT_TRUE(SuiteRegistry::instance().findOp("ADM Tracker Suite.GetModifiers"));
    FaultRule r;
    r.target = FaultRule::Target::AnyCall;
    r.when = FaultRule::When::Every;
    h.addFault(r);
    EXPECT_EQ(tracker->GetModifiers(nullptr), 0u);
    // The failure must not come back as a null reference: the caller gets an icon whose type says
    // it is unknown.
    ADMIconRef icon = icons->GetFromResource(h.pluginRef(), 18050, 1);  // a failed load is an unknown icon
    EXPECT_NE(icon, nullptr);
    // The rule hits every call, so it has to go before GetType; otherwise that answer would be a
    // planned failure and say nothing about the icon.
    h.faults.clear();
    EXPECT_EQ(icons->GetType(icon), kIconTypeUnknown);
}

TEST_F(GateTest, IndexedStringsHonourTheCapacity) {
    auto res = std::make_shared<MemoryResources>();
    // Entry n of a list is the string at the list's id plus n, so entry 1 of 18100 is this one and
    // entry 2 does not exist.
    res->strings[18101] = "Arrange Tool";
    h.resources = res;
    const ADMBasicSuite* adm = acquire<ADMBasicSuite>("ADM Basic Suite", 2);
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    // The capacity includes the terminating zero: 5 leaves room for "Arra", and the byte at index
    // 5 must keep its 'x'.
    EXPECT_EQ(adm->GetIndexString(h.pluginRef(), 18100, 1, buf, 5), kNoErr);
    EXPECT_STREQ(buf, "Arra");
    EXPECT_EQ(buf[5], 'x');
    EXPECT_EQ(adm->GetIndexString(h.pluginRef(), 18100, 2, buf, 16), kNoErr);  // past the list's end
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(h.violations.empty());
    adm->GetIndexString(reinterpret_cast<SPPluginRef>(buf), 18100, 1, buf, 16);
    EXPECT_TRUE(violated("is not the module's own"));
}

// The log keeps its texts in blocks: a text must stay where it was put while later texts fill other blocks (one
// longer than a block among them), a recorded argument must not follow the module's buffer once the call is logged,
// and after clear() the next session's texts go into the same memory.
TEST(CallLogTest, TextsStayPutWhileTheStoreGrowsAndClearWritesOverTheSameMemory) {
    std::vector<std::string> texts;
    // The padding runs from 0 to 60 characters, so the lengths vary and the texts do not fill the
    // blocks evenly.
    for (int i = 0; i < 4000; ++i) texts.push_back("text " + std::to_string(i) + std::string(i % 61, 'x'));
    texts.insert(texts.begin() + 1000, std::string(200000, 'L'));
    CallLog log;
    std::vector<std::string_view> kept;
    for (const std::string& t : texts) kept.push_back(log.keepText(t));
    // Compared only after everything is stored, so a text that moved or was overwritten while the
    // store grew would show here.
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(kept[i], texts[i]) << "text " << i;

    char buffer[] = "AI Art Suite";
    CallRecord& r = log.add();
    r.args[0] = Arg::text(buffer);
    log.keep(r.args[0]);
    // Exactly as long as the old text, 12 characters, so it fits the buffer.
    std::strcpy(buffer, "overwritten!");
    EXPECT_EQ(r.args[0].s, "AI Art Suite");
    // Once the text is kept, the record no longer holds the address of the caller's buffer.
    EXPECT_EQ(r.args[0].p, nullptr);

    log.clear();
    EXPECT_TRUE(log.empty());
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string_view again = log.keepText(texts[i]);
        ASSERT_EQ(again, texts[i]) << "text " << i;
        // Only the addresses are compared, since the old views now look at rewritten memory. They
        // match because the same texts are stored in the same order; the argument kept above came
        // after all of them and shifts nothing.
        ASSERT_EQ(static_cast<const void*>(again.data()), static_cast<const void*>(kept[i].data())) << "text " << i;
    }
}

}  // namespace
}  // namespace host
