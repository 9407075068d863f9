// The host's menus as the AI Menu suite serves them: groups (the host's own from the start, then those hung
// under items as submenus) and the items in them.
//
// The host starts with these groups, in this order: "Document", "Edit", "Preferences", "Window", "Help" and
// "About"; the "About" group holds the host's own item "About Illustrator...". A scenario can add what another
// plug-in of the maker would have added before the module starts (an item in "About" with a group hanging
// under it), or make the host report no groups at all (CountMenuGroups gives 0; the groups still take items).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/Host.h"

namespace host {
namespace menus {

constexpr const char* kHostAboutItem = "About Illustrator...";

struct MenuState {
    bool groupsHidden = false;  // CountMenuGroups reports 0
    std::string lastTree;       // the About menu as the transcript showed it last
    std::set<int> byAnother;    // items another plug-in added (the other items not the module's are the host's)
};

MenuState& state(Host& h);

// Index of the group with exactly that name (letter case counts), -1 when none.
int findGroup(const Host& h, const std::string& name);

// What another plug-in does at its own startup: adds `title` to the host's About group, hangs a group called
// `group` under it and adds `items` to that group. False when a group of that name exists already.
bool addForeignGroup(Host& h, const std::string& group, const std::string& title,
                     const std::vector<std::string>& items);

// The host's About menu as the user sees it, one line per item, two blanks deeper per submenu level:
//     "About Illustrator..." by host
//     "About Calvenard Plug-ins" submenu CalvenardAboutPluginsGroupName
//       Pellistra...
// An item that is not the module's says who added it ("by host", "by another" plug-in); an item with a group
// under it names the group. Texts with blanks are quoted, so each line reads back as the words it shows.
std::vector<std::string> aboutMenuTree(const Host& h);
// One tree line as words (text, then "submenu" GROUP, then "by" WHO), without the indentation.
std::vector<std::vector<std::string>> aboutMenuWords(const Host& h, std::vector<int>* depths);

std::string quoteWord(const std::string& w);

}  // namespace menus
}  // namespace host
