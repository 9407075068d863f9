/*
 * Turns the text of a scenario into a tree of lines. readScenario() cuts it at newlines, drops
 * comments and blank lines, measures indentation and splits words into a flat list, which block()
 * then nests. Quotes are read twice: stripComment() keeps them and their backslashes, and
 * splitWords() removes them. Bad input throws, so a caller gets the complete tree or none.
 */
#include <cctype>

#include "scenario/Scenario.h"

namespace host {
namespace scenario {

// Sets *error only on failure and never clears it, so the caller passes an empty string. A quote
// opens a quoted text only at the start of a word, and `""` gives an empty word.
std::vector<std::string> splitWords(const std::string& text, std::string* error) {
    std::vector<std::string> words;
    size_t i = 0, n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= n) break;
        std::string w;
        if (text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                // A backslash takes the next character literally, so `"a \"b\""` becomes the one
                // word a "b".
                if (text[i] == '\\' && i + 1 < n) {
                    w += text[i + 1];
                    i += 2;
                } else if (text[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    w += text[i++];
                }
            }
            if (!closed) {
                *error = "a quoted text is not closed";
                return {};
            }
        } else {
            while (i < n && text[i] != ' ' && text[i] != '\t') w += text[i++];
        }
        words.push_back(w);
    }
    return words;
}

namespace {

// Cuts a comment and trailing blanks. A comment starts at a # outside quotes that begins the line's text, or
// that stands alone as a word start: after a blank and before a blank or the line's end ("# ..."). A # inside a
// word ("hit#1") or starting one ("#d33", a colour) is text.
std::string stripComment(const std::string& raw) {
    bool quoted = false;
    std::string s;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // Both characters are copied so that an escaped quote does not end the quoted state here
        // and splitWords() still sees the escape.
        if (c == '\\' && quoted && i + 1 < raw.size()) {
            s += c;
            s += raw[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == '#' && !quoted) {
            bool lineStart = s.find_first_not_of(" \t") == std::string::npos;
            bool afterBlank = s.empty() || s.back() == ' ' || s.back() == '\t';
            bool beforeBlank = i + 1 >= raw.size() || std::isspace(static_cast<unsigned char>(raw[i + 1]));
            if (lineStart || (afterBlank && beforeBlank)) break;
        }
        s += c;
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

// Takes the lines at exactly `level` from flat[i] on, with their descendants, and leaves i at the
// first line it did not take. Indents 0, 2, 4, 2, 0 give two top lines; the first has two
// children, and the first of those has one.
std::vector<Line> block(std::vector<Line>& flat, size_t& i, int level) {
    std::vector<Line> out;
    while (i < flat.size() && flat[i].indent == level) {
        Line l = std::move(flat[i++]);
        if (i < flat.size() && flat[i].indent > level) {
            // The first deeper line sets the level of the whole child block, so any step width
            // works. Indents 0, 4, 2 are refused: 2 is neither a child at 4 nor a sibling at 0.
            l.children = block(flat, i, flat[i].indent);
            if (i < flat.size() && flat[i].indent > level && flat[i].indent != level)
                throw Mistake(flat[i], "this line's indentation matches no line above it");
        }
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace

std::vector<Line> readScenario(const std::string& file, const std::string& content) {
    std::vector<Line> flat;
    size_t pos = 0;
    int number = 0;
    while (pos <= content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string raw = content.substr(pos, end - pos);
        pos = end + 1;
        // Blank and comment lines count too, so reported numbers match the file.
        ++number;
        Line l;
        l.file = file;
        l.number = number;
        std::string s = stripComment(raw);
        size_t indent = 0;
        while (indent < s.size() && (s[indent] == ' ' || s[indent] == '\t')) {
            // A line of nothing but tabs passes, as stripComment() has already emptied it.
            if (s[indent] == '\t') throw Mistake(l, "indent with spaces, not tabs");
            ++indent;
        }
        if (indent == s.size()) {
            if (end == content.size()) break;
            continue;
        }
        l.indent = static_cast<int>(indent);
        l.text = s.substr(indent);
        std::string error;
        l.words = splitWords(l.text, &error);
        if (!error.empty()) throw Mistake(l, error);
        flat.push_back(std::move(l));
        if (end == content.size()) break;
    }
    if (!flat.empty() && flat[0].indent != 0) throw Mistake(flat[0], "the first line must not be indented");
    size_t i = 0;
    std::vector<Line> top = block(flat, i, 0);
    if (i < flat.size()) throw Mistake(flat[i], "this line's indentation matches no line above it");
    return top;
}

}  // namespace scenario
}  // namespace host
