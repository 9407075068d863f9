// Host set-up: the modifier keys, the user's answers, injected faults, the browser.
#include <ostream>
#include <algorithm>
#include <cstdint>
#include "core/Codes.h"
#include "scenario/Scenario.h"

namespace host {
namespace scenario {
namespace {

// Registers script directives that set up what the simulated host holds before or between messages
// to the module. Each registration pairs a keyword with its usage, its help text and a handler
// that works in a fixed order: read the words of the line, report bad ones through mistake, refuse
// leftovers with noMore, return if the runner is only checking, then change the session. A
// checking pass therefore validates a script without touching any state. New handlers must keep
// that order. The answer directive also parses a nested action while checking, and runs it later,
// at the question.
DirectiveRegistration regModifiers("modifiers", "modifiers none|placement|NUMBER",
                                   "sets the modifier state the host reports (placement = 0x20)",
                                   [](Runner& r, const Line& l) {
                                       uint32_t m = r.modifiers(l, 1);
                                       r.noMore(l, 2);
                                       if (r.checking()) return;
                                       r.session().setModifiers(m);
                                       if (!r.quiet()) r.out() << "\n" << l.number << ": " << l.text << "\n";
                                   });

// plugin-options N
DirectiveRegistration regPluginOptions(
    "plugin-options", "plugin-options N",
    "sets the plug-in option bits the host holds for the module (before startup: what other parts of the host "
    "set; 0 at first)",
    [](Runner& r, const Line& l) {
        int64_t v = r.integer(l, 1, "the option bits");
        // The range covers both ways of writing 32 bits, signed and unsigned, so -1 and 4294967295
        // are both accepted.
        if (v < INT32_MIN || v > UINT32_MAX) r.mistake(l, "the option bits are 32 bits");
        r.noMore(l, 2);
        if (r.checking()) return;
        // Going through uint32_t keeps the bit pattern whichever way the number was written:
        // -2147483648 and 0x80000000 end up as the same stored value.
        r.session().host().pluginOptions = static_cast<int32_t>(static_cast<uint32_t>(v));
        if (!r.quiet()) r.out() << "\n" << l.number << ": " << l.text << "\n";
    });

// true-value N
DirectiveRegistration regTrueValue(
    "true-value", "true-value N",
    "the value the host gives for true where the interface answers with a flag (is-hit, a layer's editable flag, "
    "the notifier type test, the browser's availability, string equality): any non-zero value, 1 to 255; 1 at "
    "first. The user's yes has its own (answer yes value V)",
    [](Runner& r, const Line& l) {
        int64_t v = r.integer(l, 1, "the value of true");
        // Zero would read as false, and the field is 8 bits wide: without the upper limit, 256
        // would be cut to 0 by the cast below.
        if (v < 1 || v > 255) r.mistake(l, "true is a non-zero 8-bit value, 1 to 255");
        r.noMore(l, 2);
        if (r.checking()) return;
        r.session().host().trueValue = static_cast<uint8_t>(v);
        if (!r.quiet()) r.out() << "\n" << l.number << ": " << l.text << "\n";
    });

// answer yes|no [value V] [modifiers M] [then ACTION ...]
DirectiveRegistration regAnswer(
    "answer", "answer yes|no [value V] [modifiers none|placement|N] [then ACTION ...]",
    "queues the user's answer to the next question; at the question the modifiers change first, then ACTION "
    "runs (it may send a nested message), then the answer is given. A yes is 1 unless V (1 to 255) says otherwise: "
    "the question operation gives any non-zero value for yes",
    [](Runner& r, const Line& l) {
        const std::string& yn = r.word(l, 1, "yes or no");
        if (yn != "yes" && yn != "no") r.mistake(l, "answer yes or answer no");
        // From here i is the index of the first word not yet read. Each optional clause moves it
        // past its keyword and argument, so the clauses are accepted in one order only: value,
        // modifiers, then.
        size_t i = 2;
        uint8_t yesValue = 1;
        if (i < l.words.size() && l.words[i] == "value") {
            int64_t v = r.integer(l, i + 1, "the value of the yes");
            if (yn != "yes") r.mistake(l, "only a yes has a value (a no is 0)");
            if (v < 1 || v > 255) r.mistake(l, "a yes is a non-zero 8-bit value, 1 to 255");
            yesValue = static_cast<uint8_t>(v);
            i += 2;
        }
        // A separate flag is needed because mods alone cannot tell a clause that asks for 0 from
        // no clause at all.
        bool setMods = false;
        uint32_t mods = 0;
        if (i < l.words.size() && l.words[i] == "modifiers") {
            mods = r.modifiers(l, i + 1);
            setMods = true;
            i += 2;
        }
        Line nested;
        bool hasNested = false;
        if (i < l.words.size()) {
            if (l.words[i] != "then") r.mistake(l, "unexpected \"" + l.words[i] + "\" (modifiers M, then ACTION)");
            if (i + 1 >= l.words.size()) r.mistake(l, "then what?");
            // The nested line starts as a copy of the outer one, so it keeps the line number for
            // messages; its words, text and children are then replaced.
            nested = l;
            // For "answer yes then ACTION x" i is 2, so the nested words start at index 3 and
            // ACTION becomes word 0, where a directive keyword belongs.
            nested.words.assign(l.words.begin() + static_cast<long>(i) + 1, l.words.end());
            nested.text = l.text.substr(l.text.find(" then ") + 6);
            nested.children.clear();
            hasNested = true;
            // Dispatching here in checking mode brings out mistakes in the action before the
            // script runs. In a real run this call is skipped, as the action must wait for the
            // question.
            if (r.checking()) r.dispatch(nested);  // parses it; it runs at the question
        }
        if (r.checking()) return;
        Runner* runner = &r;
        // Stays empty when there is neither a modifiers clause nor an action, so whoever runs it
        // must test it first.
        std::function<void()> during;
        // The closure outlives this handler, so nested is captured by value. The runner is held by
        // plain pointer and must still exist when the question comes.
        if (setMods || hasNested)
            during = [runner, setMods, mods, hasNested, nested] {
                if (setMods) runner->session().setModifiers(mods);
                if (hasNested) runner->atModalPoint(nested);
            };
        // For a no, yesValue is still 1, since a value clause was refused above; the first
        // argument is what tells the two answers apart.
        r.session().answer(yn == "yes", during, l.text, yesValue);
        if (!r.quiet()) r.out() << "\n" << l.number << ": " << l.text << "\n";
    });

// fault call N [code C]
// fault OPERATION [nth N|every|from N] [code C]
// fault acquire SUITE [version V] [nth N|every|from N] [code C]
// faults clear
DirectiveRegistration regFault(
    "fault",
    "fault call N [code C]\n  fault SUITE.OPERATION [nth N|every|from N] [code C]\n  fault acquire SUITE NAME [version V] "
    "[nth N|every|from N] [code C]",
    "makes host calls fail, counted from here on: the N-th host call of any kind; the N-th / every / from the "
    "N-th on call of an operation; the acquisition of a suite. Operations returning a code return C (default "
    "'PARM'); the others return their null value",
    [](Runner& r, const Line& l) {
        // Filled in clause by clause. A rule with no nth, from or every clause keeps the initial
        // when and n of FaultRule, and that n has to pass the zero test below.
        FaultRule rule;
        const std::string& first = r.word(l, 1, "call, acquire or an operation name");
        size_t i;
        if (first == "call") {
            rule.target = FaultRule::Target::AnyCall;
            rule.n = static_cast<uint64_t>(r.integer(l, 2, "the call number N"));
            i = 3;
        } else {
            // Names may run over several words without quotes, so these keywords mark where a name
            // ends and the clauses begin.
            std::vector<std::string> stops = {"nth", "every", "from", "code", "version"};
            if (first == "acquire") {
                rule.target = FaultRule::Target::Acquire;
                size_t j = 2;
                // For "fault acquire ADM Basic Suite version 2 nth 1" the loop joins words 2 to 4
                // into "ADM Basic Suite" and stops with j at 5. The version clause then moves i to
                // 7, where nth is read.
                for (; j < l.words.size(); ++j) {
                    if (std::find(stops.begin(), stops.end(), l.words[j]) != stops.end()) break;
                    if (!rule.suite.empty()) rule.suite += ' ';
                    rule.suite += l.words[j];
                }
                if (rule.suite.empty()) r.mistake(l, "acquire which suite?");
                i = j;
                if (i < l.words.size() && l.words[i] == "version") {
                    rule.version = static_cast<int32_t>(r.integer(l, i + 1, "a version"));
                    i += 2;
                }
            } else {
                rule.target = FaultRule::Target::Operation;
                // Besides returning the name, opName sets i, which is used below as the index of
                // the first clause word.
                std::string name = r.opName(l, 1, stops, &i);
                rule.op = SuiteRegistry::instance().findOp(name);
            }
            // At most one of nth, from and every is read; a second one is left over and refused by
            // noMore. The call form never gets here, as its number was read above.
            if (i < l.words.size() && l.words[i] == "nth") {
                rule.when = FaultRule::When::Nth;
                rule.n = static_cast<uint64_t>(r.integer(l, i + 1, "N"));
                i += 2;
            } else if (i < l.words.size() && l.words[i] == "from") {
                rule.when = FaultRule::When::From;
                rule.n = static_cast<uint64_t>(r.integer(l, i + 1, "N"));
                i += 2;
            } else if (i < l.words.size() && l.words[i] == "every") {
                rule.when = FaultRule::When::Every;
                ++i;
            }
        }
        // One test serves "call 0", "nth 0" and "from 0": a count that starts at 1 would never
        // match them.
        if (rule.n == 0) r.mistake(l, "calls are counted from 1");
        if (i < l.words.size() && l.words[i] == "code") {
            rule.code = r.code(l, i + 1);
            i += 2;
        }
        r.noMore(l, i);
        if (r.checking()) return;
        r.session().addFault(rule);
        // Prints the rule as it was understood, not the words of the line, so the log also shows
        // the code that applies when the line gave none.
        if (!r.quiet()) r.out() << "\n" << l.number << ": fault: " << rule.describe() << " -> " << describeCode(rule.code) << "\n";
    });

DirectiveRegistration regFaults("faults", "faults clear", "removes every injected fault",
                                [](Runner& r, const Line& l) {
                                    if (r.word(l, 1, "clear") != "clear") r.mistake(l, "faults clear");
                                    r.noMore(l, 2);
                                    if (r.checking()) return;
                                    // Empties the whole list; there is no way here to remove a
                                    // single rule.
                                    r.session().host().faults.clear();
                                });

DirectiveRegistration regBrowser("browser", "browser available|unavailable",
                                 "whether the host can open web pages (available at first)",
                                 [](Runner& r, const Line& l) {
                                     const std::string& w = r.word(l, 1, "available or unavailable");
                                     if (w != "available" && w != "unavailable") r.mistake(l, "browser available|unavailable");
                                     r.noMore(l, 2);
                                     if (r.checking()) return;
                                     r.session().host().browserAvailable = w == "available";
                                 });

}  // namespace
}  // namespace scenario
}  // namespace host
