// The drawing under the demo's overlays, rendered by librsvg (DrawingRaster.h).
#include "pictures/DrawingRaster.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace host {
namespace pictures {
namespace {

// Writes the drawing to a file, has rsvg-convert turn it into a PNG through the shell, and reads
// the picture's size back from the result. Each step needs the file the one before it left, so the
// first failure ends the run with a sentence in *error. File names are quoted for the shell: it's
// becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The size a PNG file gives in its header.
bool pngSize(const std::string& file, int* w, int* h) {
    std::ifstream in(file, std::ios::binary);
    unsigned char b[24];
    // Width and height follow the 8-byte signature and the 8-byte head of the first chunk, high
    // byte first: 00 00 03 C0 gives 960.
    if (!in.read(reinterpret_cast<char*>(b), sizeof b) || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return false;
    *w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
    *h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
    return *w > 0 && *h > 0;
}

}  // namespace

bool renderDrawing(const std::string& svgText, bool hasViewBox, int pixelsW, int pixelsH, const std::string& svgFile,
                   const std::string& pngFile, Rendered* out, std::string* error) {
    {
        // The inner block closes the stream, and so flushes it, before the converter opens the
        // file.
        std::ofstream svg(svgFile, std::ios::binary);
        svg << svgText;
        if (!svg) {
            *error = "cannot write " + svgFile;
            return false;
        }
    }
    std::string cmd = "rsvg-convert";
    if (hasViewBox) cmd += " -w " + std::to_string(pixelsW) + " -h " + std::to_string(pixelsH);
    cmd += " -b white -o " + quoted(pngFile) + " " + quoted(svgFile) + " 2>/dev/null";
    // A missing command also ends the shell with a nonzero status, so this covers both cases.
    if (std::system(cmd.c_str()) != 0) {
        *error = "rsvg-convert cannot render " + svgFile + " (is librsvg2-bin installed?)";
        return false;
    }
    if (!pngSize(pngFile, &out->width, &out->height)) {
        *error = "rsvg-convert wrote no picture to " + pngFile;
        return false;
    }
    return true;
}

}  // namespace pictures
}  // namespace host
