// Scenario files: a document, host set-up, actions (messages to the module) and expectations, one per line.
//
// The runner reads the whole file, then makes two passes: the first only parses every line (so a mistake
// anywhere is reported as file:line before anything runs), the second plays it and writes the transcript.
// Directives and expectations register themselves; see host/README.md.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/Session.h"

namespace host {
namespace scenario {

struct Line {
    std::string file;
    int number = 0;
    int indent = 0;
    std::string text;                // the line without its comment, trimmed
    std::vector<std::string> words;  // split at blanks; "double quotes" make one word
    std::vector<Line> children;      // the lines indented below it
};

// Reads a scenario; throws Mistake for bad quoting or indentation, naming every such line (one per text line).
std::vector<Line> readScenario(const std::string& file, const std::string& content);
std::vector<std::string> splitWords(const std::string& text, std::string* error);

// The text of a `note` line: the rest of the line after the word, or the one quoted word that makes it up.
std::string noteText(const Line& l);

// The known name closest to `name` (case aside, a few letters added, dropped or changed), or "" when none is
// close enough to be the one meant.
std::string closestName(const std::string& name, const std::vector<std::string>& known);
// The document of a scenario file: its `layer` blocks, every other line left out, built afresh into `doc` (left
// as it was when a line is wrong: Mistake, file:line: what).
void readDocument(const std::vector<Line>& lines, Document& doc);
// The document as `layer` blocks, which readDocument reads back as the same document.
std::string writeDocument(const Document& doc);

// A mistake in the scenario file itself.
struct Mistake : std::runtime_error {
    Mistake(const Line& l, const std::string& what)
        : std::runtime_error(l.file + ":" + std::to_string(l.number) + ": " + what), line(l.number) {}
    explicit Mistake(const std::string& whole) : std::runtime_error(whole) {}
    int line = 0;  // 0: not known
};
// An expectation that does not hold, or a violation by the module.
struct Failure : std::runtime_error {
    explicit Failure(const std::string& what) : std::runtime_error(what) {}
};

class Runner;
typedef std::function<void(Runner&, const Line&)> Handler;

struct Directive {
    std::string word, usage, help;
    Handler run;
    bool expectation = false;
};
const std::vector<Directive>& directives();
const Directive* findDirective(const std::string& word, bool expectation);

// A directive: a line that starts with `word`.
struct DirectiveRegistration {
    DirectiveRegistration(const char* word, const char* usage, const char* help, Handler run);
};
// An expectation: a line `expect word ...`.
struct ExpectationRegistration {
    ExpectationRegistration(const char* word, const char* usage, const char* help, Handler run);
};

struct LastAction;
// Lines a part of the host adds to an action's transcript from records of its own (the dialogs the user met,
// the About menu), after the questions and alerts.
typedef std::function<void(Runner&, const LastAction&)> TranscriptPart;
struct TranscriptRegistration {
    explicit TranscriptRegistration(TranscriptPart part);
};

// What the last action did, for the expectations that look at it.
struct LastAction {
    bool valid = false;
    int line = 0;
    std::string what;
    ASErr result = 0;
    size_t logBegin = 0, logEnd = 0;
    size_t questionsBegin = 0, questionsEnd = 0;
    size_t alertsBegin = 0, alertsEnd = 0;
};

class RunObserver;

struct RunOptions {
    std::string modulePath;          // empty: the default module
    bool quiet = false;              // no transcript, only the verdict
    RunObserver* observer = nullptr;  // told of every line and action as the run goes (not owned)
    // An action at a modal point that the host cannot send (a tool or item the module never added) is skipped
    // and counted instead of failing the run: the reliability runs, where a failure legitimately keeps the
    // module from adding it.
    bool skipUnsendable = false;
};

// Follows a run from outside: the demo's story teller and picture writer. Told of every line of the file before
// it runs (second pass only), and of every outermost action just before its message is sent and again after its
// transcript is written. Nested actions (from a modal point) are part of the outer one and are not reported.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void line(Runner&, const Line&) {}
    virtual void acting(Runner&, const Line&) {}
    virtual void acted(Runner&, const Line&, const LastAction&) {}
};

class Runner {
public:
    Runner(std::vector<Line> lines, RunOptions options, std::ostream& out);
    ~Runner();
    // Checks, then plays the scenario. Returns 0 when every expectation held and no violation occurred, 1 when
    // something failed, 2 for a mistake in the file or a module the host refuses. Writes the verdict to `out`.
    int run();

    bool checking() const { return checking_; }
    Session& session() { return *session_; }
    std::ostream& out() { return *out_; }
    bool quiet() const { return options_.quiet; }
    const LastAction& last() const { return last_; }
    // Runs an action: the message(s) `send` makes, with their transcript. Nested actions (from a modal point)
    // are recorded within the outer one.
    void act(const Line& l, const std::string& what, const std::function<ASErr()>& send);
    // Runs one line as a directive or expectation.
    void dispatch(const Line& l);
    // Runs a line at a modal point ("then ACTION"), inside a call of the module's. A failure there cannot be
    // thrown: it would unwind through the module's frames. It is kept and the line ends; once the outermost
    // action is back in the host the run fails with it, or, with skipUnsendable, it is counted as skipped.
    void atModalPoint(const Line& l);
    // Lines at modal points skipped so far (skipUnsendable only).
    int skippedAtModalPoints() const { return skippedAtModalPoints_; }
    // Notes a passed expectation in the transcript.
    void passed(const Line& l);

    [[noreturn]] void mistake(const Line& l, const std::string& what) { throw Mistake(l, what); }
    [[noreturn]] void fail(const Line& l, const std::string& what);

    // Argument helpers; each reports a mistake naming what was expected.
    const std::string& word(const Line& l, size_t i, const char* what);
    bool has(const Line& l, size_t i) const { return i < l.words.size(); }
    void noMore(const Line& l, size_t i);
    double number(const Line& l, size_t i, const char* what);
    int64_t integer(const Line& l, size_t i, const char* what);
    int32_t code(const Line& l, size_t i);
    uint32_t modifiers(const Line& l, size_t i);
    // "at X Y" starting at word i; returns the index after it.
    size_t point(const Line& l, size_t i, AIRealPoint* p);
    // Names an operation by the words from i up to (not including) one of `stops`; *next is where it ended.
    std::string opName(const Line& l, size_t i, const std::vector<std::string>& stops, size_t* next);

    // Names. The first pass checks every name the file uses against the names it will have, before anything
    // runs: the layers and objects the set-up lines make, and the tools the module's tool string list names (read
    // from its resources, none of its code run). A directive that makes names declares them; one that refers to
    // them uses them. A set-up line whose names the file cannot spell out (a document read from elsewhere at run
    // time) declares them when it can read them in the first pass, or leaves that kind open: unknown names of an
    // open kind are left to the run, which looks them up in the document as built.
    enum class NameKind { Layer, Object, Tool };
    // First pass: a name the document or toolbox will have; a mistake for a second layer or object of that name.
    void declareName(const Line& l, NameKind kind, const std::string& name);
    // First pass: a layer name two or more layers share, each declared by its id instead (`ref` is one of them),
    // so that a use of the shared name is told which ids to use.
    void declareSharedName(const std::string& name, const std::string& ref);
    // First pass: a name that must be known; checked once the whole file is read.
    void useName(const Line& l, NameKind kind, const std::string& name);
    void openNames(NameKind kind);
    // Runs `each` on every line; in the first pass a mistake in one line is recorded and the next is read, so
    // that every mistake of a block is reported.
    void eachLine(const std::vector<Line>& lines, const std::function<void(const Line&)>& each);

    // Run-time look-ups; each fails the run when the name is unknown.
    int art(const Line& l, const std::string& name);
    int layer(const Line& l, const std::string& name);
    AIToolHandle tool(const Line& l, const std::string& name);  // full name, or its first word ("Arrange")

    // Document and host rendering for the transcript.
    std::string documentText() const;

    // Violations not yet claimed by an `expect violation`.
    size_t claimedViolations = 0;

private:
    void checkNames();
    void record(const Mistake& m, int line);
    void checkViolations(const Line* before);
    void settleModalPoints();
    void printCalls(size_t begin, size_t end, size_t messagesBegin);
    void printAfter();

    std::vector<Line> lines_;
    RunOptions options_;
    std::ostream* out_;
    std::unique_ptr<Session> session_;
    bool checking_ = true;
    int actDepth_ = 0;
    LastAction last_;
    std::string lastDocument_;
    int lastCursor_ = -1;
    // What went wrong at modal points during the outermost action in progress.
    struct Deferred {
        bool mistake = false;
        std::string what;
    };
    std::vector<Deferred> deferred_;
    int skippedAtModalPoints_ = 0;
    // The first pass: its mistakes (line, text) and the names it met.
    std::vector<std::pair<int, std::string>> mistakes_;
    struct NameUse {
        Line line;
        NameKind kind;
        std::string name;
    };
    std::vector<NameUse> nameUses_;
    std::vector<std::string> declared_[3];
    std::map<std::string, std::vector<std::string>> sharedLayerNames_;  // name: the ids of its layers
    bool open_[3] = {false, false, false};
};

}  // namespace scenario
}  // namespace host
