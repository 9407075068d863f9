// pellistra-host: plays scenario files against the module in the simulated host.
#include <algorithm>
#include <cstdlib>
#if !defined(_WIN32)
#include <unistd.h>
#endif
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Session.h"
#include "pictures/Story.h"
#if defined(PELLISTRA_WITH_PLAY)
#include "play/Server.h"
#include "play/Worker.h"
#endif
#include "reliability/Reliability.h"
#include "scenario/Scenario.h"
#ifdef PELLISTRA_WITH_SVG
#include "svg/Svg.h"
#endif

namespace {

namespace fs = std::filesystem;

// build/<preset>/demo: beside the folder of the module and the host.
std::string defaultPicturesDir() {
    // The first parent_path drops the file name and the second its folder, so a module at
    // build/x/bin/m.so gives build/x/demo.
    return (fs::path(host::defaultModulePath()).parent_path().parent_path() / "demo").string();
}

// Takes the stream from the caller: help() sends the text to stdout because it was asked for,
// while a wrong command line gets it on stderr.
void usage(std::ostream& out) {
    // The SVG lines sit inside runs of adjacent string literals that the compiler joins, so they
    // must stay bare literals, without << or a semicolon, for the statement to compile with and
    // without PELLISTRA_WITH_SVG.
    out << "usage: pellistra-host run FILE [--module PATH] [--quiet | --story] [--pictures DIR]\n"
           "       pellistra-host run FILE FILE... [--module PATH] [--quiet]\n"
           "       pellistra-host demo [FILE] [--module PATH] [--pictures DIR] [--full] [--no-png]\n"
           "       pellistra-host sweep FILE... [--codes C,C...] [--known TAG,...] [--module PATH] [--quiet]\n"
           "       pellistra-host reload-anywhere FILE... [--module PATH] [--quiet]\n"
           "       pellistra-host play [DRAWING] [--module PATH] [--port N] [--listen ADDR] [--idle-timeout S]\n"
           "                           [--max-sessions N] [--request-timeout S]\n"
#ifdef PELLISTRA_WITH_SVG
           "       pellistra-host open DRAWING.svg\n"
           "       pellistra-host hit DRAWING.svg X Y\n"
#endif
           "       pellistra-host --help\n"
           "\n"
           "Loads the Pellistra module into a simulated drawing host, plays the scenario FILE and prints a\n"
           "transcript: each message sent, the host calls it caused, the questions the user was asked and the\n"
           "answers, the result, the cursor and the document after it. Every host call is checked; the first\n"
           "violation or failed expectation ends the run.\n"
           "\n"
           "Several files are played one after the other, each transcript headed by \"== FILE\"; the exit\n"
           "status is then the worst of them.\n"
           "\n"
           "  --module PATH   the module to load (default: "
        << host::defaultModulePath()
        << ");\n"
           "                  on Linux a 32-bit Windows module, such as the shipped\n"
           "                  build/win32/bin/PellistraTool.aip, runs on an emulated i386\n"
           "  --quiet         print only the verdict\n"
           "  --story         tell each step in plain words instead of listing every host call: what was\n"
           "                  clicked, what moved, the questions and answers, the cursor and what it means, the\n"
           "                  stacking order and the selection\n"
           "  --pictures DIR  draw the artboard after each step (SVG, and PNG when rsvg-convert is installed)\n"
           "                  into DIR, with an index.html page that shows the steps in order\n"
           "\n"
           "demo: the story with pictures, for watching. FILE defaults to tests/scenarios/demo.scn (from the\n"
           "source tree's top folder); DIR defaults to "
        << defaultPicturesDir()
        << ".\n"
           "  --full          print the full host-call transcript instead of the story (pictures as before)\n"
           "  --no-png        write SVG pictures only\n"
           "\n"
           "sweep: the reliability run that fails every host call of every scenario once and judges the module's\n"
           "answer; reload-anywhere: the one that unloads and reloads the module's code before every message and\n"
           "compares the state with the plain run. Both have a mode that replays one run with its transcript:\n"
           "pellistra-host sweep --help tells every option.\n"
           "\n"
           "play: serves a page on which a person uses the module's tools by hand in a browser (see\n"
           "docs/play-api.md), each browser tab a session of its own with its own process. DRAWING is the\n"
           "scenario document every new session starts with (its layer blocks).\n"
           "  --port N        the port (default 8765; 0: any free port, printed)\n"
           "  --listen ADDR   the address to listen on (default 127.0.0.1)\n"
           "  --idle-timeout S  a session no request came for in S seconds ends (default 300)\n"
           "  --max-sessions N  sessions at once, each a process (default 64; more: 503)\n"
           "  --request-timeout S  a request arrives whole within S seconds (default 10; else 408)\n"
           "\n"
#ifdef PELLISTRA_WITH_SVG
           "open: reads an SVG drawing as the host's document and prints its layers and objects back to front,\n"
           "      as the Layers panel holds them: names (the element's id), groups, locks, hidden ones, lines.\n"
           "hit: the object a click at (X, Y) hits in the drawing (user units of the root's viewBox, x to the\n"
           "      right, y down): the leaf, its group object (the outermost group in its layer) and its layer,\n"
           "      or \"nothing\". Both exit 2 with FILE:LINE: what, for a file they cannot read.\n"
           "\n"
#endif
           "Exit status: 0 every expectation held and no violation occurred; 1 an expectation failed or the module\n"
           "broke a rule (the first failure is printed); 2 a mistake in the scenario file (file:line: what) or a\n"
           "module the host refuses.\n";
}

void help() {
    usage(std::cout);
    std::cout << "\nA scenario file has one directive per line; \"# \" starts a comment (#d33 is a colour, not one);\n"
                 "\"quotes\" make one word.\n"
                 "The document comes first (objects in paint order, back to front; indent members below their\n"
                 "layer or group), then set-up, actions and expectations in any order. Expectations about calls,\n"
                 "questions, alerts and results look at the last action; the others at the state now.\n";
    // The directive table is gone through twice, so it may hold both kinds in mixed order: pass 0
    // skips the entries marked as expectations, pass 1 skips the rest.
    for (int pass = 0; pass < 2; ++pass) {
        std::cout << (pass == 0 ? "\nDirectives:\n" : "\nExpectations:\n");
        for (const auto& d : host::scenario::directives()) {
            if (d.expectation != (pass == 1)) continue;
            // The reliability runs write directives of their own into the files they play; none is for a scenario.
            if (d.word.rfind("sweep-", 0) == 0) continue;
            std::cout << "  " << d.usage << "\n      " << d.help << "\n";
        }
    }
}

// Plays one scenario file with its transcript on stdout; the runner's exit status.
int playOne(const std::string& file, const host::scenario::RunOptions& options) {
    // Binary mode hands the bytes to readScenario as they stand, with no newline translation on
    // Windows.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // On stdout, unlike the same message in main, so that it appears under the "== FILE"
        // heading printed just before the call.
        std::cout << "pellistra-host: cannot read " << file << "\n";
        return 2;
    }
    // An empty file sets the failbit of this stream, which does not matter here: str() still
    // returns the empty text.
    std::stringstream content;
    content << in.rdbuf();
    try {
        // Reading and running share one try block, so a Mistake thrown by either becomes a printed
        // message and status 2, and the caller's loop goes on to the next file.
        host::scenario::Runner runner(host::scenario::readScenario(file, content.str()), options, std::cout);
        return runner.run();
    } catch (const host::scenario::Mistake& m) {
        std::cout << m.what() << "\n";
        return 2;
    }
}

#if defined(PELLISTRA_WITH_PLAY)
// play [DRAWING] [--module PATH] [--port N] [--listen ADDR] [--idle-timeout S] [--page DIR] [--max-sessions N]
//      [--request-timeout S]
// play-worker [--module PATH] [--drawing FILE] [--modal-timeout S]: one session, spoken to on stdin and stdout
int playMain(bool worker, int argc, char** argv) {
    // One loop fills both option sets; the worker flag decides which options are accepted, and the
    // set that does not belong to the chosen mode is simply not used.
    host::play::ServerOptions so;
    so.pageDir = PELLISTRA_PLAY_PAGE_DIR;
    host::play::WorkerOptions wo;
    // Reads the value after option a and moves i onto it, so the caller's loop does not see the
    // value as an argument of its own. *out is written only on success. With no argument left it
    // returns false without a message, and the loop below reports the option.
    auto number = [&](int& i, const std::string& a, int* out) {
        if (i + 1 >= argc) return false;
        char* end = nullptr;
        long v = std::strtol(argv[++i], &end, 10);
        // The first test catches a word with no number in it, the second a tail such as the x in
        // 80x. The upper bound, 6553500, also keeps the cast to int from overflowing; the tighter
        // limit for a port is in its own branch.
        if (end == argv[i] || *end != '\0' || v < 0 || v > 65535 * 100) {
            std::cerr << "pellistra-host: " << a << " takes a number\n";
            return false;
        }
        *out = static_cast<int>(v);
        return true;
    };
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool ok = true;
        // An option that needs a value matches only if another argument follows. As the last word
        // it falls through the chain to the final else and is refused. The module path goes to
        // both sets because both modes take it.
        if (a == "--module" && i + 1 < argc) so.modulePath = wo.modulePath = argv[++i];
        else if (worker && a == "--drawing" && i + 1 < argc) wo.drawing = argv[++i];
        else if (worker && a == "--modal-timeout") ok = number(i, a, &wo.modalTimeoutSeconds);
        else if (!worker && a == "--port") ok = number(i, a, &so.port) && so.port <= 65535;
        else if (!worker && a == "--listen" && i + 1 < argc) so.address = argv[++i];
        else if (!worker && a == "--idle-timeout") ok = number(i, a, &so.idleSeconds) && so.idleSeconds > 0;
        else if (!worker && a == "--page" && i + 1 < argc) so.pageDir = argv[++i];
        else if (!worker && a == "--max-sessions") ok = number(i, a, &so.maxSessions) && so.maxSessions > 0;
        else if (!worker && a == "--request-timeout") ok = number(i, a, &so.requestSeconds) && so.requestSeconds > 0;
        else if (!worker && !a.empty() && a[0] != '-' && so.drawing.empty()) so.drawing = a;
        else ok = false;
        // a still holds the option's name even when number() has moved i, so a value out of range,
        // such as --port 70000, is reported by the name of its option.
        if (!ok) {
            std::cerr << "pellistra-host: unexpected argument \"" << a << "\"\n";
            usage(std::cerr);
            return 2;
        }
    }
    if (worker) {
        // The replies go on a descriptor of their own: nothing else the process prints can mix into them.
        int out = dup(1);
        // From here on, writes to descriptor 1 go to stderr. The dup above must come first: once
        // descriptor 1 is replaced, the original stdout could no longer be reached for the
        // replies.
        dup2(2, 1);
        return host::play::workerMain(wo, 0, out);
    }
    std::error_code ec;
    // The drawing is opened just to find an unreadable file now, before the server starts; the
    // stream is closed again at the end of the block.
    if (!so.drawing.empty()) {
        std::ifstream f(so.drawing);
        if (!f) {
            std::cerr << "pellistra-host: cannot read " << so.drawing << "\n";
            return 2;
        }
        so.drawing = fs::absolute(so.drawing, ec).string();
    }
    // Resolved against the current folder now, so the path means the same file from whatever
    // folder it is used later. An empty path, meaning that --module was not given, is passed on as
    // it is.
    if (!so.modulePath.empty()) so.modulePath = fs::absolute(so.modulePath, ec).string();
    return host::play::serverMain(so);
}
#endif

}  // namespace

// Sends the command word to its handler, and goes on here for run and demo, which share the option
// loop. Without arguments cmd is empty, matches no command and ends in the usage text with status
// 2.
int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        help();
        return 0;
    }
    // The reliability commands get the whole argument list, command word included, whereas the SVG
    // commands below get what follows the word.
    if (host::reliability::isCommand(cmd)) return host::reliability::commandMain(argc, argv);
#if defined(PELLISTRA_WITH_PLAY)
    if (cmd == "play" || cmd == "play-worker") return playMain(cmd == "play-worker", argc, argv);
#endif
#ifdef PELLISTRA_WITH_SVG
    // argc - 2 cannot be negative here: a cmd that matched means argc is at least 2.
    if (cmd == "open") return host::svg::openCommand(argc - 2, argv + 2, std::cout, std::cerr);
    if (cmd == "hit") return host::svg::hitCommand(argc - 2, argv + 2, std::cout, std::cerr);
#endif
    // A command left out of this build by the preprocessor also ends here, as an unknown word.
    if (cmd != "run" && cmd != "demo") {
        usage(std::cerr);
        return 2;
    }
    bool demo = cmd == "demo";
    std::string file;
    std::vector<std::string> more;  // run: the files after the first
    host::scenario::RunOptions options;
    // story starts out true for demo. hasPictures records that --pictures was given, whatever its
    // value, so demo with an empty DIR runs without pictures instead of using the default folder.
    bool story = demo, full = false, png = true, hasPictures = false;
    std::string pictures;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--module" && i + 1 < argc) {
            options.modulePath = argv[++i];
        } else if (a == "--quiet" && !demo) {
            options.quiet = true;
        } else if (a == "--story" && !demo) {
            story = true;
        } else if (a == "--pictures" && i + 1 < argc) {
            pictures = argv[++i];
            hasPictures = true;
        } else if (a == "--full" && demo) {
            full = true;
        } else if (a == "--no-png" && demo) {
            png = false;
        } else if (!a.empty() && a[0] != '-' && file.empty()) {
            // The first plain word is the scenario. Further ones are collected for run; in demo a
            // second plain word matches no branch and is refused.
            file = a;
        } else if (!a.empty() && a[0] != '-' && !demo) {
            more.push_back(a);
        } else {
            std::cerr << "pellistra-host: unexpected argument \"" << a << "\"\n";
            usage(std::cerr);
            return 2;
        }
    }
    // Relative to the current folder, which is why the message for an unreadable file has a hint
    // when the command is demo.
    if (demo && file.empty()) file = "tests/scenarios/demo.scn";
    if (demo && !hasPictures) pictures = defaultPicturesDir();
    if (file.empty()) {
        usage(std::cerr);
        return 2;
    }
    // Checked after the loop, so the order of the options does not matter. Demo cannot get here
    // with quiet set, as its loop refuses --quiet.
    if (options.quiet && (story || !pictures.empty())) {
        std::cerr << "pellistra-host: --quiet goes with neither --story nor --pictures\n";
        return 2;
    }
    if (!more.empty()) {
        if (story || !pictures.empty()) {
            std::cerr << "pellistra-host: --story and --pictures take one file\n";
            return 2;
        }
        // Putting the first file back in front restores the order of the command line.
        more.insert(more.begin(), file);
        int worst = 0;
        for (const std::string& f : more) {
            std::cout << "== " << f << "\n";
            // max works as "the worst" because the statuses grow with severity: results of 0, 2
            // and 1 give 2. A file that fails does not stop the ones after it.
            worst = std::max(worst, playOne(f, options));
        }
        return worst;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "pellistra-host: cannot read " << file
                  << (demo ? " (run it from the source tree's top folder, or name the scenario)" : "") << "\n";
        return 2;
    }
    std::stringstream content;
    content << in.rdbuf();
    // Kept in a variable instead of going straight into the Runner, because countSteps has to read
    // the lines before they are moved.
    std::vector<host::scenario::Line> lines;
    try {
        lines = host::scenario::readScenario(file, content.str());
    } catch (const host::scenario::Mistake& m) {
        std::cout << m.what() << "\n";
        return 2;
    }
    // Without story or pictures there is nothing to split by step, so the transcript goes straight
    // to stdout as the run proceeds.
    if (!story && pictures.empty()) {
        host::scenario::Runner runner(std::move(lines), options, std::cout);
        return runner.run();
    }

    // The story and the pictures follow the run; the full transcript goes to a buffer they share out by step.
    if (!pictures.empty()) {
        std::error_code ec;
        // A folder that exists already is no error here; the is_directory test below catches a
        // path that names something else.
        fs::create_directories(pictures, ec);
        if (ec || !fs::is_directory(pictures)) {
            std::cerr << "pellistra-host: cannot make the folder " << pictures << "\n";
            return 2;
        }
        // Pictures of an earlier run go: a shorter story must not leave old steps behind.
        for (const auto& entry : fs::directory_iterator(pictures, ec)) {
            std::string name = entry.path().filename().string();
            std::string ext = entry.path().extension().string();
            // Matches names such as 01-start.svg: two digits, a dash and a picture extension. The
            // size test comes first so that the three indexes are in range, and the casts keep
            // isdigit defined for characters outside ASCII. Other files in the folder, 1-a.svg or
            // notes.txt for instance, are left alone.
            bool stepFile = name.size() > 3 && std::isdigit(static_cast<unsigned char>(name[0])) &&
                            std::isdigit(static_cast<unsigned char>(name[1])) && name[2] == '-' &&
                            (ext == ".svg" || ext == ".png");
            if (stepFile || name == "index.html") fs::remove(entry.path(), ec);
        }
    }
    host::pictures::StoryOptions so;
    // Plain words unless --full was given; run with --pictures but no --story also keeps the full
    // transcript.
    so.words = story && !full;
    so.picturesDir = pictures;
    so.contactSheet = "contact-sheet.png";
    so.png = png;
    // Must come before the Runner is made, which takes the lines away by move.
    so.steps = host::pictures::countSteps(lines);
    // Declared before the teller and the runner, which both use it, so it is destroyed after them.
    std::ostringstream transcript;
    host::pictures::Story teller(so, std::cout, transcript);
    // Set before the Runner is constructed from options, so that the run is given the teller as
    // its observer.
    options.observer = &teller;
    host::scenario::Runner runner(std::move(lines), options, transcript);
    // The run has to be over before finish is called, which gets its status and gives the exit
    // status of the program.
    int status = runner.run();
    return teller.finish(runner, status, file);
}
