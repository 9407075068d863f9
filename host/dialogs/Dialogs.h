// The host's dialog manager: modal dialogs built from the module's own dialog templates, their items, the
// notifiers handed to item procedures, and the user who acts on them.
//
// A modal run:
//   1. finds the dialog template with the resource id the module names (none: a violation, the run returns -1);
//   2. builds the dialog: every template item with its id, kind, text and bounds; the dialog's bounds are the
//      template's size, centred on the screen rectangle;
//   3. calls the init procedure with the dialog (a non-zero result: the dialog is not shown, the run returns -1);
//   4. takes the `Script` queued for the next run of this dialog name and plays its user actions in order, until
//      the run ends; a run with no script, or whose script runs out before it ends, is a violation and the host
//      closes it (as the Escape key would); with no script and a live user, the user's actions are played
//      one by one as they come, until the run ends;
//   5. calls the destroy procedure, which still gets a live dialog, and returns the run's value.
// After the run the dialog, its items and every notifier are gone; a handle of theirs is then a violation.
// The module's procedures (init, notify, destroy) run with control handed to the module (see ControlScope).
//
// Dialog units become pixels with one fixed base unit, that of MS Sans Serif 8 points at 96 dpi: 6 pixels
// wide and 13 high per character, so x pixels = x * 6 / 4 and y pixels = y * 13 / 8, each edge rounded to
// the nearest pixel (halves away from zero), as the platform's own mapping does. An item's rectangle (x, y,
// cx, cy) becomes left = X(x), top = Y(y), right = left + X(cx), bottom = top + Y(cy): the platform places a
// template's item by its position and its size, each mapped on its own.
//
// Run values: the value given to EndModal (the last one, if the module ends the run twice); 1 when the
// default handling of item 1, a push button, ends the run on a user change (item 1 is the OK button of a
// modal dialog by the dialog manager's convention, and the run's value is its id); 2 when the host closes
// the dialog by its own means (the Escape key or the close box: the cancel value); -1 when the dialog could
// not be shown at all.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "iface/Interface.h"
#include "core/Host.h"

namespace host {
namespace dialogs {

constexpr int32_t kNotShownValue = -1;
constexpr int32_t kHostCloseValue = 2;
constexpr int32_t kOkItemId = 1;

// Dialog units to pixels (see above).
int32_t pixelsX(int32_t dialogUnits);
int32_t pixelsY(int32_t dialogUnits);

// "push button", "default push button", "static text", "frame", ... from a template item's class and style.
std::string itemKind(const std::string& cls, uint32_t style);

// What the user does to an open modal dialog.
struct UserAction {
    enum class Kind : uint8_t {
        Press,   // presses item N: its notify procedure gets a user-change notifier (or the default handling runs)
        Notify,  // a notification of another type to item N
        Enter,   // the default-button key: presses the dialog's default item
        Close,   // Escape or the close box: the host ends the run with the cancel value
        During,  // anything else at this modal point, e.g. a message sent to the module
    };
    Kind kind = Kind::Press;
    int32_t item = 0;
    std::string type;             // Notify: the notifier type
    std::function<void()> during;  // During
    std::string note;             // how the scenario wrote it

    static UserAction press(int32_t id);
    static UserAction notify(int32_t id, std::string type);
    static UserAction enter();
    static UserAction close();
    static UserAction run(std::function<void()> what, std::string note);
    std::string describe() const;
};

struct Script {
    std::vector<UserAction> actions;
};

struct ItemView {
    int32_t id = 0;
    std::string kind, text;
    ADMRect bounds{0, 0, 0, 0};
};

// The dialog as the user meets it.
struct DialogView {
    std::string title;
    ADMRect bounds{0, 0, 0, 0};
    int32_t defaultItem = 0;  // 0: none
    std::vector<ItemView> items;
    const ItemView* item(int32_t id, int nth = 1) const;  // the nth item with that id, or null
};

struct ItemState {
    int run = -1;  // the dialog it belongs to
    ItemView view;
    std::string cls;
    uint32_t style = 0;
    ADMItemNotifyProc notify = nullptr;
    bool isButton() const;
};

struct NotifierState {
    int item = -1;
    std::string type;
    bool live = false;
    uint64_t deliveredAt = 0;     // Host::callCount when the notify procedure was called
    uint64_t defaultAt = 0;       // Host::callCount of the procedure's DefaultNotify for it, 0 before that
};

// One modal run, from the module's request to the value it returned.
struct Run {
    std::string name;
    int32_t resourceId = 0;
    uint32_t message = 0;          // the outermost message it happened in
    size_t logBegin = 0;           // Host::log index of its Modal call
    ADMUserData userData = nullptr;
    bool built = false;            // the module has the template
    bool shown = false;            // the init procedure succeeded and the user met it
    bool live = false;             // its handles may be used (from building until the destroy procedure returned)
    bool ended = false;
    int32_t value = kNotShownValue;
    std::string endedBy;
    ASErr initResult = 0;
    std::string title;
    ADMRect bounds{0, 0, 0, 0};
    int32_t defaultItem = 0;
    ADMDialogDestroyProc destroy = nullptr;
    std::vector<int> items;        // indices into DialogManager::items, in template order
    DialogView asBuilt;            // from the template, before the init procedure
    DialogView asShown;            // right after the init procedure
    std::vector<std::string> events;  // the user's actions and what they did
};

class DialogManager {
public:
    std::vector<Run> runs;
    std::vector<ItemState> items;
    std::vector<NotifierState> notifiers;
    std::map<std::string, std::deque<Script>> scripts;  // by dialog name, consumed one per run
    // A user at the screen (the play page): for a run with no script, asked for each next action until the run
    // ends; false when the user is gone (the host then closes the dialog as Escape would).
    std::function<bool(int run, UserAction* next)> liveUser;
    size_t reported = 0;                                // runs the transcript has shown

    // The modal run behind ADM Dialog Suite.Modal; `call` is that operation's gate.
    int32_t runModal(Call& call, SPPluginRef plugin, const char* name, int32_t resourceId, ADMDialogInitProc init,
                     ADMUserData data);

    // Checked look-ups: the index, or -1 after a violation (unknown, or no longer live).
    int runIndex(Host& h, ADMDialogRef dialog);
    int itemIndex(Host& h, ADMItemRef item);
    int notifierIndex(Host& h, ADMNotifierRef notifier);

    // The item's own behaviour for a notification (what DefaultNotify does, and what runs when an item has no
    // notify procedure): item 1, a push button, ends a modal run with 1 on a user change; nothing else.
    void defaultHandling(int item, const std::string& type);
    // A DefaultNotify call for the item and notifier, as the gate counted it (also when it was made to fail).
    void defaultNotifyCalled(Host& h, ADMItemRef item, ADMNotifierRef notifier);
    void end(int run, int32_t value, const std::string& how);

    DialogView view(const Run& r) const;
    static ADMDialogRef dialogHandle(int run);
    static ADMItemRef itemHandle(int item);
    static ADMNotifierRef notifierHandle(int notifier);

private:
    void play(Host& h, int run, const UserAction& a);
    void deliver(Host& h, int item, const std::string& type);
};

DialogManager& manager(Host& h);
// Queues the user's actions for the next modal run of the dialog called `name`.
void queue(Host& h, const std::string& name, Script script);
// "(383, 289, 641, 467)"
std::string rectText(const ADMRect& r);
// A text as the transcript shows it and expectations compare it: a line break reads \n, a backslash \\, any
// other byte below 0x20 or from 0x7F on \xHH (upper case). In a scenario file the backslash is doubled.
std::string visibleText(const std::string& text);
// The transcript's picture of a run: the dialog as shown, what the user did, how it ended. Each line ends
// with a newline and starts with `indent`.
std::string describeRun(const Run& r, const std::string& indent);

}  // namespace dialogs
}  // namespace host
