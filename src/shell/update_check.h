#pragma once
// The update check: asks the update server whether a newer version exists,
// automatically once at start-up and on demand from the Help menu. The
// request is one form-encoded HTTPS POST (os/http_post.h); the reply is a
// UTF-16LE text of four lines: the protocol tag, the status ("noup" or the
// offered version), the download address and a message. A newer version is
// offered in a Yes/No box whose Yes opens the address; the last version
// offered is remembered (LatestUpdateCheckVersion) so that the automatic
// check offers each version once. Errors and "up to date" are shown for a
// manual check only.
//
// No server is set unless the build names one (SONABELLE_UPDATE_URL): then
// the automatic check does nothing and a manual one reports "ER_UCFailed".
// Nothing read from the network or the environment changes the address or
// the trust roots.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/http_post.h"
#include "platform/text16.h"

// The server's path, appended to the build's server address.
inline constexpr const char* kUpdateCheckPath = "/korvweb/UpdateCheckReceive.aspx";
// The protocol's multiplier of the "extra" field (whole days since 1970).
inline constexpr int32_t kUpdateExtraMultiplier = 1;
inline constexpr int64_t kUpdateMaxExtraDays = 1000000;
inline constexpr const char* kUpdateProtocolTag = "KUCv3";

// Kinds of a failed check, as ReportUpdateError takes them.
inline constexpr int32_t kUpdateNoError = -1;          // shows nothing
inline constexpr int32_t kUpdateSetupFailed = 0;       // set-up or network error
inline constexpr int32_t kUpdateHttpStatus = 1;        // status other than 200
inline constexpr int32_t kUpdateTimedOut = 2;          // stalled or too long
inline constexpr int32_t kUpdateNotResolved = 3;       // host not found
inline constexpr int32_t kUpdateMalformedReply = 4;

struct UpdateCheckState {
    bool busy = false;
    bool manual = false;
    std::string requestBody;
    std::string reply;
    HttpEndpoint endpoint;
    // The request in flight; it carries the watchdog of the transfer.
    std::unique_ptr<HttpPost> stream;
};

struct VersionTriple {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
};

// The four lines of a reply, each without its line feed and one carriage
// return before it.
struct UpdateReply {
    std::u16string tag;
    std::u16string status;
    std::u16string address;
    std::u16string message;
};

// The endpoint that the build names, with an empty URL when none.
HttpEndpoint DefaultUpdateEndpoint();
// Replaces the endpoint of later checks (tests: a loopback server).
void SetUpdateEndpoint(const HttpEndpoint& endpoint);
// Whether checks have a server to ask.
bool HasUpdateAddress();
bool UpdateCheckBusy();

// Starts a check and returns at once; dropped while one runs. Both callers
// pass "SNBL", "4.0.4" and time 0.
void StartUpdateCheck(const char* product, const char* version, bool manual, int32_t time);

// Ends a running check without a message and waits for its worker; called
// at shut-down before the settings are written.
void CancelUpdateCheck();

// The request body, or nothing when a character lies outside the 7-bit
// range. unixNow: seconds since 1970 (UnixTimeNow).
std::optional<std::string> BuildUpdateRequestBody(const char* product, const char* version, bool manual, int32_t time,
                                                  int64_t unixNow);

// The main-thread side of the request's one result.
void OnUpdateStreamEvent(HttpPostResult result);
// A check that the stall or total bound ended.
void OnUpdateWatchdog();
// Waits for the finished worker and releases the request.
void CloseUpdateStream();
// The kind of an ended request; kUpdateNoError for status 200.
int32_t UpdateErrorKind(const HttpPostResult& result);

// The reply's lines when it is well formed: the tag, four line feeds within
// the whole 16-bit units, and an address beginning with "https://" without
// control characters or blanks.
std::optional<UpdateReply> DecodeUpdateReply(std::string_view bytes);
// Acts on the reply (the offer, "up to date"); answers kUpdateNoError or
// kUpdateMalformedReply.
int32_t ParseUpdateReply(std::string_view bytes, bool manual);

// Reads "major.minor.patch" from at most 31 units; numbers stop at the
// largest int32.
void ParseVersionTriple(const Text16* text, VersionTriple& triple);
// True when the version b is older than a.
bool IsNewerVersion(const Text16* a, const Text16* b);

// Shows the kind's message when the running check is manual.
void ReportUpdateError(int32_t kind);
// Frees the body and the reply and ends the busy state.
void ReleaseUpdateCheck();
