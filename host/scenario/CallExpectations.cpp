// Expectations about the last action: its result, the host calls it caused, the questions and alerts it
#include <algorithm>
// raised; and about violations.
#include <ostream>

#include "core/Codes.h"
#include "scenario/Scenario.h"

namespace host {
namespace scenario {
namespace {

// Compares what the last action did with what a scenario line asks for, through handlers
// registered by static objects. A handler parses its words first and returns when the runner is
// only checking, so the session is not touched in that pass. Otherwise needAction makes sure there
// is an action to look at, and the handler ends in fail or passed. Calls, questions and alerts are
// taken from half-open ranges of the host's lists. Violations need no action: they are claimed one
// after another through a counter in the runner.
void needAction(Runner& r, const Line& l) {
    if (!r.last().valid) r.mistake(l, "this expectation is about the last action, and there has been none");
}

ExpectationRegistration regResult("result", "expect result CODE", "the last action's message returned CODE",
                                  [](Runner& r, const Line& l) {
                                      int32_t want = r.code(l, 2);
                                      r.noMore(l, 3);
                                      if (r.checking()) return;
                                      needAction(r, l);
                                      if (r.last().result != want)
                                          r.fail(l, "the result is " + describeCode(r.last().result) + ", expected " +
                                                        describeCode(want));
                                      r.passed(l);
                                  });

// expect calls SUITE.OPERATION = N
// expect calls in order
//     SUITE.OPERATION(ARGS...) ...

ExpectationRegistration regCalls(
    "calls", "expect calls SUITE.OPERATION = N\n  expect calls in order\n    SUITE.OPERATION[(ARGS)] ...",
    "host calls of the last action: how many of an operation; or, in order, the calls of the operations the "
    "indented lines name (each line is the start of the call as the transcript shows it)",
    [](Runner& r, const Line& l) {
        if (r.has(l, 3) && l.words[2] == "in" && l.words[3] == "order") {
            r.noMore(l, 4);
            if (l.children.empty()) r.mistake(l, "list the calls on indented lines below");
            std::vector<std::string> want, ops;
            for (const Line& c : l.children) {
                // The name is cut from the raw text, not taken from the words, because suite names
                // can contain spaces. Blanks before the parenthesis are dropped; without a
                // parenthesis find returns npos and the whole line is the name.
                std::string op = c.text.substr(0, c.text.find('('));
                while (!op.empty() && op.back() == ' ') op.pop_back();
                // Looking the name up before the checking() return catches a misspelt operation
                // early; later it would only show as a missing call.
                if (SuiteRegistry::instance().findOp(op) == nullptr)
                    r.mistake(c, "no host operation is called \"" + op + "\"");
                want.push_back(c.text);
                ops.push_back(op);
            }
            if (r.checking()) return;
            needAction(r, l);
            const Host& h = r.session().host();
            std::vector<std::string> got;
            for (size_t i = r.last().logBegin; i < r.last().logEnd; ++i) {
                std::string name = h.log[i].op->fullName();
                // Calls of operations the list does not name are skipped, not counted as extra:
                // with A and B wanted, a log of A, X, B gives A, B.
                if (std::find(ops.begin(), ops.end(), name) != ops.end()) got.push_back(h.renderCall(h.log[i]));
            }
            // Running to the longer list finds missing as well as extra calls: with 3 wanted and 2
            // made, i = 2 reports call 3 as missing. The indexing relies on fail() not returning,
            // since got[i] or want[i] would then be past the end.
            for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
                if (i >= got.size()) r.fail(l, "call " + std::to_string(i + 1) + " missing: expected " + want[i]);
                if (i >= want.size()) r.fail(l, "an extra call " + std::to_string(i + 1) + ": " + got[i]);
                // Only the first want[i].size() characters are compared, so a line that stops
                // before the arguments leaves them open. A rendered call shorter than the wanted
                // text cannot match.
                if (got[i].compare(0, want[i].size(), want[i]) != 0)
                    r.fail(l, "call " + std::to_string(i + 1) + " is " + got[i] + ", expected " + want[i]);
            }
            r.passed(l);
            return;
        }
        size_t next = 0;
        std::string op = r.opName(l, 2, {"="}, &next);
        if (r.word(l, next, "= N") != "=") r.mistake(l, "expect calls OPERATION = N");
        int64_t want = r.integer(l, next + 1, "a count");
        r.noMore(l, next + 2);
        if (r.checking()) return;
        needAction(r, l);
        // Both counts run from a log position to the end, so their difference is the calls inside
        // the action. With the operation at log entries 3, 6, 8 and 11 and an action covering 5 to
        // 10, that is 3 - 1 = 2.
        int got = r.session().countCalls(op, r.last().logBegin) - r.session().countCalls(op, r.last().logEnd);
        if (got != want)
            r.fail(l, op + " was called " + std::to_string(got) + " time" + (got == 1 ? "" : "s") + ", expected " +
                          std::to_string(want));
        r.passed(l);
    });

// Shared by questions and alerts: the texts in [begin, end) of all must agree with the words from
// index 2 on in number, order and spelling. In the checking pass the callers hand in an empty
// list, which is not read.
void textList(Runner& r, const Line& l, const char* what, const std::vector<std::string>& all, size_t begin, size_t end) {
    std::vector<std::string> want;
    // "none" leaves want empty and must stand alone, so a list cannot start with the text "none".
    if (r.word(l, 2, "texts or none") == "none") r.noMore(l, 3);
    else want.assign(l.words.begin() + 2, l.words.end());
    if (r.checking()) return;
    needAction(r, l);
    std::vector<std::string> got(all.begin() + static_cast<long>(begin), all.begin() + static_cast<long>(end));
    if (got != want) {
        std::string g;
        for (auto& s : got) g += " \"" + s + "\"";
        r.fail(l, std::string(what) + ":" + (g.empty() ? std::string(" none") : g));
    }
    r.passed(l);
}

ExpectationRegistration regQuestions("questions", "expect questions TEXT ...|none",
                                     "the questions the user was asked during the last action, in order",
                                     [](Runner& r, const Line& l) {
                                         std::vector<std::string> all;
                                         size_t b = 0, e = 0;
                                         if (!r.checking()) {
                                             for (auto& q : r.session().host().questions) all.push_back(q.text);
                                             b = r.last().questionsBegin;
                                             e = r.last().questionsEnd;
                                         }
                                         textList(r, l, "the user was asked", all, b, e);
                                     });

ExpectationRegistration regAlerts("alerts", "expect alerts TEXT ...|none", "the alerts shown during the last action",
                                  [](Runner& r, const Line& l) {
                                      std::vector<std::string> all;
                                      size_t b = 0, e = 0;
                                      if (!r.checking()) {
                                          all = r.session().host().alerts;
                                          b = r.last().alertsBegin;
                                          e = r.last().alertsEnd;
                                      }
                                      textList(r, l, "the alerts were", all, b, e);
                                  });

ExpectationRegistration regViolation(
    "violation", "expect violation TEXT",
    "the next violation not yet expected contains TEXT (a violation nobody expects fails the run)",
    [](Runner& r, const Line& l) {
        std::string text = r.word(l, 2, "a part of the violation's text");
        r.noMore(l, 3);
        if (r.checking()) return;
        const auto& vs = r.session().violations();
        // claimedViolations counts the violations earlier lines have used up, so it is also the
        // index of the next one. These lines must therefore follow the order in which the
        // violations occurred.
        if (r.claimedViolations >= vs.size()) r.fail(l, "no violation occurred, expected one about \"" + text + "\"");
        const Violation& v = vs[r.claimedViolations];
        if (v.text.find(text) == std::string::npos)
            r.fail(l, "the violation is \"" + v.text + "\", expected one about \"" + text + "\"");
        ++r.claimedViolations;
        r.passed(l);
    });

}  // namespace
}  // namespace scenario
}  // namespace host
