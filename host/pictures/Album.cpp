// The demo's page: every step's picture beside its words, the checks that held after it and, folded away, the
// full transcript of the host calls it caused. Plain HTML with a little CSS; it opens from the file system.
#include <sstream>

#include "pictures/Story.h"

namespace host {
namespace pictures {

// Builds the whole demo page as one string, from top to bottom, and returns it without touching
// any file. The style sheet and a header with the verdict come first, then a row of links, one
// section per step in the order given, and last the contact sheet if there is one. The links work
// only because the navigation and the sections derive the same ids from the step numbers, so these
// must be distinct. Text from the steps and the arguments goes through escapeXml, while numbers
// and fixed markup are written directly.
std::string albumPage(const std::vector<Step>& steps, const std::string& scenarioFile, const std::string& verdict,
                      const std::string& contactSheet) {
    std::ostringstream o;
    // The .fail rule has to stay after .verdict: both are single-class selectors, so the later
    // colour wins when the paragraph carries both classes.
    o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<title>Pellistra demo</title>\n<style>\n"
      << "body{font-family:'DejaVu Sans',Verdana,sans-serif;margin:0;background:#eceff1;color:#1d2733}\n"
      << "header{background:#1d2733;color:#fff;padding:18px 28px}\n"
      << "header h1{margin:0 0 6px;font-size:24px}\nheader p{margin:4px 0;color:#c8d4e0;font-size:14px}\n"
      << "nav{padding:10px 28px;font-size:13px;line-height:1.9}\nnav a{margin-right:12px;color:#1457a8}\n"
      << "section{background:#fff;margin:16px 28px;padding:14px 18px;border-radius:6px;"
         "box-shadow:0 1px 3px rgba(0,0,0,.15)}\n"
      << "section h2{margin:0 0 10px;font-size:19px}\n.row{display:flex;gap:18px;align-items:flex-start;flex-wrap:wrap}\n"
      << ".row img{flex:1 1 640px;max-width:960px;width:100%;border:1px solid #c8d0d8}\n"
      << ".words{flex:0 1 420px;font-size:14px}\n.words ul{padding-left:18px;margin:0 0 8px}\n"
      << ".words li{margin:3px 0}\n.before{color:#a63c06}\n"
      << "pre{font-size:11.5px;background:#f4f6f8;padding:8px;overflow-x:auto;max-height:420px}\n"
      << "summary{cursor:pointer;color:#1457a8;font-size:13px;margin-top:6px}\n"
      << ".verdict{font-weight:bold;color:#7ee2a8}\n.fail{color:#ff9b9b}\n</style>\n</head>\n<body>\n";
    // rfind with position 0 tests only the start of the text, so a verdict beginning with "PASS"
    // keeps the plain class and any other, an empty one included, gets "verdict fail".
    o << "<header><h1>Pellistra in the simulated host</h1>\n"
      << "<p>The scenario <code>" << escapeXml(scenarioFile)
      << "</code>, played against the module: each step is one message from the host (a click, a pointer move, a "
         "menu choice); the picture shows the artboard after it, with the module's own cursor where the pointer was "
         "and the dialogs the user met. The words are made from what the host saw; every host call was checked.</p>\n"
      << "<p class=\"verdict" << (verdict.rfind("PASS", 0) == 0 ? "" : " fail") << "\">" << escapeXml(verdict)
      << "</p></header>\n<nav>";
    for (const Step& s : steps) o << "<a href=\"#step-" << s.number << "\">" << s.number << ". " << escapeXml(s.title) << "</a> ";
    // Uses the same condition as the section at the end of the page, so the link never points to a
    // missing anchor.
    if (!contactSheet.empty()) o << "<a href=\"#cursors\">The cursors and icons</a>";
    o << "</nav>\n";
    // The picture carries the step's heading and words; the page says them only where there is no picture.
    for (const Step& s : steps) {
        // The PNG wins when a step has both pictures; the SVG is the fallback, and with neither
        // the string stays empty and the words are written instead.
        std::string img = !s.png.empty() ? s.png : s.svg;
        o << "<section id=\"step-" << s.number << "\">\n<div class=\"row\">\n";
        if (!img.empty()) o << "<img src=\"" << escapeXml(img) << "\" alt=\"" << escapeXml(s.title) << "\">\n";
        o << "<div class=\"words\">\n";
        if (img.empty()) {
            o << "<h2>" << s.number << ". " << escapeXml(s.title) << "</h2>\n<ul>\n";
            for (const std::string& b : s.before) o << "<li class=\"before\">" << escapeXml(b) << "</li>\n";
            for (const std::string& w : s.words) o << "<li>" << escapeXml(w) << "</li>\n";
            o << "</ul>\n";
        }
        o << "<p>Step " << s.number << ", scenario line " << s.line << ".</p>\n";
        // A step without checks gets no fold at all; one check reads "1 check held", two read "2
        // checks held".
        if (!s.checks.empty()) {
            o << "<details><summary>" << s.checks.size() << " check" << (s.checks.size() == 1 ? "" : "s")
              << " held after this step</summary><pre>";
            for (const std::string& c : s.checks) o << escapeXml(c) << "\n";
            o << "</pre></details>\n";
        }
        // Written even for an empty transcript, because this statement also closes the words, the
        // row and the section opened above.
        o << "<details><summary>Every host call of this step</summary><pre>" << escapeXml(s.transcript)
          << "</pre></details>\n</div>\n</div>\n</section>\n";
    }
    if (!contactSheet.empty())
        o << "<section id=\"cursors\"><h2>The cursors and icons</h2>\n<p>Every cursor and both images of both tool "
             "icons, as the module's resources hold them: enlarged, the hot spot framed in red, transparent pixels "
             "checkered.</p>\n<img src=\""
          << escapeXml(contactSheet) << "\" alt=\"cursors and icons\" style=\"max-width:100%\">\n</section>\n";
    o << "</body>\n</html>\n";
    return o.str();
}

}  // namespace pictures
}  // namespace host
