#include "play/Worker.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/Resources.h"
#include "core/Session.h"
#include "dialogs/Dialogs.h"
#include "dialogs/Menus.h"
#include "play/Json.h"
#include "pictures/Frame.h"
#include "scenario/Scenario.h"
#include "svg/Svg.h"
#include "win/Png.h"

namespace host {
namespace play {
namespace {

using json = nlohmann::json;

std::string base64(const std::string& bytes) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
        uint32_t v = byte(i) << 16;
        if (i + 1 < bytes.size()) v |= byte(i + 1) << 8;
        if (i + 2 < bytes.size()) v |= byte(i + 2);
        out += t[(v >> 18) & 63];
        out += t[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? t[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? t[v & 63] : '=';
    }
    return out;
}

// A cursor or icon as a PNG data address. Pixels that would invert the screen are drawn black, as on a white
// page they look; the browser cannot invert.
std::string pngAddress(const Bitmap& b) {
    std::vector<uint8_t> rgba(static_cast<size_t>(b.width) * b.height * 4);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            uint32_t c = b.at(x, y);
            uint8_t* p = &rgba[(static_cast<size_t>(y) * b.width + x) * 4];
            if (Bitmap::isInverting(c)) {
                p[0] = p[1] = p[2] = 0;
                p[3] = 255;
                continue;
            }
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
            p[3] = static_cast<uint8_t>(c >> 24);
        }
    std::vector<uint8_t> png = png::encodeRgba(static_cast<uint32_t>(b.width), static_cast<uint32_t>(b.height), rgba);
    return "data:image/png;base64," + base64(std::string(png.begin(), png.end()));
}

std::string numberText(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// A file name for a download from the name the page gave: its last part, only letters, digits, '.', '-', '_' and
// spaces kept (it goes into a header), with `extension` unless it has it already.
std::string downloadName(const std::string& given, const std::string& extension) {
    std::string base = given.substr(given.find_last_of("/\\") == std::string::npos ? 0 : given.find_last_of("/\\") + 1);
    std::string out;
    for (char c : base)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ' ') out += c;
    if (out.empty() || out[0] == '.') out = "drawing" + out;
    if (out.size() < extension.size() || out.compare(out.size() - extension.size(), extension.size(), extension) != 0)
        out += extension;
    return out;
}

bool isSvgContent(const std::string& content) {
    size_t first = content.find_first_not_of(" \t\r\n");
    return first != std::string::npos && content[first] == '<';
}

// Why `w` cannot be one word of a scenario line (empty: it can, quoted where it must be). A scenario is read line by
// line and a quoted word has no way to hold a line break; other control characters are refused with them.
std::string unwritableWord(const std::string& w) {
    for (char c : w)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "it holds a control character (a line break, a tab...)";
    return std::string();
}

const char* shapeName(Shape s) { return s == Shape::Group ? "group" : s == Shape::Ellipse ? "ellipse" : "rect"; }

// A request that cannot be served: its HTTP status and the message for the page.
struct Refusal {
    int status;
    std::string message;
};

class Worker {
public:
    Worker(const WorkerOptions& o, int in, int out) : options_(o), in_(in), out_(out) {
        SessionOptions so;
        so.modulePath = o.modulePath;
        s_.reset(new Session(so));
    }

    int run();

private:
    // ---- the pipe ----
    bool readRequest(json* req, bool modal);
    void write(const json& reply);
    void replyState() {
        write({{"status", 200}, {"state", state(known_ != static_cast<int64_t>(docVersion_), true)}});
        pending_ = false;
    }
    void refuse(const Refusal& r) {
        // A refusal quotes what it refuses: of a value of megabytes, its start is enough.
        std::string message = r.message.size() > 1000 ? r.message.substr(0, 1000) + "..." : r.message;
        json j = {{"status", r.status}, {"error", message}, {"state", state()}};
        write(j);
        pending_ = false;
    }

    // ---- requests ----
    void handle(const json& req);
    bool handleReading(const std::string& op, const json& req);  // the requests that change nothing
    void events(const json& req);
    void chooseTool(const json& req);
    void menu(const json& req);
    void layer(const json& req);
    void moveHistory(bool undo);
    void open(const json& req);
    void fault(const json& req);
    void mustBeRunning() const;

    // ---- the module ----
    void message(const std::function<ASErr()>& send, const std::string& step);
    void checkEnded();
    std::string toolName(const std::string& word) const;
    // The new document; `drawing`: it is this SVG drawing's (`path`: the file it was read from, empty when
    // uploaded; `name`: the name the page gave it).
    void setDocument(Document d, std::shared_ptr<const svg::Drawing> drawing = nullptr, const std::string& name = "",
                     const std::string& path = "");
    std::string board() const;
    const std::string& picture() const;
    void documentChanged();

    // ---- modal points ----
    std::optional<std::string> waitForUser(json modal, const std::set<std::string>& buttons);
    bool question(const std::string& text, bool yesIsDefault);
    void alert(const std::string& text);
    bool dialogAction(int run, dialogs::UserAction* next);

    // ---- what the page is told ----
    json state(bool withDocument = true, bool changesFromKnown = false) const;
    json changesSince(uint64_t from) const;
    void prints(std::string* print, std::string* picture) const;  // what docVersion and pictureVersion follow  // null: no record of that docVersion (or another document's)
    void keepSnapshot();
    json objectJson(int id) const;
    json images() const;
    json calls() const;
    std::string replay() const;
    std::string replayProblem() const;
    void record(const std::string& line);

    WorkerOptions options_;
    int in_, out_;
    std::string inBuffer_;
    std::unique_ptr<Session> s_;
    CallLog spareLog_;  // see message()
    bool started_ = false;
    bool pending_ = false;  // the request in progress has had no reply yet
    bool leaving_ = false;  // the user is gone: modal points take their defaults, then the worker ends
    bool ended_ = false;    // the module broke a rule (or could not start): the session shows why and takes no more
    std::string endedWhy_;
    std::optional<json> modal_;
    std::string tool_;
    bool buttonDown_ = false;
    bool placement_ = false;
    double view_[4] = {0, 0, 640, 400};
    uint64_t docVersion_ = 1;
    std::string docPrint_;
    // The drawing's picture changes with the order and layer visibility, not with the selection or a lock: it is
    // fetched once a version and kept (GET /api/picture), while the marks over it come with every docVersion.
    uint64_t pictureVersion_ = 1;
    std::string picturePrint_;
    mutable uint64_t pictureCachedVersion_ = 0;
    mutable std::string pictureCache_;
    // The docVersion whose layers the page holds (the request's "known"): the state leaves them out when it is
    // the document's now, so a pointer move's answer stays small however large the drawing.
    int64_t known_ = -1;
    // What the page is told of the document at each of the last few docVersions, so that an answer to a page that
    // holds one of them carries only the layers and objects that changed since (a re-stack or a lock on a drawing
    // of thousands of objects is then a few hundred bytes, not the whole tree again).
    struct Snapshot {
        uint64_t version = 0;
        struct LayerState {
            std::string name;
            bool editable = true, visible = true;
            std::vector<int> children;
        };
        std::vector<LayerState> layers;
        std::vector<uint32_t> attrs;               // kAttrAll bits, by art id
        std::vector<std::vector<int>> children;    // a group's members, by art id (empty for other shapes)
    };
    static constexpr size_t kSnapshots = 8;
    std::deque<Snapshot> snapshots_;  // oldest first
    std::shared_ptr<const svg::Drawing> drawing_;  // the document is this SVG drawing's (null: a scenario document)
    std::string drawingName_;                      // the name a save of the drawing downloads as
    std::string drawingPath_;                      // the file the drawing was read from (empty: uploaded)

    // The last outermost message, for the page's panel of host calls.
    struct Last {
        bool valid = false;
        size_t message = 0;
        size_t questions = 0, alerts = 0, runs = 0, opened = 0;
    } last_;

    // The session as a scenario: the document it started from and one line per step (see replay()).
    std::string replayDocument_;
    std::string noReplay_;  // why the session cannot be replayed (empty: it can)
    std::vector<std::string> steps_;
    std::vector<std::string> pre_;  // what the next step's line must be preceded by (answers, dialog actions)
    std::map<int, size_t> runHeader_;  // dialog run -> its "dialog NAME" line in pre_
    bool lastStepTrack_ = false;
    bool recordedPlacement_ = false;
    std::set<int> defaultPressed_;  // dialog runs given their default button once the user had gone
};

// ---------------------------------------------------------------------------------------------------------------
// The pipe

bool Worker::readRequest(json* req, bool modal) {
    for (;;) {
        size_t nl = inBuffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = inBuffer_.substr(0, nl);
            inBuffer_.erase(0, nl + 1);
            std::string tooLarge = jsonTooLarge(line);
            if (!tooLarge.empty()) {
                write({{"status", 400}, {"error", "the request " + tooLarge}});
                continue;
            }
            json j = json::parse(line, nullptr, false);
            if (j.is_discarded() || !j.is_object()) {
                write({{"status", 400}, {"error", "a request is one JSON object"}});
                continue;
            }
            known_ = j.contains("known") && j["known"].is_number_integer() ? j["known"].get<int64_t>() : -1;
            *req = std::move(j);
            return true;
        }
        int timeout = modal && options_.modalTimeoutSeconds > 0 ? options_.modalTimeoutSeconds * 1000 : -1;
        pollfd p{in_, POLLIN, 0};
        int n = ::poll(&p, 1, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return false;  // nobody answered in time
        char buf[65536];
        ssize_t got = ::read(in_, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        inBuffer_.append(buf, static_cast<size_t>(got));
    }
}

// A reply line: the HTTP status, a blank, the body (JSON), so the server passes the body on as it is.
void Worker::write(const json& reply) {
    json body = reply;
    int status = body.value("status", 500);
    body.erase("status");
    std::string s = std::to_string(status) + " " + body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const char* p = s.data();
    size_t left = s.size();
    while (left > 0) {
        ssize_t n = ::write(out_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            leaving_ = true;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The session

int Worker::run() {
    std::string error;
    Host& h = s_->host();
    if (!options_.drawing.empty()) {
        std::ifstream f(options_.drawing, std::ios::binary);
        std::stringstream content;
        content << f.rdbuf();
        try {
            if (!f) throw scenario::Mistake("cannot read " + options_.drawing);
            if (isSvgContent(content.str())) {
                svg::Error e;
                std::shared_ptr<const svg::Drawing> dr = svg::Drawing::parse(content.str(), options_.drawing, &e);
                if (!dr) throw scenario::Mistake(e.text());
                setDocument(dr->document(), dr, options_.drawing, options_.drawing);
            } else {
                Document d;
                scenario::readDocument(scenario::readScenario(options_.drawing, content.str()), d);
                setDocument(std::move(d));
            }
        } catch (const scenario::Mistake& m) {
            write({{"status", 500}, {"error", std::string("the drawing cannot be opened: ") + m.what()}});
            return 2;
        }
    } else {
        setDocument(Document());
    }
    if (!s_->load(&error)) {
        write({{"status", 500}, {"error", error}});
        return 2;
    }
    h.liveQuestion = [this](const std::string& text, bool yesIsDefault) { return question(text, yesIsDefault); };
    h.liveAlert = [this](const std::string& text) { alert(text); };
    dialogs::manager(h).liveUser = [this](int run, dialogs::UserAction* next) { return dialogAction(run, next); };

    pending_ = true;  // the first reply is the state after startup
    message([this] { return s_->startup(); }, "startup");
    started_ = true;
    if (pending_) replyState();

    json req;
    while (!leaving_ && readRequest(&req, false)) {
        pending_ = true;
        try {
            handle(req);
        } catch (const Refusal& r) {
            refuse(r);
        } catch (const json::exception& e) {
            refuse({400, std::string("a request that cannot be read: ") + e.what()});
        }
        if (pending_) replyState();
    }
    leaving_ = true;
    // The user has gone: the host quits, as the application would.
    if (!ended_ && s_->loaded()) s_->shutdown();
    checkEnded();
    std::fprintf(stderr, "play session %ld: ended%s%s\n", static_cast<long>(::getpid()), ended_ ? ": " : "",
                 endedWhy_.c_str());
    return 0;
}

void Worker::handle(const json& req) {
    if (!req.contains("op") || !req["op"].is_string()) throw Refusal{400, "a request names its \"op\""};
    std::string op = req["op"];
    if (handleReading(op, req)) return;
    if (op == "quit") {
        leaving_ = true;
        return;
    }
    mustBeRunning();
    if (op == "events") events(req);
    else if (op == "answer") throw Refusal{409, "nothing is waiting for an answer"};
    else if (op == "tool") chooseTool(req);
    else if (op == "menu") menu(req);
    else if (op == "layer") layer(req);
    else if (op == "undo" || op == "redo") moveHistory(op == "undo");
    else if (op == "open") open(req);
    else if (op == "fault") fault(req);
    else throw Refusal{400, "unknown request \"" + op + "\""};
}

bool Worker::handleReading(const std::string& op, const json& req) {
    if (op == "state") {
        replyState();
    } else if (op == "board") {
        write({{"status", 200}, {"svg", board()}});
    } else if (op == "picture") {
        if (!drawing_) throw Refusal{404, "the document is no SVG drawing: its artboard is drawn whole"};
        std::string tag = "\"p" + std::to_string(pictureVersion_) + "\"";
        if (req.value("etag", std::string()) == tag) write({{"status", 200}, {"etag", tag}, {"notModified", true}});
        else write({{"status", 200}, {"etag", tag}, {"svg", picture()}});
    } else if (op == "calls") {
        write({{"status", 200}, {"calls", calls()}});
    } else if (op == "images") {
        write({{"status", 200}, {"images", images()}});
    } else if (op == "save") {
        if (drawing_) {
            std::string text, why;
            if (!drawing_->write(s_->doc(), &text, &why)) throw Refusal{500, "the drawing cannot be written: " + why};
            write({{"status", 200}, {"name", drawingName_}, {"type", "image/svg+xml"}, {"text", text}});
        } else {
            write({{"status", 200}, {"name", "drawing.scn"}, {"text", scenario::writeDocument(s_->doc())}});
        }
    } else if (op == "replay") {
        if (!noReplay_.empty()) throw Refusal{409, noReplay_};
        std::string why = replayProblem();
        if (!why.empty()) throw Refusal{409, "this session cannot be written as a scenario: " + why};
        write({{"status", 200}, {"name", "session.scn"}, {"text", replay()}});
    } else {
        return false;
    }
    pending_ = false;
    return true;
}

void Worker::mustBeRunning() const {
    if (ended_) throw Refusal{409, "the session has ended: " + endedWhy_};
}

void Worker::checkEnded() {
    if (ended_ || s_->violations().empty()) return;
    const Violation& v = s_->violations().front();
    ended_ = true;
    endedWhy_ = (v.message ? "message " + std::to_string(v.message) + " (" + v.messageLabel + "): " : std::string()) + v.text;
}

// Sends one outermost message and keeps what the page's panel shows of it; `step` is its scenario line.
void Worker::message(const std::function<ASErr()>& send, const std::string& step) {
    Host& h = s_->host();
    bool outermost = h.depth == 0;
    // Of the messages sent so far the page reads only the last one (its panel): the ones before it are
    // forgotten, so a session that moves the pointer for hours does not keep a record of every move.
    if (outermost) {
        s_->forgetMessages(last_.valid ? last_.message : s_->messages().size());
        if (last_.valid) last_.message = 0;
    }
    Last l;
    l.valid = true;
    l.message = s_->messages().size();
    l.questions = h.questions.size();
    l.alerts = h.alerts.size();
    l.runs = dialogs::manager(h).runs.size();
    l.opened = h.openedUrls.size();
    pre_.clear();
    runHeader_.clear();
    // A tab may move the pointer for hours, some seventy host calls a move: the host's call log holds only the
    // calls of the message the panel shows. The new message logs into the spare log, emptied; the last one's
    // calls wait in the other until the new one has been sent (a withheld tracking message sends nothing, and
    // the last message's calls come back). Both keep their memory, so a long session's log neither grows nor
    // moves its records to a larger block halfway through a move.
    if (outermost) {
        h.log.swap(spareLog_);
        h.log.clear();
    }
    send();
    bool sent = s_->messages().size() > l.message;
    if (sent) last_ = l;  // a tracking message the host withheld sent nothing
    else if (outermost) h.log.swap(spareLog_);
    record(step);
    documentChanged();
    checkEnded();
}

// A new docVersion when the order, a flag or a layer changed; a new pictureVersion when what the picture shows did
// (the order and the layers shown: a lock changes the saved text, not what it looks like).
void Worker::documentChanged() {
    std::string print, picture;
    prints(&print, &picture);
    if (print != docPrint_) {
        docPrint_ = print;
        ++docVersion_;
    }
    if (picture != picturePrint_) {
        picturePrint_ = picture;
        ++pictureVersion_;
    }
    if (snapshots_.empty() || snapshots_.back().version != docVersion_) keepSnapshot();
}

void Worker::prints(std::string* printOut, std::string* pictureOut) const {
    const Document& d = s_->doc();
    std::string& print = *printOut;
    std::string& picture = *pictureOut;
    print.clear();
    picture.clear();
    std::function<void(const std::vector<int>&)> list = [&](const std::vector<int>& ids) {
        for (int id : ids) {
            const Art& a = d.art(id);
            picture += std::to_string(id);  // a lock shows in the marks, not in the drawing
            if (a.shape == Shape::Group) {
                picture += '{';
                list(a.children);
                picture += '}';
            } else {
                picture += ' ';
            }
        }
    };
    for (size_t i = 0; i < d.layers().size(); ++i) {
        const Layer& l = d.layers()[i];
        std::string flags = std::string(l.editable ? "|" : "|L") + (l.visible ? "|" : "|H");
        print += l.name + flags + d.order(static_cast<int>(i), true) + "\n";
        picture += l.visible ? "|" : "|H";
        list(l.children);
        picture += '\n';
    }
}

void Worker::setDocument(Document d, std::shared_ptr<const svg::Drawing> drawing, const std::string& name,
                         const std::string& path) {
    s_->host().doc = std::move(d);
    s_->host().history.clear();  // its steps were made on the document before
    drawing_ = std::move(drawing);
    drawingName_ = drawing_ ? downloadName(name, ".svg") : std::string();
    drawingPath_ = drawing_ ? path : std::string();
    const Document& doc = s_->doc();
    bool any = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (const Art& a : doc.arts()) {
        if (a.shape == Shape::Group) continue;
        if (!any) x1 = a.x1, y1 = a.y1, x2 = a.x2, y2 = a.y2, any = true;
        x1 = std::min(x1, a.x1), y1 = std::min(y1, a.y1), x2 = std::max(x2, a.x2), y2 = std::max(y2, a.y2);
    }
    if (!any) x1 = 0, y1 = 0, x2 = 640, y2 = 400;
    double m = std::max(20.0, std::max(x2 - x1, y2 - y1) * 0.04);
    view_[0] = x1 - m, view_[1] = y1 - m, view_[2] = x2 + m, view_[3] = y2 + m;
    if (drawing_) {
        // A drawing is seen through its own view box; one without shows from its origin, one unit a pixel.
        svg::ViewBox vb = drawing_->viewBox();
        if (vb.given && vb.width > 0 && vb.height > 0)
            view_[0] = vb.x, view_[1] = vb.y, view_[2] = vb.x + vb.width, view_[3] = vb.y + vb.height;
        else
            view_[0] = 0, view_[1] = 0, view_[2] = std::max(x2, 1.0), view_[3] = std::max(y2, 1.0);
    }
    ++docVersion_;
    ++pictureVersion_;
    prints(&docPrint_, &picturePrint_);
    snapshots_.clear();  // another document: no answer is told as changes of the one before
    keepSnapshot();
    noReplay_.clear();
    if (!drawing_) {
        replayDocument_ = scenario::writeDocument(doc);
    } else if (!path.empty()) {
        replayDocument_ = "drawing " + menus::quoteWord(path) + "\n";
    } else {
        // An uploaded drawing is in no file a scenario could name, and the host writes none for it.
        replayDocument_.clear();
        noReplay_ = "this session's drawing was opened from the page, not from a file: a replay names the drawing's "
                    "file, so start the host with it (pellistra-host play DRAWING.svg) to replay a session on it";
    }
    steps_.clear();
    lastStepTrack_ = false;
    recordedPlacement_ = false;
}

// The artboard as SVG. A drawing is shown as itself: the picture (the writer's text for the document now, hidden
// layers left out, so re-stacking and visibility show) as an <image> under the selection and lock marks,
// its address in data-picture for the page to complete with its session. An SVG image runs no script, applies no
// style to the page and loads nothing, so a drawing's scripts, event attributes, style sheets and external
// references stay inert although the page puts the artboard into its own DOM.
std::string Worker::board() const {
    if (!drawing_) return pictures::drawArtboard(s_->doc(), view_[0], view_[1], view_[2], view_[3]);
    std::string image = "<image class=\"picture\" x=\"" + numberText(view_[0]) + "\" y=\"" + numberText(view_[1]) +
                        "\" width=\"" + numberText(view_[2] - view_[0]) + "\" height=\"" +
                        numberText(view_[3] - view_[1]) + "\" preserveAspectRatio=\"none\" data-picture=\"/api/picture?v=" +
                        std::to_string(pictureVersion_) + "\"/>\n";
    return pictures::drawArtboardOver(s_->doc(), view_[0], view_[1], view_[2], view_[3], image);
}

// The drawing as the artboard shows it now, made once a picture version.
const std::string& Worker::picture() const {
    if (pictureCachedVersion_ != pictureVersion_) {
        std::string why;
        pictureCache_.clear();
        if (!drawing_->picture(s_->doc(), &pictureCache_, &why)) pictureCache_ = drawing_->bytes();  // as read, at least
        pictureCachedVersion_ = pictureVersion_;
    }
    return pictureCache_;
}

std::string Worker::toolName(const std::string& word) const {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const Tool& t : s_->host().toolbox.tools())
        if (t.name == word || lower(t.name.substr(0, t.name.find(' '))) == lower(word)) return t.name;
    return std::string();
}

// ---------------------------------------------------------------------------------------------------------------
// Requests that send messages

void Worker::events(const json& req) {
    struct Event {
        enum { Move, Down, Up } type;
        double x, y;
        bool placement;
    };
    if (!req.contains("events") || !req["events"].is_array()) throw Refusal{400, "\"events\" is a list of events"};
    std::vector<Event> list;
    // Every event is checked before the first is sent: a list with a bad event changes nothing.
    for (size_t i = 0; i < req["events"].size(); ++i) {
        const json& e = req["events"][i];
        std::string at = "event " + std::to_string(i + 1) + ": ";
        if (!e.is_object()) throw Refusal{400, at + "an event is an object {type, x, y, keys}"};
        if (!e.contains("type") || !e["type"].is_string()) throw Refusal{400, at + "\"type\" is move, down or up"};
        Event ev{};
        std::string type = e["type"];
        if (type == "move") ev.type = Event::Move;
        else if (type == "down") ev.type = Event::Down;
        else if (type == "up") ev.type = Event::Up;
        else throw Refusal{400, at + "unknown event type \"" + type + "\" (move, down, up)"};
        for (const char* k : {"x", "y"}) {
            if (!e.contains(k) || !e[k].is_number()) throw Refusal{400, at + "\"" + k + "\" is not a number"};
            double v = e[k].get<double>();
            if (!std::isfinite(v) || std::fabs(v) > 1e7) throw Refusal{400, at + "\"" + k + "\" is out of range"};
        }
        ev.x = e["x"].get<double>();
        ev.y = e["y"].get<double>();
        if (e.contains("keys")) {
            if (!e["keys"].is_array()) throw Refusal{400, at + "\"keys\" is a list of key names"};
            for (const json& k : e["keys"]) {
                if (!k.is_string() || k.get<std::string>() != "placement")
                    throw Refusal{400, at + "unknown key " + k.dump() + " (the one key is \"placement\")"};
                ev.placement = true;
            }
        }
        list.push_back(ev);
    }
    for (const Event& ev : list) {
        if (ended_ || leaving_) break;
        placement_ = ev.placement;
        if (tool_.empty()) continue;  // the host's own pointer: nothing for the module
        s_->setModifiers(ev.placement ? kModifierPlacement : 0);
        if (ev.placement != recordedPlacement_) {
            record(ev.placement ? "modifiers placement" : "modifiers none");
            recordedPlacement_ = ev.placement;
        }
        const char* sel = ev.type == Event::Down ? kSelectorMouseDown
                          : ev.type == Event::Up ? kSelectorMouseUp
                          : buttonDown_ ? kSelectorMouseDrag : kSelectorTrackCursor;
        const char* verb = ev.type == Event::Down ? "down"
                           : ev.type == Event::Up ? "up"
                           : buttonDown_ ? "drag" : "track";
        if (ev.type == Event::Down) buttonDown_ = true;
        if (ev.type == Event::Up) buttonDown_ = false;
        AIRealPoint p{static_cast<AIReal>(ev.x), static_cast<AIReal>(ev.y)};
        std::string step = std::string(verb) + " " + menus::quoteWord(tool_) + " at " + numberText(p.h) + " " +
                           numberText(p.v);
        message([&] { return s_->tool(sel, tool_, p); }, step);
    }
}

void Worker::chooseTool(const json& req) {
    if (!req.contains("name") || !(req["name"].is_string() || req["name"].is_null()))
        throw Refusal{400, "\"name\" is a tool's name (or null for the host's own pointer)"};
    std::string name;
    if (req["name"].is_string()) {
        name = toolName(req["name"].get<std::string>());
        if (name.empty()) {
            std::string known;
            for (const Tool& t : s_->host().toolbox.tools()) known += (known.empty() ? "" : ", ") + t.name;
            throw Refusal{400, "unknown tool \"" + req["name"].get<std::string>() + "\" (the toolbox holds: " +
                                   (known.empty() ? std::string("no tools") : known) + ")"};
        }
    }
    if (name == tool_) return;
    buttonDown_ = false;
    if (!tool_.empty()) {
        std::string old = tool_;
        message([&] { return s_->tool(kSelectorDeselect, old); }, "deselect " + menus::quoteWord(old));
        tool_.clear();
        if (ended_ || leaving_) return;
    }
    if (name.empty()) return;
    tool_ = name;
    message([&] { return s_->tool(kSelectorSelect, name); }, "select " + menus::quoteWord(name));
}

// The host's own item "About Plug-ins..." sends the module the host's About request; any other item is one the
// module added to the About menu.
void Worker::menu(const json& req) {
    if (!req.contains("item") || !req["item"].is_string()) throw Refusal{400, "\"item\" is a menu item's text"};
    std::string item = req["item"];
    if (item == "About Plug-ins...") {
        message([&] { return s_->about(); }, "about");
        return;
    }
    Host& h = s_->host();
    for (const MenuItemRecord& m : h.menuItems) {
        if (m.text != item) continue;
        if (!m.byModule) throw Refusal{400, "\"" + item + "\" is the host's own item: it does nothing on this page"};
        message([&] { return s_->menuGo(item); }, "menu go " + menus::quoteWord(item));
        return;
    }
    throw Refusal{400, "no menu item \"" + item + "\""};
}

// The user's own edits in the Layers panel: no message to the module, as in the application.
void Worker::layer(const json& req) {
    if (!req.contains("name") || !req["name"].is_string())
        throw Refusal{400, "\"name\" is a layer's name (its id where two layers share the name: \"ref\" in the state)"};
    std::string name = req["name"];
    int i = s_->doc().findLayer(name);
    if (i < 0) throw Refusal{400, "no layer \"" + name + "\""};
    for (const char* k : {"locked", "visible"})
        if (req.contains(k) && !req[k].is_boolean()) throw Refusal{400, "\"" + std::string(k) + "\" is true or false"};
    Layer& l = s_->doc().layer(i);
    // Each change is a step of the undo history, as a click in the application's Layers panel is.
    if (req.contains("locked") && req["locked"].get<bool>() == l.editable) {
        s_->userEdit("Layer Lock", [&] { l.editable = !req["locked"].get<bool>(); });
        record(std::string("user ") + (l.editable ? "unlock-layer " : "lock-layer ") + menus::quoteWord(name));
    }
    if (req.contains("visible") && req["visible"].get<bool>() != l.visible) {
        s_->userEdit("Layer Visibility", [&] { l.visible = req["visible"].get<bool>(); });
        record(std::string("user ") + (l.visible ? "show-layer " : "hide-layer ") + menus::quoteWord(name));
    }
    documentChanged();
}

// Edit > Undo / Redo: the host's history moves a step, then tells the module (the message the panel shows). While
// a question or dialog is open the worker is inside the module's call and refuses every request but its answer.
void Worker::moveHistory(bool undo) {
    const History& history = s_->host().history;
    std::string step = undo ? history.undoName() : history.redoName();
    if (step.empty()) throw Refusal{409, undo ? "nothing to undo" : "nothing to redo"};
    std::string why;
    bool done = false;
    message([&] {
        done = undo ? s_->undo(&why) : s_->redo(&why);
        return ASErr(0);
    }, std::string(undo ? "undo " : "redo ") + menus::quoteWord(step));
    if (!done) {
        steps_.pop_back();
        throw Refusal{409, why};
    }
}

// A drawing replaces the document; the module hears of it as of any change of the current document.
void Worker::open(const json& req) {
    if (!req.contains("content") || !req["content"].is_string()) throw Refusal{400, "\"content\" is the drawing's text"};
    std::string name = req.contains("name") && req["name"].is_string() ? req["name"].get<std::string>() : "drawing.scn";
    const std::string& content = req["content"].get_ref<const std::string&>();
    if (isSvgContent(content)) {
        svg::Error e;
        std::shared_ptr<const svg::Drawing> dr = svg::Drawing::parse(content, name, &e);
        if (!dr) throw Refusal{400, "the drawing cannot be opened: " + e.text()};
        buttonDown_ = false;
        setDocument(dr->document(), dr, name);
    } else {
        Document d;
        try {
            scenario::readDocument(scenario::readScenario(name, content), d);
        } catch (const scenario::Mistake& m) {
            throw Refusal{400, std::string("the drawing cannot be opened: ") + m.what()};
        }
        buttonDown_ = false;
        setDocument(std::move(d));
    }
    // The replay starts from the drawing just opened, with the module as the user now has it.
    steps_.push_back("startup");
    if (!tool_.empty()) steps_.push_back("select " + menus::quoteWord(tool_));
    if (s_->notifierHandle(kDocumentChangedNotification) != nullptr)
        message([&] { return s_->notify(); }, "notify doc-changed");
}

// The host fails the module's next acquisition of a suite (the page's "run short of memory").
void Worker::fault(const json& req) {
    if (!req.contains("acquire") || !req["acquire"].is_string()) throw Refusal{400, "\"acquire\" is a suite's name"};
    if (!req.contains("code") || !req["code"].is_number_integer()) throw Refusal{400, "\"code\" is a result code"};
    const json& code = req["code"];
    bool fits = code.is_number_unsigned() ? code.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX)
                                          : code.get<int64_t>() >= INT32_MIN && code.get<int64_t>() <= INT32_MAX;
    if (!fits) throw Refusal{400, "\"code\" is a result code, a 32-bit number: " + code.dump() + " is out of range"};
    std::string suite = req["acquire"];
    std::string why = suite.empty() ? std::string("it is empty") : unwritableWord(suite);
    // The fault directive reads the suite's name up to its first option word.
    for (const char* w : {"nth", "every", "from", "code", "version"})
        if (suite == w) why = "it is a word of the fault line itself";
    if (!why.empty()) throw Refusal{400, "\"acquire\" is a suite's name, and " + json(suite).dump() + " cannot be one: " + why};
    FaultRule r;
    r.target = FaultRule::Target::Acquire;
    r.suite = suite;
    r.code = code.get<int32_t>();
    r.n = 1;
    s_->addFault(r);
    record("fault acquire " + menus::quoteWord(r.suite) + " code " + std::to_string(r.code));
}

// ---------------------------------------------------------------------------------------------------------------
// Modal points: the module waits inside its call while the page shows the question and the user answers.

std::optional<std::string> Worker::waitForUser(json modal, const std::set<std::string>& buttons) {
    if (leaving_) return std::nullopt;
    modal_ = std::move(modal);
    if (pending_) replyState();
    json req;
    while (readRequest(&req, true)) {
        pending_ = true;
        try {
            std::string op = req.contains("op") && req["op"].is_string() ? req["op"].get<std::string>() : "";
            if (handleReading(op, req)) continue;
            if (op == "quit") break;
            if (op != "answer") throw Refusal{409, "Pellistra is waiting for an answer: answer it first"};
            if (!req.contains("button")) throw Refusal{400, "\"button\" names the button the user pressed"};
            std::string b = req["button"].is_number_integer() ? std::to_string(req["button"].get<int>())
                            : req["button"].is_string()      ? req["button"].get<std::string>()
                                                              : std::string("?");
            if (buttons.count(b) == 0) {
                std::string list;
                for (const std::string& x : buttons) list += (list.empty() ? "" : ", ") + x;
                throw Refusal{400, "no button " + req["button"].dump() + " here (" + list + ")"};
            }
            modal_.reset();
            return b;  // this request is answered once the module is back, or at its next modal point
        } catch (const Refusal& r) {
            refuse(r);
        }
    }
    leaving_ = true;
    modal_.reset();
    return std::nullopt;
}

bool Worker::question(const std::string& text, bool yesIsDefault) {
    json m = {{"kind", "question"},
              {"text", text},
              {"buttons",
               {{{"id", "yes"}, {"label", "Yes"}, {"default", yesIsDefault}},
                {{"id", "no"}, {"label", "No"}, {"default", !yesIsDefault}}}}};
    std::optional<std::string> b = waitForUser(m, {"yes", "no"});
    bool yes = b ? *b == "yes" : yesIsDefault;  // the user gone: the question's default
    if (!b)
        std::fprintf(stderr, "play session %ld: the page has gone; \"%s\" takes its default answer, %s\n",
                     static_cast<long>(::getpid()), text.c_str(), yes ? "yes" : "no");
    pre_.push_back(yes ? "answer yes" : "answer no");
    return yes;
}

void Worker::alert(const std::string& text) {
    json m = {{"kind", "alert"}, {"text", text}, {"buttons", {{{"id", "ok"}, {"label", "OK"}, {"default", true}}}}};
    waitForUser(m, {"ok"});
}

bool Worker::dialogAction(int run, dialogs::UserAction* next) {
    dialogs::DialogManager& dm = dialogs::manager(s_->host());
    const dialogs::Run& r = dm.runs[static_cast<size_t>(run)];
    dialogs::DialogView v = dm.view(r);
    json items = json::array();
    std::set<std::string> buttons = {"close"};
    for (const dialogs::ItemView& it : v.items) {
        items.push_back({{"id", it.id},
                         {"kind", it.kind},
                         {"text", it.text},
                         {"bounds", {it.bounds.left, it.bounds.top, it.bounds.right, it.bounds.bottom}}});
        if (it.kind == "push button" || it.kind == "default push button") buttons.insert(std::to_string(it.id));
    }
    json m = {{"kind", "dialog"},
              {"name", r.name},
              {"title", v.title},
              {"width", v.bounds.right - v.bounds.left},
              {"height", v.bounds.bottom - v.bounds.top},
              {"default", v.defaultItem},
              {"items", items}};
    std::optional<std::string> b = waitForUser(m, buttons);
    if (!b) {
        // The user gone: the dialog's default button, once; then the host closes it.
        if (v.defaultItem == 0 || defaultPressed_.count(run)) return false;
        std::fprintf(stderr, "play session %ld: the page has gone; dialog \"%s\" takes its default button, %d\n",
                     static_cast<long>(::getpid()), r.name.c_str(), v.defaultItem);
        defaultPressed_.insert(run);
        b = std::to_string(v.defaultItem);
    }
    if (runHeader_.count(run) == 0) {
        runHeader_[run] = pre_.size();
        pre_.push_back("dialog " + menus::quoteWord(r.name));
    }
    if (*b == "close") {
        pre_.push_back("  close");
        *next = dialogs::UserAction::close();
    } else {
        pre_.push_back("  press " + *b);
        *next = dialogs::UserAction::press(std::stoi(*b));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// What the page is told

json Worker::objectJson(int id) const {
    const Art& a = s_->doc().art(id);
    json o = {{"id", id},
              {"name", a.name},
              {"kind", shapeName(a.shape)},
              {"selected", (a.attrs & kAttrSelected) != 0},
              {"locked", (a.attrs & kAttrLocked) != 0},
              {"hidden", (a.attrs & kAttrHidden) != 0}};
    if (a.shape == Shape::Group) {
        json c = json::array();
        for (int m : a.children) c.push_back(objectJson(m));
        o["children"] = c;
    } else {
        o["box"] = {a.x1, a.y1, a.x2, a.y2};
        if (!a.fill.empty()) o["fill"] = a.fill;
    }
    return o;
}

void Worker::keepSnapshot() {
    const Document& d = s_->doc();
    Snapshot n;
    n.version = docVersion_;
    for (const Layer& l : d.layers()) n.layers.push_back({l.name, l.editable, l.visible, l.children});
    n.attrs.reserve(d.arts().size());
    n.children.resize(d.arts().size());
    for (size_t i = 0; i < d.arts().size(); ++i) {
        const Art& a = d.arts()[i];
        n.attrs.push_back(a.attrs & kAttrAll);
        if (a.shape == Shape::Group) n.children[i] = a.children;
    }
    snapshots_.push_back(std::move(n));
    if (snapshots_.size() > kSnapshots) snapshots_.pop_front();
}

// The layers and objects whose flags or members differ between docVersion `from` and now: a layer as its index
// with its flags (and its objects when they changed), an object as its id with its flags (and a group's members
// when they changed), the objects and members told against the list they were (idsAgainst). Names, boxes and fills never change within one document.
// A list of ids told against the list it was: runs of the old list as [index, count], other ids as themselves
// (a re-stack in a layer of thousands of objects is then three runs and the id moved).
static json idsAgainst(const std::vector<int>& was, const std::vector<int>& now) {
    std::map<int, size_t> at;
    for (size_t i = 0; i < was.size(); ++i) at.emplace(was[i], i);
    json out = json::array();
    for (size_t k = 0; k < now.size();) {
        auto f = at.find(now[k]);
        if (f == at.end()) {
            out.push_back(now[k++]);
            continue;
        }
        size_t p = f->second, n = 1;
        while (k + n < now.size() && p + n < was.size() && now[k + n] == was[p + n]) ++n;
        if (n == 1) out.push_back(now[k]);
        else out.push_back({p, n});
        k += n;
    }
    return out;
}

json Worker::changesSince(uint64_t from) const {
    if (snapshots_.empty() || snapshots_.back().version != docVersion_) return nullptr;
    const Snapshot* was = nullptr;
    for (const Snapshot& s : snapshots_)
        if (s.version == from) was = &s;
    const Snapshot& now = snapshots_.back();
    if (!was || was->attrs.size() != now.attrs.size() || was->layers.size() != now.layers.size()) return nullptr;
    json layers = json::array(), objects = json::array();
    for (size_t i = 0; i < now.layers.size(); ++i) {
        const Snapshot::LayerState &a = was->layers[i], &b = now.layers[i];
        if (a.name != b.name) return nullptr;
        if (a.editable == b.editable && a.visible == b.visible && a.children == b.children) continue;
        json l = {{"index", i}, {"locked", !b.editable}, {"visible", b.visible}};
        if (a.children != b.children) l["objects"] = idsAgainst(a.children, b.children);
        layers.push_back(std::move(l));
    }
    for (size_t i = 0; i < now.attrs.size(); ++i) {
        if (was->attrs[i] == now.attrs[i] && was->children[i] == now.children[i]) continue;
        uint32_t f = now.attrs[i];
        json o = {{"id", i},
                  {"selected", (f & kAttrSelected) != 0},
                  {"locked", (f & kAttrLocked) != 0},
                  {"hidden", (f & kAttrHidden) != 0}};
        if (was->children[i] != now.children[i]) o["children"] = idsAgainst(was->children[i], now.children[i]);
        objects.push_back(std::move(o));
    }
    return {{"from", from}, {"layers", layers}, {"objects", objects}};
}

json Worker::state(bool withDocument, bool changesFromKnown) const {
    const Host& h = s_->host();
    const Document& d = h.doc;
    json changes = withDocument && changesFromKnown && known_ >= 0 ? changesSince(static_cast<uint64_t>(known_)) : json();
    json layers = json::array();
    if (withDocument && changes == nullptr)
        for (size_t i = 0; i < d.layers().size(); ++i) {
            const Layer& l = d.layers()[i];
            json objects = json::array();
            for (int id : l.children) objects.push_back(objectJson(id));
            layers.push_back({{"name", l.name}, {"ref", d.layerRef(static_cast<int>(i))}, {"locked", !l.editable},
                              {"visible", l.visible}, {"objects", objects}});
        }
    json selection = json::array();
    if (withDocument)
        for (const Art& a : d.arts())
            if (a.attrs & kAttrSelected) selection.push_back(a.name);
    json tools = json::array();
    for (const Tool& t : h.toolbox.tools())
        tools.push_back({{"name", t.name}, {"title", t.title}, {"tooltip", t.tooltip}, {"icon", t.iconResource}});
    std::vector<int> depths;
    json menu = json::array();
    std::vector<std::vector<std::string>> lines = menus::aboutMenuWords(h, &depths);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string>& w = lines[i];
        bool byModule = std::find(w.begin(), w.end(), "by") == w.end();
        bool submenu = std::find(w.begin(), w.end(), "submenu") != w.end();
        menu.push_back({{"depth", depths[i]}, {"text", w.empty() ? "" : w[0]}, {"byModule", byModule}, {"submenu", submenu}});
    }
    json last = nullptr;
    if (last_.valid && last_.message < s_->messages().size()) {
        const SentMessage& m = s_->messages()[last_.message];
        const dialogs::DialogManager& dm = dialogs::manager(const_cast<Host&>(h));
        size_t end = std::min(m.logEnd > m.logBegin ? m.logEnd : h.log.size(), h.log.size());
        json questions = json::array(), alerts = json::array(), runs = json::array(), opened = json::array();
        for (size_t i = last_.questions; i < h.questions.size(); ++i)
            questions.push_back({{"text", h.questions[i].text},
                                 {"answer", h.questions[i].answered ? (h.questions[i].yes ? "yes" : "no") : "none"}});
        for (size_t i = last_.alerts; i < h.alerts.size(); ++i) alerts.push_back(h.alerts[i]);
        for (size_t i = last_.runs; i < dm.runs.size(); ++i) runs.push_back(dialogs::describeRun(dm.runs[i], ""));
        for (size_t i = last_.opened; i < h.openedUrls.size(); ++i) opened.push_back(h.openedUrls[i]);
        last = {{"number", m.index}, {"label", m.label}, {"result", m.result}, {"callCount", end - m.logBegin},
                {"questions", questions}, {"alerts", alerts}, {"dialogs", runs}, {"opened", opened}};
    }
    json session = {{"module", s_->modulePath()}, {"pid", static_cast<long>(::getpid())}, {"ended", ended_}};
    json skipped = json::array();  // what the reader left out of the drawing, "FILE:LINE: what" each
    if (drawing_)
        for (const svg::Error& e : drawing_->skipped()) skipped.push_back(e.text());
    if (ended_) session["violation"] = endedWhy_;
    json out = {{"session", session},
            {"tools", tools},
            {"tool", tool_.empty() ? json(nullptr) : json(tool_)},
            {"placement", placement_},
            {"layers", layers},
            {"selection", selection},
            {"cursor", h.cursorId ? json(h.cursorId) : json(nullptr)},
            {"modal", modal_ ? *modal_ : json(nullptr)},
            {"view", {view_[0], view_[1], view_[2], view_[3]}},
            {"docVersion", docVersion_},
            {"saveAs", drawing_ ? drawingName_ : std::string("drawing.scn")},
            {"skipped", skipped},
            {"aboutMenu", menu},
            {"history", {{"undo", h.history.canUndo() ? json(h.history.undoName()) : json(nullptr)},
                         {"redo", h.history.canRedo() ? json(h.history.redoName()) : json(nullptr)},
                         {"done", h.history.doneNames()},
                         {"undone", h.history.undoneNames()}}},
            {"lastMessage", last}};
    if (!withDocument) {  // the page holds them: this docVersion's (a change of the selection is a new one)
        out.erase("layers");
        out.erase("selection");
    } else if (changes != nullptr) {  // the page holds an earlier docVersion: what changed since
        out.erase("layers");
        out["changes"] = std::move(changes);
    }
    return out;
}

// The host calls of the last outermost message, as the transcript writes them (nested ones indented).
json Worker::calls() const {
    const Host& h = s_->host();
    json calls = json::array();
    if (!last_.valid || last_.message >= s_->messages().size()) return calls;
    const SentMessage& m = s_->messages()[last_.message];
    size_t end = std::min(m.logEnd > m.logBegin ? m.logEnd : h.log.size(), h.log.size());
    for (size_t i = m.logBegin; i < end && calls.size() < 2000; ++i)
        calls.push_back(std::string(static_cast<size_t>(h.log[i].depth > 1 ? h.log[i].depth - 1 : 0) * 2, ' ') +
                        h.renderCall(h.log[i]));
    return calls;
}

json Worker::images() const {
    json cursors = json::object(), icons = json::object();
    std::string why;
    std::unique_ptr<ModuleResources> res = openModuleResourceSet(s_->modulePath(), &why);
    if (!res) return {{"error", why}, {"cursors", cursors}, {"icons", icons}};
    for (const auto& entry : res->list()) {
        if (entry.first == ResType(kResGroupCursor)) {
            std::optional<Bitmap> b = loadGroupCursor(*res, entry.second);
            if (b)
                cursors[std::to_string(entry.second)] = {{"url", pngAddress(*b)}, {"hotX", b->hotX}, {"hotY", b->hotY},
                                                         {"width", b->width}, {"height", b->height}};
        } else if (entry.first == ResType(kResGroupIcon)) {
            std::vector<Bitmap> list = loadGroupIcon(*res, entry.second);
            if (list.empty()) continue;
            // The richest image of the group.
            const Bitmap* best = &list[0];
            for (const Bitmap& b : list)
                if (b.width * b.height * b.bitsPerPixel > best->width * best->height * best->bitsPerPixel) best = &b;
            icons[std::to_string(entry.second)] = {{"url", pngAddress(*best)}, {"width", best->width}, {"height", best->height}};
        }
    }
    return {{"cursors", cursors}, {"icons", icons}};
}

void Worker::record(const std::string& line) {
    bool track = line.rfind("track ", 0) == 0;
    // Between two steps that can change something, only the last pointer position matters.
    if (track && lastStepTrack_ && pre_.empty() && !steps_.empty()) steps_.pop_back();
    for (const std::string& p : pre_) steps_.push_back(p);
    pre_.clear();
    runHeader_.clear();
    steps_.push_back(line);
    lastStepTrack_ = track;
}

// Why the replay cannot be written (empty: it can): a name of the document that no scenario line can hold. Every
// other value a step carries is the module's (tool and menu names) or was refused when the request came.
std::string Worker::replayProblem() const {
    const Document& d = s_->doc();
    if (drawing_ && !unwritableWord(drawingPath_).empty())
        return "the drawing's file name " + json(drawingPath_).dump() + " cannot be written: " + unwritableWord(drawingPath_);
    for (size_t i = 0; i < d.layers().size(); ++i) {  // the word the replay names the layer by
        const std::string ref = d.layerRef(static_cast<int>(i));
        if (!unwritableWord(ref).empty())
            return "the layer name " + json(ref).dump() + " cannot be written: " + unwritableWord(ref);
    }
    for (const Art& a : d.arts()) {
        std::string why = unwritableWord(a.name);
        // The expectations read these as marks of their own, quoted or not: braces and commas in an order, "none"
        // for no object.
        if (a.name.find_first_of("{},") != std::string::npos) why = "it holds a brace or a comma";
        if (a.name == "none") why = "it is a word of the expectations themselves";
        if (!why.empty()) return "the object name " + json(a.name).dump() + " cannot be written: " + why;
    }
    return std::string();
}

// The session as a scenario the engine plays: the document, the steps, then the state now as expectations. Played
// with `pellistra-host run`, it passes when the engine gives what this session gave.
std::string Worker::replay() const {
    const Host& h = s_->host();
    const Document& d = h.doc;
    std::string out = "# A session of the play page, as a scenario: the drawing, what the user did, and the state it left.\n";
    out += replayDocument_;
    for (const std::string& s : steps_) out += s + "\n";
    for (size_t i = 0; i < d.layers().size(); ++i) {
        const Layer& l = d.layers()[i];
        const std::string ref = d.layerRef(static_cast<int>(i));
        out += "expect layer " + menus::quoteWord(ref) + (l.editable ? " editable" : " locked") +
               (l.visible ? " visible" : " hidden") + "\n";
        std::string order;
        std::function<void(const std::vector<int>&)> list = [&](const std::vector<int>& ids) {
            for (int id : ids) {
                const Art& a = d.art(id);
                order += " " + menus::quoteWord(a.name);
                if (a.shape == Shape::Group) {
                    order += " {";
                    list(a.children);
                    order += " }";
                }
            }
        };
        list(l.children);
        if (!l.children.empty()) out += "expect order " + menus::quoteWord(ref + ":") + order + "\n";
    }
    for (auto bit : {std::make_pair(kAttrSelected, "selected"), std::make_pair(kAttrLocked, "locked"),
                     std::make_pair(kAttrHidden, "hidden")}) {
        std::string names;
        for (const Art& a : d.arts())
            if (a.attrs & bit.first) names += " " + menus::quoteWord(a.name);
        out += std::string("expect ") + bit.second + (names.empty() ? " none" : names) + "\n";
    }
    out += "expect cursor " + (h.cursorId ? std::to_string(h.cursorId) : std::string("none")) + "\n";
    return out;
}

}  // namespace

int workerMain(const WorkerOptions& options, int inFd, int outFd) {
    Worker w(options, inFd, outFd);
    return w.run();
}

}  // namespace play
}  // namespace host
