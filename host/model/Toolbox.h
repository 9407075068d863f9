// The host's toolbox: groups, each a row of toolsets, each a stack of tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct Tool {
    std::string name, title, tooltip;
    int iconResource = 0;  // the resource the icon came from, 0 when none
    int16_t number = 0;
    int group = 0, toolset = 0;  // 1-based, in the order they were opened
    int32_t options = 0;
    int32_t helpId = 0;
};

class Toolbox {
public:
    static constexpr int16_t kNoToolNumber = -2;
    static constexpr int16_t kFirstNumber = 100;

    // Adds a tool; groupTool / toolsetTool are tool numbers to join, or kNoToolNumber to open a new one.
    // Returns an error text, or an empty string with *index set.
    std::string add(Tool tool, int16_t groupTool, int16_t toolsetTool, int* index);
    int findName(const std::string& name) const;
    int findNumber(int16_t number) const;
    const std::vector<Tool>& tools() const { return tools_; }
    // "group 1: [Arrange Tool] [Lock Tool]" lines, one per group.
    std::vector<std::string> describe() const;

private:
    std::vector<Tool> tools_;
    int groups_ = 0, toolsets_ = 0;
};

}  // namespace host
