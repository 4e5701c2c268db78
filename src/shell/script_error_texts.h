#pragma once
// The fixed English texts of failures of the embedded interpreter.

#include <string>
#include <string_view>

// The message box text of start-up failure n (1 to 11): "Python failed to
// initialise (n)." (numbers 10 and 11 spell it "initialize"), a blank line
// and where to ask for help.
std::u16string InterpreterStartFailureText(int number);

// The same as the text of a RuntimeError, with a single blank instead of
// the blank line (numbers 6 to 9 are raised this way).
std::string InterpreterStartFailureError(int number);

// The message box text of a failed shut-down of the interpreter.
std::u16string InterpreterStopFailureText();

// An error text about a fault inside the program: the body followed by
// " (please email RipScript to <support address>)".
std::string WithSupportSuffix(std::string_view body);

// A failure of a document command run from a script: the body followed by
// " (email <support address> if this error continues to appear)".
std::string WithCommandFailureSuffix(std::string_view body);

// The one error about a Rip's own data: the body followed by " (please
// email Rip and RipScript to <support address>)".
std::string WithRipDataSuffix(std::string_view body);
