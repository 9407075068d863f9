/*
 * Plays a parsed scenario in two passes. The checking pass dispatches the lines without a session,
 * gathering mistakes and the names declared and used, and ends the run if there is a mistake. The
 * second pass loads the module into a session and dispatches the lines again, in order, until an
 * error reaches it. Handlers come from a registry filled by registration objects; their actions go
 * through act, which notes the range of records each action made and prints it. Errors raised
 * while a message is in progress are held back until it has returned.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <ostream>

#include "core/Codes.h"
#include "core/Resources.h"
#include "dialogs/Menus.h"
#include "scenario/Scenario.h"

namespace host {
namespace scenario {

namespace {
// A local static is built on first use. Registration objects in other source files are constructed
// in no fixed order, so a plain global list might not exist yet when they add to it.
std::vector<Directive>& registry() {
    static std::vector<Directive> list;
    return list;
}
}  // namespace

const std::vector<Directive>& directives() { return registry(); }

// The flag lets one word serve twice, as in `undo` and `expect undo`. The first match in
// registration order wins, and the pointer stays good only while nothing more is registered.
const Directive* findDirective(const std::string& word, bool expectation) {
    for (const Directive& d : registry())
        if (d.word == word && d.expectation == expectation) return &d;
    return nullptr;
}

DirectiveRegistration::DirectiveRegistration(const char* word, const char* usage, const char* help, Handler run) {
    registry().push_back({word, usage, help, std::move(run), false});
}

// A local static for the same reason as registry().
static std::vector<TranscriptPart>& transcriptParts() {
    static std::vector<TranscriptPart> list;
    return list;
}

TranscriptRegistration::TranscriptRegistration(TranscriptPart part) { transcriptParts().push_back(std::move(part)); }

ExpectationRegistration::ExpectationRegistration(const char* word, const char* usage, const char* help, Handler run) {
    registry().push_back({word, usage, help, std::move(run), true});
}

Runner::Runner(std::vector<Line> lines, RunOptions options, std::ostream& out)
    : lines_(std::move(lines)), options_(std::move(options)), out_(&out) {}

Runner::~Runner() = default;

// Both passes come through here, so each handler sees a line first with checking() true and then,
// if the file had no mistakes, for real.
void Runner::dispatch(const Line& l) {
    if (l.words.empty()) mistake(l, "empty line");
    const Directive* d = nullptr;
    if (l.words[0] == "expect") {
        if (l.words.size() < 2) mistake(l, "expect what? (see pellistra-host --help)");
        d = findDirective(l.words[1], true);
        if (d == nullptr) mistake(l, "unknown expectation \"" + l.words[1] + "\" (see pellistra-host --help)");
    } else {
        d = findDirective(l.words[0], false);
        if (d == nullptr) mistake(l, "unknown directive \"" + l.words[0] + "\" (see pellistra-host --help)");
    }
    d->run(*this, l);
}

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The tool names the module's tool string list holds (titles and tooltips), read from its resources without
// running any of its code; nullopt when they cannot be read (the load will say why). Read once per file: the
// reliability runs play a file hundreds of times.
const std::optional<std::vector<std::string>>& moduleToolNames(const std::string& path) {
    static std::map<std::string, std::optional<std::vector<std::string>>> known;
    auto it = known.find(path);
    if (it != known.end()) return it->second;
    std::optional<std::vector<std::string>> names;
    std::string error;
    if (std::shared_ptr<ResourceReader> res = openModuleResourceReader(path, &error)) {
        // Made before the loop, so a readable module without tool strings gives an empty list,
        // which makes a tool name a mistake, and not nullopt, which turns the check off.
        names.emplace();
        // Strings are numbered from 1 above the list's base, and the first gap ends the list; at
        // most 255 are read.
        for (int32_t i = 1; i < 256; ++i) {
            std::optional<std::string> s = res->string(static_cast<uint32_t>(kToolStringsList + i));
            if (!s) break;
            names->push_back(*s);
        }
    }
    // A failed read is remembered too. The returned reference stays valid as the map grows,
    // because std::map does not move its elements.
    return known.emplace(path, std::move(names)).first->second;
}

// A tool is named in full or by its first word, the latter in any case.
bool namesTool(const std::string& word, const std::string& tool) {
    // For "Arrange Tool", both "arrange" and "ARRANGE" match, but "arrange tool" does not: the
    // full name must agree in case. A one-word tool has no blank, so find gives npos and substr
    // takes the whole name.
    return word == tool || lower(tool.substr(0, tool.find(' '))) == lower(word);
}

size_t editDistance(const std::string& a, const std::string& b) {
    // Levenshtein distance kept in a single row: before round i, row[j] is the distance from the
    // first i-1 letters of a to the first j letters of b. The starting row is j insertions from an
    // empty a.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's value one column to the left, which row no longer has once it
        // is overwritten.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            // The cheapest of dropping a letter of a, adding a letter of b, or replacing one,
            // which is free when they are equal. "red" to "rad" comes to 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string suggestion(const std::string& name, const std::vector<std::string>& known) {
    std::string close = closestName(name, known);
    return close.empty() ? std::string() : " (did you mean \"" + close + "\"?)";
}

}  // namespace

std::string closestName(const std::string& name, const std::vector<std::string>& known) {
    std::string want = lower(name), best;
    // The largest size_t, so the first candidate is taken; with no candidates it stays and the
    // limit below returns an empty name.
    size_t bestDistance = std::string::npos;
    for (const std::string& k : known) {
        size_t d = editDistance(want, lower(k));
        // Strictly less, so the earliest of equally close names is kept.
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    // Close: a third of the letters at most, and never every letter (any one-letter name is one change from any other).
    size_t allowed = std::max<size_t>(1, name.size() / 3);
    // "sqare" has 5 letters and may differ by 1, so "square" is offered. "a" may also differ by 1,
    // but that is its whole length, so "b" is not.
    if (bestDistance > allowed || bestDistance >= name.size()) return std::string();
    return best;
}

void Runner::record(const Mistake& m, int line) { mistakes_.push_back({m.line ? m.line : line, m.what()}); }

// While checking, a mistake costs only its own line and the rest are still read, so one run
// reports them together. In the real pass the exception goes straight to the caller.
void Runner::eachLine(const std::vector<Line>& lines, const std::function<void(const Line&)>& each) {
    for (const Line& l : lines) {
        if (!checking_) {
            each(l);
            continue;
        }
        try {
            each(l);
        } catch (const Mistake& m) {
            record(m, l.number);
        }
    }
}

// A repeated layer or object name is a mistake, since a later use could not tell which one it
// means. Tools are exempt from the test.
void Runner::declareName(const Line& l, NameKind kind, const std::string& name) {
    std::vector<std::string>& names = declared_[static_cast<int>(kind)];
    if (kind != NameKind::Tool && std::find(names.begin(), names.end(), name) != names.end())
        mistake(l, std::string("a second ") + (kind == NameKind::Layer ? "layer" : "object") + " named \"" + name + "\"");
    names.push_back(name);
}

// Keeps the ids of layers that share a label, so that checkNames can list them instead of saying
// there is no such layer.
void Runner::declareSharedName(const std::string& name, const std::string& ref) {
    sharedLayerNames_[name].push_back(ref);
}

namespace {

// The mistake for a layer name two or more layers share: which words name them.
std::string sharedNameMistake(const std::string& name, const std::vector<std::string>& refs) {
    std::string list;
    for (const std::string& r : refs) list += (list.empty() ? "" : ", ") + menus::quoteWord(r);
    return std::to_string(refs.size()) + " layers are named \"" + name + "\": name one by its id (" + list + ")";
}

}  // namespace

// Only noted here. The test waits until the whole file has been read, when the declared names and
// the open kinds are complete.
void Runner::useName(const Line& l, NameKind kind, const std::string& name) {
    if (checking_) nameUses_.push_back({l, kind, name});
}

// For a kind whose names cannot be known beforehand: checkNames then accepts any name of that
// kind.
void Runner::openNames(NameKind kind) { open_[static_cast<int>(kind)] = true; }

void Runner::checkNames() {
    for (const NameUse& u : nameUses_) {
        int k = static_cast<int>(u.kind);
        if (open_[k]) continue;
        const std::vector<std::string>& names = declared_[k];
        if (u.kind == NameKind::Tool) {
            bool found = false;
            std::vector<std::string> words;
            for (const std::string& t : names) {
                // Full names and first words are both offered for the suggestion, so "Arange"
                // leads to "Arrange", one letter away, where "Arrange Tool" would be too far.
                found = found || namesTool(u.name, t);
                words.push_back(t);
                words.push_back(t.substr(0, t.find(' ')));
            }
            if (!found)
                record(Mistake(u.line, "the module has no tool \"" + u.name + "\"" + suggestion(u.name, words)), 0);
            continue;
        }
        if (std::find(names.begin(), names.end(), u.name) != names.end()) continue;
        auto shared = sharedLayerNames_.find(u.name);
        // Reached only when the name is not itself a declared reference, so an id or an unshared
        // label has already been accepted.
        if (u.kind == NameKind::Layer && shared != sharedLayerNames_.end()) {
            record(Mistake(u.line, sharedNameMistake(u.name, shared->second)), 0);
            continue;
        }
        const char* what = u.kind == NameKind::Layer ? "layer" : "object";
        record(Mistake(u.line, std::string("no ") + what + " named \"" + u.name + "\" in the document" +
                                   suggestion(u.name, names)),
               0);
    }
}

// Returns 0 for a pass, 1 for a failure, and 2 for a mistake in the scenario or a module that does
// not load.
int Runner::run() {
    checking_ = true;
    // What an earlier check gathered is dropped, or its names would count as declared twice.
    mistakes_.clear();
    nameUses_.clear();
    for (auto& d : declared_) d.clear();
    sharedLayerNames_.clear();
    for (bool& o : open_) o = false;
    const std::optional<std::vector<std::string>>& tools =
        moduleToolNames(options_.modulePath.empty() ? defaultModulePath() : options_.modulePath);
    // Without the names the tool check is switched off, so an unreadable module is reported once
    // by the load and not once for each tool used.
    if (tools) declared_[static_cast<int>(NameKind::Tool)] = *tools;
    else openNames(NameKind::Tool);
    eachLine(lines_, [this](const Line& l) { dispatch(l); });
    checkNames();
    if (!mistakes_.empty()) {
        // checkNames adds its mistakes after those of the lines, so they are sorted into file
        // order; the stable sort keeps the order found within one line.
        std::stable_sort(mistakes_.begin(), mistakes_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& m : mistakes_) out() << m.second << "\n";
        return 2;
    }
    SessionOptions so;
    so.modulePath = options_.modulePath;
    // The session starts here, after the check; handlers must therefore return while checking() is
    // true before they touch it.
    session_.reset(new Session(so));
    std::string error;
    if (!session_->load(&error)) {
        out() << "pellistra-host: " << error << "\n";
        return 2;
    }
    if (!quiet()) out() << "module: " << session_->modulePath() << "\n";
    checking_ = false;
    int failedLine = 0;
    try {
        for (const Line& l : lines_) {
            failedLine = l.number;
            // `expect violation` has to see the violation still unclaimed; any other line fails on
            // it before it runs.
            bool claims = l.words.size() > 1 && l.words[0] == "expect" && l.words[1] == "violation";
            if (!claims) checkViolations(&l);
            if (options_.observer) options_.observer->line(*this, l);
            dispatch(l);
            settleModalPoints();  // a line that reached a modal point without going through act()
        }
        // The loop looks only before each line, so violations made by the last one are caught
        // here.
        checkViolations(nullptr);
    } catch (const Failure& f) {
        out() << "FAIL " << f.what() << "\n";
        return 1;
    } catch (const Mistake& m) {
        out() << m.what() << "\n";
        return 2;
    }
    (void)failedLine;
    out() << "PASS " << (lines_.empty() ? std::string("(empty)") : lines_[0].file) << "\n";
    return 0;
}

// Plays a line while a message to the module is in progress. Errors are stored as text, because
// thrown from here they would unwind through that message.
void Runner::atModalPoint(const Line& l) {
    try {
        dispatch(l);
    } catch (const Failure& f) {
        deferred_.push_back({false, f.what()});
    } catch (const Mistake& m) {
        deferred_.push_back({true, m.what()});
    }
}

void Runner::settleModalPoints() {
    // Above depth 0 a message is still running, so the errors wait for a later call.
    if (deferred_.empty() || session_->host().depth > 0) return;
    std::vector<Deferred> d;
    // Emptied before anything is thrown, so that no error is raised a second time.
    d.swap(deferred_);
    for (const Deferred& x : d) {
        // A mistake is thrown in any case, a failure only when skipUnsendable is off; otherwise it
        // is counted and noted. The first throw drops the errors behind it.
        if (x.mistake) throw Mistake(x.what);
        if (!options_.skipUnsendable) throw Failure(x.what);
        ++skippedAtModalPoints_;
        if (!quiet()) out() << "    skipped at a modal point: " << x.what << "\n";
    }
}

void Runner::fail(const Line& l, const std::string& what) {
    throw Failure(l.file + ":" + std::to_string(l.number) + ": " + what);
}

void Runner::checkViolations(const Line* before) {
    const auto& vs = session_->violations();
    // claimedViolations is the index of the first violation not yet claimed: with 1 claimed and 2
    // recorded, vs[1] is reported.
    if (claimedViolations >= vs.size()) return;
    const Violation& v = vs[claimedViolations];
    std::string where = v.message ? "message " + std::to_string(v.message) + " (" + v.messageLabel + ")" : "the host";
    std::string file = lines_.empty() ? std::string() : lines_[0].file;
    // Points at the last action, where the violation arose, and not at the line about to run.
    std::string at = last_.valid ? file + ":" + std::to_string(last_.line) + ": " : std::string();
    (void)before;
    throw Failure(at + "violation in " + where + ": " + v.text);
}

void Runner::passed(const Line& l) {
    if (!quiet()) out() << "    ok  " << l.text << "\n";
}

// ---- actions and their transcript ----

void Runner::act(const Line& l, const std::string& what, const std::function<ASErr()>& send) {
    Session& s = *session_;
    Host& h = s.host();
    // last_ and the record ranges belong to the outer action, so a nested one only sends.
    if (h.depth > 0) {  // from a modal point: the outer action shows it
        send();
        return;
    }
    if (options_.observer) options_.observer->acting(*this, l);
    if (!quiet()) {
        // documentText gives "(no layers)" even for an empty document, so an empty string means
        // that nothing has been shown yet.
        if (lastDocument_.empty()) {
            lastDocument_ = documentText();
            out() << "document:\n" << lastDocument_;
        }
        out() << "\n" << l.number << ": " << what << "\n";
    }
    // The sizes before sending mark where this action's records begin: a log growing from 10 to 14
    // entries gives records 10 to 13.
    size_t logBegin = h.log.size(), msgBegin = s.messages().size();
    size_t qBegin = h.questions.size(), aBegin = h.alerts.size(), vBegin = h.violations.size();
    int withheldBefore = h.trackingWithheld;
    ASErr result = send();
    bool withheld = h.trackingWithheld != withheldBefore;
    // Kept in quiet runs too, since later lines and checkViolations read last_ whether or not a
    // transcript is printed.
    last_.valid = true;
    last_.line = l.number;
    last_.what = what;
    last_.result = result;
    last_.logBegin = logBegin;
    last_.logEnd = h.log.size();
    last_.questionsBegin = qBegin;
    last_.questionsEnd = h.questions.size();
    last_.alertsBegin = aBegin;
    last_.alertsEnd = h.alerts.size();
    if (quiet()) {
        if (options_.observer) options_.observer->acted(*this, l, last_);
        settleModalPoints();
        return;
    }
    if (withheld) out() << "    not sent: the tool did not ask for cursor tracking when it was added\n";
    printCalls(logBegin, h.log.size(), msgBegin);
    for (size_t i = qBegin; i < h.questions.size(); ++i) {
        const QuestionRecord& q = h.questions[i];
        out() << "    user asked: \"" << q.text << "\" -> "
              << (q.answered ? (q.yes ? "yes" : "no") : "(no scripted answer)") << "\n";
    }
    for (size_t i = aBegin; i < h.alerts.size(); ++i) out() << "    alert: \"" << h.alerts[i] << "\"\n";
    for (const TranscriptPart& part : transcriptParts()) part(*this, last_);
    // Depth 1 is the action's own message; results of nested ones are printed among the calls by
    // printCalls.
    for (size_t i = msgBegin; i < s.messages().size(); ++i)
        if (s.messages()[i].depth == 1)
            out() << "    result: " << describeCode(s.messages()[i].result) << "\n";
    for (size_t i = vBegin; i < h.violations.size(); ++i) out() << "    VIOLATION: " << h.violations[i].text << "\n";
    printAfter();
    if (options_.observer) options_.observer->acted(*this, l, last_);
    // Comes last because it may throw: the transcript is complete and the observer told by then.
    settleModalPoints();
}

void Runner::printCalls(size_t begin, size_t end, size_t messagesBegin) {
    Session& s = *session_;
    Host& h = s.host();
    // Depths 0 and 1 both get 4 blanks, and each further level adds 2, so depth 3 gets 8.
    auto indent = [](int depth) { return std::string(4 + 2 * std::max(0, depth - 1), ' '); };
    const auto& msgs = s.messages();
    // Prints the borders of nested messages that fall just before log record `at`. Ends come
    // before beginnings, so a message that stops where another starts is closed first.
    auto marks = [&](size_t at) {
        for (size_t m = messagesBegin; m < msgs.size(); ++m) {
            const SentMessage& sm = msgs[m];
            if (sm.depth < 2) continue;
            // The second test leaves out messages that logged no call; the loop below opens and
            // closes those together.
            if (sm.logEnd == at && sm.logBegin < at)
                out() << indent(sm.depth - 1) << "<< " << sm.label << " -> " << describeCode(sm.result) << "\n";
        }
        for (size_t m = messagesBegin; m < msgs.size(); ++m) {
            const SentMessage& sm = msgs[m];
            if (sm.depth < 2 || sm.logBegin != at) continue;
            out() << indent(sm.depth - 1) << ">> nested message " << sm.label << "\n";
            if (sm.logEnd == at)
                out() << indent(sm.depth - 1) << "<< " << sm.label << " -> " << describeCode(sm.result) << "\n";
        }
    };
    // No step in the loop header: a folded run of suite calls moves i by more than one.
    for (size_t i = begin; i < end;) {
        marks(i);
        const CallRecord& r = h.log[i];
        const std::string name = r.op->name;
        bool basic = std::string(r.op->suite) == kBasicSuiteName;
        // Left out of the transcript, but only after marks(i), so a nested message bordering on
        // this record is still shown.
        if (basic && name == "IsEqual") {
            ++i;
            continue;
        }
        // Only calls that succeeded are folded; a faulted or refused one is printed in full below.
        if (basic && (name == "AcquireSuite" || name == "ReleaseSuite") && !r.faulted && r.result.kind == Arg::Code &&
            r.result.i == 0) {
            size_t j = i;
            int n = 0;
            // Three successful AcquireSuite records 10 to 12 at one depth become "acquired 3
            // suites", and i moves on to 13.
            while (j < end && h.log[j].op == r.op && h.log[j].depth == r.depth && !h.log[j].faulted &&
                   h.log[j].result.i == 0) {
                ++n;
                ++j;
                // a nested message starting here breaks the run
                bool brk = false;
                // marks runs only at the records i stops on, so a run that went past a nested
                // message's border would lose its line.
                for (size_t m = messagesBegin; m < msgs.size(); ++m)
                    if (msgs[m].depth > 1 && (msgs[m].logBegin == j || msgs[m].logEnd == j)) brk = true;
                if (brk) break;
            }
            out() << indent(r.depth) << (name == "AcquireSuite" ? "acquired " : "released ") << n
                  << (n == 1 ? " suite" : " suites") << (n == 1 ? " (" + h.renderArg(r.args[0]) + ")" : "") << "\n";
            i = j;
            continue;
        }
        out() << indent(r.depth) << h.renderCall(r) << "\n";
        ++i;
    }
    // Closes nested messages that end after the last record, a position the loop never reaches.
    marks(end);
}

void Runner::printAfter() {
    Host& h = session_->host();
    if (h.cursorId != lastCursor_) {
        out() << "    cursor: " << (h.cursorId ? std::to_string(h.cursorId) : std::string("none of the module's")) << "\n";
        lastCursor_ = h.cursorId;
    }
    std::string doc = documentText();
    // Compared as text, so only changes that documentText shows count: the layers, their locks and
    // visibility, and their order.
    if (doc != lastDocument_) {
        out() << "    document now:\n";
        size_t pos = 0;
        while (pos < doc.size()) {
            size_t e = doc.find('\n', pos);
            out() << "  " << doc.substr(pos, e - pos) << "\n";
            pos = e + 1;
        }
        lastDocument_ = doc;
    }
}

// Each line ends with a newline, which printAfter relies on when it splits the text. A layer that
// is both locked and hidden reads "layer NAME (locked, hidden): ...".
std::string Runner::documentText() const {
    const Document& d = session_->host().doc;
    std::string out;
    for (size_t i = 0; i < d.layers().size(); ++i) {
        const Layer& l = d.layers()[i];
        out += "    layer " + d.layerRef(static_cast<int>(i));
        if (!l.editable || !l.visible) {
            out += " (";
            if (!l.editable) out += "locked";
            if (!l.editable && !l.visible) out += ", ";
            if (!l.visible) out += "hidden";
            out += ")";
        }
        out += ": " + d.order(static_cast<int>(i), true) + "\n";
    }
    if (d.layers().empty()) out = "    (no layers)\n";
    return out;
}

// ---- argument helpers ----

const std::string& Runner::word(const Line& l, size_t i, const char* what) {
    if (i >= l.words.size()) mistake(l, std::string("missing ") + what);
    return l.words[i];
}

void Runner::noMore(const Line& l, size_t i) {
    if (i < l.words.size()) mistake(l, "unexpected \"" + l.words[i] + "\"");
}

double Runner::number(const Line& l, size_t i, const char* what) {
    const std::string& w = word(l, i, what);
    char* end = nullptr;
    double d = std::strtod(w.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12pt" leaves end on "p" and is
    // refused. An empty quoted word leaves end on the terminator and needs its own test.
    if (w.empty() || *end != '\0') mistake(l, std::string("expected ") + what + ", not \"" + w + "\"");
    return d;
}

int64_t Runner::integer(const Line& l, size_t i, const char* what) {
    const std::string& w = word(l, i, what);
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8.
    long long v = std::strtoll(w.c_str(), &end, 0);
    if (w.empty() || *end != '\0') mistake(l, std::string("expected ") + what + ", not \"" + w + "\"");
    return v;
}

int32_t Runner::code(const Line& l, size_t i) {
    const std::string& w = word(l, i, "a result code");
    std::optional<int32_t> c = parseCode(w);
    if (!c) mistake(l, "expected a result code (a number, 0x... or 'ABCD'), not \"" + w + "\"");
    return *c;
}

uint32_t Runner::modifiers(const Line& l, size_t i) {
    const std::string& w = word(l, i, "a modifier state (none, placement or a number)");
    if (w == "none") return 0;
    if (w == "placement") return kModifierPlacement;
    return static_cast<uint32_t>(integer(l, i, "a modifier state (none, placement or a number)"));
}

// Reads three words and returns the index after them: with "at" in word 2 the coordinates are
// words 3 and 4, and the caller goes on at 5.
size_t Runner::point(const Line& l, size_t i, AIRealPoint* p) {
    if (word(l, i, "\"at X Y\"") != "at") mistake(l, "expected \"at X Y\", not \"" + l.words[i] + "\"");
    p->h = static_cast<AIReal>(number(l, i + 1, "the horizontal coordinate"));
    p->v = static_cast<AIReal>(number(l, i + 2, "the vertical coordinate"));
    return i + 3;
}

// Operation names contain blanks, so words are joined until one of the stops or the end of the
// line; next is left on the stop word, or past the last word.
std::string Runner::opName(const Line& l, size_t i, const std::vector<std::string>& stops, size_t* next) {
    std::string name;
    size_t j = i;
    for (; j < l.words.size(); ++j) {
        if (std::find(stops.begin(), stops.end(), l.words[j]) != stops.end()) break;
        if (!name.empty()) name += ' ';
        name += l.words[j];
    }
    if (name.empty()) mistake(l, "missing an operation name such as \"AI Art Suite.ReorderArt\"");
    if (SuiteRegistry::instance().findOp(name) == nullptr) mistake(l, "no host operation is called \"" + name + "\"");
    *next = j;
    return name;
}

// Looks in the live document, so it needs a session; the checking pass uses useName instead.
int Runner::art(const Line& l, const std::string& name) {
    const Document& d = session_->host().doc;
    int i = d.findArt(name);
    if (i < 0) {
        std::vector<std::string> names;
        for (const Art& a : d.arts()) names.push_back(a.name);
        mistake(l, "no object named \"" + name + "\" in the document" + suggestion(name, names));
    }
    return i;
}

int Runner::layer(const Line& l, const std::string& name) {
    const Document& d = session_->host().doc;
    int i = d.findLayer(name);
    // A shared name also comes back negative from findLayer; the count tells it from an unknown
    // one, and the ids that would work are listed.
    if (i < 0 && d.layersNamed(name) > 1) {
        std::vector<std::string> refs;
        for (size_t k = 0; k < d.layers().size(); ++k)
            if (d.layers()[k].name == name) refs.push_back(d.layerRef(static_cast<int>(k)));
        mistake(l, sharedNameMistake(name, refs));
    }
    if (i < 0) {
        std::vector<std::string> names;
        for (size_t k = 0; k < d.layers().size(); ++k) names.push_back(d.layerRef(static_cast<int>(k)));
        mistake(l, "no layer named \"" + name + "\" in the document" + suggestion(name, names));
    }
    return i;
}

AIToolHandle Runner::tool(const Line& l, const std::string& name) {
    const auto& tools = session_->host().toolbox.tools();
    // Exact names go first over the whole toolbox, so a full name is not taken by an earlier tool
    // that merely has it as its first word.
    for (const Tool& t : tools)
        if (t.name == name) return session_->toolHandle(t.name);
    for (const Tool& t : tools)
        if (namesTool(name, t.name)) return session_->toolHandle(t.name);
    // A failure and not a mistake: the name may stand in the module's resources while the running
    // module has not added the tool.
    fail(l, "the toolbox has no tool \"" + name + "\"");
}

}  // namespace scenario
}  // namespace host
