// Edit > Undo and Edit > Redo: the host's undo history (model/History.h), then the document-changed
// notification the host sends the module after them.
#include "scenario/Scenario.h"

namespace host {
namespace scenario {
namespace {

// undo [STEP] / redo [STEP]: STEP, when given, is the name the step must have ("Arrange Tool").
void historyLine(Runner& r, const Line& l, bool undo) {
    // The shape of the line is tested first, in both passes, so a stray indented line or extra
    // word is reported before the module is loaded.
    if (!l.children.empty()) r.mistake(l.children[0], "this directive takes no indented lines");
    const char* verb = undo ? "undo" : "redo";
    std::string want = r.has(l, 1) ? r.word(l, 1, "the step's name") : std::string();
    r.noMore(l, 2);
    // Runner::run creates the session only after the checking pass, so nothing below may run in
    // it.
    if (r.checking()) return;
    Session& s = r.session();
    const History& history = s.host().history;
    // A line played at a modal point comes here with depth above 0; its failure is kept by
    // Runner::atModalPoint and raised once the outer message has returned.
    if (s.host().depth > 0)
        r.fail(l, std::string("cannot ") + verb + " while a message to the module is in progress (a question or "
                  "dialog is open)");
    // Read before the step is taken: afterwards the history would name a different step, and the
    // transcript needs this one.
    std::string step = undo ? history.undoName() : history.redoName();
    if (step.empty())
        r.fail(l, std::string("nothing to ") + verb + (undo ? ": no step of the document's history is left to take "
                                                               "back"
                                                             : ": no undone step is left to make again"));
    // With "Move" as the last step, `undo "Arrange Tool"` fails here and leaves the document
    // untouched.
    if (!want.empty() && want != step)
        r.fail(l, std::string("the step to ") + verb + " is \"" + step + "\", not \"" + want + "\"");
    std::string why;
    bool done = false;
    // What the host sends after it, as the transcript names it.
    std::string told;
    // The text is put together before anything is sent, since act prints it first. The index
    // matters: the handle described is made from the notifier's place in the list.
    for (size_t i = 0; i < s.host().notifiers.size(); ++i) {
        const NotifierRecord& n = s.host().notifiers[i];
        if (!n.byModule || n.type != kDocumentChangedNotification) continue;
        told += std::string(told.empty() ? "" : ", then ") + "AI Notifier / AI Notify for " +
                s.host().describeHandle(HandleKind::Notifier,
                                        reinterpret_cast<void*>(makeHandle(HandleKind::Notifier, static_cast<uint32_t>(i))));
    }
    // An unloaded module overrides the notifiers found above, since they may still be listed.
    if (!s.loaded()) told = "nothing to the module, whose code is unloaded";
    else if (told.empty()) told = "nothing to the module, which added no document-changed notifier";
    // The lambda returns 0 whatever happens; the real outcome travels in done and why.
    r.act(l, std::string(undo ? "Undo " : "Redo ") + step + " (Edit > " + (undo ? "Undo" : "Redo") + "); the host sends " + told,
          [&] {
              done = undo ? s.undo(&why) : s.redo(&why);
              return ASErr(0);
          });
    // Tested after act, so that the transcript already shows the attempt when the line fails.
    if (!done) r.fail(l, why);
}

// Constructing this object puts the handler into the registry that Runner::dispatch searches.
DirectiveRegistration regUndo("undo", "undo [STEP]",
                              "Edit > Undo: takes back the last step of the document's history (named STEP, when "
                              "given), then AI Notifier / AI Notify for each of the module's document-changed "
                              "notifiers; fails when there is no step to undo",
                              [](Runner& r, const Line& l) { historyLine(r, l, true); });
DirectiveRegistration regRedo("redo", "redo [STEP]",
                              "Edit > Redo: makes the last undone step again, then the same notification; fails "
                              "when there is none (a new step drops the undone ones)",
                              [](Runner& r, const Line& l) { historyLine(r, l, false); });

// expect undo STEP|nothing, expect redo STEP|nothing: what Edit > Undo / Redo would do now.
void historyExpectation(Runner& r, const Line& l, bool undo) {
    // Words 0 and 1 are "expect" and "undo" or "redo", so the step is word 2.
    std::string want = r.word(l, 2, "the step's name, or nothing");
    r.noMore(l, 3);
    if (r.checking()) return;
    const History& history = r.session().host().history;
    std::string step = undo ? history.undoName() : history.redoName();
    std::string shown = step.empty() ? "nothing" : "\"" + step + "\"";
    // The first test fails when just one side says nothing: "Move" wanted with an empty history
    // gives false != true. The second compares names when there is a step: "Move" against "Arrange
    // Tool" fails.
    if ((want == "nothing") != step.empty() || (!step.empty() && want != step))
        r.fail(l, std::string(undo ? "Edit > Undo" : "Edit > Redo") + " would take " + shown + ", expected " +
                      (want == "nothing" ? want : "\"" + want + "\""));
    r.passed(l);
}

// Shares its word with the undo directive; the expectation flag in the registry keeps the two
// apart.
ExpectationRegistration regExpectUndo("undo", "expect undo STEP|nothing",
                                      "the step Edit > Undo would take back now (nothing: none)",
                                      [](Runner& r, const Line& l) { historyExpectation(r, l, true); });
ExpectationRegistration regExpectRedo("redo", "expect redo STEP|nothing",
                                      "the step Edit > Redo would make again now (nothing: none)",
                                      [](Runner& r, const Line& l) { historyExpectation(r, l, false); });

}  // namespace
}  // namespace scenario
}  // namespace host
