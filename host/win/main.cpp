// pellistra-screenshots: photographs of the module's three dialogs, as real windows made from its own templates.
#include <iostream>
#include <string>

#include "win/DialogScreenshots.h"

// Checks the single argument and hands it on as the output directory, returning 2 for wrong usage
// and otherwise the result of the run, 0 or 1. A leading '-' counts as wrong usage, so "--help"
// prints the text and a directory named "-out" must be given as "./-out".
int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]).empty() || argv[1][0] == '-') {
        std::cerr << "usage: pellistra-screenshots OUT_DIR\n"
                     "\n"
                     "Plays the module in the simulated host up to each of its dialogs (the About box, the \"About This\n"
                     "Plug-in\" dialog, the \"Plug-in Error\" dialog for code -108), makes each dialog as a real window\n"
                     "from the module's template with what the module set in that run, and writes its picture to\n"
                     "OUT_DIR as a PNG file. Needs a display (scripts/wine-env.sh screenshots runs it under a virtual one).\n";
        return 2;
    }
    return host::screenshots::makeScreenshots(argv[1], std::cout);
}
