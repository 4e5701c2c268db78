#include "ripper/ripper_hooks.h"

#include "audio/install_audio_hooks.h"
#include "document/platform_document_hooks.h"
#include "engine/install_engine_hooks.h"
#include "notes/install_notes_hooks.h"
#include "notes/ripper_hooks.h"
#include "ripper/rip_steps.h"
#include "ripper/ripper_driver.h"

void InstallRipperHooks()
{
  InstallPlatformDocumentHooks();
  InstallAudioHooks();
  InstallEngineHooks();
  InstallNotesHooks();
  notes::ripperHooks().RipAbandoned = RipperAbandoned;
  ripperSeams().steps = AnalysisRipSteps();
}
