// The judge of a reliability run: what each message must have done by the frame's rules, given what the host
// answered, and whether the host's own checks complained about anything the failure does not explain.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Session.h"
#include "model/Document.h"
#include "reliability/Reliability.h"

namespace host {
namespace reliability {

class Judge {
public:
    explicit Judge(Session& s) : s_(s) {}

    // Around one scenario line: `begin` before it runs, `end` after it. `unloads` / `reloads`: the line
    // unloads the code after its message, or maps it anew before its message.
    void begin();
    void end(int line, bool unloads, bool reloads);

    const std::vector<Finding>& findings() const { return findings_; }
    // Notes for the transcript of a replay: what the judge expected of each message. Not written when nobody will
    // read them (keepNotes false: a fuzzing run that prints none).
    std::vector<std::string> notes;
    bool keepNotes = true;

private:
    struct Msg {
        size_t index = 0;            // in Session::messages()
        const SentMessage* sent = nullptr;
        std::string caller, selector;
        std::vector<size_t> own;     // its own calls (log indices at its depth)
        std::vector<size_t> failedComparisons;  // those of its own calls that are string comparisons made to fail
    };
    void judgeMessage(Msg& m, bool reloadedCode);
    void judgeViolations(size_t from);
    void judgeDocument();
    void judgeHandles(size_t from, size_t to);
    void fail(uint32_t message, const std::string& text, const std::string& tag = std::string());
    bool isLastMessage(const Msg& m) const;
    int firstHeldRow() const;

    // Frame pieces.
    bool equalTexts(const Msg& m, const std::string& a, const char* b) const;
    int32_t startupResult(const Msg& m, size_t from, size_t to, std::string* why);
    void judgeToolOutcome(const Msg& m, size_t from, size_t to);
    void judgeReport(const Msg& m, int32_t result, bool suitesForReport, size_t from, size_t to);

    Session& s_;
    int line_ = 0;
    std::vector<Finding> findings_;

    // What the module holds by the rules.
    void* moduleBlock_ = nullptr;  // its globals block
    bool rowHeld_[kSuiteRows] = {};  // the suite pointers of the table that are set
    int32_t outerAcquisition_ = 0;   // what the latest outermost call's acquisition came to (inner calls share it)
    const void* arrangeTool_ = nullptr;  // the tool the module added first at its startup: the Arrange Tool

    // Per line.
    size_t logBegin_ = 0, msgBegin_ = 0, violationsBegin_ = 0;
    Document docBefore_;
    size_t historyMovesBefore_ = 0;  // undos and redos before the line
    size_t liveBlocksBefore_ = 0;
    std::set<const void*> given_;   // handles the host has handed out
    size_t givenScanned_ = 0;
    size_t outsideScanned_ = 0;     // Host::handedOutside entries taken into given_

    // Per outermost message, what the failure explains.
    struct Excuses {
        std::vector<std::string> leftoverSuites;  // "NAME VERSION" expected to stay acquired
        bool strings = false, contexts = false;
        int leaks = -1;                           // blocks expected to stay after shutdown (-1: no shutdown)
        bool leakExplained = false;
        bool nullAnswer = false;                  // an operation that returns a value failed and gave null
    };
    std::vector<Excuses> excuses_;  // by outermost message number
    Excuses& excusesFor(uint32_t message);
};

}  // namespace reliability
}  // namespace host
