/*
 * Answers how a command's menu items should look by evaluating the rule stored in the command's
 * row of the menu table. MenuItemState finds the row, StateByRule turns its rule into a question
 * about the selection, undo, panels, transfer modes or help files, and EnabledIf or CheckedIf
 * turns the yes or no into a state value. Nothing is cached here: the answer is worked out anew on
 * each call and holds until the program's state changes.
 */
#include "interaction/menu_item_state.h"

#include "document/rip_list.h"
#include "document/ripper_queue.h"
#include "document/track_store.h"
#include "document/undo_restore.h"
#include "editing/harmonic_transfer.h"
#include "editing/note_clipboard.h"
#include "editing/selection_queries.h"
#include "interaction/help_links.h"
#include "interaction/menu_commands.h"
#include "interaction/panes_hooks.h"
#include "interaction/shell_hooks.h"
#include "notes/instrument_commands.h"
#include "platform/panel_cursor.h"

namespace {

using enum MenuStateRule;

int32_t EnabledIf(bool enabled) { return enabled ? kMenuItemEnabled : kMenuItemStateDisabled; }

int32_t CheckedIf(bool checked) { return checked ? kMenuItemStateChecked : kMenuItemStateUnchecked; }

bool NotesAreSelected() { return HasSelection(false); }

bool CurrentRipHasNotes()
{
    // Index -1 asks for the current rip. Without one the answer is no, which disables the item.
    const TrackRecord* track = TrackAt(-1);
    return track != nullptr && track->noteArrays[0].count > 0;
}

bool IsToggleShown(int32_t command)
{
    const document::ViewToggles& toggles = ViewToggleSettings;
    // The command's distance from kCommandBarLines picks the flag, so kCommandBarLines + 2 reads
    // semitoneGuides. The list must keep the order of the command values, and the command must be
    // one of these six.
    const bool shown[] = {toggles.barlines,     toggles.beatMarkers, toggles.semitoneGuides,
                          toggles.octaveGuides, toggles.playButton,  toggles.keyboard};
    return shown[command - kCommandBarLines];
}

bool TransferAmountSet() { return HarmonicTransferAmount() != 0.0f; }

int32_t HelpDocumentState(int32_t command)
{
    Text16 path[kPathCapacity];
    return EnabledIf(FindHelpDocument(command, path));
}

int32_t StateByRule(const MenuCommandRow& row, int32_t command)
{
    switch (row.state) {
    case Enabled: return kMenuItemEnabled;
    case SelectionOrSpan: return EnabledIf(HasSelection(true));
    case NotesSelected: return EnabledIf(NotesAreSelected());
    // The leading :: is needed because a plain CanUndo would name the enumerator that using enum
    // brings in.
    case CanUndo: return EnabledIf(::CanUndo());
    case CanRedo: return EnabledIf(::CanRedo());
    case RipEditable: return EnabledIf(CanEditCurrentRip());
    case HelpOn: return CheckedIf(interaction::panesHooks().IsHelpOn());
    case ToggleShown: return CheckedIf(IsToggleShown(command));
    case NoFilePanel: return EnabledIf(!FilePanelOpen);
    case NoFilePanelEditable: return EnabledIf(!FilePanelOpen && CanEditCurrentRip());
    case Ripping: return EnabledIf(IsRippingActive());
    case ClipboardFull: return EnabledIf(NoteClipboard().kind != kClipboardEmpty);
    case RipHasNotes: return EnabledIf(CurrentRipHasNotes());
    case RepeatCanRun: return EnabledIf(CanRepeatLastMenuItem());
    case LastInstrument: return EnabledIf(HasLastInstrument() && NotesAreSelected());
    case ChooseSamePitch:
        // Harmonic transfer mode asks for a non-zero amount instead of a selection.
        return EnabledIf(IsHarmonicTransferMode() ? TransferAmountSet() : NotesAreSelected());
    case ChoosePercussion: return EnabledIf(!IsPercussionTransferMode() && NotesAreSelected());
    case TransferAmount: return EnabledIf(TransferAmountSet());
    case TransferSideways:
        return EnabledIf(IsPercussionTransferMode() || (IsHarmonicTransferMode() && TransferAmountSet()));
    case TransferMode: return EnabledIf(IsHarmonicTransferMode() || IsPercussionTransferMode());
    case WebLink: return EnabledIf(!HelpLinkAddress(command).empty());
    case UpdateAddress: return EnabledIf(interaction::shellHooks().HasUpdateAddress());
    case Document: return HelpDocumentState(command);
    }
    // Reached by a rule without a case above.
    return kMenuItemEnabled;
}

}  // namespace

int32_t MenuItemState(int32_t command)
{
    const MenuCommandRow* row = FindMenuCommand(command);
    return row != nullptr ? StateByRule(*row, command) : kMenuItemEnabled;
}
