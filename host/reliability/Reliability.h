// Reliability runs of the scenario corpus: the same stories with a host call failing, or with the module's code
// unloaded and reloaded between two messages, judged by the frame's own rules instead of the scenario's
// expectations.
//
//   pellistra-host sweep FILE...                   every host call of every scenario fails once per code
//   pellistra-host sweep FILE --call N --code C    one run, with a transcript (the replay of a failure)
//   pellistra-host reload-anywhere FILE...         unload and reload the code before every message
//   pellistra-host reload-anywhere FILE --gap K    one run, with a transcript
//
// What a run checks after every scenario line that sent messages (the Judge, Judge.cpp):
//   - each message's result, alert and error dialog, derived from the frame's rules and the host's answers
//     (the suite walk, startup's first failing step, tool messages always 0, silent codes);
//   - no violation of the host's checks, except those a failure legitimately causes (a failed release leaves
//     the rest of the table acquired, a failed free leaves the block, a question or dialog the failure
//     added or removed finds no scripted user);
//   - the document changed only by the calls that succeeded (replayed onto the document as it was), and only
//     through handles the host handed out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {
namespace reliability {

// The table the frame acquires on every outermost call, in its order.
struct SuiteRow {
    const char* name;
    int32_t version;
};
constexpr int kSuiteRows = 27;
extern const SuiteRow kSuiteTable[kSuiteRows];
// Rows of the dialog manager's suites the error report needs (basic, dialog, item).
constexpr int kRowADMBasic = 15, kRowADMDialog = 16, kRowADMItem = 17;

struct Finding {
    std::string text;
    uint32_t message = 0;   // outermost message number, 0 when not tied to one
    int line = 0;           // the scenario line
    std::string tag;        // a kind of finding reported already (see --known), empty for the others
};

struct RunPlan {
    std::string file;
    std::string modulePath;     // empty: the default module
    uint64_t faultCall = 0;     // 0: no injected fault; else the N-th host call of the run fails
    int32_t faultCode = 0;
    int reloadBefore = -1;      // >= 0: unload and reload the code before step K (a scenario line that sends)
    bool reloadEverywhere = false;
    bool transcript = false;    // print the runner's transcript and the judge's notes to stdout
};

struct StepRecord {
    int line = 0;
    bool sent = false;          // the line sent at least one message
    std::string fingerprint;    // the state after it: results, document, toolbox, cursor, menu, globals
};

struct RunReport {
    int status = 0;                  // the runner's exit status (0, or 2 for a file it cannot read)
    std::string runnerOutput;        // what the runner printed when status != 0
    uint64_t calls = 0;              // host calls the run made
    std::vector<uint8_t> codeOps;    // per call (index seq - 1): 1 when the operation returns a result code
    std::vector<std::string> opNames;  // per call: the operation's full name
    std::vector<StepRecord> steps;
    std::vector<Finding> findings;
    int skipped = 0;                 // actions the host could not send (a tool the failure never added, ...):
                                     // scenario lines, and actions at modal points
};

RunReport runScenario(const RunPlan& plan);

// `pellistra-host sweep ...` and `pellistra-host reload-anywhere ...`; argv[1] is the subcommand.
int commandMain(int argc, char** argv);
bool isCommand(const std::string& word);

}  // namespace reliability
}  // namespace host
