/*
 * Turns two snapshots of a document's arrangement into one step holding only the differences, and
 * replays such steps in either direction. begin fills before_, and commit compares it index by
 * index with a fresh snapshot and pushes the result onto done_. undo and redo pass the back step
 * of one stack through apply and, if that succeeds, move it to the other. When a replay fails, the
 * whole history is dropped.
 */
#include "model/History.h"

#include <algorithm>

namespace host {

namespace {

const uint32_t kSelected = static_cast<uint32_t>(kAttrSelected);

void selected(const Arrangement& a, std::vector<int>& out) {
    out.clear();
    for (size_t i = 0; i < a.arts.size(); ++i)
        if (a.arts[i].attrs & kSelected) out.push_back(static_cast<int>(i));
}

// The same place and attributes, the selection aside.
bool samePlace(const ArtPlace& a, const ArtPlace& b) {
    // XOR leaves just the differing bits, so masking out kSelected lets a hidden or locked change
    // count but not a selection change.
    return ((a.attrs ^ b.attrs) & ~kSelected) == 0 && a.layer == b.layer && a.parent == b.parent && a.pos == b.pos;
}

}  // namespace

void History::begin(const Document& doc) {
    doc.arrangement(before_);
    selected(before_, selectedBefore_);
    begun_ = true;
    open_ = true;
}

bool History::commit(const Document& doc, const std::string& name) {
    // Closed before the early return, so that after a message that changed nothing a later
    // willChange takes no snapshot until the next open.
    open_ = false;
    if (!begun_) return false;  // nothing changed it
    begun_ = false;
    doc.arrangement(now_);
    Step s;
    s.name = name;
    bool worthAStep = false;
    // Objects and layers added meanwhile (a set-up line, not a message) are no part of the step.
    const size_t arts = std::min(before_.arts.size(), now_.arts.size());
    for (size_t i = 0; i < arts; ++i) {
        const ArtPlace& b = before_.arts[i];
        const ArtPlace& a = now_.arts[i];
        // Shifted siblings count too: moving the back one of three to the front turns places 0, 1,
        // 2 into 2, 0, 1, so three changes are stored.
        if (samePlace(b, a)) continue;
        s.arts.push_back({static_cast<int>(i), b, a});
        worthAStep = true;
    }
    const size_t layers = std::min(before_.layers.size(), now_.layers.size());
    for (size_t i = 0; i < layers; ++i) {
        if (before_.layers[i] == now_.layers[i]) continue;
        s.layers.push_back({static_cast<int>(i), before_.layers[i], now_.layers[i]});
        worthAStep = true;
    }
    if (!worthAStep) return false;
    s.selectedBefore = selectedBefore_;
    selected(now_, s.selectedAfter);
    done_.push_back(std::move(s));
    undone_.clear();
    while (done_.size() > kMaxSteps) done_.pop_front();
    return true;
}

std::vector<std::string> History::doneNames() const {
    std::vector<std::string> out;
    for (const Step& s : done_) out.push_back(s.name);
    return out;
}

std::vector<std::string> History::undoneNames() const {
    std::vector<std::string> out;
    // The next redo sits at the back: undoing C, then B leaves C, B here, listed as B, C.
    for (auto it = undone_.rbegin(); it != undone_.rend(); ++it) out.push_back(it->name);
    return out;
}

bool History::apply(const Step& s, bool undo, Document& doc) {
    // All edits go into this local copy, so a mismatch found halfway leaves the document
    // untouched.
    Arrangement a;
    doc.arrangement(a);
    for (const Step::ArtChange& c : s.arts) {
        if (c.index < 0 || static_cast<size_t>(c.index) >= a.arts.size()) return false;
        ArtPlace& now = a.arts[static_cast<size_t>(c.index)];
        if (!samePlace(now, undo ? c.after : c.before)) return false;  // changed since, outside the history
        now = undo ? c.before : c.after;
    }
    // The stored places carry selection bits of their own; clearing every object first makes the
    // step's list alone decide, so objects added since end up unselected.
    for (ArtPlace& p : a.arts) p.attrs &= ~kSelected;
    for (int i : undo ? s.selectedBefore : s.selectedAfter)
        if (i >= 0 && static_cast<size_t>(i) < a.arts.size()) a.arts[static_cast<size_t>(i)].attrs |= kSelected;
    for (const Step::LayerChange& c : s.layers) {
        if (c.index < 0 || static_cast<size_t>(c.index) >= a.layers.size()) return false;
        LayerFlags& now = a.layers[static_cast<size_t>(c.index)];
        if (now != (undo ? c.after : c.before)) return false;
        now = undo ? c.before : c.after;
    }
    return doc.arrange(a);
}

bool History::undo(Document& doc) {
    if (done_.empty()) return false;
    // Older steps expect the state this one would have restored, so none is kept after a failure.
    if (!apply(done_.back(), true, doc)) {
        clear();
        return false;
    }
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    ++moves_;
    lastWasUndo_ = true;
    return true;
}

bool History::redo(Document& doc) {
    if (undone_.empty()) return false;
    if (!apply(undone_.back(), false, doc)) {
        clear();
        return false;
    }
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    ++moves_;
    lastWasUndo_ = false;
    return true;
}

const History::Step* History::lastMoved(bool* undone) const {
    if (moves_ == 0) return nullptr;
    *undone = lastWasUndo_;
    if (lastWasUndo_) return undone_.empty() ? nullptr : &undone_.back();
    return done_.empty() ? nullptr : &done_.back();
}

void History::clear() {
    done_.clear();
    undone_.clear();
    begun_ = false;
    open_ = false;
}

}  // namespace host
