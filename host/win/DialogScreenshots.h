// Pictures of the module's dialogs: the module is played in the simulated host up to each dialog, and the dialog
// as the dialog manager recorded it there is then made as a real window (Windows only) and photographed.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Session.h"
#include "dialogs/Dialogs.h"
#include "win/Png.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace host {
namespace screenshots {

// One dialog to photograph: how to bring the module to show it, and the file it goes to.
struct Scene {
    std::string file;        // "about_box.png"
    std::string dialogName;  // the name the module runs it under
    std::function<bool(Session&)> play;  // queues the user's action and sends the message that opens it
};

// The About box (About menu item), the "About This Plug-in" dialog (the host's About request) and the
// "Plug-in Error" dialog (a startup step failing with -108).
const std::vector<Scene>& scenes();

// The dialog's modal run as the dialog manager recorded it.
struct Recorded {
    std::string name;
    int32_t resourceId = 0;
    dialogs::DialogView built;  // from the template alone
    dialogs::DialogView shown;  // after the module's init procedure
};

// Loads the module into `session`, plays the scene and finds its dialog's run; false with *error when the
// module broke a rule, or the dialog was not shown.
bool record(Session& session, const Scene& scene, Recorded* out, std::string* error);

#if defined(_WIN32)
// The dialog as a real window from the module's own template (the module must be loaded), with what the module
// set in the recorded run applied: title, item texts and bounds, default item, dialog bounds. The window is
// placed where the run had it and is not shown yet. Null with *error on failure.
HWND realize(HMODULE module, const Recorded& r, std::string* error);

// Shows the window, lets it paint, and takes its picture: the whole window, caption and frame included.
png::Image photograph(HWND window);

// Every scene: record, realize, photograph, write OUT_DIR/file. Returns 0, or 1 after the first failure.
int makeScreenshots(const std::string& outDir, std::ostream& log);
#endif

}  // namespace screenshots
}  // namespace host
