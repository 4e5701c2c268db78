/*
 * Routes a key or command code to the function that carries it out. HandleViewKey refuses
 * everything while a recording set-up is marked, then filters by origin: keyboard codes must be in
 * IsKeyboardCode, while commands in IsBindingCode are offered to the scripts first and run only
 * when no binding takes them. RunKeyCommand then dispatches what is left. The two lists and the
 * switch are separate, so a new plain key needs an entry in both IsKeyboardCode and RunKeyCommand
 * to have an effect.
 */
#include "interaction/view_keys.h"

#include "audio/engine_activity.h"
#include "audio/panes_hooks.h"
#include "audio/playback_commands.h"
#include "audio/recording.h"
#include "document/ripper_queue.h"
#include "document/rip_list_commands.h"
#include "document/undo_restore.h"
#include "interaction/escape_chain.h"
#include "interaction/menu_commands.h"
#include "interaction/panes_hooks.h"
#include "interaction/view_key_commands.h"
#include "notes/instrument_commands.h"
#include "view/frame_pacing.h"
#include "view/scripting_hooks.h"
#include "view/time_axis.h"

namespace {

// The modifier bits of a key binding: Control, Control with Shift, Control
// with Option.
constexpr int32_t kBindingControl = 2;
// Control is 2; Shift adds 4 to make 6, and Option adds 1 to make 3.
constexpr int32_t kBindingControlShift = 6;
constexpr int32_t kBindingControlOption = 3;

// Relies on the four arrow codes being consecutive, 396 to 399. Shift moves the block to 412 to
// 415 and Control to 428 to 431, so the blocks do not overlap.
bool InArrowBlock(int32_t code, int32_t offset) { return code >= kViewKeyLeft + offset && code <= kViewKeyUp + offset; }

// The arrows with and without Shift or Control, and the semitone steps.
bool IsArrowCode(int32_t code)
{
    return InArrowBlock(code, 0) || InArrowBlock(code, kViewKeyShiftStep) || InArrowBlock(code, kViewKeyControlStep) ||
           code == kViewKeySemitoneDown || code == kViewKeySemitoneUp;
}

bool IsKeyboardCode(int32_t code)
{
    switch (code) {
    case kViewKeyBackspace:
    case kViewKeyDelete:
    case kViewKeyReturn:
    case ControlKey('Y'):
    case kViewKeyEscape:
    case kViewKeySpace:
    case 'L':
    case 'P':
    case 'S':
    case 'U':
    case kViewKeyAutoFitOff:
    case kViewKeyReselectPrevious: return true;
    default: break;
    }
    return (code >= kViewKeyDigit1 && code <= kViewKeyDigit9) || IsArrowCode(code) || code == kViewKeyStereoLeft ||
           code == kViewKeyStereoRight;
}

// Backspace (8) and Return (13) have the same codes as Control with H and with M. They must stay
// out of this list, or TakenByKeyBinding would offer them to the scripts as those letters.
bool IsBindingCode(int32_t code)
{
    switch (code) {
    case kViewKeyDeleteToPercussion:
    case ControlKey('A'):
    case ControlKey('C'):
    case ControlKey('G'):
    case ControlKey('R'):
    case ControlKey('S'):
    case ControlKey('V'):
    case ControlKey('X'):
    case ControlKey('Y'):
    case ControlKey('Z'):
    case 'L':
    case 'U':
    case kViewKeyJoin:
    case kViewKeyControlShiftBase + ControlKey('A'):
    case kViewKeyControlShiftBase + ControlKey('G'):
    case kViewKeyControlShiftBase + ControlKey('Z'):
    case kViewKeyControlOptionBase + ControlKey('A'): return true;
    default: return false;
    }
}

// A command offered to the scripts' key bindings as a key press; true when
// a binding took it.
bool TakenByKeyBinding(int32_t code)
{
    // Codes outside the three Control blocks go out unchanged and without modifiers, such as 'L'
    // or the join code.
    int32_t character = code;
    int32_t modifiers = 0;
    if (code >= ControlKey('A') && code <= ControlKey('Z')) {
        // Control with C arrives as 3 and leaves as 'C' with modifier 2.
        character = 'A' + code - ControlKey('A');
        modifiers = kBindingControl;
    } else if (code > kViewKeyControlShiftBase && code <= kViewKeyControlShiftBase + ControlKey('Z')) {
        // Control with Shift and Z arrives as 282: 65 + 282 - 256 - 1 = 90, which is 'Z'.
        character = 'A' + code - kViewKeyControlShiftBase - ControlKey('A');
        modifiers = kBindingControlShift;
    } else if (code > kViewKeyControlOptionBase && code <= kViewKeyControlOptionBase + ControlKey('Z')) {
        character = 'A' + code - kViewKeyControlOptionBase - ControlKey('A');
        modifiers = kBindingControlOption;
    }
    return view::scriptingHooks().DispatchKeyBinding(true, character, modifiers, character);
}

void RunKeyCommand(int32_t code)
{
    switch (code) {
    case kViewKeyDeleteToPercussion:
    case kViewKeyBackspace:
    case kViewKeyDelete: DeleteSelectionForKey(code); return;
    case ControlKey('A'): SelectAllForKey(false, false); return;
    case kViewKeyControlShiftBase + ControlKey('A'): SelectAllForKey(true, false); return;
    case kViewKeyControlOptionBase + ControlKey('A'): SelectAllForKey(false, true); return;
    case ControlKey('C'): CopySelectionForKey(false); return;
    case ControlKey('X'): CopySelectionForKey(true); return;
    case ControlKey('G'): GroupSelectionForKey(true); return;
    case kViewKeyControlShiftBase + ControlKey('G'): GroupSelectionForKey(false); return;
    case ControlKey('K'): CancelAllRipping(); return;
    case ControlKey('N'): audio::panesHooks().CreateRip(nullptr); return;
    case ControlKey('O'): ShowAddRipPanel(); return;
    case ControlKey('R'): RepeatLastMenuItem(); return;
    case ControlKey('S'): SaveCurrentRip(); return;
    case ControlKey('V'): PasteForKey(); return;
    case ControlKey('Y'):
    case kViewKeyControlShiftBase + ControlKey('Z'):
        // Undo and redo are held back here while the engine is busy; the delete and clipboard
        // commands make that test themselves.
        if (!KeyEngineBusy()) Redo();
        return;
    case ControlKey('Z'):
        if (!KeyEngineBusy()) Undo(false);
        return;
    case kViewKeyReturn: FinishTransferKey(); return;
    case kViewKeyEscape: HandleEscapeKey(); return;
    case kViewKeySpace:
        // During a recording or a load, Space acts on the recording and leaves playback alone.
        if (RecordingActive != 0 || WaveLoadActive != 0) {
            ToggleRecording(false);
        } else {
            TogglePlayback(false, 0, -1.0f, -1.0f);
        }
        return;
    case 'L': AssignLastInstrument(); return;
    case 'U': UnsetSelectionInstrument(); return;
    case 'P': PlayKey(); return;
    case 'S': StopKey(); return;
    case kViewKeyJoin: JoinKey(); return;
    case kViewKeyAutoFitOff: ClearZoomToFit(); return;
    case kViewKeyReselectPrevious: interaction::panesHooks().ReselectPreviousItem(); return;
    // A step of 4096 is half the distance between two neighbouring digit keys, 32 * 256 = 8192.
    case kViewKeyStereoLeft: StereoStepKey(-4096); return;
    case kViewKeyStereoRight: StereoStepKey(4096); return;
    default: break;
    }
    // The cases above return, so only codes without a case arrive here; one that is neither a
    // digit nor an arrow has no effect.
    if (code >= kViewKeyDigit1 && code <= kViewKeyDigit9) DigitKey(code);
    if (IsArrowCode(code)) ArrowKey(code);
}

}  // namespace

int32_t HandleViewKey(int32_t code, bool fromKeyboard)
{
    if (IsRecordingSetUpMarked()) return 0;
    // Marked before the filter, so a key that the view does not use still counts as activity.
    MarkUserActivity(false);
    if (fromKeyboard && !IsKeyboardCode(code)) return 0;
    if (!fromKeyboard && IsBindingCode(code) && TakenByKeyBinding(code)) return 0;
    RunKeyCommand(code);
    return 0;
}
