/*
 * Connects the layers below the interaction code to it: the view, document, editing, notes, audio
 * and platform tables each get functions they can call without including anything from here.
 * InstallInteractionHooks fetches those tables by reference and stores entries in them; five
 * helpers do the same for menus, pointer, presses, drags and harmonic editing, taking the view
 * table as argument and fetching the others themselves. An entry is the interaction function
 * itself where the signatures fit, and a captureless lambda where an argument must be adapted or a
 * variable read. Such lambdas read their variable at each call, so callers see its current value
 * and not the one at installation.
 */
#include "interaction/install_interaction_hooks.h"

#include "audio/interaction_hooks.h"
#include "document/interaction_hooks.h"
#include "document/view_hooks.h"
#include "editing/interaction_hooks.h"
#include "interaction/drag_note_pitch.h"
#include "interaction/harmonic_edit_drawing.h"
#include "interaction/harmonic_edit_mode.h"
#include "interaction/menu_commands.h"
#include "interaction/menu_key_equivalents.h"
#include "interaction/hover_pass.h"
#include "interaction/note_drag.h"
#include "interaction/note_operation.h"
#include "interaction/note_snapshot.h"
#include "interaction/note_view_press.h"
#include "interaction/pointer_hit.h"
#include "interaction/pointer_readout.h"
#include "interaction/popup_menu_drawing.h"
#include "interaction/popup_menus.h"
#include "interaction/press_dispatch.h"
#include "interaction/progress_message.h"
#include "interaction/rubber_band.h"
#include "interaction/rip_switch.h"
#include "interaction/selection_span.h"
#include "interaction/selection_span_queries.h"
#include "interaction/text_prompt.h"
#include "interaction/view_cursor.h"
#include "interaction/view_keys.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_drawing.h"
#include "interaction/view_menu_input.h"
#include "interaction/view_menu_layout.h"
#include "interaction/view_menus.h"
#include "interaction/view_start.h"
#include "interaction/window_services.h"
#include "notes/interaction_hooks.h"
#include "platform/interaction_hooks.h"
#include "platform/view_state.h"
#include "view/interaction_hooks.h"
#include "view/time_axis.h"

namespace {

// Builds a fresh copy on each call, so a caller that keeps the result does not follow later
// changes of MenuLayout and has to ask again. The logo rectangle changes its name on the way, from
// logo to logoArea. A rectangle added to the view's struct needs a line here too, or it never
// receives the layout's value.
view::ViewLayoutRects MenuLayoutRects()
{
    view::ViewLayoutRects rects;
    rects.statusArea = MenuLayout.statusArea;
    rects.scrollBar = MenuLayout.scrollBar;
    rects.progressBox = MenuLayout.progressBox;
    rects.logoArea = MenuLayout.logo;
    rects.menuBar = MenuLayout.menuBar;
    return rects;
}

// Apart from LayoutRects and RefreshMenus, the entries are interaction functions of the same name,
// so changing one of their signatures means changing the table's as well. RefreshMenus turns the
// view's integer into a bool: 0 gives false, and any other value, such as 2, gives true.
void InstallMenuHooks(view::InteractionHooks& viewHooks)
{
    viewHooks.LayoutMenuBar = LayoutMenuBar;
    viewHooks.BuildViewMenus = BuildViewMenus;
    viewHooks.RectOverlapsOpenMenu = RectOverlapsOpenMenu;
    viewHooks.LayoutRects = MenuLayoutRects;
    viewHooks.IsAnyMenuOpen = IsAnyMenuOpen;
    viewHooks.ClearMenuHovers = ClearMenuHovers;
    // The frame passes 0 for a refresh of the buttons alone.
    viewHooks.RefreshMenus = [](int32_t which, int32_t flags) { RefreshMenus(which, flags != 0); };
    viewHooks.DrawMenuBar = DrawMenuBar;
    viewHooks.DrawOpenMenus = DrawOpenMenus;
    viewHooks.MenuBarMouseDown = MenuBarMouseDown;
    viewHooks.TakeScriptWindowsRequest = TakeScriptWindowsRequest;
}

void InstallPointerHooks(view::InteractionHooks& viewHooks)
{
    viewHooks.PointerHit = ViewPointerHitOf;
    viewHooks.ClampPointerHit = ClampPointerHit;
    viewHooks.PointerTexts = PointerTextsOf;
    // The view's entry carries a window handle that PointerStatusText does not take; the lambda
    // drops it and hands on the position alone.
    viewHooks.PointerStatusText = [](WindowHandle, int32_t x, int32_t y) { PointerStatusText(x, y); };
    document::interactionHooks().ResetHoverState = ResetHoverState;
    notes::InteractionHooks& notesHooks = notes::interactionHooks();
    notesHooks.HasTimeSelection = HasTimeSelection;
    // Outside the note area the answer is -1, whatever time the last hit still holds, so a caller
    // can tell a missing time by its sign. Over the note area a hit at 2.5 comes back as 2.5.
    notesHooks.PointerTime = [] { return pointerHit().inNoteArea ? pointerHit().time : -1.0f; };
    audio::InteractionHooks& audioHooks = audio::interactionHooks();
    // The audio entry has no counterpart for the second argument of FindBarAtTime, which is fixed
    // to false here. The bounds are passed on by reference, so what FindBarAtTime writes lands
    // directly in the caller's variables.
    audioHooks.FindBarAtTime = [](float time, float& barStart, float& barEnd) {
        return FindBarAtTime(time, false, barStart, barEnd);
    };
    audioHooks.RefreshPointerStatus = RefreshPointerStatus;
}

void InstallPressHooks(view::InteractionHooks& viewHooks)
{
    document::InteractionHooks& documentHooks = document::interactionHooks();
    documentHooks.SelectionBytes = SelectionBytes;
    documentHooks.SetSelectionBytes = SetSelectionBytes;
    documentHooks.SelectedBars = CopySelectedBars;
    documentHooks.SetSelectedBars = SetSelectedBars;
    documentHooks.ResetTransientEditState = ResetTransientEditState;
    // Read through noteDrag() at each call, because the mode changes while the program runs; a
    // value taken at installation would go stale.
    documentHooks.DragMode = [] { return noteDrag().mode; };
    viewHooks.RubberBand = RubberBandRect;
    // Asking does not use up the flag. It stays nonzero, and the answer stays true, until
    // ClearDeferredReselect or other code sets it to 0.
    viewHooks.DeferredReselect = [] { return PendingReselectFlag != 0; };
    viewHooks.ClearDeferredReselect = [] { PendingReselectFlag = 0; };
    platform::interactionHooks().NoteViewMouseDown = NoteViewMouseDown;
    editing::InteractionHooks& editingHooks = editing::interactionHooks();
    editingHooks.DragTrackCallback = DragTrackCallback;
    editingHooks.EndNoteDrag = EndNoteDrag;
}

// The drag entries are split between this function and InstallPressHooks, which stores DragMode,
// DragTrackCallback and EndNoteDrag. A change to the drag state has to be followed through both.
void InstallDragHooks(view::InteractionHooks& viewHooks)
{
    platform::interactionHooks().ResetDragMode = ResetDragMode;
    document::InteractionHooks& documentHooks = document::interactionHooks();
    documentHooks.CancelDrag = CancelDrag;
    documentHooks.DragNotePitch = DragNotePitch;
    editing::InteractionHooks& editingHooks = editing::interactionHooks();
    editingHooks.SetDragState = SetDragState;
    editingHooks.CopyNoteLayersForDrag = CopyNoteLayersForDrag;
    viewHooks.StepRubberBand = StepRubberBand;
    viewHooks.NudgeRubberBandCorner = NudgeRubberBandCorner;
    viewHooks.DragDirectionLockEngaged = DragDirectionLockEngaged;
    audio::interactionHooks().NoteSetTimeSpan = NoteSetTimeSpan;
}

void InstallHarmonicEditHooks(view::InteractionHooks& viewHooks)
{
    document::InteractionHooks& documentHooks = document::interactionHooks();
    documentHooks.HarmonicEditHasNote = HarmonicEditHasNote;
    documentHooks.LoadHarmonicEditNote = LoadHarmonicEditNote;
    documentHooks.LeaveHarmonicEditMode = LeaveHarmonicEditMode;
    documentHooks.ApplyHarmonicEditMask = ApplyHarmonicEditMask;
    viewHooks.DrawHarmonicEditOverlay = DrawHarmonicEditOverlay;
    // The one entry here whose name differs from its function; a search for HarmonicEditModeOn has
    // to continue at IsHarmonicEditMode.
    viewHooks.HarmonicEditModeOn = IsHarmonicEditMode;
    viewHooks.HarmonicEditItemUnderPointer = HarmonicEditItemUnderPointer;
}

}  // namespace

// No step writes an entry that another step here has written, so their order is free, and a second
// run stores the same functions again.
void InstallInteractionHooks()
{
    document::InteractionHooks& documentHooks = document::interactionHooks();
    documentHooks.ViewMode = [] { return ViewMode; };
    // The mode is stored before the sync, which takes no argument and so can learn of the new mode
    // only from shared state.
    documentHooks.SetViewModeValue = [](int32_t mode) {
        ViewMode = mode;
        SyncToolMenuSelection();
    };
    documentHooks.GetViewToggles = [] { return ViewToggleSettings; };
    // Replaces all six settings together. A caller that wants to change one has to start from the
    // copy that GetViewToggles returns, or it overwrites the other five.
    documentHooks.SetViewToggles = [](const document::ViewToggles& toggles) { ViewToggleSettings = toggles; };
    documentHooks.CursorForPointer = CursorForPointer;
    documentHooks.RestoreCursor = RestoreCursor;
    documentHooks.UpdateWindowTitle = UpdateWindowTitle;
    documentHooks.CaptureViewState = CaptureViewState;

    // The stored window state is the layout's window-frame mode.
    document::ViewHooks& documentViewHooks = document::viewHooks();
    documentViewHooks.ViewRegionDisplayMode = [] { return viewLayout().windowFrameMode; };
    // The integer is stored unconverted, so ViewRegionDisplayMode returns the same number until
    // the frame mode changes again.
    documentViewHooks.SetViewRegionDisplayMode = [](int32_t mode) { viewLayout().windowFrameMode = mode; };

    view::InteractionHooks& viewHooks = view::interactionHooks();
    viewHooks.GetMainViewRect = GetMainViewRect;
    viewHooks.ResetViewLayout = ResetViewLayout;
    viewHooks.RowsAreaHeight = [] { return viewLayout().rowsAreaHeight; };
    viewHooks.HoverState = ViewHoverStateOf;
    viewHooks.WindowFrame = WindowFrameOf;
    // The about panel is the credits overlay.
    viewHooks.AboutOpeningTime = [] { return CreditsOpenedCs; };
    viewHooks.RunMenuKeyEquivalent = RunMenuKeyEquivalent;
    // Reading leaves the flag set; ClearPressTaken is the separate step that lowers it.
    viewHooks.PressTaken = [] { return PressTakenFlag; };
    viewHooks.ClearPressTaken = [] { PressTakenFlag = false; };
    InstallMenuHooks(viewHooks);
    InstallPointerHooks(viewHooks);
    InstallPressHooks(viewHooks);
    InstallDragHooks(viewHooks);
    viewHooks.PopupMenuTakesRelease = PopupMenuTakesRelease;
    viewHooks.DrawPopupMenu = DrawPopupMenu;

    audio::interactionHooks().ScrollViewToSelectionStart = ScrollViewToSelectionStart;

    // The lower layers' progress reports keep the text of their begin and
    // ask for no redraw flag of their own.
    documentHooks.ProgressBegin = [](const Text16* text) { ProgressBegin(text, false); };
    documentHooks.ProgressUpdate = [](int32_t percent) { ProgressUpdate(percent, nullptr, false); };
    documentHooks.ProgressEnd = ProgressEnd;
    viewHooks.ProgressState = ProgressState;
    viewHooks.SnapshotNoteCount = SnapshotNoteCount;
    viewHooks.SnapshotNote = SnapshotNote;

    editing::InteractionHooks& editingHooks = editing::interactionHooks();
    editingHooks.BeginNoteOperation = BeginNoteOperation;
    editingHooks.EndNoteOperation = EndNoteOperation;
    editingHooks.SnapshotSelectedNotes = SnapshotSelectedNotes;
    editingHooks.SwitchToRip = SwitchToRip;

    // A null answer becomes nullopt, while an answer without characters becomes an empty string,
    // so the caller can tell the two apart. The text is copied into a string of its own, which
    // keeps the result independent of the buffer PromptForText returned.
    notes::interactionHooks().PromptForText = [](std::u16string_view prompt, std::u16string_view defaultText) {
        const Text16* answer = PromptForText(prompt, defaultText);
        return answer != nullptr ? std::optional<std::u16string>(Text16View(answer)) : std::nullopt;
    };

    documentHooks.GetSelectionSpan = GetSelectionSpan;
    notes::interactionHooks().HandleViewKey = [](int32_t code, bool fromKeyboard) { HandleViewKey(code, fromKeyboard); };
    audio::interactionHooks().RecordPosition = RecordingStartTime;
    // The pending click is dropped by zeroing PendingPasteKind, so that variable is where to look
    // when following this hook.
    editingHooks.ClearPendingClick = [] { PendingPasteKind = 0; };
    InstallHarmonicEditHooks(viewHooks);
}
