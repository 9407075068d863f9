// The fault sweep and the unload/reload runs of the scenario corpus (see Reliability.h).
//
// A run plays a scenario through the ordinary runner, with its lines rewritten: expectations are dropped (a
// failure legitimately changes outcomes), every other line is wrapped in `sweep-step`, which lets the judge look
// at what the line did, and `faults clear` keeps the sweep's own fault. The first line, `sweep-begin`, installs
// the fault.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <map>
#include <sstream>

#include "core/Codes.h"
#include "dialogs/Dialogs.h"
#include "dialogs/Menus.h"
#include "reliability/Judge.h"
#include "reliability/Reliability.h"
#include "scenario/Scenario.h"

#if !defined(_WIN32)
#include <unistd.h>
// Present only when a sanitizer runtime is linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
#define PELLISTRA_HAVE_SANITIZER_HOOKS 1
#endif

namespace host {
namespace reliability {

namespace {

using scenario::Line;
using scenario::Runner;

// The run in progress. Runs are strictly one after the other (the host allows one at a time).
struct Context {
    // The plan and the report belong to runScenario's caller and its stack frame; the context only
    // borrows them for the length of one run.
    const RunPlan* plan = nullptr;
    RunReport* report = nullptr;
    // Filled while the scenario is rewritten, before the runner starts. The index here is the K of
    // a sweep-step line and the number that RunPlan::reloadBefore is compared with.
    std::vector<Line> originals;   // step k's own line
    // Made by sweep-begin once the lines are really played, so it stays null when the run ends
    // before that.
    std::unique_ptr<Judge> judge;
    // The scenario's own rules come after these in the list, so a count is enough to tell the two
    // kinds apart: 1 with the call budget alone, 2 when a fault is injected too.
    size_t ownFaults = 0;          // the first rules of Host::faults are the sweep's
};
// Set just around Runner::run. The directives below have no other way to reach the run, and a null
// here tells them that they were met outside a sweep.
Context* gRun = nullptr;

// What to print if a run takes the process down.
char gReplay[1024] = "";

// May run inside a signal handler, where the heap and stdio can be in any state. It therefore uses
// plain write on a static buffer, which the commands fill before they start a run.
void noteCrash(const char* what) {
#if !defined(_WIN32)
    // An array rather than a pointer, so that sizeof gives the length; the one subtracted is the
    // terminating zero.
    const char head[] = "\n*** the host process is going down during: ";
    ssize_t ignored = write(2, head, sizeof head - 1);
    ignored = write(2, gReplay, std::strlen(gReplay));
    ignored = write(2, "\n*** ", 5);
    ignored = write(2, what, std::strlen(what));
    ignored = write(2, "\n", 1);
    (void)ignored;
#else
    std::fprintf(stderr, "\n*** the host process is going down during: %s\n*** %s\n", gReplay, what);
#endif
}

// Prints the note, then lets the process die of the same signal. The default action has to be
// restored before the raise, or the raise would lead back into this handler and the parent would
// not see the real cause of death.
extern "C" void onFatalSignal(int sig) {
    noteCrash(sig == SIGSEGV ? "segmentation fault" : sig == SIGABRT ? "abort" : sig == SIGFPE ? "arithmetic fault" : "fatal signal");
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

#if defined(PELLISTRA_HAVE_SANITIZER_HOOKS)
// The sanitizer runtime calls this after it has printed its own report, hence the wording of the
// note.
extern "C" void onSanitizerDeath() { noteCrash("sanitizer report above"); }
#endif

// The static flag makes a second call harmless; the handlers are process-wide and need to be set
// once.
void installCrashNotes() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGILL}) std::signal(sig, onFatalSignal);
#if defined(PELLISTRA_HAVE_SANITIZER_HOOKS)
    // The symbol is weak, so its address is null when no sanitizer runtime is linked. Calling it
    // without this test would jump to address zero.
    if (&__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(onSanitizerDeath);
#endif
}

// Two digits for each byte, high half first, in memory order: the bytes 0x3A 0x05 give "3a05".
std::string hexBytes(const void* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

// The state after a step, as far as the user and the module's own block can tell.
std::string fingerprint(Runner& r, size_t msgBegin) {
    // The text is built line by line in a fixed order because firstDifference compares two of them
    // line by line and quotes the first pair that differs. Whatever is added here must come out
    // the same in two undisturbed runs.
    Session& s = r.session();
    Host& h = s.host();
    std::ostringstream out;
    // Messages are taken from msgBegin on, so they are this step's own. The parts below describe
    // the host's state as it stands after the step.
    for (size_t i = msgBegin; i < s.messages().size(); ++i) {
        const SentMessage& m = s.messages()[i];
        out << "message " << m.label << " (depth " << m.depth << ") -> " << describeCode(m.result) << "\n";
    }
    out << "document:\n" << r.documentText();
    for (size_t i = 0; i < h.doc.arts().size(); ++i) out << h.doc.arts()[i].name << ":" << h.doc.arts()[i].attrs << " ";
    out << "\ntoolbox:\n";
    for (const std::string& l : h.toolbox.describe()) out << "  " << l << "\n";
    for (const Tool& t : h.toolbox.tools())
        out << "  tool " << t.name << " title " << t.title << " tooltip " << t.tooltip << " icon " << t.iconResource
            << " options " << t.options << " group " << t.group << " toolset " << t.toolset << "\n";
    out << "cursor " << h.cursorId << "\nplug-in options " << h.pluginOptions << "\nmenu:\n";
    for (const std::string& l : menus::aboutMenuTree(h)) out << "  " << l << "\n";
    for (const NotifierRecord& n : h.notifiers) out << "notifier " << n.owner << " " << n.type << "\n";
    for (const QuestionRecord& q : h.questions)
        out << "question \"" << q.text << "\" " << (q.answered ? (q.yes ? "yes" : "no") : "unanswered") << "\n";
    for (const std::string& a : h.alerts) out << "alert \"" << a << "\"\n";
    for (const dialogs::Run& run : dialogs::manager(h).runs)
        out << "dialog " << run.name << " shown " << run.shown << " value " << run.value << "\n";
    for (const std::string& u : h.openedUrls) out << "opened " << u << "\n";
    // The blocks the module holds, in the order they were made: the Arrange Tool's state lives there.
    std::vector<std::pair<int, void*>> blocks;
    // Blocks are known by address, which can differ from run to run. Pairing each with its number
    // and sorting by it gives an order, and a name to print, that two runs can share.
    for (const auto& b : h.blocks) blocks.push_back({h.blockNumbers[b.first], b.first});
    std::sort(blocks.begin(), blocks.end());
    // The map's value for a block is used as its length, so the whole content goes into the text
    // and one changed byte shows up as a difference.
    for (const auto& b : blocks) out << "block#" << b.first << " " << hexBytes(b.second, h.blocks[b.second]) << "\n";
    return out.str();
}

// Looks at the first word alone, so it matches a directive whatever its arguments are. A line
// without words matches nothing.
bool isWord(const Line& l, const char* w) { return !l.words.empty() && l.words[0] == w; }

// Keeps the file and number of the line it stands for, so that messages and findings point into
// the scenario the user wrote and not into the rewritten list. The text is the words joined by
// single spaces.
Line syntheticLine(const Line& like, std::vector<std::string> words) {
    Line l;
    l.file = like.file;
    l.number = like.number;
    l.words = std::move(words);
    for (const std::string& w : l.words) l.text += (l.text.empty() ? "" : " ") + w;
    return l;
}

// Silent unless the run was asked for with a transcript, which keeps the many runs of a full sweep
// quiet.
void transcriptNote(const std::string& text) {
    if (gRun != nullptr && gRun->plan->transcript) std::cout << "    judge: " << text << "\n";
}

// ---- the directives of a rewritten scenario ----

// A module that does not stop calling the host is driven out: every call fails after the budget.
constexpr uint64_t kCallBudget = 200000;

// Has to be the first rewritten line. The judge must exist before the first sweep-step uses it,
// and the sweep's rules must enter the fault list ahead of any the scenario adds, because
// sweep-faults-clear and sweep-reload recognise them by their place at the front.
scenario::DirectiveRegistration regBegin(
    "sweep-begin", "sweep-begin",
    "(written by pellistra-host sweep / reload-anywhere, not for scenario files) installs the run's fault",
    [](Runner& r, const Line& l) {
        r.noMore(l, 1);
        // The checking pass goes through the same lines without playing them; installing rules or
        // a judge there would leave them behind for the real pass.
        if (r.checking() || gRun == nullptr) return;
        gRun->judge.reset(new Judge(r.session()));
        const RunPlan& plan = *gRun->plan;
        gRun->ownFaults = 0;
        // Call numbers start at 1, which leaves 0 free to mean a run without an injected fault.
        if (plan.faultCall > 0) {
            FaultRule f;
            f.target = FaultRule::Target::AnyCall;
            f.when = FaultRule::When::Nth;
            f.n = plan.faultCall;
            f.code = plan.faultCode;
            r.session().addFault(f);
            ++gRun->ownFaults;
        }
        // The budget rule is added in every run, plain ones included. It starts one past the
        // budget: calls 1 to 200000 are untouched, and call 200001 and those after it fail.
        FaultRule budget;
        budget.target = FaultRule::Target::AnyCall;
        budget.when = FaultRule::When::From;
        budget.n = kCallBudget + 1;
        budget.code = -108;
        r.session().addFault(budget);
        ++gRun->ownFaults;
    });

// Plays one original line between judge.begin and judge.end and records the state it left. The
// line is dispatched as it was written, so its own directive does the work and the wrapper only
// watches.
scenario::DirectiveRegistration regStep(
    "sweep-step", "sweep-step K",
    "(written by pellistra-host sweep / reload-anywhere, not for scenario files) runs the scenario's line K and "
    "judges what it did",
    [](Runner& r, const Line& l) {
        size_t k = static_cast<size_t>(r.integer(l, 1, "a step number"));
        // The bound is tested before the index is used. A scenario file that contains sweep-step
        // itself ends here as well, since no context exists then.
        if (gRun == nullptr || k >= gRun->originals.size()) r.mistake(l, "sweep-step outside a sweep");
        const Line& orig = gRun->originals[k];
        // The original line still gets its own check, so a mistake in it is found before anything
        // is played. The judge may not exist yet at this point.
        if (r.checking()) {
            r.dispatch(orig);
            return;
        }
        Session& s = r.session();
        Judge& judge = *gRun->judge;
        RunReport& report = *gRun->report;
        // The number of messages before the line marks where its own begin. Both the sent flag and
        // the fingerprint depend on taking it before the dispatch.
        size_t msgBegin = s.messages().size();
        // The judge is told about a line that unloads or reloads the code, the same two flags that
        // sweep-reload passes for the steps it puts in.
        bool unloads = isWord(orig, "unload"), reloads = isWord(orig, "reload");
        judge.begin();
        // A scenario::Failure ends the line but not the run: the step is counted as skipped, still
        // judged and still recorded. That keeps the index in report.steps equal to K, which
        // reloadRuns relies on when it turns steps into gaps.
        try {
            r.dispatch(orig);
        } catch (const scenario::Failure& f) {
            // The host has nothing to send: a tool, menu item or notifier the failure kept the module from adding.
            ++report.skipped;
            transcriptNote(std::string("line skipped: ") + f.what());
        }
        judge.end(orig.number, unloads, reloads);
        // Becomes true with the first call that the budget rule fails, so a module caught in a
        // loop is reported even if it then gives up quietly.
        if (s.host().callCount > kCallBudget) {
            Finding f;
            f.text = "the module made more than " + std::to_string(kCallBudget) + " host calls";
            f.line = orig.number;
            report.findings.push_back(f);
        }
        StepRecord rec;
        rec.line = orig.number;
        rec.sent = s.messages().size() > msgBegin;
        // Left empty for a line that sent nothing, because firstDifference passes over those
        // steps.
        if (rec.sent) rec.fingerprint = fingerprint(r, msgBegin);
        report.steps.push_back(rec);
    });

// Takes the place of a scenario's faults line. A plain clear would also remove the injected fault
// and the call budget, and the rest of the run would then test nothing.
scenario::DirectiveRegistration regFaultsClear(
    "sweep-faults-clear", "sweep-faults-clear",
    "(written by pellistra-host sweep, not for scenario files) removes the scenario's faults, keeps the sweep's",
    [](Runner& r, const Line& l) {
        r.noMore(l, 1);
        if (r.checking() || gRun == nullptr) return;
        auto& faults = r.session().host().faults;
        // With two rules of the sweep's and three of the scenario's, the last three go. The min
        // keeps the start of the range inside the list should it be shorter than expected.
        faults.erase(faults.begin() + static_cast<long>(std::min(gRun->ownFaults, faults.size())), faults.end());
    });

// Unloads and reloads the code between two steps, each half judged on its own. The sweep's own
// rules stay in force meanwhile, so the call budget also covers the calls made here.
scenario::DirectiveRegistration regReload(
    "sweep-reload", "sweep-reload",
    "(written by pellistra-host reload-anywhere, not for scenario files) unloads and reloads the module's code",
    [](Runner& r, const Line& l) {
        r.noMore(l, 1);
        if (r.checking() || gRun == nullptr) return;
        Session& s = r.session();
        if (!s.loaded()) return;  // the scenario has unloaded it itself
        Judge& judge = *gRun->judge;
        // The scenario's own faults are set for its own lines: the unload and reload put in here neither meet
        // them nor count towards them (a rule for the nth string comparison would otherwise fire in the unload).
        auto& faults = s.host().faults;
        // Everything from this index on is the scenario's. The rules are copied out before the
        // erase and go back behind the sweep's in their old order.
        size_t own = std::min(gRun->ownFaults, faults.size());
        std::vector<FaultRule> scenarioFaults(faults.begin() + static_cast<long>(own), faults.end());
        faults.erase(faults.begin() + static_cast<long>(own), faults.end());
        std::string error;
        judge.begin();
        bool ok = s.unload(&error);
        judge.end(l.number, true, false);
        // A reload is tried only after an unload that worked; otherwise the error text of the
        // unload is the one reported.
        if (ok) {
            judge.begin();
            ok = s.reload(&error);
            judge.end(l.number, false, true);
        }
        // Done before the result is looked at, so the scenario's next line finds its faults again
        // even when the unload or reload failed.
        faults.insert(faults.end(), scenarioFaults.begin(), scenarioFaults.end());
        if (!ok) {
            Finding f;
            f.text = "unloading and reloading the code failed: " + error;
            f.line = l.number;
            gRun->report->findings.push_back(f);
        }
        transcriptNote("the code was unloaded and reloaded here");
    });

// Reads in binary mode, so line ends reach the scenario reader as they are in the file. False
// means the file could not be opened; an empty file is a success with empty content.
bool readFile(const std::string& path, std::string* content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *content = ss.str();
    return true;
}

}  // namespace

// Plays one scenario under one plan: read and parse it, rewrite the lines, run them with gRun set,
// then copy what the commands need out of the host's log and the judge. Runner, session and judge
// end with this function, so the report holds copies and no pointers into them.
RunReport runScenario(const RunPlan& plan) {
    RunReport report;
    std::string content;
    if (!readFile(plan.file, &content)) {
        report.status = 2;
        report.runnerOutput = "cannot read " + plan.file;
        return report;
    }
    std::vector<Line> lines;
    try {
        lines = scenario::readScenario(plan.file, content);
    } catch (const scenario::Mistake& m) {
        report.status = 2;
        report.runnerOutput = m.what();
        return report;
    }
    Context ctx;
    ctx.plan = &plan;
    ctx.report = &report;
    std::vector<Line> rewritten;
    // Gives sweep-begin a place to point to. An empty scenario has no first line, so a default one
    // is used and just the file name is filled in.
    Line first = lines.empty() ? Line() : lines[0];
    first.file = plan.file;
    rewritten.push_back(syntheticLine(first, {"sweep-begin"}));
    for (const Line& l : lines) {
        // Expect and faults lines leave the loop before a step number is taken. A scenario of
        // step, expect, faults, step therefore has the steps K = 0 and K = 1.
        if (isWord(l, "expect")) continue;
        if (isWord(l, "faults")) {
            rewritten.push_back(syntheticLine(l, {"sweep-faults-clear"}));
            continue;
        }
        size_t k = ctx.originals.size();
        // A plan without a single gap has -1 here, which equals no step number.
        bool reloadHere = plan.reloadEverywhere || plan.reloadBefore == static_cast<int>(k);
        // Goes in ahead of the step, so that the step's first message meets freshly loaded code.
        // It gets no number of its own, which keeps K the same in runs with and without reloads.
        if (reloadHere) rewritten.push_back(syntheticLine(l, {"sweep-reload"}));
        ctx.originals.push_back(l);
        rewritten.push_back(syntheticLine(l, {"sweep-step", std::to_string(k)}));
    }

    scenario::RunOptions options;
    options.modulePath = plan.modulePath;
    options.quiet = !plan.transcript;
    options.skipUnsendable = true;
    // Without a transcript the runner writes here and the text serves as the explanation if the
    // run ends badly. With one it goes straight to stdout and this stays empty. It is declared
    // before the runner, which writes to it, and so outlives it.
    std::ostringstream sink;
    Runner runner(std::move(rewritten), options, plan.transcript ? std::cout : sink);
    // The directives find the plan, report and judge through this pointer. The context is a local
    // of this function, so the pointer has to be cleared before the return.
    gRun = &ctx;
    report.status = runner.run();
    gRun = nullptr;
    // Adds to the count that the sweep-step lines have already written into the report during the
    // run.
    report.skipped += runner.skippedAtModalPoints();
    if (report.status != 0) report.runnerOutput = sink.str();
    if (report.status == 2) return report;  // a mistake in the file, or a module the host refuses: nothing ran
    Session& s = runner.session();
    const Host& h = s.host();
    report.calls = h.callCount;
    report.codeOps.reserve(h.log.size());
    report.opNames.reserve(h.log.size());
    // One entry per logged call, in call order, so call N is found at index N - 1. sweepAll uses
    // the first list to decide how many codes a call is tried with, and the second to name it.
    for (const CallRecord& r : h.log) {
        report.codeOps.push_back(r.op->fail == FailMode::Code ? 1 : 0);
        report.opNames.push_back(r.op->fullName());
    }
    // The judge's findings are copied behind those that the directives added during the run.
    if (ctx.judge) {
        for (const Finding& f : ctx.judge->findings()) report.findings.push_back(f);
        if (plan.transcript)
            for (const std::string& n : ctx.judge->notes) std::cout << "judge: " << n << "\n";
    }
    // A run that stopped early counts as failed even if the judge saw nothing wrong up to that
    // point.
    if (report.status == 1) {
        Finding f;
        f.text = "the run stopped: " + sink.str();
        report.findings.push_back(f);
    }
    return report;
}

// ---- the commands ----

namespace {

struct Options {
    std::vector<std::string> files;
    std::string modulePath;
    // Never empty after a successful parseOptions, which puts in the defaults; sweepOne and
    // sweepAll both take the first entry without a test.
    std::vector<int32_t> codes;
    // Zero means that no single call was asked for, which is how commandMain tells a full sweep
    // from a replay.
    uint64_t call = 0;
    // Needed beside the code because every value of the code, zero included, can be a given one.
    bool hasCode = false;
    int32_t code = 0;
    // Any negative value means no single gap: all of them are run.
    int gap = -1;
    bool quiet = false;
    std::set<std::string> known;  // tags of findings reported already: counted, not failed
};

void usage(std::ostream& out) {
    out << "usage: pellistra-host sweep FILE... [--codes C,C...] [--known TAG,...] [--module PATH] [--quiet]\n"
           "       pellistra-host sweep FILE --call N --code C [--module PATH]\n"
           "       pellistra-host reload-anywhere FILE... [--module PATH] [--quiet]\n"
           "       pellistra-host reload-anywhere FILE --gap K [--module PATH]\n"
           "\n"
           "sweep: plays each scenario once per host call it makes, with that call failing (once per code, default\n"
           "-108 and 'S!Fd'; once for operations that return no code), and judges each run by the frame's rules:\n"
           "results, alerts and error dialogs, the host's checks, the document against the successful calls.\n"
           "With --call N --code C: that one run, with its transcript (the replay of a failure).\n"
           "\n"
           "What a failure must lead to, judged in every run (and by the fuzz targets):\n"
           "  a failed suite acquisition: no handler runs, the result is the row's code, the alert names the row\n"
           "    while the dialog manager's basic suite is held, the error dialog shows the code (unless it is 1,\n"
           "    'S!Fd' or 'STOP', or the dialog manager's suites are missing); the rows acquired are released;\n"
           "  a failed startup step: startup ends there with its code, which is reported;\n"
           "  a failed string comparison: the message is not recognised (unequal texts);\n"
           "  in a tool's click or cursor tracking (the tools read a failed query as the value preset before it):\n"
           "    a failed hit test, is-hit answer or hit group: nothing is under the point, so no object or layer is\n"
           "      queried or changed and no question is put; a click may only deselect all art; the cursor is the\n"
           "      one for nothing under the point (Arrange 18001 for a click, 18001-18003 while tracking; Lock 18009);\n"
           "    a failed layer query of the pick: no layer, so no question, no change and no cursor for a click,\n"
           "      18008 for the Lock Tool's tracking;\n"
           "    a question that cannot be put (the question or its host string failed): a no, so no unlock,\n"
           "      selection, lock or re-stack follows;\n"
           "    a failed access to the module's file (its access or its information): no cursor is loaded or set.\n"
           "\n"
           "reload-anywhere: plays each scenario once per message line with the module's code unloaded and\n"
           "reloaded just before it (and once before every such line), and compares the state after every line with\n"
           "the plain run: results, document, toolbox, cursor, menu, questions, dialogs and the globals block.\n"
           "With --gap K: that one run (K counts the scenario's non-expectation lines from 0), with its transcript.\n"
           "\n"
           "  --codes C,C...   the codes a failing call returns, each a number, 0x... or 'ABCD' (sweep)\n"
           "  --known TAG,...  findings of these kinds (reported already, not fixed yet) are counted, not failed\n"
           "                   (sweep): null-passed-on (the module passed on a null that a failed host call gave it)\n"
           "  --call N         the host call to fail, counted from 1 over the whole run (sweep, with --code)\n"
           "  --code C         the code it returns (sweep, with --call)\n"
           "  --gap K          the one place to unload and reload (reload-anywhere)\n"
           "  --module PATH    the module to load (default: the native module beside the host); a 32-bit\n"
           "                   Windows module runs on an emulated i386\n"
           "  --quiet          only the summary line of each scenario and the failures\n"
           "  --help           this text\n"
           "\n"
           "Exit status: 0 every run held; 1 a run failed (each failure is printed with its replay command);\n"
           "2 a usage mistake or a scenario that cannot be read.\n";
}

// Starts at 2 because argv[1] is the subcommand. Mistakes are thrown inside the loop, printed in
// one place and turned into false; a command line without a file also gives false, without a
// message of its own.
bool parseOptions(int argc, char** argv, Options* o) {
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument whatever it looks like and moves the loop past it, so "--code
        // -108" reads -108 as the value and not as an option.
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(std::string("missing ") + what + " after " + a);
            return argv[++i];
        };
        try {
            if (a == "--module") {
                o->modulePath = value("a path");
            } else if (a == "--codes") {
                std::string list = value("codes");
                size_t pos = 0;
                // Splits at commas. For "-50,-108" the first round takes "-50" and moves to 4, the
                // second finds no comma, takes the rest and leaves. The <= lets a trailing comma
                // yield an empty last item, which goes to parseCode like the others.
                while (pos <= list.size()) {
                    size_t comma = list.find(',', pos);
                    std::string one = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                    std::optional<int32_t> c = parseCode(one);
                    if (!c) throw std::runtime_error("not a result code: " + one);
                    o->codes.push_back(*c);
                    if (comma == std::string::npos) break;
                    pos = comma + 1;
                }
            } else if (a == "--call") {
                // Text that is not a number, or too large, makes stoull throw a standard
                // exception, which the catch below reports like the other mistakes.
                o->call = std::stoull(value("a call number"));
                if (o->call == 0) throw std::runtime_error("calls are counted from 1");
            } else if (a == "--code") {
                std::optional<int32_t> c = parseCode(value("a code"));
                if (!c) throw std::runtime_error("not a result code");
                o->code = *c;
                o->hasCode = true;
            } else if (a == "--gap") {
                o->gap = std::stoi(value("a line number"));
            } else if (a == "--known") {
                std::string list = value("tags");
                size_t pos = 0;
                while (pos <= list.size()) {
                    size_t comma = list.find(',', pos);
                    o->known.insert(list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
                    if (comma == std::string::npos) break;
                    pos = comma + 1;
                }
            } else if (a == "--quiet") {
                o->quiet = true;
            } else if (!a.empty() && a[0] != '-') {
                o->files.push_back(a);
            } else {
                throw std::runtime_error("unexpected argument " + a);
            }
        } catch (const std::exception& e) {
            std::cerr << "pellistra-host: " << e.what() << "\n";
            return false;
        }
    }
    // The first code matters most: it is the one a call without a result code is tried with, and
    // the one a replay uses when --code is left out.
    if (o->codes.empty()) o->codes = {-108, 0x53214664};
    return !o->files.empty();
}

// Makes an argument fit to paste into a POSIX shell. Inside single quotes only the single quote
// needs care: it closes the quoting, adds an escaped quote and opens it again, so it's becomes
// 'it'\''s'.
std::string quoteArg(const std::string& s) {
    bool plain = !s.empty() && s.find_first_of(" '\"\\$`!*?&;|<>()") == std::string::npos;
    if (plain) return s;
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A code as the replay command takes it: four-character codes in hexadecimal, so that no shell quoting is needed.
std::string codeArg(int32_t c) {
    // Small numbers stay decimal: -108 gives "-108". Anything outside the range is printed as its
    // 32 bits, so the default four-character code gives "0x53214664", a form --code reads back.
    if (c >= -65536 && c <= 65535) return std::to_string(c);
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(c));
    return buf;
}

// A line number of 0 means that the finding belongs to no scenario line, and the place is then
// left out.
void printFindings(const std::vector<Finding>& fs, const std::string& prefix) {
    for (const Finding& f : fs)
        std::cout << prefix << (f.line ? "line " + std::to_string(f.line) + ": " : std::string()) << f.text << "\n";
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Begins with a space so that it can be appended to a replay command as it is, and is empty when
// the default module is in use.
std::string moduleArg(const Options& o) { return o.modulePath.empty() ? std::string() : " --module " + quoteArg(o.modulePath); }

// Replays a single fault. commandMain has already made sure that there is exactly one file and a
// call number above 0.
int sweepOne(const Options& o) {
    RunPlan plan;
    plan.file = o.files[0];
    plan.modulePath = o.modulePath;
    plan.faultCall = o.call;
    plan.faultCode = o.hasCode ? o.code : o.codes[0];
    plan.transcript = true;
    // Set before the run starts, since a crash note can print only what is already in the buffer.
    // A longer command is cut to fit.
    std::snprintf(gReplay, sizeof gReplay, "pellistra-host sweep %s --call %llu --code %s", plan.file.c_str(),
                  static_cast<unsigned long long>(o.call), codeArg(plan.faultCode).c_str());
    RunReport rep = runScenario(plan);
    if (rep.status == 2) {
        std::cout << rep.runnerOutput << "\n";
        return 2;
    }
    std::cout << "\nsweep: call " << o.call;
    // A call number beyond what the run reached has no name to show; the fault then did not strike
    // at all.
    if (o.call > 0 && o.call <= rep.opNames.size()) std::cout << " (" << rep.opNames[o.call - 1] << ")";
    std::cout << " failing with " << describeCode(plan.faultCode) << "; " << rep.calls << " host calls; "
              << rep.skipped << " action(s) the host could not send\n";
    if (rep.findings.empty()) {
        std::cout << "HELD: nothing the failure does not explain\n";
        return 0;
    }
    printFindings(rep.findings, "FAILED ");
    return 1;
}

// First plays the scenario without a fault to learn how many calls it makes and which return a
// code, then once more per call and code. Call N of the plain run is call N of the faulted one
// because both run alike up to the fault.
int sweepAll(const Options& o) {
    uint64_t injected = 0, failedRuns = 0, heldRuns = 0;
    std::map<std::string, std::pair<uint64_t, std::string>> known;  // tag -> runs, first replay
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& file : o.files) {
        auto tf = std::chrono::steady_clock::now();
        RunPlan base;
        base.file = file;
        base.modulePath = o.modulePath;
        std::snprintf(gReplay, sizeof gReplay, "pellistra-host sweep %s (the run without a fault)", file.c_str());
        RunReport plain = runScenario(base);
        if (plain.status == 2) {
            std::cout << plain.runnerOutput << "\n";
            // A file that cannot be played ends the whole command, and the totals of the files
            // before it are not printed.
            return 2;
        }
        uint64_t fileRuns = 0, fileFailed = 0;
        if (!plain.findings.empty()) {
            // A scenario that fails by itself counts as one failed run, and the faults are
            // injected all the same.
            ++fileFailed;
            std::cout << "FAIL " << file << " without any fault:\n";
            printFindings(plain.findings, "    ");
            std::cout << "    replay: pellistra-host run " << file << moduleArg(o) << "\n";
        }
        int printed = 0;
        for (uint64_t n = 1; n <= plain.calls; ++n) {
            // Three calls, two of them returning codes, make 2 * 2 + 1 = 5 runs with the two
            // default codes.
            size_t codes = plain.codeOps[n - 1] ? o.codes.size() : 1;
            for (size_t ci = 0; ci < codes; ++ci) {
                RunPlan plan = base;
                plan.faultCall = n;
                plan.faultCode = o.codes[ci];
                // Renewed for every run. It serves both the crash note and the replay line printed
                // under a failure.
                std::snprintf(gReplay, sizeof gReplay, "pellistra-host sweep %s --call %llu --code %s%s", file.c_str(),
                              static_cast<unsigned long long>(n), codeArg(plan.faultCode).c_str(), moduleArg(o).c_str());
                RunReport rep = runScenario(plan);
                ++fileRuns;
                std::vector<Finding> open;
                for (const Finding& f : rep.findings) {
                    // Findings with a known tag are taken out before the run is judged, so a run
                    // that has nothing else counts as held. The first one seen of each tag is kept
                    // as the example.
                    if (!f.tag.empty() && o.known.count(f.tag)) {
                        auto& k = known[f.tag];
                        // Counts findings, so a run with two of the same tag adds two.
                        if (k.first++ == 0) k.second = std::string(gReplay) + "\n        " + f.text;
                        continue;
                    }
                    open.push_back(f);
                }
                rep.findings.swap(open);
                if (rep.findings.empty()) continue;
                ++fileFailed;
                // The counter goes up for every failed run but the details stop after 25, so 30
                // failures print 25 and then "and 5 more".
                if (printed++ < 25) {
                    std::cout << "FAIL " << file << ": call " << n << " (" << plain.opNames[n - 1] << ") failing with "
                              << describeCode(plan.faultCode) << "\n";
                    printFindings(rep.findings, "    ");
                    std::cout << "    replay: " << gReplay << "\n";
                }
            }
        }
        if (printed > 25) std::cout << "... and " << (printed - 25) << " more failed runs in " << file << "\n";
        injected += fileRuns;
        failedRuns += fileFailed;
        // The 1 is the plain run, whose failure is already in fileFailed: 10 faults with 2
        // failures in all leave 9 runs held.
        heldRuns += fileRuns + 1 - fileFailed;
        if (!o.quiet)
            std::printf("sweep %s: %llu host calls, %llu faults injected, %llu failed, %.1f s\n", file.c_str(),
                        static_cast<unsigned long long>(plain.calls), static_cast<unsigned long long>(fileRuns),
                        static_cast<unsigned long long>(fileFailed), secondsSince(tf));
    }
    for (const auto& k : known)
        std::printf("known issue %s: %llu finding(s), e.g. %s\n", k.first.c_str(),
                    static_cast<unsigned long long>(k.second.first), k.second.second.c_str());
    std::printf("sweep: %zu scenario(s), %llu faults injected, %llu failed run(s), %.1f s\n", o.files.size(),
                static_cast<unsigned long long>(injected), static_cast<unsigned long long>(failedRuns), secondsSince(t0));
    // Each scenario is also played once without a fault, the run every faulted one is judged against.
    std::printf("%llu run(s) passed, %llu failed: %llu with a fault injected, and %zu without (each scenario's plain "
                "run)\n",
                static_cast<unsigned long long>(heldRuns), static_cast<unsigned long long>(failedRuns),
                static_cast<unsigned long long>(injected), o.files.size());
    std::fflush(stdout);
    return failedRuns == 0 ? 0 : 1;
}

// The first step whose state differs, as a short diff.
std::string firstDifference(const RunReport& want, const RunReport& got) {
    // The lists point into the two reports, which have to outlive this call. Dropping the steps
    // that sent nothing pairs the runs by sending lines, the n-th of one with the n-th of the
    // other.
    std::vector<const StepRecord*> a, b;
    for (const StepRecord& s : want.steps) if (s.sent) a.push_back(&s);
    for (const StepRecord& s : got.steps) if (s.sent) b.push_back(&s);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Reached when one run has used up its sending lines and all pairs before were equal, so
        // an earlier difference in state is reported in preference to this one.
        if (i >= a.size() || i >= b.size()) return "the runs sent messages on a different number of lines";
        if (a[i]->fingerprint == b[i]->fingerprint) continue;
        std::istringstream x(a[i]->fingerprint), y(b[i]->fingerprint);
        std::string lx, ly;
        // Walks both texts together until both have ended. When one is shorter its missing lines
        // read "(nothing)", so an added or lost line at the end still shows.
        while (true) {
            bool gx = static_cast<bool>(std::getline(x, lx)), gy = static_cast<bool>(std::getline(y, ly));
            if (!gx && !gy) break;
            if (!gx) lx = "(nothing)";
            if (!gy) ly = "(nothing)";
            if (lx != ly)
                return "after line " + std::to_string(a[i]->line) + ": \"" + ly + "\" where the plain run has \"" + lx + "\"";
        }
    }
    // An empty text is the sign for no difference; reloadRuns tests for just that.
    return std::string();
}

// Plays each scenario undisturbed, then with reloads put in, and fails a run if its states differ
// from the plain run's or the judge found something.
int reloadRuns(const Options& o) {
    uint64_t runs = 0, failed = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& file : o.files) {
        auto tf = std::chrono::steady_clock::now();
        RunPlan base;
        base.file = file;
        base.modulePath = o.modulePath;
        bool one = o.gap >= 0;
        if (one) base.transcript = true;
        std::snprintf(gReplay, sizeof gReplay, "pellistra-host reload-anywhere %s (the plain run)", file.c_str());
        // Built without the transcript flag even for a single gap, so that stdout shows just the
        // run with the reload.
        RunReport plain = runScenario(RunPlan{file, o.modulePath});
        if (plain.status == 2) {
            std::cout << plain.runnerOutput << "\n";
            return 2;
        }
        std::vector<int> gaps;
        std::vector<bool> everywhere;
        // The number is not compared with the length of the scenario. One past the last step
        // matches no step, so no reload is put in and the run repeats the plain one.
        if (one) {
            gaps.push_back(o.gap);
            everywhere.push_back(false);
        } else {
            // Reloading before a line that sends nothing would test no message, so those get no
            // run. If steps 0 and 2 of three send, the runs are gap 0, gap 2 and the one with
            // reloads everywhere.
            for (size_t k = 0; k < plain.steps.size(); ++k)
                if (plain.steps[k].sent) {
                    gaps.push_back(static_cast<int>(k));
                    everywhere.push_back(false);
                }
            // The last run reloads before every step, including the ones that send nothing; the -1
            // keeps the two lists the same length.
            gaps.push_back(-1);
            everywhere.push_back(true);
        }
        uint64_t fileFailed = 0;
        for (size_t g = 0; g < gaps.size(); ++g) {
            RunPlan plan = base;
            plan.reloadBefore = gaps[g];
            plan.reloadEverywhere = everywhere[g];
            std::string replay = "pellistra-host reload-anywhere " + file +
                                 (everywhere[g] ? std::string(" (before every line)") : " --gap " + std::to_string(gaps[g])) +
                                 moduleArg(o);
            // Copied through a "%s" so that a percent sign in a path is not read as a format.
            std::snprintf(gReplay, sizeof gReplay, "%s", replay.c_str());
            RunReport rep = runScenario(plan);
            ++runs;
            std::string diff = firstDifference(plain, rep);
            // Two separate tests: the states may agree while the judge objects, or differ without
            // breaking any of its rules.
            if (diff.empty() && rep.findings.empty()) continue;
            ++fileFailed;
            std::cout << "FAIL " << file << ": code unloaded and reloaded "
                      << (everywhere[g] ? std::string("before every line") : "before line " + std::to_string(
                              gaps[g] < static_cast<int>(plain.steps.size()) ? plain.steps[gaps[g]].line : 0))
                      << "\n";
            if (!diff.empty()) std::cout << "    " << diff << "\n";
            printFindings(rep.findings, "    ");
            std::cout << "    replay: " << replay << "\n";
        }
        failed += fileFailed;
        if (!o.quiet && !one)
            std::printf("reload-anywhere %s: %zu runs, %llu failed, %.1f s\n", file.c_str(), gaps.size(),
                        static_cast<unsigned long long>(fileFailed), secondsSince(tf));
    }
    std::printf("reload-anywhere: %zu scenario(s), %llu runs, %llu failed, %.1f s\n", o.files.size(),
                static_cast<unsigned long long>(runs), static_cast<unsigned long long>(failed), secondsSince(t0));
    std::printf("%llu run(s) passed, %llu failed\n", static_cast<unsigned long long>(runs - failed),
                static_cast<unsigned long long>(failed));
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

}  // namespace

bool isCommand(const std::string& word) { return word == "sweep" || word == "reload-anywhere"; }

// Checks the arguments, then hands over to one of the three commands, whose result becomes the
// exit status. Help is looked for first and in any place, so it works even beside arguments that
// would be refused.
int commandMain(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    for (int i = 2; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            usage(std::cout);
            return 0;
        }
    Options o;
    if (!isCommand(cmd) || !parseOptions(argc, argv, &o)) {
        usage(std::cerr);
        return 2;
    }
    // Done before the first run of any command, so that a crash in the module names the replay
    // command.
    installCrashNotes();
    if (cmd == "sweep") {
        // A given call number selects the single replay, which makes sense for one scenario only,
        // as call numbers differ between files.
        if (o.call > 0) {
            if (o.files.size() != 1) {
                usage(std::cerr);
                return 2;
            }
            return sweepOne(o);
        }
        return sweepAll(o);
    }
    // A gap counts the steps of one scenario, so it is refused with several files, as the call
    // number is above.
    if (o.gap >= 0 && o.files.size() != 1) {
        usage(std::cerr);
        return 2;
    }
    return reloadRuns(o);
}

}  // namespace reliability
}  // namespace host
