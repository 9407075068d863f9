#include <algorithm>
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

// The lines at `level` from i on, each with the lines indented below it. A line whose indentation matches no line
// above it is a mistake; it is left out with the lines indented below it, and reading goes on.
std::vector<Line> block(std::vector<Line>& flat, size_t& i, int level, std::vector<std::pair<int, std::string>>& mistakes) {
    std::vector<Line> out;
    while (i < flat.size() && flat[i].indent == level) {
        Line l = std::move(flat[i++]);
        if (i < flat.size() && flat[i].indent > level) {
            int inner = flat[i].indent;
            while (i < flat.size() && flat[i].indent > level) {
                if (flat[i].indent == inner) {
                    std::vector<Line> more = block(flat, i, inner, mistakes);
                    for (Line& m : more) l.children.push_back(std::move(m));
                    continue;
                }
                mistakes.push_back({flat[i].number, Mistake(flat[i], "this line's indentation matches no line above it").what()});
                int bad = flat[i++].indent;
                while (i < flat.size() && flat[i].indent > bad) ++i;
            }
        }
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace

std::vector<Line> readScenario(const std::string& file, const std::string& content) {
    std::vector<Line> flat;
    std::vector<std::pair<int, std::string>> mistakes;  // (line, text)
    size_t pos = 0;
    int number = 0;
    while (pos <= content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string raw = content.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        Line l;
        l.file = file;
        l.number = number;
        std::string s = stripComment(raw);
        size_t indent = 0;
        bool tab = false;
        while (indent < s.size() && (s[indent] == ' ' || s[indent] == '\t')) tab = s[indent++] == '\t' || tab;
        if (indent == s.size()) {
            if (end == content.size()) break;
            continue;
        }
        std::string error = tab ? "indent with spaces, not tabs" : "";
        l.indent = static_cast<int>(indent);
        l.text = s.substr(indent);
        if (error.empty()) l.words = splitWords(l.text, &error);
        if (!error.empty()) mistakes.push_back({number, Mistake(l, error).what()});
        flat.push_back(std::move(l));  // kept in its place, so that the lines below it are read as they stand
        if (end == content.size()) break;
    }
    size_t i = 0;
    if (!flat.empty() && flat[0].indent != 0) {
        mistakes.push_back({flat[0].number, Mistake(flat[0], "the first line must not be indented").what()});
        while (i < flat.size() && flat[i].indent != 0) ++i;
    }
    std::vector<Line> top = block(flat, i, 0, mistakes);
    if (!mistakes.empty()) {
        std::stable_sort(mistakes.begin(), mistakes.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string all;
        for (const auto& m : mistakes) all += (all.empty() ? "" : "\n") + m.second;
        throw Mistake(all);
    }
    return top;
}

}  // namespace scenario
}  // namespace host
