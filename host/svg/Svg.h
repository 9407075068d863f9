// SVG drawings as the host's document: reading a file into the document model, and writing the document back.
//
// Reading (Reader.cpp, its work by SVG concern in reader/) makes one host layer per Inkscape layer (a `g` with
// inkscape:groupmode="layer" directly under the root), groups for `g`, `a`, `switch` (of whose children only the
// one it renders is read) and a nested `svg`, and leaves for path, rect, circle, ellipse, line, polyline,
// polygon, text, image and use, each with its painted area as a model Outline (Geometry.cpp; path data read by
// PathData.cpp, the curves made at the first click on a leaf).
// Writing (Writer.cpp) splices the original text: only the elements that moved and the lock attributes that
// changed are touched, so a drawing saved without a change is the same bytes. See host/README.md ("SVG
// drawings") for what is read, the limits and the decisions on layers.
//
//   host::svg::Error error;
//   auto drawing = host::svg::Drawing::open("art.svg", &error);       // null: error.text() says why
//   session.doc() = drawing->document();                               // the objects keep their indices
//   ... the tools work on session.doc() ...
//   drawing->save(session.doc(), "out.svg", &why);                     // whole or not at all
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "model/Document.h"

namespace host {
namespace svg {

// Why a file could not be read: "FILE:LINE: what" (or "FILE: what" for the file as a whole).
struct Error {
    std::string file;
    int line = 0;  // 1-based; 0: the file as a whole
    std::string what;
    std::string text() const;
};

// What a drawing may ask of the reader; every drawing of openclipart-svg is inside them.
struct Limits {
    size_t maxBytes = size_t(64) << 20;  // file size
    size_t maxElements = 500000;         // XML elements of every kind
    int maxDepth = 256;                  // element nesting
    size_t maxEntities = 256;            // entities declared in the DOCTYPE's internal subset
    size_t maxEntityLength = 4096;       // bytes of one entity's value
    size_t maxInstances = 1000000;       // leaves painted, counting each one a `use` repeats
    double maxCoordinate = 1e9;          // |x|, |y| of any point, in its own units and in the document's
};

struct ViewBox {
    bool given = false;
    double x = 0, y = 0, width = 0, height = 0;
};

class Drawing {
public:
    // Reads and checks the whole file; null with *error filled when it cannot be the document.
    static std::unique_ptr<Drawing> open(const std::string& path, Error* error, const Limits& limits = Limits());
    // The same from the file's bytes (`name` is used in messages).
    static std::unique_ptr<Drawing> parse(std::string bytes, const std::string& name, Error* error,
                                          const Limits& limits = Limits());
    ~Drawing();

    const std::string& file() const;
    const std::string& bytes() const;  // as read
    // The document as read: layers back to front, objects named by their id (see objectName), each leaf with
    // its Outline. Copy it into a session; the writer recognises objects by their index in it.
    const Document& document() const;
    int line(int art) const;        // the line of the object's element
    size_t offset(int art) const;   // where the object's element starts in bytes() (its '<')
    int layerLine(int layer) const; // the line of the layer's element; 0 for a layer that has none
    ViewBox viewBox() const;        // the root's viewBox: the drawing's user units
    // What the reader left out of the file as renderers leave it out, each by its line: an attribute value that
    // cannot be read (taken as absent), path data or points past their first error, a reference to an element
    // that is not there. Empty for a file read whole.
    const std::vector<Error>& skipped() const;

    // The file's text with `doc`'s stacking order and locks: `doc` is this drawing's document after edits
    // (objects re-stacked, moved across groups and layers, locked and unlocked). Moved objects are moved as whole
    // elements, locks become sodipodi:insensitive="true" (or lose it); every other byte stays as it was. False
    // with *error when the edit cannot be written (the document has other objects than the drawing).
    bool write(const Document& doc, std::string* out, std::string* error) const;
    // What the artboard shows: write's text with the layers `doc` hides left out (a hidden layer's element cut
    // out whole; the objects of one made of objects under the root each cut out).
    bool picture(const Document& doc, std::string* out, std::string* error) const;
    // write, then the file at `path` replaced whole (a temporary file beside it, flushed, renamed over it):
    // a failed save leaves the old file as it was. Nothing is written when the text would not read back (a
    // `use` moved into the group it shows makes a cycle).
    bool save(const Document& doc, const std::string& path, std::string* error) const;

    struct Impl;  // host/svg's own (Internal.h)

private:
    Drawing();
    std::unique_ptr<Impl> impl_;
    friend struct Reader;
};

// Writes `bytes` to `path` whole or not at all: a temporary file in the same folder, fsync, rename.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

// The Layers panel in words: each layer front to back with its flags, then its objects back to front, members
// indented below their group.
std::string layersPanel(const Document& doc);

// The pellistra-host commands `open DRAWING` and `hit DRAWING X Y` (args: the words after the command).
// Exit status: 0, or 2 with a message on `err` for a file that cannot be read or wrong arguments.
int openCommand(int argc, char** argv, std::ostream& out, std::ostream& err);
int hitCommand(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace svg
}  // namespace host
