// The undo history beside a document: each change the user or a message made is one step, named for what made
// it, which can be undone and redone. The document itself keeps no history; the history keeps only what each
// step changed (the objects' places and attributes, the layers' flags), before and after.
//
//   history.begin(doc);                 // before a user's edit: the document as it is
//   ... the document changes ...
//   history.commit(doc, "Arrange Tool");  // a step when more than the selection changed
//
// A message that may change the document opens the step instead (`open`), and whatever changes the document in
// it calls `willChange` first: the document is taken then, once, so a message that changes nothing (a pointer
// move) costs nothing but the two calls.
//   history.undo(doc);  history.redo(doc);
//
// A step holds the selection as it was before and after, and puts it back with the rest; a change of the
// selection alone is no step (as in the drawing application, where selecting is not undone). A new step drops
// every step that was undone. At most kMaxSteps steps are kept: the oldest is forgotten first. A step's size is
// what it changed: a move that renumbers a list of n objects keeps n places twice.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "model/Document.h"

namespace host {

class History {
public:
    static constexpr size_t kMaxSteps = 100;

    struct Step {
        std::string name;  // "Arrange Tool", "Layer Visibility"
        struct ArtChange {
            int index;
            ArtPlace before, after;
        };
        struct LayerChange {
            int index;
            LayerFlags before, after;
        };
        std::vector<ArtChange> arts;
        std::vector<LayerChange> layers;
        std::vector<int> selectedBefore, selectedAfter;  // every selected object, before and after
    };

    // Before a change: the document as it is now. A begin without a commit is forgotten by the next begin.
    void begin(const Document& doc);
    // Before a message: the document is taken at its first change (willChange), if any.
    void open() {
        open_ = true;
        begun_ = false;
    }
    // Before every change of the document's arrangement, outside a user's edit too: takes the document the
    // first time after open().
    void willChange(const Document& doc) {
        if (open_ && !begun_) begin(doc);
    }
    // After it: a step named `name` when anything other than the selection changed since begin (and the redo
    // steps are dropped); false when nothing worth a step changed.
    bool commit(const Document& doc, const std::string& name);

    bool canUndo() const { return !done_.empty(); }
    bool canRedo() const { return !undone_.empty(); }
    // The step an undo / redo would take back / make again; empty when none.
    std::string undoName() const { return done_.empty() ? std::string() : done_.back().name; }
    std::string redoName() const { return undone_.empty() ? std::string() : undone_.back().name; }
    // Every step, oldest first, and the undone ones, the next to redo first.
    std::vector<std::string> doneNames() const;
    std::vector<std::string> undoneNames() const;

    // Takes back the last step (its objects and layers as they were before it) / makes the last undone step
    // again. False, with nothing done, when there is none, or when the document is no longer the one the
    // step was made on (objects or layers added since are kept; a document replaced drops the history).
    bool undo(Document& doc);
    bool redo(Document& doc);
    // Puts a step's before (undo) or after (redo) values into `doc` without touching the history: the judge
    // replays a step on its own copy of the document.
    static bool apply(const Step& s, bool undo, Document& doc);
    // The step the last undo or redo moved, and which way; null before any.
    const Step* lastMoved(bool* undone) const;
    // Undos and redos so far.
    size_t moves() const { return moves_; }

    void clear();

private:
    std::deque<Step> done_, undone_;
    Arrangement before_, now_;
    std::vector<int> selectedBefore_;
    bool begun_ = false;
    bool open_ = false;
    size_t moves_ = 0;
    bool lastWasUndo_ = false;
};

}  // namespace host
