// One picture of the demo: the artboard after a step, with what the user saw during it.
//
// A Frame is plain data, filled by the story teller (Story.cpp) from the host's state; drawFrame turns it into
// a standalone SVG document. Nothing here talks to the host, so the writer can be tested on a frame made by hand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/Document.h"
#include "resources/ModuleResources.h"

namespace host {
namespace pictures {

struct ToolPicture {
    std::string name;
    std::optional<Bitmap> icon;  // the module's own icon for the tool, when it has one
    bool active = false;         // the tool the user has chosen
};

struct ItemPicture {
    std::string kind;  // as the dialog manager names it: "push button", "default push button", "static text", ...
    std::string text;
    int left = 0, top = 0, right = 0, bottom = 0;  // in the dialog, pixels
    bool pressed = false;                          // the user pressed it during the step
};

struct DialogPicture {
    std::string title;
    int width = 0, height = 0;
    std::vector<ItemPicture> items;
    std::vector<std::string> notes;  // what the user did and what followed, one line each
};

struct MenuLine {
    int depth = 0;          // 0: in the About menu; 1: in a submenu of the line above it
    std::string text;
    bool byModule = false;  // the module added it
    bool chosen = false;    // the user chose it in this step
};

struct QuestionPicture {
    std::string text;
    bool answered = false, yes = false;
};

struct Frame {
    int step = 0, steps = 0;       // "step 3 of 20"; steps 0 when not known
    std::string title;             // the heading (the scenario's note), may be empty
    std::vector<std::string> before;  // what was set up since the last step, one line each
    std::vector<std::string> words;   // what happened, one line each (the first: the action itself)

    Document doc;                  // the document after the step
    // The part of the document's coordinates shown; the picture scales it to fit. Empty (x1 >= x2): the
    // document's own extent.
    double viewX1 = 0, viewY1 = 0, viewX2 = 0, viewY2 = 0;

    // A real drawing (an SVG file): its picture as librsvg rendered it (StoryDrawing.h), a PNG file beside the
    // frame's, stands for the artwork; the view shows the part of it that holds the drawing. Empty: the shapes
    // are drawn from the document.
    std::string backdrop;
    double backdropX1 = 0, backdropY1 = 0, backdropX2 = 0, backdropY2 = 0;  // the part of the document it shows

    std::vector<ToolPicture> tools;  // the toolbox, in order
    std::vector<MenuLine> aboutMenu;  // the host's About menu, when the step is about it

    bool hasPoint = false;         // a click or a mouse move happened at (pointX, pointY)
    bool click = false;            // a mouse-down, not only a move
    double pointX = 0, pointY = 0;
    int cursorId = 0;              // the module's cursor now current, 0 for none
    std::optional<Bitmap> cursor;  // its image from the module's resources
    std::string cursorMeaning;     // what it tells the user
    bool placementKey = false;     // the placement modifier is held
    std::string pick;              // the object the Arrange Tool holds picked after the step, empty for none

    std::vector<QuestionPicture> questions;
    std::vector<std::string> alerts;
    std::vector<DialogPicture> dialogs;
};

// The frame as a standalone SVG document (UTF-8).
std::string drawFrame(const Frame& frame);

// The artboard alone, for a live view: the shapes in paint order, hatching on locked layers, selection outlines
// and lock badges, in the document's own coordinates (the SVG's view box is x1 y1 .. x2 y2, one unit a pixel).
std::string drawArtboard(const Document& doc, double x1, double y1, double x2, double y2);
// The same with `underlay` (SVG markup in the document's coordinates, e.g. an <image> of the drawing itself) in
// place of the shapes: the selection outlines and lock badges are drawn over it.
std::string drawArtboardOver(const Document& doc, double x1, double y1, double x2, double y2,
                             const std::string& underlay);

// Text made safe for SVG and HTML: & < > " escaped, bytes below 0x20 other than line breaks and tabs dropped.
std::string escapeXml(const std::string& text);

}  // namespace pictures
}  // namespace host
