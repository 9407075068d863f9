// pellistra-host: plays scenario files against the module in the simulated host.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/Session.h"
#include "reliability/Reliability.h"
#include "scenario/Scenario.h"

namespace {

void usage(std::ostream& out) {
    out << "usage: pellistra-host run FILE [--module PATH] [--quiet]\n"
           "       pellistra-host --help\n"
           "\n"
           "Loads the Pellistra module into a simulated drawing host, plays the scenario FILE and prints a\n"
           "transcript: each message sent, the host calls it caused, the questions the user was asked and the\n"
           "answers, the result, the cursor and the document after it. Every host call is checked; the first\n"
           "violation or failed expectation ends the run.\n"
           "\n"
           "  --module PATH  the module to load (default: "
        << host::defaultModulePath()
        << ")\n"
           "  --quiet        print only the verdict\n"
           "\n"
           "Exit status: 0 every expectation held and no violation occurred; 1 an expectation failed or the module\n"
           "broke a rule (the first failure is printed); 2 a mistake in the scenario file (file:line: what) or a\n"
           "module the host refuses.\n";
}

void help() {
    usage(std::cout);
    std::cout << "\nA scenario file has one directive per line; # starts a comment; \"quotes\" make one word.\n"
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

}  // namespace

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        help();
        return 0;
    }
    if (host::reliability::isCommand(cmd)) return host::reliability::commandMain(argc, argv);
    if (cmd != "run") {
        usage(std::cerr);
        return 2;
    }
    std::string file;
    host::scenario::RunOptions options;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--module" && i + 1 < argc) {
            options.modulePath = argv[++i];
        } else if (a == "--quiet") {
            options.quiet = true;
        } else if (!a.empty() && a[0] != '-' && file.empty()) {
            file = a;
        } else {
            std::cerr << "pellistra-host: unexpected argument \"" << a << "\"\n";
            usage(std::cerr);
            return 2;
        }
    }
    if (file.empty()) {
        usage(std::cerr);
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "pellistra-host: cannot read " << file << "\n";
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
    host::scenario::Runner runner(std::move(lines), options, std::cout);
    return runner.run();
}
