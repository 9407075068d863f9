// The demo's story teller: follows a scenario run (as its RunObserver) and tells each action in words, with the
// cursor's meaning, the questions and answers, the stacking order and the selection; optionally draws a picture
// of the artboard after each step and writes them, with the words and the full transcript, into a folder with an
// index.html page.
//
// The words are made from what the host saw (its call log, its document, the cursor the module made current, the
// dialogs it ran), never from what the scenario claims; a `note` line only gives the next step its heading.
#pragma once

#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pictures/Frame.h"
#include "scenario/Scenario.h"

namespace host {
namespace pictures {

struct StoryOptions {
    bool words = true;        // print the story; false: print the full transcript as the run goes
    std::string picturesDir;  // where the pictures and the page go; empty: no pictures
    std::string contactSheet; // a picture of every cursor and icon to show on the page (a file in picturesDir)
    bool png = true;          // also convert each SVG to PNG with rsvg-convert, when it is installed
    int steps = 0;            // how many steps the scenario has ("step 3 of 21"), 0 when not known
};

// The number of steps a scenario will make: its top-level lines that send a message.
int countSteps(const std::vector<scenario::Line>& lines);

// What the cursor with this id shows and tells the user; empty for an id the module does not have.
struct CursorWords {
    const char* picture;
    const char* meaning;
};
CursorWords cursorWords(int id);

struct Step {
    int number = 0;
    int line = 0;                 // the scenario line of the action
    std::string title;            // the heading given by a note, or made from the action
    std::vector<std::string> before;  // what was set up since the last step, in words
    std::vector<std::string> words;   // what happened
    std::vector<std::string> checks;  // the expectations that held after it
    std::string transcript;       // the full transcript of the step
    std::string svg, png;         // file names in the pictures folder, when written
    Frame frame;
};

struct StoryDrawing;

class Story : public scenario::RunObserver {
public:
    // `transcript` is the stream the Runner writes its full transcript to; `terminal` gets the story.
    Story(StoryOptions options, std::ostream& terminal, std::ostringstream& transcript);
    ~Story() override;

    void line(scenario::Runner& r, const scenario::Line& l) override;
    void acting(scenario::Runner& r, const scenario::Line& l) override;
    void acted(scenario::Runner& r, const scenario::Line& l, const scenario::LastAction& last) override;

    // After the run: prints what is left of the transcript (the verdict, or a mistake as file:line: what) and a
    // closing summary, converts the pictures and writes the page. Returns the run's status, or 1 when the
    // pictures could not be written.
    int finish(scenario::Runner& r, int status, const std::string& scenarioFile);

    const std::vector<Step>& steps() const { return steps_; }

private:
    struct Before;
    void flushTranscript(size_t upTo);
    void tell(const Step& s);
    std::string toolName(scenario::Runner& r, const std::string& word) const;
    void loadImages(scenario::Runner& r);

    StoryOptions options_;
    std::ostream* terminal_;
    std::ostringstream* transcript_;
    size_t printed_ = 0;          // transcript bytes already shown (full mode) or handed to a step
    std::vector<Step> steps_;
    std::string note_;
    std::vector<std::string> setUp_;
    std::unique_ptr<Before> before_;
    std::string activeTool_;
    bool armed_ = false;          // the Arrange Tool holds a pick, as its cursors tell
    // Where the pointer was when the module last made a cursor current: the only point the picture draws it at.
    bool cursorPlaced_ = false;
    double cursorX_ = 0, cursorY_ = 0;
    std::string pick_;
    int expectations_ = 0;
    bool imagesLoaded_ = false;
    std::unique_ptr<ModuleResources> images_;
    double viewX1_ = 0, viewY1_ = 0, viewX2_ = 0, viewY2_ = 0;
    bool viewFixed_ = false;
    std::shared_ptr<StoryDrawing> drawing_;  // the scenario's drawing, for its pictures (StoryDrawing.h)
};

// Writes the page that shows every step: picture, words, checks and the full transcript (folded).
std::string albumPage(const std::vector<Step>& steps, const std::string& scenarioFile, const std::string& verdict,
                      const std::string& contactSheet);

}  // namespace pictures
}  // namespace host
