/*
 * Fills the hook tables of the interaction, document and notes layers and the panel hooks with the
 * shell's functions, so that code holding only a table can reach the title, dialogs, panels and
 * update check.
 */
#include "shell/install_shell_hooks.h"

#include "document/shell_hooks.h"
#include "interaction/shell_hooks.h"
#include "notes/shell_hooks.h"
#include "platform/panel_cursor.h"
#include "shell/colour_panel.h"
#include "shell/dialog_launchers.h"
#include "shell/file_panels.h"
#include "shell/main_window.h"
#include "shell/text_prompt.h"
#include "shell/update_check.h"

// These are plain assignments, so a second call stores the same entries again.
void InstallShellHooks() {
    interaction::ShellHooks& interaction = interaction::shellHooks();
    interaction.SetMainWindowTitle = SetMainWindowTitle;
    interaction.AskForText = AskForText;
    interaction.ShowTimeSigSheet = ShowTimeSigSheet;
    interaction.StartUpdateCheck = StartUpdateCheck;
    interaction.HasUpdateAddress = HasUpdateAddress;
    document::shellHooks().RunRipOptionsDialog = RunRipOptionsDialog;
    notes::shellHooks().OpenInstrumentColourPanel = OpenInstrumentColourPanel;
    panelHooks().RunSavePanel = RunSavePanel;
    panelHooks().RunOpenPanel = RunFileOpenPanel;
}
