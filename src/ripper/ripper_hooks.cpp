/*
 * Connects the driver to note building and gives it the analysis steps that a rip runs.
 */
#include "ripper/ripper_hooks.h"

#include "notes/install_notes_hooks.h"
#include "notes/ripper_hooks.h"
#include "ripper/rip_steps.h"
#include "ripper/ripper_driver.h"

void InstallRipperHooks()
{
  InstallAnalysisHooks();
  notes::ripperHooks().RipAbandoned = RipperAbandoned;
  ripperSeams().steps = AnalysisRipSteps();
}
