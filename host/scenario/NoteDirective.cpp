// A note for the reader: the heading of the steps that follow, in the transcript and in the demo's story and
// pictures. It sends nothing and checks nothing. The text is the rest of the line; quotes around all of it are
// taken off.
//
//   note The Arrange Tool, first click: pick the red square
#include <ostream>

#include "scenario/Scenario.h"

namespace host {
namespace scenario {

std::string noteText(const Line& l) {
    size_t start = l.text.find_first_not_of(" \t", l.words.empty() ? 0 : l.words[0].size());
    if (start == std::string::npos) return std::string();
    std::string rest = l.text.substr(start);
    if (l.words.size() == 2 && rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') return l.words[1];
    return rest;
}

namespace {

DirectiveRegistration regNote("note", "note TEXT",
                              "a heading for the reader, the rest of the line: the transcript prints it, and the "
                              "demo's story and pictures use it as the title of the next step",
                              [](Runner& r, const Line& l) {
                                  std::string text = noteText(l);
                                  if (!l.children.empty()) r.mistake(l.children[0], "a note takes no indented lines");
                                  if (text.empty()) r.mistake(l, "an empty note");
                                  if (r.checking()) return;
                                  if (!r.quiet()) r.out() << "\n" << l.number << ": note: " << text << "\n";
                              });

}  // namespace
}  // namespace scenario
}  // namespace host
