// pellistra-host: plays scenario files against the module in the simulated host.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Session.h"
#include "pictures/Story.h"
#include "reliability/Reliability.h"
#include "scenario/Scenario.h"
#ifdef PELLISTRA_WITH_SVG
#include "svg/Svg.h"
#endif

namespace {

namespace fs = std::filesystem;

// build/<preset>/demo: beside the folder of the module and the host.
std::string defaultPicturesDir() {
    return (fs::path(host::defaultModulePath()).parent_path().parent_path() / "demo").string();
}

void usage(std::ostream& out) {
    out << "usage: pellistra-host run FILE [--module PATH] [--quiet | --story] [--pictures DIR]\n"
           "       pellistra-host run FILE FILE... [--module PATH] [--quiet]\n"
           "       pellistra-host demo [FILE] [--module PATH] [--pictures DIR] [--full] [--no-png]\n"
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
    for (int pass = 0; pass < 2; ++pass) {
        std::cout << (pass == 0 ? "\nDirectives:\n" : "\nExpectations:\n");
        for (const auto& d : host::scenario::directives()) {
            if (d.expectation != (pass == 1)) continue;
            std::cout << "  " << d.usage << "\n      " << d.help << "\n";
        }
    }
}

// Plays one scenario file with its transcript on stdout; the runner's exit status.
int playOne(const std::string& file, const host::scenario::RunOptions& options) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cout << "pellistra-host: cannot read " << file << "\n";
        return 2;
    }
    std::stringstream content;
    content << in.rdbuf();
    try {
        host::scenario::Runner runner(host::scenario::readScenario(file, content.str()), options, std::cout);
        return runner.run();
    } catch (const host::scenario::Mistake& m) {
        std::cout << m.what() << "\n";
        return 2;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        help();
        return 0;
    }
    if (host::reliability::isCommand(cmd)) return host::reliability::commandMain(argc, argv);
#ifdef PELLISTRA_WITH_SVG
    if (cmd == "open") return host::svg::openCommand(argc - 2, argv + 2, std::cout, std::cerr);
    if (cmd == "hit") return host::svg::hitCommand(argc - 2, argv + 2, std::cout, std::cerr);
#endif
    if (cmd != "run" && cmd != "demo") {
        usage(std::cerr);
        return 2;
    }
    bool demo = cmd == "demo";
    std::string file;
    std::vector<std::string> more;  // run: the files after the first
    host::scenario::RunOptions options;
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
            file = a;
        } else if (!a.empty() && a[0] != '-' && !demo) {
            more.push_back(a);
        } else {
            std::cerr << "pellistra-host: unexpected argument \"" << a << "\"\n";
            usage(std::cerr);
            return 2;
        }
    }
    if (demo && file.empty()) file = "tests/scenarios/demo.scn";
    if (demo && !hasPictures) pictures = defaultPicturesDir();
    if (file.empty()) {
        usage(std::cerr);
        return 2;
    }
    if (options.quiet && (story || !pictures.empty())) {
        std::cerr << "pellistra-host: --quiet goes with neither --story nor --pictures\n";
        return 2;
    }
    if (!more.empty()) {
        if (story || !pictures.empty()) {
            std::cerr << "pellistra-host: --story and --pictures take one file\n";
            return 2;
        }
        more.insert(more.begin(), file);
        int worst = 0;
        for (const std::string& f : more) {
            std::cout << "== " << f << "\n";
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
    std::vector<host::scenario::Line> lines;
    try {
        lines = host::scenario::readScenario(file, content.str());
    } catch (const host::scenario::Mistake& m) {
        std::cout << m.what() << "\n";
        return 2;
    }
    if (!story && pictures.empty()) {
        host::scenario::Runner runner(std::move(lines), options, std::cout);
        return runner.run();
    }

    // The story and the pictures follow the run; the full transcript goes to a buffer they share out by step.
    if (!pictures.empty()) {
        std::error_code ec;
        fs::create_directories(pictures, ec);
        if (ec || !fs::is_directory(pictures)) {
            std::cerr << "pellistra-host: cannot make the folder " << pictures << "\n";
            return 2;
        }
        // Pictures of an earlier run go: a shorter story must not leave old steps behind.
        for (const auto& entry : fs::directory_iterator(pictures, ec)) {
            std::string name = entry.path().filename().string();
            std::string ext = entry.path().extension().string();
            bool stepFile = name.size() > 3 && std::isdigit(static_cast<unsigned char>(name[0])) &&
                            std::isdigit(static_cast<unsigned char>(name[1])) && name[2] == '-' &&
                            (ext == ".svg" || ext == ".png");
            if (stepFile || name == "index.html") fs::remove(entry.path(), ec);
        }
    }
    host::pictures::StoryOptions so;
    so.words = story && !full;
    so.picturesDir = pictures;
    so.contactSheet = "contact-sheet.png";
    so.png = png;
    so.steps = host::pictures::countSteps(lines);
    std::ostringstream transcript;
    host::pictures::Story teller(so, std::cout, transcript);
    options.observer = &teller;
    host::scenario::Runner runner(std::move(lines), options, transcript);
    int status = runner.run();
    return teller.finish(runner, status, file);
}
