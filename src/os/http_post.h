#pragma once
// One HTTPS POST on a worker thread, over libcurl. The request is form-encoded
// and small; the answer is handed once, on the main thread (through
// PostToMainThread), to the completion function. The worker touches nothing
// but its own transfer.
//
// Every limit is fixed here and shortened only through the endpoint (tests):
//  - https only, for the request and every redirect (at most
//    kHttpMaxRedirects); the server's certificate and host name are verified;
//  - proxies are taken from the environment as libcurl reads them
//    (https_proxy, no_proxy);
//  - a transfer ends when no reply bytes arrived for the stall time (counted
//    from the start, then from the last bytes), and in any case after the
//    total time, so a server that trickles bytes cannot keep it alive;
//  - the reply is read in pieces of at most kHttpReadPieceBytes and kept up
//    to its bound: more ends the transfer.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

inline constexpr std::chrono::milliseconds kHttpStallTimeout{5000};
inline constexpr std::chrono::milliseconds kHttpTotalTimeout{30000};
inline constexpr size_t kHttpMaxReplyBytes = 64 * 1024;
inline constexpr long kHttpReadPieceBytes = 16384;
inline constexpr long kHttpMaxRedirects = 5;

struct HttpEndpoint {
    std::string url;     // "https://..."; anything else is refused
    std::string caFile;  // empty: the system's trust roots; else the only roots trusted
    std::chrono::milliseconds stallTimeout = kHttpStallTimeout;
    std::chrono::milliseconds totalTimeout = kHttpTotalTimeout;
    size_t maxReplyBytes = kHttpMaxReplyBytes;
};

enum class HttpPostEnd {
    Completed,      // the server answered: status and reply hold its answer
    Failed,         // libcurl gave up: curlCode says why
    Stalled,        // no reply bytes for the stall time
    TimedOut,       // the total time ran out
    ReplyTooLarge,  // the reply outgrew its bound; reply holds what fitted
};

struct HttpPostResult {
    HttpPostEnd end = HttpPostEnd::Failed;
    long status = 0;    // HTTP status of the final answer, 0 when none came
    std::string reply;  // the reply's bytes
    int curlCode = 0;   // CURLcode of a failed transfer
};

using HttpPostCompletion = std::function<void(HttpPostResult)>;

// Sets up libcurl for the whole program. Called once by main before any
// other thread runs (and by tests in their set-up); false when it failed.
bool InitHttpPosts();
// Releases libcurl's global state; main calls it last, when no other thread
// runs.
void EndHttpPosts();

// True for libcurl's codes of a host or proxy name that could not be found.
bool IsNameNotResolved(int curlCode);

// One request in flight. Made and ended on the main thread.
class HttpPost {
public:
    // Sends the body to the endpoint with the headers "Content-Length" and
    // "Content-Type: application/x-www-form-urlencoded", and returns at once.
    HttpPost(const HttpEndpoint& endpoint, std::string body, HttpPostCompletion done);
    // Cancels a transfer that is still running.
    ~HttpPost();
    HttpPost(const HttpPost&) = delete;
    HttpPost& operator=(const HttpPost&) = delete;

    // Ends the transfer at once and waits for the worker; the completion
    // function is not called afterwards, even when its result was already
    // posted.
    void Cancel();
    // Waits for the worker, which ends right after it posted its result:
    // called from the completion function, it returns promptly.
    void Join();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};
