// Writing a drawing back: the file's own text, spliced. An object that moved in the paint order is cut out with
// the blanks before it and put in again after the object now behind it (or at the start of its new container);
// a lock that changed adds, changes or removes the element's sodipodi:insensitive attribute. Which objects moved
// is decided per container as the fewest: the longest run of the container's old members still in their old
// order stays where it is (a longest increasing subsequence), everything else in it moves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "svg/Internal.h"

namespace host {
namespace svg {

namespace {

const size_t npos = std::string::npos;
const char* const kSodipodiNs = "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Scanning the original text, which the reader has already found well-formed.
struct Text {
    const std::string& s;

    struct Attr {
        std::string name;
        size_t begin, end;  // from the blanks before the name to after the closing quote
        size_t valueBegin, valueEnd;
    };
    struct Tag {
        size_t end = npos;  // after its '>'
        bool empty = false; // <... />
        size_t attrsEnd = npos;  // after the last attribute (where a new one goes)
        std::vector<Attr> attrs;
    };

    Tag tag(size_t lt) const {
        Tag t;
        size_t i = lt + 1;
        while (i < s.size() && !blank(s[i]) && s[i] != '>' && s[i] != '/') ++i;
        t.attrsEnd = i;
        for (;;) {
            size_t b = i;
            while (i < s.size() && blank(s[i])) ++i;
            if (i >= s.size()) return t;
            if (s[i] == '>' || s[i] == '/') {
                t.empty = s[i] == '/';
                size_t gt = s.find('>', i);
                t.end = gt == npos ? s.size() : gt + 1;
                return t;
            }
            Attr a;
            a.begin = b;
            size_t n = i;
            while (i < s.size() && s[i] != '=' && !blank(s[i])) ++i;
            a.name = s.substr(n, i - n);
            while (i < s.size() && s[i] != '"' && s[i] != '\'') ++i;
            if (i >= s.size()) return t;
            char q = s[i];
            size_t close = s.find(q, i + 1);
            if (close == npos) return t;
            a.valueBegin = i + 1;
            a.valueEnd = close;
            i = close + 1;
            a.end = i;
            t.attrsEnd = i;
            t.attrs.push_back(a);
        }
    }

    // After the element that starts at lt ends.
    size_t elementEnd(size_t lt) const {
        Tag first = tag(lt);
        if (first.empty) return first.end;
        int depth = 1;
        size_t i = first.end;
        while (i < s.size()) {
            size_t open = s.find('<', i);
            if (open == npos) return s.size();
            auto skip = [&](const char* endMark) {
                size_t e = s.find(endMark, open);
                return e == npos ? s.size() : e + std::strlen(endMark);
            };
            if (s.compare(open, 4, "<!--") == 0) i = skip("-->");
            else if (s.compare(open, 9, "<![CDATA[") == 0) i = skip("]]>");
            else if (s.compare(open, 2, "<?") == 0) i = skip("?>");
            else if (s.compare(open, 2, "<!") == 0) i = skip(">");
            else if (s.compare(open, 2, "</") == 0) {
                i = skip(">");
                if (--depth == 0) return i;
            } else {
                Tag t = tag(open);
                i = t.end;
                if (!t.empty) ++depth;
            }
        }
        return s.size();
    }

    size_t blanksBefore(size_t lt) const {
        while (lt > 0 && blank(s[lt - 1])) --lt;
        return lt;
    }
};

struct Edit {
    size_t pos, end;
    int kind;  // 0 insert objects, 1 replace, 2 delete (the order at one position)
    std::string text;
    std::vector<int> arts;
    bool operator<(const Edit& o) const { return pos != o.pos ? pos < o.pos : kind < o.kind; }
};

// Indices into `v` of a longest strictly increasing subsequence.
std::vector<size_t> longestIncreasing(const std::vector<int>& v) {
    std::vector<size_t> tails, prev(v.size(), npos);
    for (size_t i = 0; i < v.size(); ++i) {
        size_t lo = 0, hi = tails.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (v[tails[mid]] < v[i]) lo = mid + 1;
            else hi = mid;
        }
        if (lo > 0) prev[i] = tails[lo - 1];
        if (lo == tails.size()) tails.push_back(i);
        else tails[lo] = i;
    }
    std::vector<size_t> out;
    for (size_t i = tails.empty() ? npos : tails.back(); i != npos; i = prev[i]) out.push_back(i);
    std::reverse(out.begin(), out.end());
    return out;
}

class Splicer {
public:
    // `leaveOutHidden`: the layers `now` hides are left out of the text (what the artboard shows).
    Splicer(const Drawing::Impl& d, const Document& now, bool leaveOutHidden = false)
        : d_(d), now_(now), text_{d.bytes}, leaveOutHidden_(leaveOutHidden) {}

    bool run(std::string* out, std::string* error) {
        const Document& was = d_.doc;
        if (now_.arts().size() != was.arts().size() || now_.layers().size() != was.layers().size()) {
            *error = "the document does not hold the drawing's objects and layers";
            return false;
        }
        for (size_t i = 0; i < was.arts().size(); ++i)
            if (now_.arts()[i].name != was.arts()[i].name || now_.arts()[i].shape != was.arts()[i].shape) {
                *error = "the document does not hold the drawing's objects (object " + std::to_string(i) + " is \"" +
                         now_.arts()[i].name + "\", not \"" + was.arts()[i].name + "\")";
                return false;
            }
        ends_.assign(was.arts().size(), npos);
        // Where each object was: its container and its index there.
        std::vector<std::pair<int, int>> home(was.arts().size());
        for (size_t l = 0; l < was.layers().size(); ++l) index(was.layers()[l].children, key(-1, static_cast<int>(l)), home);
        for (size_t a = 0; a < was.arts().size(); ++a)
            if (was.arts()[a].shape == Shape::Group) index(was.arts()[a].children, key(static_cast<int>(a), -1), home);

        for (size_t l = 0; l < now_.layers().size(); ++l)
            if (!place(now_.layers()[l].children, key(-1, static_cast<int>(l)), home, error)) return false;
        for (size_t a = 0; a < now_.arts().size(); ++a)
            if (now_.arts()[a].shape == Shape::Group &&
                !place(now_.arts()[a].children, key(static_cast<int>(a), -1), home, error))
                return false;
        locks();
        if (leaveOutHidden_) leaveOutHidden();
        std::sort(edits_.begin(), edits_.end());
        *out = render(0, d_.bytes.size(), -1);
        return true;
    }

private:
    // A container: a group (art >= 0) or a layer.
    static int key(int art, int layer) { return art >= 0 ? art : -2 - layer; }

    void index(const std::vector<int>& list, int k, std::vector<std::pair<int, int>>& home) {
        for (size_t i = 0; i < list.size(); ++i) home[static_cast<size_t>(list[i])] = {k, static_cast<int>(i)};
    }

    size_t start(int art) const { return d_.art[static_cast<size_t>(art)].start; }
    size_t end(int art) {
        size_t& e = ends_[static_cast<size_t>(art)];
        if (e == npos) e = text_.elementEnd(start(art));
        return e;
    }

    // Where objects go in a container that has none of its old members left in front of them.
    bool contentStart(int k, size_t* at, std::string* error) {
        size_t lt;
        if (k >= 0) {
            lt = start(k);
        } else {
            int layer = -2 - k;
            lt = d_.layer[static_cast<size_t>(layer)].start;
            if (lt == npos && d_.layer.size() == 1) {
                lt = d_.rootStart;  // a drawing without layers: the root holds the objects
            } else if (lt == npos) {
                // A run of objects under the root: where its first object was.
                const auto& first = d_.doc.layers()[static_cast<size_t>(layer)].children;
                if (first.empty()) {
                    *error = "layer \"" + d_.doc.layers()[static_cast<size_t>(layer)].name + "\" has no place in the file";
                    return false;
                }
                *at = text_.blanksBefore(start(first[0]));
                return true;
            }
        }
        Text::Tag t = text_.tag(lt);
        if (t.empty) {
            *error = "an object cannot be written into an empty element <.../> (line " +
                     std::to_string(d_.lineOf(lt)) + ")";
            return false;
        }
        *at = t.end;
        return true;
    }

    bool place(const std::vector<int>& list, int k, const std::vector<std::pair<int, int>>& home, std::string* error) {
        std::vector<int> oldPos;
        std::vector<size_t> members;  // indices in list of old members
        for (size_t i = 0; i < list.size(); ++i)
            if (home[static_cast<size_t>(list[i])].first == k) {
                members.push_back(i);
                oldPos.push_back(home[static_cast<size_t>(list[i])].second);
            }
        std::vector<bool> stays(list.size(), false);
        for (size_t j : longestIncreasing(oldPos)) stays[members[j]] = true;
        int anchor = -1;  // the staying object behind
        for (size_t i = 0; i < list.size(); ++i) {
            int a = list[i];
            if (stays[i]) {
                anchor = a;
                continue;
            }
            edits_.push_back({text_.blanksBefore(start(a)), end(a), 2, "", {a}});
            size_t at = 0;
            size_t next = i + 1;  // with none behind it: just before the staying object in front of it, so that it
            while (next < list.size() && !stays[next]) ++next;  // stays among the objects (after defs and the like)
            if (anchor >= 0) at = end(anchor);
            else if (next < list.size()) at = text_.blanksBefore(start(list[next]));
            else if (!contentStart(k, &at, error)) return false;
            auto it = inserts_.find(at);
            if (it == inserts_.end()) {
                inserts_[at] = edits_.size();
                edits_.push_back({at, at, 0, "", {a}});
            } else {
                edits_[it->second].arts.push_back(a);
            }
        }
        return true;
    }

    // sodipodi:insensitive="true" on `lt`'s start tag, or none.
    void setLock(size_t lt, bool locked) {
        Text::Tag t = text_.tag(lt);
        for (const Text::Attr& a : t.attrs)
            if (a.name == "sodipodi:insensitive") {
                if (locked) edits_.push_back({a.valueBegin, a.valueEnd, 1, "true", {}});
                else edits_.push_back({a.begin, a.end, 1, "", {}});
                return;
            }
        if (locked) {
            edits_.push_back({t.attrsEnd, t.attrsEnd, 1, " sodipodi:insensitive=\"true\"", {}});
            needNamespace_ = true;
        }
    }

    void locks() {
        const Document& was = d_.doc;
        for (size_t a = 0; a < was.arts().size(); ++a) {
            bool before = was.arts()[a].attrs & kAttrLocked, after = now_.arts()[a].attrs & kAttrLocked;
            if (before != after) setLock(start(static_cast<int>(a)), after);
        }
        // A layer made of objects under the root has no element: its lock is the host's alone.
        for (size_t l = 0; l < was.layers().size(); ++l)
            if (was.layers()[l].editable != now_.layers()[l].editable && d_.layer[l].start != npos)
                setLock(d_.layer[l].start, !now_.layers()[l].editable);
        if (!needNamespace_) return;
        Text::Tag root = text_.tag(d_.rootStart);
        for (const Text::Attr& a : root.attrs)
            if (a.name == "xmlns:sodipodi") return;
        edits_.push_back({root.attrsEnd, root.attrsEnd, 1, std::string(" xmlns:sodipodi=\"") + kSodipodiNs + "\"", {}});
    }

    // A layer hidden since it was read: one with an element of its own is cut out whole (edits inside it fall
    // inside the cut and are not written); one made of objects under the root loses each of its objects, and
    // objects moved into it are not put in where they went. A layer the file hides and the user showed has its
    // element's display:none (or visibility="hidden") undone.
    void leaveOutHidden() {
        std::vector<bool> moved(d_.doc.arts().size(), false);
        for (const Edit& e : edits_)
            if (e.kind == 2)
                for (int a : e.arts) moved[static_cast<size_t>(a)] = true;
        for (size_t l = 0; l < now_.layers().size(); ++l) {
            const Layer& layer = now_.layers()[l];
            bool wasVisible = d_.doc.layers()[l].visible;
            size_t lt = d_.layer[l].start;
            bool own = lt != npos && lt != d_.rootStart;
            if (layer.visible && !wasVisible && own) reveal(lt);
            if (layer.visible || !wasVisible) continue;
            for (int a : layer.children) left_.insert(a);
            if (own) {
                edits_.push_back({text_.blanksBefore(lt), text_.elementEnd(lt), 1, "", {}});
                continue;
            }
            for (int a : layer.children)
                if (!moved[static_cast<size_t>(a)]) edits_.push_back({text_.blanksBefore(start(a)), end(a), 1, "", {}});
        }
    }

    void reveal(size_t lt) {
        Text::Tag t = text_.tag(lt);
        for (const Text::Attr& a : t.attrs) {
            std::string v = d_.bytes.substr(a.valueBegin, a.valueEnd - a.valueBegin);
            std::string was = v;
            if (a.name == "style") {
                for (const char* hide : {"display:none", "display: none", "visibility:hidden", "visibility: hidden"})
                    for (size_t at = v.find(hide); at != npos; at = v.find(hide))
                        v.replace(at, std::strlen(hide), hide[0] == 'd' ? "display:inline" : "visibility:visible");
            } else if ((a.name == "display" && v == "none") || (a.name == "visibility" && v == "hidden")) {
                v = a.name == "display" ? "inline" : "visible";
            }
            if (v != was) edits_.push_back({a.valueBegin, a.valueEnd, 1, v, {}});
        }
    }

    // The original text from..to with the edits inside it; `self`: the moved object whose element that is.
    std::string render(size_t from, size_t to, int self) {
        std::string out;
        size_t cur = from;
        Edit probe{from, from, -1, "", {}};
        for (auto it = std::lower_bound(edits_.begin(), edits_.end(), probe); it != edits_.end() && it->pos < to; ++it) {
            if (it->pos < cur) continue;  // inside a part cut out: written where it went
            // At the moved object's own '<': its cut, and objects put in after the one before it (or at the start
            // of its old container) there: they belong outside it.
            if (self >= 0 && it->pos == from) continue;
            out.append(d_.bytes, cur, it->pos - cur);
            cur = it->pos;
            if (it->kind == 0) {
                for (int a : it->arts) {
                    if (left_.count(a)) continue;
                    size_t lt = start(a);
                    out.append(d_.bytes, text_.blanksBefore(lt), lt - text_.blanksBefore(lt));
                    out += render(lt, end(a), a);
                }
            } else {
                out += it->text;
                cur = it->end;
            }
        }
        out.append(d_.bytes, cur, to - cur);
        return out;
    }

    const Drawing::Impl& d_;
    const Document& now_;
    Text text_;
    std::vector<size_t> ends_;
    std::vector<Edit> edits_;
    std::map<size_t, size_t> inserts_;  // position -> its insert edit
    bool needNamespace_ = false;
    bool leaveOutHidden_ = false;
    std::set<int> left_;  // objects of hidden layers, left out
};

}  // namespace

bool Drawing::write(const Document& doc, std::string* out, std::string* error) const {
    Splicer s(*impl_, doc);
    return s.run(out, error);
}

bool Drawing::picture(const Document& doc, std::string* out, std::string* error) const {
    Splicer s(*impl_, doc, true);
    return s.run(out, error);
}

bool Drawing::save(const Document& doc, const std::string& path, std::string* error) const {
    std::string text;
    if (!write(doc, &text, error)) return false;
    // An edit the file cannot hold faithfully (a use moved into the group it shows: a cycle) is not saved.
    Error e;
    if (!parse(text, path, &e)) {
        *error = "not saved: the drawing as it would be written does not read back (its line " +
                 std::to_string(e.line) + ": " + e.what + ")";
        return false;
    }
    return writeFileAtomically(path, text, error);
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    size_t slash = path.rfind('/');
    std::string dir = slash == npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string tmp = (slash == npos ? std::string() : path.substr(0, slash + 1)) + "." +
                      path.substr(slash == npos ? 0 : slash + 1) + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    auto failed = [&](const std::string& what) {
        int e = errno;
        if (fd >= 0) close(fd);
        unlink(name.data());
        *error = "cannot write " + path + ": " + what + ": " + std::strerror(e);
        return false;
    };
    if (fd < 0) {
        *error = "cannot write " + path + ": cannot make a temporary file in " + dir + ": " + std::strerror(errno);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return failed("fchmod");
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed("write");
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) return failed("fsync");
    if (close(fd) != 0) {
        fd = -1;
        return failed("close");
    }
    fd = -1;
    if (rename(name.data(), path.c_str()) != 0) return failed("rename");
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

}  // namespace svg
}  // namespace host
