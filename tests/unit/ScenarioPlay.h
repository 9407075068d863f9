// Plays a scenario's text with the runner, as `pellistra-host run` would: its exit status and transcript (a mistake
// of the reader is status 2 with its message).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "scenario/Scenario.h"

namespace host {
namespace scenario {

struct Outcome {
    int status;
    std::string out;
};

inline Outcome play(const std::string& text) {
    std::ostringstream out;
    std::vector<Line> lines;
    try {
        lines = readScenario("t.scn", text);
    } catch (const Mistake& m) {
        return {2, m.what()};
    }
    Runner r(std::move(lines), RunOptions{}, out);
    int status = r.run();
    return {status, out.str()};
}

}  // namespace scenario
}  // namespace host
