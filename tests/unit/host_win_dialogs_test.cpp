// The module's dialogs as real USER32 windows, made from its own templates with what the module set in a run in
// the simulated dialog manager: they must be the dialogs that run recorded. Windows only (under wine64 in the
// tests, with the null graphics driver: windows exist, nothing is drawn).
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/DialogScreenshots.h"

namespace host {
namespace {

std::string windowText(HWND w) {
    char buf[512] = {};
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

// The item's rectangle in the dialog's client coordinates, as ADM gives item bounds.
ADMRect clientRect(HWND dialog, HWND item) {
    RECT r;
    GetWindowRect(item, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
}

std::string text(const ADMRect& r) { return dialogs::rectText(r); }

// The templates' font. Without Wine's own fonts in the prefix (package fonts-wine, copied in by
// scripts/wine-env.sh) another font stands in, with other base units, and every item moves.
std::string dialogFontFace() {
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontA(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0,
                             DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    HGDIOBJ old = SelectObject(dc, font);
    char face[LF_FACESIZE] = {};
    GetTextFaceA(dc, sizeof face, face);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return face;
}

TEST(RealDialogs, AreTheDialogsTheModuleShowedInTheSimulatedHost) {
    ASSERT_EQ(dialogFontFace(), "MS Sans Serif") << "Wine's fonts are missing from the prefix";
    for (const screenshots::Scene& scene : screenshots::scenes()) {
        SCOPED_TRACE(scene.dialogName);
        Session session;
        screenshots::Recorded r;
        std::string error;
        ASSERT_TRUE(screenshots::record(session, scene, &r, &error)) << error;
        HWND dialog = screenshots::realize(static_cast<HMODULE>(session.host().instance), r, &error);
        ASSERT_NE(dialog, nullptr) << error;

        EXPECT_EQ(windowText(dialog), r.shown.title);
        EXPECT_EQ(LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0)), r.shown.defaultItem);
        std::vector<HWND> children;
        for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
        ASSERT_EQ(children.size(), r.shown.items.size());
        for (size_t i = 0; i < children.size(); ++i) {
            const dialogs::ItemView& it = r.shown.items[i];
            SCOPED_TRACE("item " + std::to_string(it.id));
            EXPECT_EQ(windowText(children[i]), it.text);
            // USER32 maps the template's dialog units with the real font (MS Sans Serif 8 from Wine's fonts), the
            // dialog manager with that font's fixed base units: both must put every item in the same place.
            EXPECT_EQ(text(clientRect(dialog, children[i])), text(it.bounds));
        }

        RECT window, client;
        GetWindowRect(dialog, &window);
        GetClientRect(dialog, &client);
        const ADMRect& b = r.shown.bounds;
        if (b.right - b.left != r.built.bounds.right - r.built.bounds.left ||
            b.bottom - b.top != r.built.bounds.bottom - r.built.bounds.top) {
            // The module set the bounds: the whole window takes them, caption and frame included.
            EXPECT_EQ(text({window.left, window.top, window.right, window.bottom}), text(b));
        } else {
            // From the template alone: its size is the client area's, in the same pixels as the dialog manager's.
            EXPECT_EQ(client.right, b.right - b.left);
            EXPECT_EQ(client.bottom, b.bottom - b.top);
        }
        DestroyWindow(dialog);
    }
}

}  // namespace
}  // namespace host

#endif  // _WIN32
