// "AI User Suite" 8: yes/no questions to the user. The answers come from the session's queue, else from the user
// at the screen when there is one (Host::liveQuestion); a question nobody answers is a violation (and is
// answered no).
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

// Each question that passes the gate becomes a QuestionRecord tagged with the current message
// index, then is settled by a queued answer, the live callback or a default no, in that order of
// preference. Departures from the expected arguments are reported as violations but do not stop
// the question.
Op opYesNo(kSuiteUser8.name, kSuiteUser8.version, "YesNoAlert", FailMode::Null);

AIBoolean YesNoAlert(const UnicodeStringValue* question, AIBoolean yesIsDefault, const char* helpTopic) {
    AIUnicodeStringRef ref = question != nullptr ? question->ref : nullptr;
    Call c(opYesNo, {string(ref), num(yesIsDefault), text(helpTopic)});
    // A failure made at the gate returns before anything is recorded, so the queued answer stays
    // for the next question.
    if (c.failed()) return 0;
    if (yesIsDefault != 1)
        c.host.violate("question asked with yes-is-default " + std::to_string(yesIsDefault) + ", not 1");
    if (helpTopic != nullptr) c.host.violate("question asked with a help topic, not null");
    int i = c.host.stringIndex(ref);
    QuestionRecord q;
    q.text = i >= 0 ? c.host.strings[i].text : std::string("(unreadable question)");
    q.message = c.host.messageIndex;
    if (c.host.answers.empty() && c.host.liveQuestion) {
        // The record is found again by position, which still holds if the callback causes further
        // questions to be appended.
        size_t at = c.host.questions.size();
        c.host.questions.push_back(q);
        bool yes = c.host.liveQuestion(q.text, yesIsDefault != 0);
        c.host.questions[at].answered = true;
        c.host.questions[at].yes = yes;
        return c.value<AIBoolean>(yes ? 1 : 0, words(yes ? "yes (the user)" : "no (the user)"));
    }
    if (c.host.answers.empty()) {
        c.host.questions.push_back(q);
        c.host.violate("question with no scripted answer: \"" + q.text + "\"");
        return c.value<AIBoolean>(0, words("no answer"));
    }
    // The answer leaves the queue before its during hook runs, so a question asked from inside the
    // hook takes the next one.
    Answer a = std::move(c.host.answers.front());
    c.host.answers.pop_front();
    size_t at = c.host.questions.size();
    c.host.questions.push_back(q);
    if (a.during) a.during();
    c.host.questions[at].answered = true;
    c.host.questions[at].yes = a.yes;
    // The module gets the raw yesValue, so 2 is returned as 2 and logged as "yes (2)", while the
    // record keeps only yes or no.
    return c.value<AIBoolean>(a.yes ? a.yesValue : 0,
                              words(!a.yes ? std::string("no") : a.yesValue == 1 ? std::string("yes")
                                                                                  : "yes (" + std::to_string(a.yesValue) + ")"));
}

const AIUserSuite8 kSuite = {guarded<YesNoAlert>};
SuiteRegistration reg(kSuiteUser8.name, kSuiteUser8.version, &kSuite);

}  // namespace
}  // namespace host
