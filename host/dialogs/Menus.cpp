/*
 * Keeps the simulated host's menus as two flat lists in Host and turns the About part of them into
 * text. An item names its group by text, while a group points at the item it hangs under by index,
 * -1 for none. Those indexes, and the ones in byAnother, are positions in menuItems, so erasing or
 * reordering items would break the links. Lines are built by a recursive walk from the About group
 * and then indented and quoted.
 */
#include "dialogs/Menus.h"

namespace host {
namespace menus {

namespace {

const char* const kHostGroups[] = {"Document", "Edit", "Preferences", "Window", "Help", kAboutMenuGroupName};

class MenuExtension : public HostExtension {
public:
    void reset(Host& h) override {
        h.menuGroups.clear();
        h.menuItems.clear();
        for (const char* g : kHostGroups) h.menuGroups.push_back({g, -1});
        MenuItemRecord about;
        about.group = kAboutMenuGroupName;
        about.text = kHostAboutItem;
        about.byModule = false;
        h.menuItems.push_back(about);
    }
};
MenuExtension gExtension;
ExtensionRegistration gRegistration(&gExtension);

// Goes depth first: an item's words are stored before those of its submenu, so the output reads
// top to bottom. When depths is given it grows in step with out, one entry per item.
void walk(const Host& h, const std::string& group, int depth, std::vector<std::vector<std::string>>& out,
          std::vector<int>* depths) {
    if (depth > 8) return;  // a group hung under one of its own items would never end
    for (size_t i = 0; i < h.menuItems.size(); ++i) {
        const MenuItemRecord& it = h.menuItems[i];
        if (it.group != group) continue;
        std::vector<std::string> words{it.text};
        int sub = -1;
        for (size_t g = 0; g < h.menuGroups.size(); ++g)
            if (h.menuGroups[g].parentItem == static_cast<int>(i)) {
                // The first group hung under an item wins; a later one with the same parent is not
                // shown.
                sub = static_cast<int>(g);
                break;
            }
        if (sub >= 0) {
            words.push_back("submenu");
            words.push_back(h.menuGroups[static_cast<size_t>(sub)].name);
        }
        if (!it.byModule) {
            words.push_back("by");
            // The cast is there because state() takes a non-const Host; the set is only read.
            words.push_back(state(const_cast<Host&>(h)).byAnother.count(static_cast<int>(i)) ? "another" : "host");
        }
        out.push_back(words);
        if (depths) depths->push_back(depth);
        if (sub >= 0) walk(h, h.menuGroups[static_cast<size_t>(sub)].name, depth + 1, out, depths);
    }
}

}  // namespace

MenuState& state(Host& h) { return h.ext<MenuState>(); }

int findGroup(const Host& h, const std::string& name) {
    for (size_t i = 0; i < h.menuGroups.size(); ++i)
        if (h.menuGroups[i].name == name) return static_cast<int>(i);
    return -1;
}

bool addForeignGroup(Host& h, const std::string& group, const std::string& title,
                     const std::vector<std::string>& items) {
    // Checked before anything is added, so a refusal leaves the menus as they were. Groups are
    // looked up by name, so a second one would be out of findGroup's reach.
    if (findGroup(h, group) >= 0) return false;
    MenuItemRecord parent;
    parent.group = kAboutMenuGroupName;
    parent.text = title;
    parent.byModule = false;
    h.menuItems.push_back(parent);
    // The index is taken after the push. Straight after reset the title gets index 1, the group
    // stores 1 as its parent, and two items get 2 and 3.
    state(h).byAnother.insert(static_cast<int>(h.menuItems.size()) - 1);
    h.menuGroups.push_back({group, static_cast<int>(h.menuItems.size()) - 1});
    for (const std::string& t : items) {
        MenuItemRecord it;
        it.group = group;
        it.text = t;
        it.byModule = false;
        h.menuItems.push_back(it);
        state(h).byAnother.insert(static_cast<int>(h.menuItems.size()) - 1);
    }
    return true;
}

std::vector<std::vector<std::string>> aboutMenuWords(const Host& h, std::vector<int>* depths) {
    std::vector<std::vector<std::string>> out;
    walk(h, kAboutMenuGroupName, 0, out, depths);
    return out;
}

std::string quoteWord(const std::string& w) {
    // An empty word must be quoted, or it would vanish from the line.
    bool plain = !w.empty();
    for (char c : w)
        if (c == ' ' || c == '\t' || c == '"' || c == '#' || c == '\\') plain = false;
    if (plain) return w;
    std::string q = "\"";
    for (char c : w) {
        // The escape goes before the character: a"b becomes "a\"b".
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

std::vector<std::string> aboutMenuTree(const Host& h) {
    std::vector<int> depths;
    std::vector<std::vector<std::string>> words = aboutMenuWords(h, &depths);
    std::vector<std::string> lines;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string s(static_cast<size_t>(depths[i]) * 2, ' ');
        for (size_t k = 0; k < words[i].size(); ++k) s += (k ? " " : "") + quoteWord(words[i][k]);
        lines.push_back(s);
    }
    return lines;
}

}  // namespace menus
}  // namespace host
