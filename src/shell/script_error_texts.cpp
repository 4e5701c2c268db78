/*
 * Composes the fixed failure messages in UTF-8 around the support address and converts some of
 * them to UTF-16. Both start-up texts come from one builder and differ only in the separator
 * between their sentences.
 */
#include "shell/script_error_texts.h"

#include "platform/text16.h"
#include "shell/support_address.h"

namespace {

// The separator follows the full stop directly, so it has to bring its own white space.
std::string StartFailureText(int number, std::string_view separator) {
    const char* spelling = number >= 10 ? "initialize" : "initialise";
    return "Python failed to " + std::string(spelling) + " (" + std::to_string(number) + ")." +
           std::string(separator) + "Please try reinstalling Sonabelle or contact " + kSupportAddress +
           " if this continues to occur.";
}

}  // namespace

std::u16string InterpreterStartFailureText(int number) {
    return Utf8ToU16(StartFailureText(number, "\n\n"));
}

std::string InterpreterStartFailureError(int number) { return StartFailureText(number, " "); }

std::u16string InterpreterStopFailureText() {
    // The first literal is wrapped in std::string because + cannot join two character arrays.
    return Utf8ToU16(std::string("Python failed to deinitialize.\n\nPlease contact ") + kSupportAddress +
                     " if this continues to occur.");
}

std::string WithSupportSuffix(std::string_view body) {
    return std::string(body) + " (please email RipScript to " + kSupportAddress + ")";
}

std::string WithCommandFailureSuffix(std::string_view body) {
    return std::string(body) + " (email " + kSupportAddress + " if this error continues to appear)";
}

std::string WithRipDataSuffix(std::string_view body) {
    return std::string(body) + " (please email Rip and RipScript to " + kSupportAddress + ")";
}
