/*
 * Builds a Tk window whose widgets follow two Tcl variables, and feeds it from a detached polling
 * thread through posts to the main thread. The two button and window commands ask their question
 * first. The process ends from whichever side finishes: the polling thread when the driver exits,
 * the main thread after a confirmed quit.
 */
#include "ripper/ripper_window.h"

#include <thread>

#include "os/main_thread_posts.h"
#include "os/tk_message_box.h"
#include "platform/text16.h"
#include "ripper/ripper_poll_loop.h"
#include "ripper/ripper_questions.h"

// Last: Tk brings X11's macros.
#include <tcl.h>
#include <tk.h>

namespace {

Tcl_Interp* interp = nullptr;

// The widgets. Texts from outside (the status) reach them only through the
// variables below, never as part of a script.
constexpr char kWindowScript[] = R"tcl(
  wm title . "Sonabelle Ripper"
  wm minsize . 420 120
  . configure -background #a2bccf -padx 16 -pady 12
  label .fileLabel -textvariable ripperStatus -background #a2bccf -anchor w -justify left -wraplength 480
  ttk::progressbar .progressIndicator -orient horizontal -mode determinate -maximum 100 \
      -variable ripperProgress -length 420
  button .finishButton -text "Finish" -state disabled -command ripperFinishButton
  pack .fileLabel -fill x -pady {0 8}
  pack .progressIndicator -fill x -pady {0 8}
  pack .finishButton -anchor e
  wm protocol . WM_DELETE_WINDOW ripperQuit
  bind . <Control-q> ripperQuit
)tcl";

// Runs one command from ready-made words, so Tcl does not parse them again and brackets or dollar
// signs in a word stay plain text.
void Evaluate(std::initializer_list<std::string> words)
{
  std::vector<Tcl_Obj*> objects;
  for (const std::string& word : words) {
    objects.push_back(Tcl_NewStringObj(word.data(), static_cast<int>(word.size())));
    // Tcl_EvalObjv needs the caller to hold a reference to each word during the call; the loop
    // below releases them.
    Tcl_IncrRefCount(objects.back());
  }
  Tcl_EvalObjv(interp, static_cast<int>(objects.size()), objects.data(), TCL_EVAL_GLOBAL);
  for (Tcl_Obj* object : objects) Tcl_DecrRefCount(object);
}

void SetVariable(const char* name, Tcl_Obj* value)
{
  Tcl_SetVar2Ex(interp, name, nullptr, value, TCL_GLOBAL_ONLY);
}

class WindowDisplay : public RipperDisplay {
 public:
  void ShowProgress(int32_t percent, bool enableFinish) override
  {
    SetVariable("ripperProgress", Tcl_NewIntObj(percent));
    Evaluate({"wm", "title", ".", RipperWindowTitle(percent)});
    // Each poll with a percentage asks to enable Finish, so without this flag the next one would
    // undo the disabling after a confirmed finish.
    if (enableFinish && !finishConfirmed_) Evaluate({".finishButton", "configure", "-state", "normal"});
  }

  void ShowStatus(const std::u16string& text) override
  {
    const std::string utf8 = U16ToUtf8(text);
    SetVariable("ripperStatus", Tcl_NewStringObj(utf8.data(), static_cast<int>(utf8.size())));
  }

  void FinishConfirmed()
  {
    finishConfirmed_ = true;
    Evaluate({".finishButton", "configure", "-state", "disabled"});
  }

 private:
  bool finishConfirmed_ = false;
};

WindowDisplay display;

int OnQuit(ClientData, Tcl_Interp*, int, Tcl_Obj* const*)
{
  // After No the window stays, because the script replaced Tk's own handling of the close button
  // with this command.
  if (AllowQuit(RipperQuitManager())) EndRipperProcess(0);
  return TCL_OK;
}

int OnFinishButton(ClientData, Tcl_Interp*, int, Tcl_Obj* const*)
{
  if (ConfirmFinishEarly()) display.FinishConfirmed();
  return TCL_OK;
}

void PollInBackground()
{
  PollLoopSetup setup;
  setup.display = &display;
  setup.post = PostToMainThread;
  // When a quit request ended the loop, this thread just returns: the asking side is waiting for
  // the answer and ends the process itself.
  if (RunPollLoop(setup, RipperQuitManager()) == PollLoopEnd::Exiting) EndRipperProcess(0);
}

}  // namespace

std::string RipperWindowTitle(int percent) { return "Sonabelle Ripper - " + std::to_string(percent) + "%"; }

bool OpenRipperWindow()
{
  // Tcl wants this call before the first interpreter is created, as it sets up the library's own
  // state.
  Tcl_FindExecutable(nullptr);
  interp = Tcl_CreateInterp();
  if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
    Tcl_DeleteInterp(interp);
    interp = nullptr;
    return false;
  }
  Tcl_CreateObjCommand(interp, "ripperQuit", OnQuit, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "ripperFinishButton", OnFinishButton, nullptr, nullptr);
  if (Tcl_Eval(interp, kWindowScript) != TCL_OK) {
    Tcl_DeleteInterp(interp);
    interp = nullptr;
    return false;
  }
  BindMainThreadPosts();
  // Static, because the installed backend is used through its pointer long after this function has
  // returned.
  static TclAlertBackend alerts(interp);
  InstallAlertBackend(&alerts);
  return true;
}

void RunRipperWindow()
{
  ripperDriverCalls().Init(0);
  // Started only after Init, since the first poll follows at once. What it posts before the loop
  // below runs waits for that loop.
  std::thread(PollInBackground).detach();
  Tk_MainLoop();
  // Tk's loop ends only when the window is gone, which the quit question
  // prevents; end as a quit would.
  RipperQuitManager().RequestQuit();
  RipperQuitManager().WaitForPollingStopped();
  EndRipperProcess(0);
}
