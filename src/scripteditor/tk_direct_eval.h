#pragma once
// Tcl for the text view's own widgets, evaluated straight from C++. It is
// only ever Tk's widget, geometry and font commands on widgets that no
// Python binding or callback sits on, so it reaches no tkinter command and
// may run in any context of the main thread: inside the handler gate's
// bodies, inside the idle calls, and with the interpreter lock held (see
// shell/tk_handler_gate.h). The interpreter's result is kept as it was, so
// a command body that calls in here still answers its own result.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

// A word from UTF-8 without NUL bytes (paths, options, numbers, indices).
Tcl_Obj* TclWord(std::string_view utf8);
// A word from any text, given as UTF-16 (so NUL and surrogate pairs pass).
Tcl_Obj* TclTextWord(std::u16string_view text);

// Evaluates the command of the words (which it releases) and answers its
// result, none when it failed.
std::optional<std::string> TclEval(Tcl_Interp* interp, const std::vector<Tcl_Obj*>& words);
std::optional<std::string> TclEval(Tcl_Interp* interp, std::initializer_list<std::string_view> words);
// The same, answering the result as UTF-16 (for text read back).
std::optional<std::u16string> TclEvalText(Tcl_Interp* interp, const std::vector<Tcl_Obj*>& words);

// The integers of a result such as "4 1 10 20"; empty when it holds other words.
std::vector<int> TclIntegers(const std::optional<std::string>& result);
