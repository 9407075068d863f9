/*
 * Simulates the dialogs a plug-in opens, with a scripted or live user acting on them. runModal()
 * turns a dialog template into a Run and its items, calls the module's init procedure, plays user
 * actions until the run ends, then calls the destroy procedure and returns the end value. Actions
 * on items go through deliver(), which calls the item's notify procedure and checks how it treats
 * the notification. Handles given to the module hold indices into the manager's runs, items and
 * notifiers; entries are not removed here, only marked as no longer live, so a stale handle can be
 * told from an unknown one.
 */
#include "dialogs/Dialogs.h"

#include <cstdlib>

namespace host {
namespace dialogs {

namespace {

// MulDiv's rounding: to the nearest, halves away from zero.
int32_t scaleRounded(int32_t v, int32_t num, int32_t den) {
    // The product is taken in 64 bits so that it cannot overflow, and the rounding works on its
    // absolute value so that both signs behave alike: 3 by 6/4 is (18 + 2) / 4 = 5, and -3 gives
    // -5. `den` must be positive.
    int64_t p = static_cast<int64_t>(v) * num;
    int64_t q = (std::llabs(p) + den / 2) / den;
    return static_cast<int32_t>(p < 0 ? -q : q);
}

// The low four bits hold the button type and the rest of the style is ignored: 0x50010001 masks to
// 1, a default push button.
constexpr uint32_t kButtonTypeMask = 0x0F;
constexpr uint32_t kBsPushButton = 0x0, kBsDefPushButton = 0x1, kBsCheckBox = 0x2, kBsAutoCheckBox = 0x3,
                   kBsRadioButton = 0x4, kBsGroupBox = 0x7, kBsAutoRadioButton = 0x9;
constexpr uint32_t kStaticTypeMask = 0x1F;

// Gives the host readable names for the three kinds of handle made here, and returns false for
// other kinds.
class DialogExtension : public HostExtension {
public:
    bool describeHandle(const Host& h, HandleKind kind, uint32_t i, std::string& out) const override {
        if (kind != HandleKind::Dialog && kind != HandleKind::DialogItem && kind != HandleKind::AdmNotifier)
            return false;
        const DialogManager& m = manager(const_cast<Host&>(h));
        // Counts from one: index 0 reads as "#1".
        auto bad = [&] { return std::string(handleKindName(kind)) + "#" + std::to_string(i + 1) + " (unknown)"; };
        if (kind == HandleKind::Dialog) {
            // The live flag is not consulted, so a dialog that has already closed still gets its
            // name in a message.
            out = i < m.runs.size() ? "dialog \"" + m.runs[i].name + "\"" : bad();
        } else if (kind == HandleKind::DialogItem) {
            if (i >= m.items.size()) {
                out = bad();
            } else {
                const ItemState& it = m.items[i];
                out = "item " + std::to_string(it.view.id) + " of \"" + m.runs[static_cast<size_t>(it.run)].name + "\"";
            }
        } else {
            out = i < m.notifiers.size() ? "notifier \"" + m.notifiers[i].type + "\"" : bad();
        }
        return true;
    }
};
DialogExtension gExtension;
// Its constructor does the registering during static initialisation. It is handed the address of
// gExtension, which is defined above it and so is initialised first.
ExtensionRegistration gRegistration(&gExtension);

}  // namespace

// A dialog unit is a quarter of the font's average character width across and an eighth of its
// height down, here fixed at 6 by 13 pixels: 200 units across are 300 pixels, 100 down are 163
// (162.5 rounded up).
int32_t pixelsX(int32_t du) { return scaleRounded(du, 6, 4); }
int32_t pixelsY(int32_t du) { return scaleRounded(du, 13, 8); }

// Class names are compared exactly, in lower case. The words returned are more than labels:
// isButton(), runModal()'s search for the default item and describeRun() compare against them, so
// a new wording has to be carried over there.
std::string itemKind(const std::string& cls, uint32_t style) {
    if (cls == "button") {
        switch (style & kButtonTypeMask) {
        case kBsPushButton: return "push button";
        case kBsDefPushButton: return "default push button";
        case kBsCheckBox:
        case kBsAutoCheckBox: return "check box";
        case kBsRadioButton:
        case kBsAutoRadioButton: return "radio button";
        case kBsGroupBox: return "group box";
        default: return "button";
        }
    }
    if (cls == "static") {
        uint32_t t = style & kStaticTypeMask;
        if (t <= 2 || t == 0xB || t == 0xC) return "static text";
        if (t >= 4 && t <= 9) return t >= 7 ? "frame" : "rectangle";
        if (t == 3 || t == 0xE) return "picture";
        return "static";
    }
    if (cls == "edit") return "text edit";
    return cls;
}

// Narrower than the class "button": check boxes, radio buttons and group boxes share that class
// but do not count here, so play() refuses to press them.
bool ItemState::isButton() const {
    return view.kind == "push button" || view.kind == "default push button";
}

UserAction UserAction::press(int32_t id) {
    UserAction a;
    a.kind = Kind::Press;
    a.item = id;
    return a;
}
UserAction UserAction::notify(int32_t id, std::string type) {
    UserAction a;
    a.kind = Kind::Notify;
    a.item = id;
    a.type = std::move(type);
    return a;
}
UserAction UserAction::enter() {
    UserAction a;
    a.kind = Kind::Enter;
    return a;
}
UserAction UserAction::close() {
    UserAction a;
    a.kind = Kind::Close;
    return a;
}
UserAction UserAction::run(std::function<void()> what, std::string note) {
    UserAction a;
    a.kind = Kind::During;
    a.during = std::move(what);
    a.note = std::move(note);
    return a;
}

std::string UserAction::describe() const {
    switch (kind) {
    case Kind::Press: return "press " + std::to_string(item);
    case Kind::Notify: return "notify " + std::to_string(item) + " \"" + type + "\"";
    case Kind::Enter: return "enter (the default-button key)";
    case Kind::Close: return "close (Escape)";
    case Kind::During: return note.empty() ? std::string("(an action)") : note;
    }
    return "";
}

// `nth` counts from 1 among items sharing an id and is lowered only on a match: with 2, the first
// match brings it to 1, and the second brings it to 0 and is returned. Zero or less finds nothing.
// The pointer refers to this view's own items.
const ItemView* DialogView::item(int32_t id, int nth) const {
    for (const ItemView& v : items)
        if (v.id == id && --nth == 0) return &v;
    return nullptr;
}

DialogManager& manager(Host& h) { return h.ext<DialogManager>(); }

// Scripts queue up by dialog name; runModal() takes one from the front for each scripted run it
// shows.
void queue(Host& h, const std::string& name, Script script) { manager(h).scripts[name].push_back(std::move(script)); }

// The three handle makers encode an index without testing it. The tests come on the way back, in
// runIndex(), itemIndex() and notifierIndex().
ADMDialogRef DialogManager::dialogHandle(int run) {
    return reinterpret_cast<ADMDialogRef>(makeHandle(HandleKind::Dialog, static_cast<uint32_t>(run)));
}
ADMItemRef DialogManager::itemHandle(int item) {
    return reinterpret_cast<ADMItemRef>(makeHandle(HandleKind::DialogItem, static_cast<uint32_t>(item)));
}
ADMNotifierRef DialogManager::notifierHandle(int n) {
    return reinterpret_cast<ADMNotifierRef>(makeHandle(HandleKind::AdmNotifier, static_cast<uint32_t>(n)));
}

// Null, unknown and expired handles each record a violation and give -1, so callers must test for
// that before indexing. The range test has to come before runs[i] is read.
int DialogManager::runIndex(Host& h, ADMDialogRef dialog) {
    uint32_t i = 0;
    if (dialog == nullptr) {
        h.violate("null dialog handle");
        return -1;
    }
    if (!handleIndex(dialog, HandleKind::Dialog, &i) || i >= runs.size()) {
        h.violate("unknown dialog handle " + h.describeHandle(HandleKind::Dialog, dialog));
        return -1;
    }
    if (!runs[i].live) {
        h.violate("dialog \"" + runs[i].name + "\" is gone: its modal run has returned");
        return -1;
    }
    return static_cast<int>(i);
}

int DialogManager::itemIndex(Host& h, ADMItemRef item) {
    uint32_t i = 0;
    if (item == nullptr) {
        h.violate("null dialog item handle");
        return -1;
    }
    if (!handleIndex(item, HandleKind::DialogItem, &i) || i >= items.size()) {
        h.violate("unknown dialog item handle " + h.describeHandle(HandleKind::DialogItem, item));
        return -1;
    }
    // Items are judged by their run's live flag: when the run is over, its item handles expire
    // together.
    if (!runs[static_cast<size_t>(items[i].run)].live) {
        h.violate(h.describeHandle(HandleKind::DialogItem, item) + " is gone: its dialog's modal run has returned");
        return -1;
    }
    return static_cast<int>(i);
}

int DialogManager::notifierIndex(Host& h, ADMNotifierRef notifier) {
    uint32_t i = 0;
    if (notifier == nullptr) {
        h.violate("null ADM notifier handle");
        return -1;
    }
    if (!handleIndex(notifier, HandleKind::AdmNotifier, &i) || i >= notifiers.size()) {
        h.violate("unknown ADM notifier handle " + h.describeHandle(HandleKind::AdmNotifier, notifier));
        return -1;
    }
    if (!notifiers[i].live) {
        h.violate("ADM notifier " + h.describeHandle(HandleKind::AdmNotifier, notifier) +
                  " is gone: a notifier lives only while the notify procedure it was given runs");
        return -1;
    }
    return static_cast<int>(i);
}

// Only marks the run; runModal() sees `ended` after the current action is finished. A second call
// overwrites the value and the reason of the first.
void DialogManager::end(int run, int32_t value, const std::string& how) {
    Run& r = runs[static_cast<size_t>(run)];
    r.ended = true;
    r.value = value;
    r.endedBy = how;
}

void DialogManager::defaultHandling(int item, const std::string& type) {
    const ItemState& it = items[static_cast<size_t>(item)];
    Run& r = runs[static_cast<size_t>(it.run)];
    // A check box with the same id, or another type of notification, has no effect here.
    if (type == kUserChangedNotifier && it.view.id == kOkItemId && it.isButton()) {
        end(it.run, kOkItemId, "the default handling of item 1");
        r.events.push_back("the default handling of item 1 ended the run with 1");
    }
}

// The items are copied, so the asBuilt and asShown snapshots stay as taken while the module goes
// on changing the items themselves.
DialogView DialogManager::view(const Run& r) const {
    DialogView v;
    v.title = r.title;
    v.bounds = r.bounds;
    v.defaultItem = r.defaultItem;
    for (int i : r.items) v.items.push_back(items[static_cast<size_t>(i)].view);
    return v;
}

// Notes the number of the host call that asked for the default handling, for deliver() to check
// afterwards. Bad handles, and a notifier belonging to another item, are passed over without a
// violation. Only the first call counts, 0 meaning none so far.
void DialogManager::defaultNotifyCalled(Host& h, ADMItemRef item, ADMNotifierRef notifier) {
    uint32_t i = 0, n = 0;
    if (!handleIndex(item, HandleKind::DialogItem, &i) || !handleIndex(notifier, HandleKind::AdmNotifier, &n) ||
        n >= notifiers.size())
        return;
    NotifierState& ns = notifiers[n];
    if (ns.live && ns.item == static_cast<int>(i) && ns.defaultAt == 0) ns.defaultAt = h.callCount;
}

// A notify procedure first passes the notification to the item's default handling (its first host call), then
// acts on it; one that skips it, or acts first, takes away the item's own behaviour (item 1 ending the run).
void DialogManager::deliver(Host& h, int item, const std::string& type) {
    // Each delivery gets its own notifier, reached by index from here on, because the notify
    // procedure may set off further deliveries that add to the list.
    notifiers.push_back({item, type, true});
    int n = static_cast<int>(notifiers.size()) - 1;
    ADMItemNotifyProc proc = items[static_cast<size_t>(item)].notify;
    if (proc == nullptr) {
        defaultHandling(item, type);
    } else {
        // With callCount at 40 here, the default handling has to be call 41 to pass the check
        // below. A 42 means another host call came first, and a 0 that the default handling was
        // not asked for at all.
        notifiers[static_cast<size_t>(n)].deliveredAt = h.callCount;
        h.handOutside(itemHandle(item));
        h.handOutside(notifierHandle(n));
        try {
            ControlScope inModule(true);
            proc(itemHandle(item), notifierHandle(n));
        } catch (...) {
            h.violate("an exception left the notify procedure of " +
                      h.describeHandle(HandleKind::DialogItem, itemHandle(item)));
        }
        const NotifierState& ns = notifiers[static_cast<size_t>(n)];
        std::string who = "the notify procedure of " + h.describeHandle(HandleKind::DialogItem, itemHandle(item)) +
                          " (\"" + type + "\")";
        if (ns.defaultAt == 0)
            h.violate(who + " did not pass the notification to the item's default handling");
        else if (ns.defaultAt != ns.deliveredAt + 1)
            h.violate(who + " made another host call before the item's default handling");
    }
    // From here on notifierIndex() rejects the handle, also when the procedure threw.
    notifiers[static_cast<size_t>(n)].live = false;
}

// Mistakes of the scenario, such as an absent item or a press on a text, are recorded as "host
// error" violations and the item's procedure is not called.
void DialogManager::play(Host& h, int run, const UserAction& a) {
    Run* r = &runs[static_cast<size_t>(run)];
    std::string what = a.describe();
    auto findItem = [&](int32_t id) -> int {
        for (int i : r->items)
            if (items[static_cast<size_t>(i)].view.id == id) return i;
        return -1;
    };
    switch (a.kind) {
    case UserAction::Kind::Press:
    case UserAction::Kind::Notify:
    case UserAction::Kind::Enter: {
        int32_t id = a.kind == UserAction::Kind::Enter ? r->defaultItem : a.item;
        if (a.kind == UserAction::Kind::Enter && id == 0) {
            r->events.push_back("user: " + what + ": the dialog has no default item, nothing happens");
            return;
        }
        // An id of -1 is not looked up even if the template has such items, so the action is
        // reported as aimed at a missing one.
        int i = id == -1 ? -1 : findItem(id);
        if (i < 0) {
            h.violate("host error: the scenario's user acts on item " + std::to_string(id) + ", which dialog \"" +
                      r->name + "\" lacks");
            return;
        }
        // A Notify may go to an item of any kind; Press and Enter need a push button.
        if (a.kind != UserAction::Kind::Notify && !items[static_cast<size_t>(i)].isButton()) {
            h.violate("host error: the scenario's user presses item " + std::to_string(id) + " of \"" + r->name +
                      "\", a " + items[static_cast<size_t>(i)].view.kind + ": only buttons can be pressed");
            return;
        }
        if (a.kind == UserAction::Kind::Enter) what += ": item " + std::to_string(id);
        // Logged before delivery, so that the line defaultHandling() may add about the end of the
        // run comes after its cause.
        r->events.push_back("user: " + what);
        deliver(h, i, a.kind == UserAction::Kind::Notify ? a.type : std::string(kUserChangedNotifier));
        return;
    }
    case UserAction::Kind::Close:
        r->events.push_back("user: " + what);
        // Ends the run directly: no item is notified, so the module's notify procedures do not see
        // an Escape.
        end(run, kHostCloseValue, "the host (Escape)");
        return;
    case UserAction::Kind::During:
        r->events.push_back("at this point: " + what);
        if (a.during) a.during();
        return;
    }
}

// The run is entered in `runs` before its template is looked up, so a missing resource leaves a
// record too, while a refused plug-in reference or a null name leaves none. Once module code or
// user actions have run, the run is fetched again by index, since they may have added others.
int32_t DialogManager::runModal(Call& c, SPPluginRef plugin, const char* name, int32_t resourceId,
                                ADMDialogInitProc init, ADMUserData data) {
    Host& h = c.host;
    if (!h.checkPlugin(plugin)) return kNotShownValue;
    if (name == nullptr) {
        h.violate("null dialog name");
        return kNotShownValue;
    }
    runs.emplace_back();
    int run = static_cast<int>(runs.size()) - 1;
    {
        Run& r = runs.back();
        r.name = name;
        r.resourceId = resourceId;
        r.message = h.messageIndex;
        // Points at the newest record already in the log, not past it.
        r.logBegin = h.log.empty() ? 0 : h.log.size() - 1;
        r.userData = data;
    }
    std::optional<DialogTemplate> tpl;
    // A negative id must be ruled out before the cast, which would turn -1 into 4294967295.
    if (h.resources && resourceId >= 0) tpl = h.resources->dialog(static_cast<uint32_t>(resourceId));
    if (!tpl) {
        h.violate("the module has no dialog resource " + std::to_string(resourceId) + " for \"" + name + "\"");
        runs[static_cast<size_t>(run)].events.push_back("not shown: no dialog resource " + std::to_string(resourceId));
        return kNotShownValue;
    }

    // Build it: the template's items, its size in pixels centred on the screen, the template's default button.
    {
        Run& r = runs[static_cast<size_t>(run)];
        r.built = true;
        r.title = tpl->title;
        int32_t w = pixelsX(tpl->cx), ht = pixelsY(tpl->cy);
        const ADMRect& s = h.screen;
        // For a screen from 0 to 1024 and a dialog 300 wide, left is (1024 - 300) / 2 = 362 and
        // right 662.
        r.bounds.left = s.left + (s.right - s.left - w) / 2;
        r.bounds.top = s.top + (s.bottom - s.top - ht) / 2;
        r.bounds.right = r.bounds.left + w;
        r.bounds.bottom = r.bounds.top + ht;
        for (const DialogItem& ti : tpl->items) {
            ItemState it;
            it.run = run;
            it.cls = ti.cls;
            it.style = ti.style;
            it.view.id = ti.id;
            it.view.kind = itemKind(ti.cls, ti.style);
            it.view.text = ti.text;
            // Position and size are rounded separately, so items of equal size stay equal wherever
            // they stand: x 1 and cx 1 put the right edge at 2 + 2 = 4, although pixelsX(2) is 3.
            it.view.bounds = {pixelsX(ti.x), pixelsY(ti.y), pixelsX(ti.x) + pixelsX(ti.cx), pixelsY(ti.y) + pixelsY(ti.cy)};
            // The first default push button wins. Since 0 stands for none, an item with id 0
            // cannot become the default.
            if (it.view.kind == "default push button" && r.defaultItem == 0) r.defaultItem = ti.id;
            items.push_back(it);
            r.items.push_back(static_cast<int>(items.size()) - 1);
        }
        r.asBuilt = view(r);
        // Must be set before the init procedure runs, or runIndex() would reject the handle that
        // procedure receives.
        r.live = true;
    }
    ADMDialogRef d = dialogHandle(run);
    h.handOutside(d);

    if (init != nullptr) {
        ASErr e = 0;
        try {
            ControlScope inModule(true);
            e = init(d);
        } catch (...) {
            h.violate("an exception left the init procedure of \"" + std::string(name) + "\"");
            // An exception counts as a failed init, so the dialog is not shown.
            e = kBadParameterErr;
        }
        runs[static_cast<size_t>(run)].initResult = e;
    }
    Run* r = &runs[static_cast<size_t>(run)];
    // A dialog refused by its init procedure uses up no script, but its destroy procedure is still
    // called below.
    if (r->initResult != 0) {
        r->events.push_back("not shown: the init procedure returned " + h.renderArg(Arg::code(r->initResult)));
        r->value = kNotShownValue;
    } else {
        r->shown = true;
        r->asShown = view(*r);
        // A queued script takes precedence over the live user. With neither, the host records a
        // violation and closes the dialog itself, so the run cannot hang.
        auto q = scripts.find(r->name);
        bool scripted = q != scripts.end() && !q->second.empty();
        if (!scripted && liveUser) {
            UserAction a;
            while (!runs[static_cast<size_t>(run)].ended) {
                if (!liveUser(run, &a)) {
                    runs[static_cast<size_t>(run)].events.push_back("the user is gone");
                    end(run, kHostCloseValue, "the host, the user being gone (Escape)");
                    break;
                }
                play(h, run, a);
            }
        } else if (!scripted) {
            h.violate("modal dialog \"" + r->name + "\" was shown with no scripted user action; the host closed it");
            end(run, kHostCloseValue, "the host, for want of a scripted user action");
        } else {
            // Taken off the queue before it is played, so a dialog of the same name opened by one
            // of its actions gets the next script.
            Script script = std::move(q->second.front());
            q->second.pop_front();
            for (size_t i = 0; i < script.actions.size(); ++i) {
                // A script has to fit the run exactly: actions left over after the end are a
                // violation, and so is a dialog still open after the last one.
                if (runs[static_cast<size_t>(run)].ended) {
                    h.violate("modal dialog \"" + std::string(name) + "\" ended before the scripted action \"" +
                              script.actions[i].describe() + "\"");
                    break;
                }
                play(h, run, script.actions[i]);
            }
            if (!runs[static_cast<size_t>(run)].ended) {
                h.violate("modal dialog \"" + std::string(name) +
                          "\" was still open after its scripted user actions; the host closed it");
                end(run, kHostCloseValue, "the host, after the scripted user actions");
            }
        }
        r = &runs[static_cast<size_t>(run)];
        r->events.push_back("the run ended with " + std::to_string(r->value) + " (" + r->endedBy + ")");
    }

    // Read only now, so that a procedure set while the dialog was up is the one called. The run
    // stays live until it returns, which keeps the dialog's handles usable inside it.
    ADMDialogDestroyProc destroy = runs[static_cast<size_t>(run)].destroy;
    if (destroy != nullptr) {
        try {
            ControlScope inModule(true);
            destroy(d);
        } catch (...) {
            h.violate("an exception left the destroy procedure of \"" + std::string(name) + "\"");
        }
    }
    runs[static_cast<size_t>(run)].live = false;
    return runs[static_cast<size_t>(run)].value;
}

std::string rectText(const ADMRect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// Keeps a text on one line and its bytes recognisable. The backslash is doubled so that a typed
// "\n" differs from a real line break. It works byte by byte: 0xE9 becomes "\xE9", and a
// multi-byte character gives one escape per byte.
std::string visibleText(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // Where char is signed, 0xE9 would be negative, and the shift below would index outside
        // `hex`.
        unsigned char u = static_cast<unsigned char>(ch);
        if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u >= 0x7F) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Describes the asShown snapshot, so changes the module made to items during the run appear only
// as far as `events` mentions them. `in` is put before each line as indentation.
std::string describeRun(const Run& r, const std::string& in) {
    std::string s = in + "dialog \"" + r.name + "\" (resource " + std::to_string(r.resourceId) +
                    (r.userData ? ", user data given)" : ", no user data)");
    if (!r.shown) {
        s += ": not shown\n";
        for (const std::string& e : r.events) s += in + "  " + e + "\n";
        return s;
    }
    const DialogView& v = r.asShown;
    s += ", as the user meets it:\n";
    s += in + "  title \"" + visibleText(v.title) + "\", bounds " + rectText(v.bounds) + " (" +
         std::to_string(v.bounds.right - v.bounds.left) + " x " + std::to_string(v.bounds.bottom - v.bounds.top) +
         "), default item " + (v.defaultItem ? std::to_string(v.defaultItem) : std::string("none")) + "\n";
    int32_t w = v.bounds.right - v.bounds.left, ht = v.bounds.bottom - v.bounds.top;
    for (const ItemView& it : v.items) {
        s += in + "  item " + std::to_string(it.id) + " " + it.kind;
        // An empty text is printed as "" for push and radio buttons and static text. Group boxes
        // and check boxes lack the word "button" in their kind, so theirs appears only when there
        // is one.
        if (!it.text.empty() || it.kind.find("button") != std::string::npos || it.kind == "static text")
            s += " \"" + visibleText(it.text) + "\"";
        s += " " + rectText(it.bounds);
        if (it.id != 0 && it.id == v.defaultItem) s += ", the default item";
        // Item bounds count from the dialog's own corner, so they are held against 0 and the
        // dialog's size, not its place on the screen.
        if (it.bounds.left < 0 || it.bounds.top < 0 || it.bounds.right > w || it.bounds.bottom > ht)
            s += " (outside the dialog)";
        s += "\n";
    }
    for (const std::string& e : r.events) s += in + "  " + e + "\n";
    return s;
}

}  // namespace dialogs
}  // namespace host
