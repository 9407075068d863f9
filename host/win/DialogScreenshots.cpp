/*
 * Plays short scripted sessions that each make the module open one dialog, and on Windows turns
 * that dialog, as the module left it, into a PNG picture. A scene queues the button press before
 * it sends the message that opens its dialog; record plays the scene, refuses it on a violation
 * and copies the dialog's built and shown states. realize makes a real window from the same
 * template and applies only the differences between those states, and photograph copies its
 * pixels. makeScreenshots runs this chain scene by scene and stops at the first failure.
 */
#include "win/DialogScreenshots.h"

#include <set>

namespace host {
namespace screenshots {

namespace {

// The error scene both injects this code and expects it back from startup.
constexpr ASErr kOutOfMemory = -108;

dialogs::Script pressing(int32_t item) {
    dialogs::Script s;
    s.actions.push_back(dialogs::UserAction::press(item));
    return s;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so references to its
// scenes stay good.
const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = {
        {"about_box.png", "CalvenardAbout",
         [](Session& s) {
             if (s.startup() != 0) return false;
             // Queued ahead of the menu command, so that the press is waiting when the dialog
             // opens.
             dialogs::queue(s.host(), "CalvenardAbout", pressing(7));
             return s.menuGo("Pellistra...") == 0;
         }},
        {"about_plugin.png", "About Dialog",
         [](Session& s) {
             if (s.startup() != 0) return false;
             dialogs::queue(s.host(), "About Dialog", pressing(1));
             return s.about() == 0;
         }},
        {"error_dialog.png", "Error Dialog",
         [](Session& s) {
             // The dialog is provoked by making the first AddTool call fail. This must be set
             // before startup, which is then expected to return that error and not 0.
             if (!s.failOperation("AI Tool Suite.AddTool", FaultRule::When::Nth, 1, kOutOfMemory)) return false;
             dialogs::queue(s.host(), "Error Dialog", pressing(1));
             return s.startup() == kOutOfMemory;
         }},
    };
    return all;
}

// On success out is filled; on failure it is left alone and error says why.
bool record(Session& session, const Scene& scene, Recorded* out, std::string* error) {
    if (!session.loaded() && !session.load(error)) return false;
    bool played = scene.play(session);
    // Looked at before the scene's own result, because a broken rule explains more than a wrong
    // return value. One violation spoils the scene even if it played to its end.
    if (!session.violations().empty()) {
        const Violation& v = session.violations().front();
        *error = scene.dialogName + ": the module broke a rule in " + v.messageLabel + ": " + v.text;
        return false;
    }
    if (!played) {
        *error = scene.dialogName + ": the messages that open it did not return what they should";
        return false;
    }
    const dialogs::DialogManager& m = dialogs::manager(session.host());
    // Searched from the newest run back, so if the dialog ran more than once the last one shown is
    // used.
    for (auto r = m.runs.rbegin(); r != m.runs.rend(); ++r) {
        if (r->name != scene.dialogName || !r->shown) continue;
        out->name = r->name;
        out->resourceId = r->resourceId;
        // Both states are kept because realize needs the pair to tell what the module changed.
        out->built = r->asBuilt;
        out->shown = r->asShown;
        return true;
    }
    *error = scene.dialogName + ": the module did not show it";
    return false;
}

#if defined(_WIN32)

namespace {

bool sameRect(const ADMRect& a, const ADMRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

INT_PTR CALLBACK quietDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;  // the focus goes where the dialog manager puts it
}

// Call it straight after the function that failed, as a later API call may replace the thread's
// error code.
std::string lastError(const char* what) { return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")"; }

// Lets the window paint: the pending messages of this thread, for a short while.
void pump(DWORD milliseconds) {
    // The tick count wraps to zero after about 49.7 days. The signed difference below still works
    // then: with until at 100 and the count at 0xFFFFFFF0 it is -116, so the wait goes on.
    DWORD until = GetTickCount() + milliseconds;
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    } while (static_cast<LONG>(GetTickCount() - until) < 0);
}

}  // namespace

// The caller owns the window returned and must destroy it. On failure the window is destroyed here
// and null comes back.
HWND realize(HMODULE module, const Recorded& r, std::string* error) {
    // A modeless dialog: the call returns at once, with no user needed to close it.
    HWND dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(r.resourceId), nullptr, quietDialogProc, 0);
    if (dialog == nullptr) {
        *error = r.name + ": " + lastError("CreateDialogParamA");
        return nullptr;
    }
    // The template's items are the dialog's children, in the template's order; so are the recorded ones.
    std::vector<HWND> children;
    for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    const auto& built = r.built.items;
    const auto& shown = r.shown.items;
    // The three lists are walked with one index below, so their lengths must agree first.
    if (children.size() != shown.size() || built.size() != shown.size()) {
        *error = r.name + ": the real dialog has " + std::to_string(children.size()) + " items, the recorded one " +
                 std::to_string(shown.size());
        DestroyWindow(dialog);
        return nullptr;
    }
    for (size_t i = 0; i < children.size(); ++i) {
        // Only the low 16 bits count, since a template may hold no more than that: ids -1 and
        // 65535 both become 0xFFFF and match.
        if ((GetDlgCtrlID(children[i]) & 0xFFFF) != (shown[i].id & 0xFFFF)) {
            *error = r.name + ": item " + std::to_string(i + 1) + " of the real dialog has id " +
                     std::to_string(GetDlgCtrlID(children[i])) + ", the recorded one " + std::to_string(shown[i].id);
            DestroyWindow(dialog);
            return nullptr;
        }
    }

    // What the module changed, and only that: the rest stays as Windows made it from the template.
    if (r.shown.title != r.built.title) SetWindowTextA(dialog, r.shown.title.c_str());
    for (size_t i = 0; i < children.size(); ++i) {
        if (shown[i].text != built[i].text) SetWindowTextA(children[i], shown[i].text.c_str());
        if (!sameRect(shown[i].bounds, built[i].bounds)) {
            const ADMRect& b = shown[i].bounds;
            // Bounds hold edges while MoveWindow wants sizes: left 10 and right 90 give a width of
            // 80. No repaint is asked for, as photograph redraws the whole window.
            MoveWindow(children[i], b.left, b.top, b.right - b.left, b.bottom - b.top, FALSE);
        }
    }
    if (r.shown.defaultItem != r.built.defaultItem && r.shown.defaultItem != 0)
        SendMessageA(dialog, DM_SETDEFID, static_cast<WPARAM>(r.shown.defaultItem), 0);
    const ADMRect& b = r.shown.bounds;
    // The position is set in either case, but the size only when the bounds changed; otherwise the
    // window keeps the size Windows worked out from the template.
    if (!sameRect(r.shown.bounds, r.built.bounds))
        SetWindowPos(dialog, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
    else
        SetWindowPos(dialog, nullptr, b.left, b.top, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    return dialog;
}

// An image with no pixels means failure, which the caller tests for with rgb.empty().
png::Image photograph(HWND window) {
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetActiveWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pump(300);
    // Without a window manager the X server gives no window the focus, and Wine draws every caption as an
    // inactive one's; draw it as the active dialog's, as the user sees it.
    SendMessageA(window, WM_NCACTIVATE, TRUE, 0);

    RECT wr;
    // This rectangle takes in caption and frame, as does the device context from GetWindowDC, so
    // the two agree in size and origin.
    GetWindowRect(window, &wr);
    png::Image image;
    image.width = static_cast<uint32_t>(wr.right - wr.left);
    image.height = static_cast<uint32_t>(wr.bottom - wr.top);

    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = static_cast<LONG>(image.width);
    bi.bmiHeader.biHeight = -static_cast<LONG>(image.height);  // rows top to bottom
    bi.bmiHeader.biPlanes = 1;
    // At 4 bytes a pixel the rows need no padding, which lets the loop below read the picture as
    // one unbroken run.
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC windowDc = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        DeleteDC(memory);
        ReleaseDC(window, windowDc);
        return {};
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The window's own pixels, as they are on the screen: caption and frame are drawn by the window manager part
    // of USER32 into the same surface.
    BitBlt(memory, 0, 0, static_cast<int>(image.width), static_cast<int>(image.height), windowDc, 0, 0, SRCCOPY);
    // GDI may hold drawing calls back in a batch; the bits must not be read directly until the
    // copy has been carried out.
    GdiFlush();

    image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    const auto* px = static_cast<const uint8_t*>(bits);  // B, G, R, unused
    // Turns the byte order round: pixel 2 takes its red, green and blue from bytes 10, 9 and 8 and
    // puts them at 6, 7 and 8.
    for (size_t i = 0, n = static_cast<size_t>(image.width) * image.height; i < n; ++i) {
        image.rgb[i * 3] = px[i * 4 + 2];
        image.rgb[i * 3 + 1] = px[i * 4 + 1];
        image.rgb[i * 3 + 2] = px[i * 4];
    }
    // The bitmap has to be out of the device context before it can be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, windowDc);
    return image;
}

int makeScreenshots(const std::string& outDir, std::ostream& log) {
    for (const Scene& scene : scenes()) {
        // A new session for each scene keeps violations, dialog runs and the injected failure from
        // reaching the next one.
        Session session;
        Recorded r;
        std::string error;
        if (!record(session, scene, &r, &error)) {
            log << "pellistra-screenshots: " << error << "\n";
            return 1;
        }
        std::string path = outDir + "/" + scene.file;
        DeleteFileA(path.c_str());  // no picture of an earlier run may stand in for this one's
        // The template is read from the module, so the session must still hold it loaded at this
        // point.
        HWND window = realize(static_cast<HMODULE>(session.host().instance), r, &error);
        if (window == nullptr) {
            log << "pellistra-screenshots: " << error << "\n";
            return 1;
        }
        png::Image image = photograph(window);
        DestroyWindow(window);
        if (image.rgb.empty() || !png::write(path, image)) {
            log << "pellistra-screenshots: could not take or write " << path << "\n";
            return 1;
        }
        // Each pixel is packed into one number, so 0x12, 0x34, 0x56 becomes 0x123456. The count in
        // the log helps spot a blank picture, which would have a single colour.
        std::set<uint32_t> colours;
        for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
            colours.insert(image.rgb[i] << 16 | image.rgb[i + 1] << 8 | image.rgb[i + 2]);
        log << "dialog \"" << r.name << "\" (resource " << r.resourceId << ", \"" << r.shown.title << "\"): "
            << path << ", " << image.width << " x " << image.height << ", " << colours.size() << " colours\n";
    }
    return 0;
}

#endif  // _WIN32

}  // namespace screenshots
}  // namespace host
