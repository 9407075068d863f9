/*
 * Keeps the tools in one flat list and records grouping only as numbers on each tool. add checks
 * everything before it opens a group or toolset, so a refused tool changes nothing; describe
 * rebuilds the nesting from those numbers. Tools are never removed, which keeps the numbers handed
 * out unique.
 */
#include "model/Toolbox.h"

#include <algorithm>

namespace host {

std::string Toolbox::add(Tool tool, int16_t groupTool, int16_t toolsetTool, int* index) {
    if (findName(tool.name) >= 0) return "a tool named \"" + tool.name + "\" is in the toolbox already";
    int group = 0, toolset = 0;
    if (groupTool != kNoToolNumber) {
        int g = findNumber(groupTool);
        if (g < 0) return "group: no tool has number " + std::to_string(groupTool);
        group = tools_[g].group;
    }
    if (toolsetTool != kNoToolNumber) {
        int t = findNumber(toolsetTool);
        if (t < 0) return "toolset: no tool has number " + std::to_string(toolsetTool);
        // With no group asked for, the toolset brings its own; when both are given they must
        // agree.
        if (group != 0 && tools_[t].group != group) return "toolset: the tool is in another group";
        group = tools_[t].group;
        toolset = tools_[t].toolset;
    }
    if (group == 0) group = ++groups_;
    // Toolsets are counted across the whole toolbox: opening group 2 after a group 1 with two
    // toolsets gives toolset 3.
    if (toolset == 0) toolset = ++toolsets_;
    tool.group = group;
    tool.toolset = toolset;
    // The first tool gets 100, the third 102.
    tool.number = static_cast<int16_t>(kFirstNumber + tools_.size());
    tools_.push_back(tool);
    *index = static_cast<int>(tools_.size()) - 1;
    return std::string();
}

int Toolbox::findName(const std::string& name) const {
    for (size_t i = 0; i < tools_.size(); ++i)
        if (tools_[i].name == name) return static_cast<int>(i);
    return -1;
}

int Toolbox::findNumber(int16_t number) const {
    for (size_t i = 0; i < tools_.size(); ++i)
        if (tools_[i].number == number) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> Toolbox::describe() const {
    std::vector<std::string> lines;
    for (int g = 1; g <= groups_; ++g) {
        std::vector<int> sets;  // toolsets of the group, in the order they were opened
        for (const Tool& t : tools_)
            if (t.group == g && std::find(sets.begin(), sets.end(), t.toolset) == sets.end()) sets.push_back(t.toolset);
        std::string line = "group " + std::to_string(g) + ":";
        for (int set : sets) {
            std::string names;
            // The toolset number alone is enough, as one toolset lies in a single group.
            for (const Tool& t : tools_)
                if (t.toolset == set) names += (names.empty() ? "" : ", ") + t.name;
            line += " [" + names + "]";
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace host
