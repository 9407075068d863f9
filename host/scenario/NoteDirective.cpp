// A note for the reader: the heading of the steps that follow, in the transcript and in the demo's story and
// pictures. It sends nothing and checks nothing.
//
//   note "The Arrange Tool, first click: pick the red square"
#include <ostream>

#include "scenario/Scenario.h"

namespace host {
namespace scenario {
namespace {

DirectiveRegistration regNote("note", "note TEXT",
                              "a heading for the reader: the transcript prints it, and the demo's story and pictures "
                              "use it as the title of the next step",
                              [](Runner& r, const Line& l) {
                                  const std::string& text = r.word(l, 1, "the note's text (in quotes)");
                                  r.noMore(l, 2);
                                  if (!l.children.empty()) r.mistake(l.children[0], "a note takes no indented lines");
                                  if (text.empty()) r.mistake(l, "an empty note");
                                  if (r.checking()) return;
                                  if (!r.quiet()) r.out() << "\n" << l.number << ": note: " << text << "\n";
                              });

}  // namespace
}  // namespace scenario
}  // namespace host
