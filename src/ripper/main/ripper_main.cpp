// sonabelle-ripper: the background program that rips the queued tracks.
// It takes no arguments; the main application starts it and meets it only
// through the queue file and the Rip files.
#include "platform/folders.h"
#include "platform/text_format.h"
#include "ripper/ripper_headless.h"
#include "ripper/ripper_hooks.h"
#include "ripper/ripper_poll_loop.h"
#include "ripper/ripper_window.h"

int main()
{
  SelectFormatEngine(FormatEngine::Ripper);
  InitBaseFolders();
  InstallRipperHooks();
  if (OpenRipperWindow()) RunRipperWindow();
  EndRipperProcess(RunHeadlessRipper());
}
