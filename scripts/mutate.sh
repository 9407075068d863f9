#!/usr/bin/env bash
# Fault injection: small realistic faults, one at a time, each run against the stages of the test command until one
# of them fails (the fault is killed) or all pass (it survived). Two classes of faults:
#   module  M01..  frame/, tools/ and about/ (and the constants of frame/hostapi/): what the plug-in gets wrong
#   host    H01..  the simulated host: host/svg (reader, painted areas, writer), host/play (server, worker),
#                  host/reliability (judge, sweep), host/core (gate, session, loader) and host/model: a judge, reader
#                  or server that gets it wrong and lets a wrong module, drawing or request pass
# Not part of the test command; anyone can re-run it.
#
#   scripts/mutate.sh                      every fault of the table, stages native,pe32,win64
#   scripts/mutate.sh --classes host --stages unit,scenarios,sweeps
#                                          the host's faults against the native stage, cheapest slice for them first
#   scripts/mutate.sh --only M03,H17       those faults only
#   scripts/mutate.sh --stages native      those stages only (native, pe32, win32, win64, or native's parts
#                                          scenarios, unit, sweeps; in the order given)
#   scripts/mutate.sh --classes module     one class only (module, host; default both)
#   scripts/mutate.sh --fresh              forget earlier results (otherwise faults with a result are skipped)
#   scripts/mutate.sh --no-sync            test against the scratch tree as it is, without copying the working
#                                          files again (to finish a campaign against the tests it started with)
#   scripts/mutate.sh --list               print the table
#   scripts/mutate.sh --check              only check that every snippet still matches exactly one line; every one
#                                          that does not is named, and the exit status is 2
#   scripts/mutate.sh --show M03           print the fault as a diff
# Stop a campaign with Ctrl-C (or by ending the script's own process): the changed file is restored.
#
# Stages, cheapest first, each stopped at its first failing test:
#   native   build/native of the scratch tree, `ctest --preset native` in three slices, each a stage of its own:
#            scenarios (scenario.*), unit (the unit tests and the rest: svg, drawings, play, release), sweeps (the
#            fault sweeps and the unload/reload runs, reliability.*)
#   pe32     the 32-bit product built by the win32 preset, run under emulation by build/native's host: every
#            scenario, the sweep and reload-anywhere on it (pe32.*)
#   win32    the 32-bit product and its byte-level checks (`ctest --preset win32`, without the two-build
#            reproducibility check, which compares builds of a commit and the scratch tree is none)
#   win64    the Windows twin and its tests under wine64 (`ctest --preset win64`)
#
# Everything happens in a scratch copy of the tree (build/mutate/tree: the files git knows or would add, as they
# are now), with its own build directories, so build/native etc. are never touched. The source file is restored
# after every fault, also on Ctrl-C. Results go to build/mutate/results.tsv (id, verdict, stage, killed by,
# seconds, stages run), one line per fault as soon as it is known, so an interrupted campaign resumes where it stopped.
# Environment: PELLISTRA_JOBS (2), PELLISTRA_MUTATE_DIR (build/mutate), PELLISTRA_MUTATE_TIMEOUT (300: the seconds a
# test without a time limit of its own may take before it counts as failed; a fault that makes a test hang is killed).
#
# The table: one block per fault.
#   Mnn FILE                  the fault's id and the file it changes; FILE may be a glob (host/svg/**/*.cpp: the
#                             folder and every folder below it) for code that moves between files: the snippet must
#                             then occur on exactly one line of all of them together
#     - TEXT                  the snippet to replace; it must occur on exactly one line of FILE (a leading ^
#                             anchors it at the start of the line). One that does not is reported loudly, its fault
#                             is not run (verdict "stale") and the campaign's exit status is 2: the table must
#                             follow the code
#     + TEXT                  what replaces it (nothing: the text is deleted)
#     # WHAT                  the fault in words
#     = equivalent: WHY       a fault no test can kill, and why (still run, counted apart)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs="${PELLISTRA_JOBS:-2}"
# A fault can make a test loop without end (an object placed inside itself): a test with no time limit of its own
# fails after this many seconds, and the fault counts as killed by it.
timeout="${PELLISTRA_MUTATE_TIMEOUT:-300}"
work="${PELLISTRA_MUTATE_DIR:-$top/build/mutate}"
tree="$work/tree"
results="$work/results.tsv"

read -r -d '' TABLE <<'EOF' || true
M01 frame/PluginMain.cpp
  - options | kPluginWantsResultsAutoSelectedOption
  + kPluginWantsResultsAutoSelectedOption
  # the plug-in option bits overwritten instead of added to
M02 frame/PluginMain.cpp
  - result != kNoErr && result != 1 && result != kSPSuiteNotFoundError
  + result != kNoErr && result != kSPSuiteNotFoundError
  # a result of 1 is reported
M03 frame/PluginMain.cpp
  - message->menuItem == gPluginGlobals->aboutMenuItem
  + message->menuItem != gPluginGlobals->aboutMenuItem
  # "AI Go" opens the About box for every item but ours
M04 frame/PluginMain.cpp
  - if (gPluginGlobals != nullptr) message->basicSuite->FreeBlock(gPluginGlobals);
  + (void)0;
  # shutdown keeps the globals block
M05 frame/PluginMain.cpp
  - message->globals = gPluginGlobals;
  + message->globals = nullptr;
  # unload hands the host no block
M06 frame/PluginMain.cpp
  - error = AddStackingTools(message);
  + AddStackingTools(message);
  # the tool step's result is not looked at
M07 frame/PluginMain.cpp
  - if (gPluginGlobals == nullptr) return kNoErr;
  + 
  # a missed null check: tool, menu and notifier messages without a globals block
M08 frame/PluginMain.cpp
  - {kSelectorAISelectTool, HandleToolSelect},
  + {kSelectorAISelectTool, HandleMouseUp},
  # "AI Select" does not reset the Arrange Tool
M09 frame/PluginMain.cpp
  - suiteNestLevel = 0;
  + 
  # reload leaves the call count as it was
  = equivalent: a reload from inside a call returns before this line, so the count is already 0 here
M10 frame/SuiteTable.cpp
  - if (suiteNestLevel == 1) {
  + if (suiteNestLevel >= 1) {
  # a nested call releases the outer call's suites
M11 frame/SuiteTable.cpp
  - if (result != kNoErr) break;
  + 
  # the release walk goes on after a failed release
M12 frame/SuiteTable.cpp
  - *row.suite = nullptr;
  + 
  # released suites stay set between calls
  = equivalent: no code runs on them between calls; the next outermost call acquires every row again, and a walk that fails nulls its failing row and every row after it first
M13 frame/SuiteTable.cpp
  - if (sADMBasic != nullptr) {
  + {
  # a missed null check: the acquisition alert without the ADM Basic suite
M14 frame/SuiteTable.cpp
  - "Error: %d, suite: %s, version: %d!"
  + "Error: %d, suite: %s, version %d!"
  # the acquisition alert's text
M15 frame/SuiteTable.cpp
  - SUITE_ROW(kAIUserSuite, kAIUserSuiteVersion8, sAIUser8),
  + SUITE_ROW(kAIUserSuite, kAIUserSuiteVersion6, sAIUser8),
  # the wrong version of a row
M16 frame/SuiteTable.cpp
  - for (int i = 0; i < kSuiteTableRows; ++i) {
  + for (int i = 0; i < kSuiteTableRows - 1; ++i) {
  # off by one: the last row is never acquired
M17 frame/SuiteTable.cpp
  - ^        ++suiteNestLevel;
  + 
  # a nested call is not counted
M18 frame/ErrorReport.cpp
  - index += 2;
  + index += 1;
  # the error list read as single entries instead of pairs
M19 frame/ErrorReport.cpp
  - ASInt32 messageIndex = found ? index + 1 : index - 1;
  + ASInt32 messageIndex = found ? index + 1 : index;
  # the fallback message read from the empty entry after the list
M20 frame/ErrorReport.cpp
  - if (code == kNoErr || code == kCanceledErr) return;
  + if (code == kNoErr) return;
  # "STOP" is reported
M21 frame/ErrorReport.cpp
  - if (upper == 0 || upper == -1) {
  + if (upper == 0) {
  # negative codes shown as four characters
M22 frame/ErrorReport.cpp
  - return static_cast<ASInt16>(static_cast<uint16_t>(TruncateToInt32(value) & 0xFFFF));
  + return TruncateToInt32(value);
  # numeric list entries not cut to 16 bits
M23 frame/ErrorReport.cpp
  - sADMItem->DefaultNotify(item, notifier);
  + (void)item, (void)notifier;
  # the error dialog's OK skips the item's default handling
M24 frame/ErrorReport.cpp
  - if (text != nullptr) sADMItem->SetText(text, report->text);
  + if (text != nullptr) sADMItem->SetText(text, report->codeText);
  # the message item gets the code text
M25 frame/ErrorReport.cpp
  - if (sADMBasic == nullptr || sADMDialog == nullptr || sADMItem == nullptr) return;
  + if (sADMBasic == nullptr || sADMDialog == nullptr) return;
  # a missed null check: the error dialog without the ADM Item suite
M26 frame/ErrorReport.cpp
  - InitErrorDialog, report, 0);
  + InitErrorDialog, nullptr, 0);
  # the error dialog's run without its user data
M27 frame/ErrorReport.cpp
  - ERROR_CODE_LIST_ID, index, entry, 255);
  + ERROR_CODE_LIST_ID + 1, index, entry, 255);
  # the wrong string list id for the codes
M28 frame/ErrorReport.cpp
  - return text[0] == '-' || (text[0] >= '0' && text[0] <= '9');
  + return text[0] >= '0' && text[0] <= '9';
  # a negative numeric entry read as four characters
M29 frame/hostapi/AIHitTest.h
  - kAllHitRequest = 7
  + kAllHitRequest = 1
  # the wrong hit-test request kind
M30 frame/hostapi/AIUnicodeString.h
  - kAIPlatformCharacterEncoding = 0
  + kAIPlatformCharacterEncoding = 1
  # the wrong host-string encoding
M31 frame/hostapi/ADMTracker.h
  - kADMPlacementModifierFlag = 0x20
  + kADMPlacementModifierFlag = 0x10
  # the wrong modifier bit
M32 frame/hostapi/AITool.h
  - kToolWantsToTrackCursorOption = 1
  + kToolWantsToTrackCursorOption = 2
  # the wrong tool option bit
M33 frame/hostapi/ADMIcon.h
  - kUnknownIconType = 7
  + kUnknownIconType = 6
  # the wrong refused icon type
M34 frame/hostapi/AIPlugin.h
  - kPluginWantsResultsAutoSelectedOption = 2
  + kPluginWantsResultsAutoSelectedOption = 4
  # the wrong plug-in option bit
M35 tools/ToolSetup.cpp
  - return sADMIcon->GetType(record.icon) != kUnknownIconType;
  + return true;
  # the icon type is never checked
M36 tools/ToolSetup.cpp
  - if (!FetchToolIcon(plugin, LOCK_TOOL_ICON_INDEX, record))
  + if (!FetchToolIcon(plugin, 2, record))
  # the Lock Tool's icon from the wrong index
M37 tools/ToolSetup.cpp
  - sAITool->GetToolNumberFromName(arrangeTitle, &record.group);
  + sAITool->GetToolNumberFromName(title, &record.group);
  # the Lock Tool's group looked up under its own name
M38 tools/ToolSetup.cpp
  - return sAITool->AddTool(plugin, title, &record, kToolWantsToTrackCursorOption,
  + return sAITool->AddTool(plugin, title, &record, 0,
  # the Lock Tool added without the cursor-tracking option
M39 tools/ToolSetup.cpp
  - FetchToolString(plugin, LOCK_TOOL_TOOLTIP_INDEX, tooltip);
  + FetchToolString(plugin, ARRANGE_TOOL_TOOLTIP_INDEX, tooltip);
  # the Lock Tool's tooltip from the wrong entry
M40 tools/ToolSetup.cpp
  - const char kNotifierOwnerName[] = "PellistraToolPLGName";
  + const char kNotifierOwnerName[] = "PellistraTool";
  # the wrong notifier owner name
M41 tools/ToolSetup.cpp
  - if (message->notifier == gPluginGlobals->docChangedNotifier) ResetToolState();
  + ResetToolState();
  # any notifier resets the Arrange Tool
M42 tools/ToolSetup.cpp
  - gPluginGlobals->firstPickedArt = nullptr;
  + 
  # the reset leaves the old first pick in the block
  = equivalent: firstPickedArt is read only while arrangeArmed is 1, and every path to 1 writes it first
M43 tools/ArtPicking.cpp
  - sAIArt->SetArtUserAttr(root, kArtSelected, kArtSelected);
  + 
  # the picked object itself is not selected, only what lies below it
M44 tools/ArtPicking.cpp
  - while (current != nullptr && current != root) {
  + while (current != nullptr) {
  # the tree walk climbs out of the picked object's subtree
M45 tools/ArtPicking.cpp
  - sAILayer->GetNextLayer(nullptr, &layer);
  + sAILayer->GetNextLayer(nullptr, &layer); if (layer != nullptr) sAILayer->GetNextLayer(layer, &layer);
  # off by one in the layer walk: the first layer keeps its selection
M46 tools/ArtPicking.cpp
  - return sAIUser8->YesNoAlert(text, 1, nullptr) != 0;
  + return sAIUser8->YesNoAlert(text, 1, nullptr) == 1;
  # a yes taken only when it is exactly 1
M47 tools/ArtPicking.cpp
  - sAIUser8->YesNoAlert(text, 1, nullptr)
  + sAIUser8->YesNoAlert(text, 0, nullptr)
  # the question's yes-is-default argument
M48 tools/ArtPicking.cpp
  - sAILayer->SetLayerEditable(layer, 1);
  + 
  # a yes to the lock question does not unlock the layer
M49 tools/ArtPicking.cpp
  - if (hit == nullptr || !sAIHitTest->IsHit(hit)) return pick;
  + if (!sAIHitTest->IsHit(hit)) return pick;
  # a missed null check: a hit test that wrote no record
M50 tools/ArtPicking.cpp
  - pick.layerEditable = editable != 0;
  + pick.layerEditable = editable == 1;
  # an editable layer taken only when the answer is exactly 1
M51 tools/CursorFeedback.cpp
  - if (over) return below ? CURSOR_ARRANGE_BELOW_OBJECT : CURSOR_ARRANGE_ABOVE_OBJECT;
  + if (over) return below ? CURSOR_ARRANGE_ABOVE_OBJECT : CURSOR_ARRANGE_BELOW_OBJECT;
  # swapped cursors over an object while armed
M52 tools/CursorFeedback.cpp
  - return below ? CURSOR_ARRANGE_ARMED_BELOW : CURSOR_ARRANGE_ARMED_ABOVE;
  + return below ? CURSOR_ARRANGE_ARMED_ABOVE : CURSOR_ARRANGE_ARMED_BELOW;
  # swapped cursors over empty canvas while armed
M53 tools/CursorFeedback.cpp
  - return locked == kArtLocked ? CURSOR_LOCK_UNLOCK : CURSOR_LOCK_LOCK;
  + return locked == kArtLocked ? CURSOR_LOCK_LOCK : CURSOR_LOCK_UNLOCK;
  # swapped Lock Tool cursors
M54 tools/CursorFeedback.cpp
  - if (!pick.layerEditable) return CURSOR_LOCK_UNLOCK;
  + if (!pick.layerEditable) return CURSOR_LOCK_LOCK;
  # the wrong cursor over an object of a locked layer
M55 tools/CursorFeedback.cpp
  - if (cursor != nullptr) SetCursor(cursor);
  + SetCursor(cursor);
  # a missed null check: SetCursor(null) when the cursor cannot be loaded
M56 tools/CursorFeedback.cpp
  - return over ? CURSOR_ARRANGE_PICK : CURSOR_ARRANGE_IDLE;
  + return over ? CURSOR_ARRANGE_IDLE : CURSOR_ARRANGE_PICK;
  # swapped cursors while idle
M57 tools/CursorFeedback.cpp
  - return (sADMTracker->GetModifiers(nullptr) & kADMPlacementModifierFlag) != 0;
  + return (sADMTracker->GetModifiers(nullptr) & kADMPlacementModifierFlag) == kADMPlacementModifierFlag;
  # the modifier test written against the flag instead of non-zero
  = equivalent: the flag is a single bit, so "masked value equals the flag" and "masked value is non-zero" agree
M58 tools/ArrangeTool.cpp
  - return below ? kPlaceBelow : kPlaceAbove;
  + return below ? kPlaceAbove : kPlaceBelow;
  # swapped placements above and below
M59 tools/ArrangeTool.cpp
  - Restack(pick.art, PlacementModifierHeld());
  + Restack(pick.art, false);
  # the modifier ignored on the same layer
M60 tools/ArrangeTool.cpp
  - if (pick.art == gPluginGlobals->firstPickedArt) return;
  + 
  # a second click on the picked object re-stacks it against itself
M61 tools/ArrangeTool.cpp
  - SetToolCursor(plugin, CURSOR_ARRANGE_PICK);
  + SetToolCursor(plugin, CURSOR_ARRANGE_IDLE);
  # the wrong cursor after a same-layer re-stack
M62 tools/ArrangeTool.cpp
  - bool below = modifierTaken ? belowAtClick : PlacementModifierHeld();
  + bool below = PlacementModifierHeld();
  # on a locked layer the modifier is read after the question instead of at the click
M63 tools/ArrangeTool.cpp
  - gPluginGlobals->arrangeArmed = 1;
  + 
  # the first pick does not arm the tool
M64 tools/ArrangeTool.cpp
  - if (message->tool == gPluginGlobals->arrangeToolHandle) {
  + if (message->tool != gPluginGlobals->lockToolHandle) {
  # a tool message recognised by the Lock Tool's handle instead of the Arrange Tool's
M65 tools/ArrangeTool.cpp
  - ^        SelectArtTree(pick.art);
  + 
  # the first pick selects nothing
M66 tools/LockTool.cpp
  - SetToolCursor(plugin, CURSOR_LOCK_LOCK);
  + SetToolCursor(plugin, CURSOR_LOCK_UNLOCK);
  # the wrong cursor after an unlock
M67 tools/LockTool.cpp
  - sAIArt->SetArtUserAttr(pick.art, kArtLocked, kArtLocked);
  + sAIArt->SetArtUserAttr(pick.art, kArtLocked, 1);
  # locking writes the wrong value under the mask
M68 tools/LockTool.cpp
  - if (IsLocked(pick.art)) UnlockAndSelect(plugin, pick.art);
  + UnlockAndSelect(plugin, pick.art);
  # on a locked layer an unlocked object is selected after the yes
M69 tools/LockTool.cpp
  - return locked == kArtLocked;
  + return locked != 0;
  # the lock read as non-zero instead of equal to the mask
  = equivalent: a read under mask 2 yields only 0 or 2
M70 tools/LockTool.cpp
  - ^        DeselectAllArt();
  + 
  # a click on empty canvas keeps the selection
M71 about/AboutMenu.cpp
  - const ASInt32 kSubMenuGroupOptions = 1;
  + const ASInt32 kSubMenuGroupOptions = 0;
  # the submenu group's options
M72 about/AboutMenu.cpp
  - for (ASInt32 index = 0; index < count; ++index) {
  + for (ASInt32 index = 1; index < count; ++index) {
  # off by one in the group walk: the first group is never looked at
M73 about/AboutMenu.cpp
  - if (name != nullptr && std::strcmp(name, groupName) == 0) {
  + if (name != nullptr && std::strncmp(name, groupName, 8) == 0) {
  # a group found by a prefix of its name
M74 about/AboutMenu.cpp
  - ^    if (menuSuite != nullptr) {
  + ^    if (false) {
  # a missing suite release: the helper keeps its menu suite reference
M75 about/AboutMenu.cpp
  - AIPlatformAddMenuItemDataUS groupItem = {kAboutMenuGroup, groupTitle};
  + AIPlatformAddMenuItemDataUS groupItem = {groupName, groupTitle};
  # the maker's submenu item added to the wrong group
M76 about/AboutDialogs.cpp
  - const ADMRect kWebsiteBounds = {127, 115, 187, 135};
  + const ADMRect kWebsiteBounds = {127, 115, 187, 136};
  # the Website button one pixel too tall
M77 about/AboutDialogs.cpp
  - ASInt32 cy = screen.bottom / 2 - kRaise;
  + ASInt32 cy = screen.bottom / 2 + kRaise;
  # the About box lowered instead of raised
M78 about/AboutDialogs.cpp
  - if (!IsUserChange(notifier)) return;
  + 
  # OK ends the About box on any notification
M79 about/AboutDialogs.cpp
  - if (IsUserChange(notifier) && sAIURL->IsBrowserAvailable()) sAIURL->OpenURL(kMakerWebAddress);
  + if (IsUserChange(notifier)) sAIURL->OpenURL(kMakerWebAddress);
  # the web site opened without asking for a browser
M80 about/AboutDialogs.cpp
  - const char kMakerWebAddress[] = "https://www.calvenard.com/";
  + const char kMakerWebAddress[] = "http://www.calvenard.com/";
  # the wrong web address
M81 about/AboutDialogs.cpp
  - if (entered) sAIContext->PopAppContext(context);
  + (void)entered;
  # the application context entered and never left
M82 about/AboutDialogs.cpp
  - SetUpButton(dialog, kOkItem, true, AboutOkNotify, kOkBounds);
  + SetUpButton(dialog, kOkItem, false, AboutOkNotify, kOkBounds);
  # the About box without a default button
M83 about/AboutDialogs.cpp
  - const ASInt32 kOkItem = 7, kWebsiteItem = 9, kPluginAboutOkItem = 1;
  + const ASInt32 kOkItem = 7, kWebsiteItem = 8, kPluginAboutOkItem = 1;
  # the wrong item id for the Website button
M84 about/AboutDialogs.cpp
  - return sADMDialog->Modal(plugin, kAboutBoxName, ABOUT_BOX_DIALOG_ID, 0, InitAboutBox, nullptr, 0);
  + return sADMDialog->Modal(plugin, kAboutBoxTitle, ABOUT_BOX_DIALOG_ID, 0, InitAboutBox, nullptr, 0);
  # the About box run under its title instead of its name
M85 about/AboutDialogs.cpp
  - kAboutBoxName, ABOUT_BOX_DIALOG_ID, 0, InitAboutBox, nullptr, 0)
  + kAboutBoxName, ABOUT_BOX_DIALOG_ID, 0, InitAboutBox, plugin, 0)
  # the About box run with user data
M86 about/AboutMenu.cpp
  - result = menuSuite->AddMenuItem(message->selfRef, nullptr, &item, 0, &newItem);
  + AIMenuSuite* held = menuSuite; message->basicSuite->ReleaseSuite(kAIMenuSuite, kAIMenuSuiteVersion); menuSuite = nullptr; result = held->AddMenuItem(message->selfRef, nullptr, &item, 0, &newItem);
  # the helper gives its menu suite reference back before its last call through it
M87 frame/ErrorReport.cpp
  - if (ok != nullptr) sADMItem->SetNotifyProc(ok, ErrorOkNotify);
  + if (ok == nullptr) return kNoErr; sADMItem->SetNotifyProc(ok, ErrorOkNotify);
  # the error dialog left as the template has it when its OK item cannot be had
M88 tools/ArtPicking.cpp
  - AIBoolean editable = 0;
  + AIBoolean editable = 1;
  # a failed editable query reads as an editable layer (preset)
M89 tools/LockTool.cpp
  - ASInt32 locked = 0;
  + ASInt32 locked = kArtLocked;
  # a failed lock read reads as locked when clicking (preset)
M90 tools/CursorFeedback.cpp
  - ASInt32 locked = 0;
  + ASInt32 locked = kArtLocked;
  # a failed lock read reads as locked when choosing the cursor (preset)
M91 tools/ArtPicking.cpp
  - AIArtHandle current = nullptr;
  + AIArtHandle current = root;
  # a failed first-child query of the picked object reads as the object itself (preset)
  = equivalent: the walk stops when it reaches the root, so an object that reads as its own first child selects only itself, as no child does
M92 tools/ToolSetup.cpp
  - buffer[0] = '\0';
  + (void)0;
  # a failed tool text fetch leaves the last text in the buffer (preset)
M93 tools/ToolSetup.cpp
  - sAITool->GetToolNumberFromName(arrangeTitle, &record.group);
  + record.group = 0; sAITool->GetToolNumberFromName(arrangeTitle, &record.group);
  # a failed tool-number look-up reads as tool number 0 instead of the no-tool value (preset)
M94 frame/PluginMain.cpp
  - ASInt32 options = 0;
  + ASInt32 options = kPluginWantsResultsAutoSelectedOption;
  # a failed plug-in options query reads as the option set (preset)
  = equivalent: a failed options query ends startup before the value is read
M95 about/AboutDialogs.cpp
  - ADMRect screen = {0, 0, 0, 0};
  + ADMRect screen = {0, 0, 1024, 768};
  # a failed screen query reads as the usual screen (preset)
M96 about/AboutDialogs.cpp
  - AIAppContextHandle context = nullptr;
  + AIAppContextHandle context = reinterpret_cast<AIAppContextHandle>(plugin);
  # a failed context entry leaves a context that is no context (preset)
  = equivalent: the context is left only when entering it succeeded, and then the host wrote it
M97 frame/ErrorReport.cpp
  - AIReal value = 0;
  + AIReal value = -108;
  # a failed number parse of an error list entry reads as -108 instead of 0 (preset)
M98 about/AboutMenu.cpp
  - ASInt32 count = 0;
  + ASInt32 count = 1;
  # a failed menu-group count reads as one group (preset)
  = equivalent: the count's result is examined first, and a failure ends the look-up before the count is read
M99 tools/CursorFeedback.cpp
  - if (sSPAccess->GetPluginAccess(plugin, &access) != kNoErr) return;
  + sSPAccess->GetPluginAccess(plugin, &access);
  # the plug-in access query's result is not examined (result code)
M100 tools/CursorFeedback.cpp
  - if (sSPAccess->GetAccessInfo(access, &info) != kNoErr) return;
  + sSPAccess->GetAccessInfo(access, &info);
  # the access information query's result is not examined (result code)
M101 frame/PluginMain.cpp
  - ASErr error = sAIPlugin->GetPluginOptions(message->selfRef, &options);
  + ASErr error = kNoErr; sAIPlugin->GetPluginOptions(message->selfRef, &options);
  # the plug-in options query's result is not examined (result code)
M102 about/AboutMenu.cpp
  - ASErr result = menuSuite->CountMenuGroups(&count);
  + ASErr result = kNoErr; menuSuite->CountMenuGroups(&count);
  # the menu-group count's result is not examined (result code)
M103 about/AboutMenu.cpp
  - result = menuSuite->GetNthMenuGroup(index, &group);
  + menuSuite->GetNthMenuGroup(index, &group);
  # the menu-group query's result is not examined (result code)
M104 about/AboutMenu.cpp
  - result = menuSuite->GetMenuGroupName(group, &name);
  + menuSuite->GetMenuGroupName(group, &name);
  # the menu-group name query's result is not examined (result code)
M105 tools/ArtPicking.cpp
  - sAIHitTest->HitTest(nullptr, &message->cursorPoint, kAllHitRequest, &hit);
  + if (sAIHitTest->HitTest(nullptr, &message->cursorPoint, kAllHitRequest, &hit) != kNoErr) return pick;
  # the pick's hit test result is examined (result code)
  = equivalent: a failed hit test writes no record, and the null record returns the same empty pick
M106 tools/ArrangeTool.cpp
  - sAIArt->ReorderArt(gPluginGlobals->firstPickedArt, PlacementFor(below), reference);
  + if (sAIArt->ReorderArt(gPluginGlobals->firstPickedArt, PlacementFor(below), reference) != kNoErr) return;
  # a refused re-stack keeps the tool armed (result code examined)
M107 tools/ArtPicking.cpp
  - sAILayer->SetLayerEditable(layer, 1);
  + if (sAILayer->SetLayerEditable(layer, 1) != kNoErr) return false;
  # a refused layer unlock ends the click (result code examined)
M108 tools/LockTool.cpp
  - sAIArt->SetArtUserAttr(pick.art, kArtLocked, kArtLocked);
  + if (sAIArt->SetArtUserAttr(pick.art, kArtLocked, kArtLocked) != kNoErr) return;
  # a refused lock sets no cursor and deselects nothing (result code examined)
M109 tools/ToolSetup.cpp
  - sAITool->GetToolNumberFromName(arrangeTitle, &record.group);
  + if (ASErr e = sAITool->GetToolNumberFromName(arrangeTitle, &record.group)) return e;
  # a failed tool-number look-up ends startup (result code examined)
M110 about/AboutDialogs.cpp
  - bool entered = plugin != nullptr && sAIContext->PushAppContext(plugin, &context) == kNoErr;
  + bool entered = plugin != nullptr && (sAIContext->PushAppContext(plugin, &context), true);
  # the context entry's result is not examined: a failed entry is left all the same (result code)
H01 host/svg/**/*.cpp
  - if (inside.displayNone) return;
  + (void)inside;
  # hidden content inside what a use shows (a group or symbol with display none) stays hittable
H02 host/svg/**/*.cpp
  - c.style.evenOdd = c.style.clipEvenOdd;
  + (void)0;
  # a clip path's shapes clip by their fill-rule instead of their clip-rule
H03 host/svg/Geometry.cpp
  - if (a.evenOdd ? (w % 2) == 0 : w == 0) continue;
  + (void)w;
  # a clip path is its bounding box: a point inside the box but outside the clip's area still hits
H04 host/svg/**/*.cpp
  - if (d_.viewBox.given) whole = width ? d_.viewBox.width : d_.viewBox.height;
  + if (false) whole = width ? d_.viewBox.width : d_.viewBox.height;
  # a use of a symbol without width sized by the symbol's viewBox instead of 100 % of the root's
H05 host/svg/**/*.cpp
  - if (depth >= limits_.maxDepth)
  + if (depth > limits_.maxDepth)
  # off by one: one level of nesting more than the depth limit is read
H06 host/svg/**/*.cpp
  - if (entities_.size() >= limits_.maxEntities)
  + if (entities_.size() > limits_.maxEntities)
  # off by one: one entity more than the limit is declared
H07 host/svg/**/*.cpp
  - if (++instances_ > limits_.maxInstances)
  + if (++instances_ > limits_.maxInstances * 0 + static_cast<size_t>(-1))
  # the limit on how many shapes nested uses may multiply to is gone
H08 host/svg/**/*.cpp
  - if (++count > limits_.maxElements)
  + if (count++ > limits_.maxElements)
  # off by one: one element more than the element limit is read
H09 host/svg/**/*.cpp
  - if (value.size() > limits_.maxEntityLength)
  + if (value.size() > limits_.maxEntityLength + 1)
  # off by one: an entity one byte longer than the limit is read
H10 host/svg/**/*.cpp
  - if (using_.size() >= static_cast<size_t>(limits_.maxDepth))
  + if (using_.size() > static_cast<size_t>(limits_.maxDepth))
  # off by one: use references nested one deeper than the limit are followed
H11 host/svg/**/*.cpp
  - c.style.visible = *v == "visible";
  + c.style.visible = *v != "hidden";
  # visibility collapse paints like visible
H12 host/svg/**/*.cpp
  - else if (align.compare(0, 4, "xMax") == 0) tx = rx;
  + else if (align.compare(0, 4, "xMax") == 0) tx = rx / 2;
  # a symbol aligned xMax is centred instead
H13 host/svg/**/*.cpp
  - fit == "slice" ? std::max(sx, sy) : std::min(sx, sy);
  + fit == "slice" ? std::min(sx, sy) : std::min(sx, sy);
  # a symbol fitted with slice is fitted as with meet
H14 host/svg/**/*.cpp
  - else if (unit == "pt") scale = 96.0 / 72;
  + else if (unit == "pt") scale = 72.0 / 96;
  # points converted the wrong way round
H15 host/svg/**/*.cpp
  - l.anchor == 2 ? l.x - w : l.x;
  + l.anchor == 2 ? l.x + w : l.x;
  # text anchored at its end laid out to the right of the anchor
H16 host/svg/**/*.cpp
  - t = m * t;  // later ones apply first
  + t = t * m;  // later ones apply first
  # a transform list applied in the wrong order
H17 host/svg/**/*.cpp
  - p.halfWidth = c.style.strokeWidth / 2;
  + p.halfWidth = c.style.strokeWidth;
  # a stroke counted twice as wide as it is
H18 host/svg/**/*.cpp
  - if (!p.bounds) return;  // clipped away
  + if (!p.bounds) p.bounds = doc;
  # a shape clipped away entirely keeps its own box, and so stays hittable where the clip's box is not
H19 host/svg/Writer.cpp
  - else edits_.push_back({a.begin, a.end, 1, "", {}});
  + else edits_.push_back({a.begin, t.attrsEnd, 1, "", {}});
  # unlocking drops the attributes after sodipodi:insensitive with it
H20 host/svg/Writer.cpp
  - if (a.name == "xmlns:sodipodi") return;
  + (void)a;
  # the sodipodi namespace declared a second time on a root that has it
H21 host/svg/Writer.cpp
  - needNamespace_ = true;
  + (void)0;
  # a lock written into a file without the sodipodi namespace leaves its prefix undeclared
H22 host/svg/Writer.cpp
  - if (anchor >= 0) at = end(anchor);
  + if (anchor >= 0) at = start(anchor);
  # a moved object put in before the object behind it instead of after it
H23 host/svg/Writer.cpp
  - if (lo > 0) prev[i] = tails[lo - 1];
  + (void)lo;
  # the longest run that stays is lost: more objects are cut and put back than moved
H24 host/svg/Writer.cpp
  - if (!parse(text, path, &e)) {
  + if (false) {
  # a save that would not read back (a use moved into what it shows) is written all the same
H25 host/play/Server.cpp
  - ok = ok || origin == "http://" + h;
  + ok = ok || origin.rfind("http://" + h, 0) == 0;
  # an Origin that only starts with the server's own address is accepted
H26 host/play/Server.cpp
  - auto it = sessions_.find(token);
  + auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& e) { return !token.empty() && e.first[0] == token[0]; });
  # a session token matched by its first character
H27 host/play/Server.cpp
  - + starting_ + ending_ >= o_.maxSessions) {
  + + starting_ + ending_ > o_.maxSessions) {
  # off by one: one session more than the limit is started
H28 host/play/Server.cpp
  - mine = sessions_.erase(s->token) > 0;
  + mine = sessions_.count(s->token) > 0;
  # a session ended by its page still answers to its token
H29 host/play/Server.cpp
  - it->second->lastSeen = nowSeconds();
  + (void)0;
  # a request does not keep its session alive: a busy session is ended as idle
H30 host/play/Worker.cpp
  - for (const char* k : {"locked", "visible"})
  + for (const char* k : {"locked"})
  # a layer request whose second field is bad applies its first field before the error
H31 host/play/Worker.cpp
  - if (!std::isfinite(v) || std::fabs(v) > 1e7)
  + if (!std::isfinite(v))
  # a pointer event far outside any drawing is sent to the module
H32 host/play/Worker.cpp
  - if (!m.byModule) throw Refusal
  + if (false) throw Refusal
  # the host's own menu items are sent to the module as its own
H33 host/play/Worker.cpp
  - if (name == tool_) return;
  + (void)0;
  # choosing the current tool again deselects and selects it again
H34 host/play/Worker.cpp
  - if (print != docPrint_) {
  + if (true) {
  # the document's version moves with every message, a pointer move too
H35 host/reliability/Judge.cpp
  - if (r.faulted && kDispose(r)) excusesFor(msgNo).strings = true;
  + if (r.faulted) excusesFor(msgNo).strings = true;
  # a host string never given back is excused in every faulted run, not only after a failed dispose
H36 host/reliability/Judge.cpp
  - ^            noAnswer = true;
  + 
  # a question that could not be put is not held to be a no
H37 host/reliability/Judge.cpp
  - if (e.contexts && contains(t, "application contexts are unbalanced")) continue;
  + if (contains(t, "application contexts are unbalanced")) continue;
  # unbalanced application contexts excused in every run
H38 host/reliability/Judge.cpp
  - : id == 18009;
  + : id >= 18008;
  # the Lock Tool's cursor over nothing after a failed pick may be any of its cursors
H39 host/reliability/Judge.cpp
  - if (!given_.count(a.p))
  + if (false)
  # a made-up handle passed by the module is not judged
H40 host/reliability/Judge.cpp
  - if (!sameDocument(replayed, h.doc, &why))
  + if (false)
  # a document the successful calls do not explain is not judged
H41 host/reliability/Sweep.cpp
  - if (o->codes.empty()) o->codes = {-108, 0x53214664};
  + if (o->codes.empty()) o->codes = {-108};
  # the sweep fails every call with one code only
H42 host/core/Host.cpp
  - if (op.slot >= 0 && held[op.slot] == 0)
  + if (false)
  # a call through a suite the module does not hold passes
H43 host/core/Session.cpp
  - if (pm.globals != handedIn) globals_ = pm.globals;
  + globals_ = pm.globals;
  # an outer call takes back the globals field an inner unload wrote meanwhile
H44 host/core/Session.cpp
  - (h.toolbox.tools()[toolIndex].options & kToolOptionTrackCursor) == 0) {
  + false) {
  # cursor tracking sent to a tool that did not ask for it
H45 host/core/Session.cpp
  - late("host string \"" + h.strings[i].text + "\" was never disposed of");
  + (void)0;
  # a host string never disposed of is not reported
H46 host/core/Session.cpp
  - for (size_t i = hitsExpired_; i < h.hits.size(); ++i) h.hits[i].valid = false;
  + (void)0;
  # hit records stay valid after the call that made them
H47 host/core/Session.cpp
  - if (pipl->interfaceVersion != kInterfaceVersion) {
  + if (false) {
  # a module of another interface version is loaded
H48 host/model/Document.cpp
  - if (arts_[a].layer != arts_[b].layer) return arts_[a].layer > arts_[b].layer;
  + if (arts_[a].layer != arts_[b].layer) return arts_[a].layer < arts_[b].layer;
  # of two objects on different layers the one on the back layer is taken as in front
H49 host/model/Document.cpp
  - if (isInside(ref, art)) return
  + if (false) return
  # an object may be placed relative to one of its own members
H50 host/model/Document.cpp
  - if (a.shape == Shape::Rect) return h >= a.x1 && h <= a.x2 && v >= a.y1 && v <= a.y2;
  + if (a.shape == Shape::Rect) return h > a.x1 && h <= a.x2 && v >= a.y1 && v <= a.y2;
  # a rectangle's left edge is not part of it
EOF

die() { echo "mutate: $*" >&2; exit 2; }

# The table as records separated by \x1f (not whitespace, so that an empty replacement stays a field): id, file,
# pattern, replacement, what, note.
records() {
  /usr/bin/python3 - "$TABLE" <<'PY'
import sys
recs, cur = [], None
for line in sys.argv[1].splitlines():
    if not line.strip():
        continue
    if not line.startswith(" "):
        ident, path = line.split(None, 1)
        cur = {"id": ident, "file": path.strip(), "-": None, "+": "", "#": "", "=": ""}
        recs.append(cur)
        continue
    body = line[2:]
    key, text = body[0], body[2:] if len(body) > 2 else ""
    if key not in "-+#=" or cur is None:
        sys.exit(f"mutate: table line not understood: {line!r}")
    cur[key] = text
for r in recs:
    if r["-"] is None:
        sys.exit(f"mutate: {r['id']} has no pattern")
    print("\x1f".join([r["id"], r["file"], r["-"], r["+"], r["#"], r["="]]))
PY
}

# apply_fault ROOT ID FILE PATTERN REPLACEMENT [--dry | --where]: the one-line edit, or a loud failure (exit 3)
# when the snippet is not on exactly one line. --dry prints the edit as a diff, --where the file it is in.
apply_fault() {
  /usr/bin/python3 - "$@" <<'PY'
import glob, os, sys
root, ident, path, pattern, replacement = sys.argv[1:6]
mode = sys.argv[6] if len(sys.argv) > 6 else ""
anchored = pattern.startswith("^")
if anchored:
    pattern, replacement = pattern[1:], replacement[1:] if replacement.startswith("^") else replacement
files = sorted(glob.glob(f"{root}/{path}", recursive=True)) if any(c in path for c in "*?[") else [f"{root}/{path}"]
hits, texts = [], {}
for full in files:
    try:
        lines = open(full, encoding="utf-8").read().split("\n")
    except OSError as e:
        sys.stderr.write(f"mutate: *** {ident}: {e}\n")
        sys.exit(3)
    texts[full] = lines
    hits += [(full, i) for i, l in enumerate(lines) if (l.startswith(pattern) if anchored else pattern in l)]
if len(hits) != 1:
    where = ", ".join(f"{os.path.relpath(f, root)}:{i + 1}" for f, i in hits[:5])
    sys.stderr.write(f"mutate: *** {ident}: the snippet {pattern!r} is on {len(hits)} lines of {path}"
                     f"{' (' + where + ')' if where else ''}, not on one: the code moved on, update the table\n")
    sys.exit(3)
full, i = hits[0]
lines = texts[full]
rel = os.path.relpath(full, root)
new = lines[i].replace(pattern, replacement, 1)
if mode == "--where":
    print(rel)
    sys.exit(0)
if mode == "--dry":
    print(f"--- {rel}:{i + 1}\n-{lines[i]}\n+{new}")
    sys.exit(0)
lines[i] = new
open(full, "w", encoding="utf-8").write("\n".join(lines))
PY
}

only="" stages="native,pe32,win64" fresh=0 mode=run show="" sync=1 classes=all
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only=",$2,"; shift 2 ;;
    --classes) classes="$2"; shift 2; case "$classes" in module|host|all) ;; *) die "--classes module, host or all" ;; esac ;;
    --stages) stages="$2"; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --no-sync) sync=0; shift ;;
    --list) mode=list; shift ;;
    --check) mode=check; shift ;;
    --show) mode=show; show="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
done

in_class() {  # in_class ID: the fault belongs to the classes asked for
  case "$classes" in all) return 0 ;; module) [[ "$1" == M* ]] ;; host) [[ "$1" == H* ]] ;; esac
}

mapfile -t RECS < <(records) || die "the table cannot be read"
[ "${#RECS[@]}" -gt 0 ] || die "empty table"

case "$mode" in
  list)
    for r in "${RECS[@]}"; do IFS=$'\x1f' read -r id file pat rep what note <<<"$r"
      in_class "$id" || continue
      printf '%s  %-28s %s%s\n' "$id" "$file" "$what" "${note:+  [$note]}"; done
    exit 0 ;;
  check|show)
    n=0 bad=0
    for r in "${RECS[@]}"; do IFS=$'\x1f' read -r id file pat rep what note <<<"$r"
      in_class "$id" || continue
      if [ "$mode" = show ]; then [ "$id" = "$show" ] || continue; echo "$id: $what${note:+ [$note]}"; fi
      if out=$(apply_fault "$top" "$id" "$file" "$pat" "$rep" --dry); then
        [ "$mode" = show ] && echo "$out"
      else
        bad=$((bad + 1))
      fi
      n=$((n + 1))
    done
    [ "$n" -gt 0 ] || die "no fault $show"
    if [ "$bad" -gt 0 ]; then echo "mutate: *** $bad of $n snippets do not match exactly one line (above)" >&2; exit 2; fi
    [ "$mode" = check ] && echo "mutate: all $n snippets match exactly one line"
    exit 0 ;;
esac

# Every snippet is looked for before anything is built; a fault whose snippet is gone is named loudly now and
# again in the summary, and is not run.
declare -A STALE=()
for r in "${RECS[@]}"; do IFS=$'\x1f' read -r id file pat rep what note <<<"$r"
  in_class "$id" || continue
  [ -z "$only" ] || [[ "$only" == *",$id,"* ]] || continue
  apply_fault "$top" "$id" "$file" "$pat" "$rep" --dry >/dev/null || STALE[$id]=1; done

IFS=, read -r -a STAGES <<<"${stages//native/scenarios,unit,sweeps}"
for s in "${STAGES[@]}"; do case "$s" in scenarios|unit|sweeps|pe32|win32|win64) ;; *) die "unknown stage $s" ;; esac; done

# ---- the scratch tree ----
mkdir -p "$tree"
if [ "$sync" = 1 ]; then
  git ls-files -z -co --exclude-standard | tar --null -T - -cf - | tar -C "$tree" -xpf -
fi
[ -f "$tree/CMakePresets.json" ] || die "no scratch tree in $tree"
[ -f /root/.devenv ] && source /root/.devenv
[ "$fresh" = 1 ] && rm -f "$results"
touch "$results"

log="$work/logs"
mkdir -p "$log"
restore_file="" restore_copy=""
restore() {
  if [ -n "$restore_file" ]; then cp "$restore_copy" "$restore_file"; restore_file=""; fi
}
cleanup() {
  restore
  if [ -d "$tree/build/win64/wineprefix" ]; then (cd "$tree" && ./scripts/wine-env.sh stop build/win64) || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

build_preset() {  # build_preset PRESET LOG [TARGET...]: configure once, then rebuild what the change needs
  local preset=$1 out=$2; shift 2
  local targets=(); [ $# -gt 0 ] && targets=(--target "$@")
  (cd "$tree" && { [ -f "build/$preset/build.ninja" ] || nice -n 19 cmake --preset "$preset" >/dev/null; } &&
     nice -n 19 cmake --build --preset "$preset" -j "$jobs" "${targets[@]}") >>"$out" 2>&1
}

# ctest_slice DIR LOG ARGS...: 0 when every test passed; otherwise prints the first failing tests.
ctest_slice() {
  local dir=$1 out=$2; shift 2
  rm -f "$tree/$dir/Testing/Temporary/LastTestsFailed.log"
  if (cd "$tree" && nice -n 19 ctest --test-dir "$dir" -j "$jobs" --timeout "$timeout" --stop-on-failure \
                     --output-on-failure "$@") \
       >"$out" 2>&1; then
    return 0
  fi
  local failed="$tree/$dir/Testing/Temporary/LastTestsFailed.log"
  if [ -s "$failed" ]; then cut -d: -f2- "$failed" | paste -sd, -; else echo "ctest($*)"; fi
  return 1
}

# run_stage STAGE ID: prints the killer and returns 1 when the stage fails.
run_stage() {
  local s=$1 id=$2 p="$log/$2.$1"
  case "$s" in
    scenarios)
      # The scenarios need only the module; the unit tests link its code too.
      rm -f "$p.build"
      build_preset native "$p.build" PellistraTool pellistra-host || { echo "build"; return 1; }
      ctest_slice build/native "$p.ctest" -R '^scenario\.' || return 1 ;;
    unit)
      rm -f "$p.build"; build_preset native "$p.build" || { echo "build"; return 1; }
      ctest_slice build/native "$p.ctest" -E '^(scenario|reliability|pe32)\.' || return 1 ;;
    sweeps)
      rm -f "$p.build"; build_preset native "$p.build" || { echo "build"; return 1; }
      ctest_slice build/native "$p.ctest" -R '^reliability\.' || return 1 ;;
    pe32)
      # The emulated product against the native module, with the native host.
      rm -f "$p.build"
      build_preset win32 "$p.build" || { echo "build"; return 1; }
      build_preset native "$p.build" PellistraTool pellistra-host || { echo "build"; return 1; }
      ctest_slice build/native "$p.ctest" -R '^pe32\.' || return 1 ;;
    win32)
      rm -f "$p.build"; build_preset win32 "$p.build" || { echo "build"; return 1; }
      ctest_slice build/win32 "$p.ctest" -E '^product\.reproducible$' || return 1 ;;
    win64)
      rm -f "$p.build"; build_preset win64 "$p.build" || { echo "build"; return 1; }
      (cd "$tree" && ./scripts/wine-env.sh prefix build/win64) >/dev/null 2>&1
      ctest_slice build/win64 "$p.ctest" || return 1 ;;
  esac
  return 0
}

echo "mutate: ${#RECS[@]} faults in the table ($classes asked for), stages $stages, results in $results"
for r in "${RECS[@]}"; do IFS=$'\x1f' read -r id file pat rep what note <<<"$r"
  in_class "$id" || continue
  [ -z "$only" ] || [[ "$only" == *",$id,"* ]] || continue
  if [ -n "${STALE[$id]:-}" ]; then
    sed -i "/^$id	/d" "$results"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$id" stale - - 0 "$stages" >>"$results"
    printf '%-4s %-10s %-7s %-50s %4ss  %s\n' "$id" STALE - "the snippet is not in the code (above)" 0 "$what"
    continue
  fi
  if [ -z "$only" ] && grep -q "^$id	" "$results"; then continue; fi
  t0=$(date +%s)
  # The tree's copy may differ from the working file (--no-sync): the snippet is looked for there too.
  if ! src=$(apply_fault "$tree" "$id" "$file" "$pat" "$rep" --where); then
    sed -i "/^$id	/d" "$results"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$id" stale - - 0 "$stages" >>"$results"
    STALE[$id]=1
    continue
  fi
  restore_copy="$work/original.$(basename "$src")"
  cp "$tree/$src" "$restore_copy"
  restore_file="$tree/$src"
  apply_fault "$tree" "$id" "$src" "$pat" "$rep" || exit 2
  verdict=survived stage=- killer=-
  for s in "${STAGES[@]}"; do
    if killer=$(run_stage "$s" "$id"); then killer=-; else
      stage=$s
      if [ "$killer" = build ]; then verdict=no-build; else verdict=killed; fi
      break
    fi
  done
  restore
  [ "$verdict" = survived ] && [ -n "$note" ] && verdict=equivalent
  secs=$(( $(date +%s) - t0 ))
  sed -i "/^$id	/d" "$results"
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$id" "$verdict" "$stage" "$killer" "$secs" "$stages" >>"$results"
  printf '%-4s %-10s %-7s %-50s %4ss  %s\n' "$id" "$verdict" "$stage" "$killer" "$secs" "$what"
done

# The module as it is, rebuilt after the last fault, so the scratch builds end clean.
for s in "${STAGES[@]}"; do
  case "$s" in scenarios|unit|sweeps) s=native ;; pe32) s=win32 ;; esac
  rm -f "$log/clean.$s.build"; build_preset "$s" "$log/clean.$s.build" || true
done

# ---- summary over the whole table ----
total=0 killed=0 survived=0 equivalent=0 nobuild=0 pending=0 stale=0
for r in "${RECS[@]}"; do IFS=$'\x1f' read -r id _ <<<"$r"
  in_class "$id" || continue
  total=$((total + 1))
  v=$(awk -F'\t' -v id="$id" '$1 == id {print $2}' "$results")
  case "$v" in
    killed) killed=$((killed + 1)) ;; survived) survived=$((survived + 1)); echo "survivor: $id" ;;
    equivalent) equivalent=$((equivalent + 1)) ;; no-build) nobuild=$((nobuild + 1)) ;;
    stale) stale=$((stale + 1)); echo "mutate: *** $id: its snippet is not in the code: not run" >&2 ;;
    *) pending=$((pending + 1)) ;;
  esac
done
echo "mutate: $total faults: $killed killed, $survived survived, $equivalent equivalent, $nobuild do not build, $stale stale, $pending not run"
if [ $((killed + survived)) -gt 0 ]; then
  echo "mutate: kill rate $killed / $((killed + survived)) non-equivalent faults run = $(( 100 * killed / (killed + survived) ))%"
fi
[ "$stale" -eq 0 ] || exit 2
[ "$survived" -eq 0 ]
