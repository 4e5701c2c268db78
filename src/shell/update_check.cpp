/*
 * Runs one update check at a time over a single shared state: it builds the form body, sends it
 * with an HttpPost and turns the result into a message, an offer or silence. StartUpdateCheck sets
 * the busy flag, and the result comes back through OnUpdateStreamEvent, which joins the worker,
 * decodes the reply and releases the state. Timeouts take the shorter way through
 * OnUpdateWatchdog, and CancelUpdateCheck ends a check without a report. Each of these ends passes
 * through ReleaseUpdateCheck, as a busy flag left set would drop the checks that follow.
 */
#include "shell/update_check.h"

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>

#include "platform/alerts.h"
#include "platform/clocks.h"
#include "platform/messages.h"
#include "platform/open_url.h"
#include "platform/settings.h"
#include "platform/text_format.h"

namespace {

// The build's update server ("https://host[:port]"), empty when none.
constexpr std::string_view kUpdateServer = SONABELLE_UPDATE_URL;
constexpr int64_t kSecondsPerDay = 86400;
constexpr size_t kVersionTextUnits = 31;

UpdateCheckState& State() {
    static UpdateCheckState state = [] {
        UpdateCheckState initial;
        initial.endpoint = DefaultUpdateEndpoint();
        return initial;
    }();
    return state;
}

bool IsSevenBit(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Leading decimal digits, stopping at the largest int32.
int32_t LeadingNumber(std::u16string_view digits) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (char16_t unit : digits) {
        if (unit < u'0' || unit > u'9') break;
        // Capping at each digit keeps the next step, at most 21474836479, well within 64 bits;
        // "99999999999" ends as 2147483647.
        value = std::min(value * 10 + (unit - u'0'), kMax);
    }
    return static_cast<int32_t>(value);
}

// The reply's text: whole little-endian units up to the first zero unit.
std::u16string ReplyUnits(std::string_view bytes) {
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return units;
}

bool IsControlOrBlank(char16_t unit) { return unit <= 0x20 || (unit >= 0x7F && unit <= 0x9F); }

// Only a web address may reach the opener: anything else would be opened as
// a file of the user.
bool IsSafeDownloadAddress(std::u16string_view address) {
    return address.starts_with(u"https://") && std::none_of(address.begin(), address.end(), IsControlOrBlank);
}

void OfferUpdate(const UpdateReply& reply) {
    Text16 title[kText16Small];
    LoadMessageText("MGS_SBnewversiontitle", title, kText16Small);
    Text16 format[kText16Medium];
    LoadMessageText("MGS_SBnewversion", format, kText16Medium);
    Text16 text[kText16Medium];
    fb_swprintf(text, kText16Medium, format, reply.status.c_str(), reply.message.c_str());
    if (RunAlert(text, title, kAlertButtonsYesNo | kAlertIconQuestion) == kAlertResultYes) {
        OpenUrlOrPath(reply.address.c_str());
    }
    // The version is remembered after Yes and No alike, so a declined one is not offered again by
    // the automatic check.
    Text16Copy(LatestUpdateCheckVersion, kUpdateVersionUnits, reply.status.c_str());
    WriteAppGlobalSettings();
}

}  // namespace

HttpEndpoint DefaultUpdateEndpoint() {
    HttpEndpoint endpoint;
    if (!kUpdateServer.empty()) endpoint.url = std::string(kUpdateServer) + kUpdateCheckPath;
    return endpoint;
}

void SetUpdateEndpoint(const HttpEndpoint& endpoint) { State().endpoint = endpoint; }

bool HasUpdateAddress() { return !State().endpoint.url.empty(); }

bool UpdateCheckBusy() { return State().busy; }

std::optional<std::string> BuildUpdateRequestBody(const char* product, const char* version, bool manual, int32_t time,
                                                  int64_t unixNow) {
    const std::string_view productText = product != nullptr ? product : "";
    const std::string_view versionText = version != nullptr ? version : "";
    if (!IsSevenBit(productText) || !IsSevenBit(versionText)) return std::nullopt;
    // A clock set before 1970 counts as day 0, and the upper bound keeps the product within 32
    // bits; 1700000000 seconds give 19675 days.
    const int64_t days = std::clamp<int64_t>(unixNow / kSecondsPerDay, 0, kUpdateMaxExtraDays);
    std::string body = std::string("pv=") + kUpdateProtocolTag;
    body += manual ? "&manual=true" : "&manual=false";
    body += "&product=";
    body += productText;
    body += "&version=";
    body += versionText;
    body += "&extra=" + std::to_string(static_cast<int32_t>(days * kUpdateExtraMultiplier));
    body += "&time=" + std::to_string(time);
    body += "&language=GB&os=Linux";
    return body;
}

void StartUpdateCheck(const char* product, const char* version, bool manual, int32_t time) {
    UpdateCheckState& state = State();
    if (state.busy) return;
    state.busy = true;
    // Set before the first possible failure, since ReportUpdateError reads this flag to decide
    // whether to show a message.
    state.manual = manual;
    std::optional<std::string> body = BuildUpdateRequestBody(product, version, manual, time, UnixTimeNow());
    if (state.endpoint.url.empty() || !body) {
        ReportUpdateError(kUpdateSetupFailed);
        ReleaseUpdateCheck();
        return;
    }
    state.requestBody = std::move(*body);
    state.stream = std::make_unique<HttpPost>(state.endpoint, state.requestBody, OnUpdateStreamEvent);
}

void CancelUpdateCheck() {
    UpdateCheckState& state = State();
    if (!state.busy) return;
    // The transfer is cancelled before CloseUpdateStream joins its worker, and a result that
    // arrives after the release finds busy false and is dropped.
    if (state.stream) state.stream->Cancel();
    CloseUpdateStream();
    ReleaseUpdateCheck();
}

int32_t UpdateErrorKind(const HttpPostResult& result) {
    switch (result.end) {
        case HttpPostEnd::Completed:
            return result.status == 200 ? kUpdateNoError : kUpdateHttpStatus;
        case HttpPostEnd::Stalled:
        case HttpPostEnd::TimedOut:
            return kUpdateTimedOut;
        case HttpPostEnd::ReplyTooLarge:
            return kUpdateMalformedReply;
        case HttpPostEnd::Failed:
            // Transport failures go on to the curl code, which separates an unknown host from
            // other set-up and network errors.
            break;
    }
    return IsNameNotResolved(result.curlCode) ? kUpdateNotResolved : kUpdateSetupFailed;
}

void OnUpdateStreamEvent(HttpPostResult result) {
    UpdateCheckState& state = State();
    if (!state.busy) return;
    if (UpdateErrorKind(result) == kUpdateTimedOut) {
        // The watchdog path closes, reports and releases by itself, so going on from here would do
        // each a second time.
        OnUpdateWatchdog();
        return;
    }
    // The result was passed by value, so its reply outlives the request destroyed here.
    CloseUpdateStream();
    int32_t kind = UpdateErrorKind(result);
    if (kind == kUpdateNoError) {
        state.reply = std::move(result.reply);
        // The parser gets a view of state.reply, so the release that clears it has to come
        // afterwards; busy also stays set while an offer is handled, which drops a start made in
        // that time.
        kind = ParseUpdateReply(state.reply, state.manual);
    }
    ReportUpdateError(kind);
    ReleaseUpdateCheck();
}

void OnUpdateWatchdog() {
    CloseUpdateStream();
    ReportUpdateError(kUpdateTimedOut);
    ReleaseUpdateCheck();
}

void CloseUpdateStream() {
    UpdateCheckState& state = State();
    if (!state.stream) return;
    state.stream->Join();
    state.stream.reset();
}

std::optional<UpdateReply> DecodeUpdateReply(std::string_view bytes) {
    const std::u16string units = ReplyUnits(bytes);
    if (!units.starts_with(u"KUCv3")) return std::nullopt;
    std::array<std::u16string, 4> lines;
    size_t start = 0;
    for (std::u16string& line : lines) {
        const size_t end = units.find(u'\n', start);
        // The fourth line needs its line feed too, even when the message is empty; text after that
        // line feed is ignored.
        if (end == std::u16string::npos) return std::nullopt;
        line = units.substr(start, end - start);
        if (line.ends_with(u'\r')) line.pop_back();
        start = end + 1;
    }
    UpdateReply reply{std::move(lines[0]), std::move(lines[1]), std::move(lines[2]), std::move(lines[3])};
    if (!IsSafeDownloadAddress(reply.address)) return std::nullopt;
    return reply;
}

int32_t ParseUpdateReply(std::string_view bytes, bool manual) {
    const std::optional<UpdateReply> reply = DecodeUpdateReply(bytes);
    if (!reply) return kUpdateMalformedReply;
    if (reply->status == u"noup") {
        if (manual) ShowMessageById(0, "MGS_UCUpToDate");
    } else if (manual || IsNewerVersion(reply->status.c_str(), LatestUpdateCheckVersion)) {
        // A manual check offers whatever version the server names, even one offered before; an
        // automatic one gets here only with a version above the remembered one.
        OfferUpdate(*reply);
    }
    return kUpdateNoError;
}

// Fills the fields as the dots are found and leaves the rest 0: "4.1.2b" gives 4, 1, 2, text
// without a dot gives 0, 0, 0, and "4.1" gives 4, 0, 0, because the minor number is read once its
// closing dot is known.
void ParseVersionTriple(const Text16* text, VersionTriple& triple) {
    triple = {};
    const std::u16string_view version = Text16View(text).substr(0, kVersionTextUnits);
    const size_t first = version.find(u'.');
    if (first == std::u16string_view::npos) return;
    triple.major = LeadingNumber(version.substr(0, first));
    const size_t second = version.find(u'.', first + 1);
    if (second == std::u16string_view::npos) return;
    triple.minor = LeadingNumber(version.substr(first + 1, second - first - 1));
    triple.patch = LeadingNumber(version.substr(second + 1));
}

bool IsNewerVersion(const Text16* a, const Text16* b) {
    VersionTriple newer, older;
    ParseVersionTriple(a, newer);
    ParseVersionTriple(b, older);
    // Compares numbers field by field from the left, so 4.10.0 is newer than 4.9.3, and equal
    // versions are not newer.
    return std::tie(older.major, older.minor, older.patch) < std::tie(newer.major, newer.minor, newer.patch);
}

void ReportUpdateError(int32_t kind) {
    if (!State().manual) return;
    switch (kind) {
        case kUpdateSetupFailed:
        case kUpdateHttpStatus:
        case kUpdateMalformedReply:
            ShowMessageById(0, "ER_UCFailed");
            break;
        case kUpdateTimedOut:
            ShowMessageById(0, "ER_UCTimedOut");
            break;
        case kUpdateNotResolved:
            ShowMessageById(0, "ER_UCNotResolved");
            break;
        default:
            break;
    }
}

// The endpoint and the manual flag stay as they are; the next start sets the flag anew.
void ReleaseUpdateCheck() {
    UpdateCheckState& state = State();
    state.requestBody.clear();
    state.reply.clear();
    state.busy = false;
}
