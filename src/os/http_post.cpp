/*
 * Sends one HTTPS POST per object on a worker thread and hands the outcome to a completion on the
 * main thread. The constructor fills a shared block and starts the worker, which drives a curl
 * multi handle in a loop that watches the reply size and two deadlines. Cancelling sets an atomic
 * flag, wakes the loop and joins the thread. The posted completion holds the block too and tests
 * the flag again before it calls back.
 */
#include "os/http_post.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>

#include "os/main_thread_posts.h"

using Clock = std::chrono::steady_clock;

// Owned jointly by the HttpPost, the worker and a queued completion. Apart from the atomic flag
// the fields carry no lock: they are filled before the thread starts, and the worker only reads
// the endpoint and body.
struct HttpPost::Shared {
    HttpEndpoint endpoint;
    std::string body;
    HttpPostCompletion done;
    CURLM* multi = curl_multi_init();  // kept until the worker has ended
    std::atomic<bool> cancelled{false};

    ~Shared() { curl_multi_cleanup(multi); }
};

namespace {

// What the worker's callbacks record while the transfer runs.
struct Transfer {
    std::string reply;
    size_t maxReplyBytes = kHttpMaxReplyBytes;
    bool tooLarge = false;
    Clock::time_point lastData;
};

size_t OnReplyBytes(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // The reply never exceeds the limit, so the subtraction cannot wrap, whereas adding the sizes
    // could. With a limit of 100 and 90 bytes held, 10 more fit and 11 end the transfer.
    if (bytes > transfer.maxReplyBytes - transfer.reply.size()) {
        transfer.tooLarge = true;
        return 0;  // anything but `bytes` ends the transfer
    }
    transfer.reply.append(data, bytes);
    if (bytes > 0) transfer.lastData = Clock::now();
    return bytes;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    // curl copies the string, so a temporary will do; the list itself must outlive the transfer.
    void Add(const std::string& header) { list = curl_slist_append(list, header.c_str()); }
};

void SetUpRequest(CURL* easy, const HttpPost::Shared& shared, Transfer& transfer, HeaderList& headers) {
    const HttpEndpoint& endpoint = shared.endpoint;
    curl_easy_setopt(easy, CURLOPT_URL, endpoint.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kHttpMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!endpoint.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, endpoint.caFile.c_str());
        // Clears curl's default certificate directory, so that the given file does not merely add
        // to it.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    // Keeps curl from using signals, which act on the whole process, for timeouts on this worker
    // thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kHttpReadPieceBytes);

    headers.Add("Content-Length: " + std::to_string(shared.body.size()));
    headers.Add("Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // curl keeps only the pointer, so the body must stay unchanged in the shared block until the
    // transfer ends. The explicit size lets it contain zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, shared.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(shared.body.size()));

    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnReplyBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
}

HttpPostResult Failure(int curlCode) {
    HttpPostResult result;
    result.curlCode = curlCode;
    return result;
}

// Drives the transfer until it ends, runs out of time or is cancelled.
HttpPostResult RunTransfer(HttpPost::Shared& shared, CURL* easy, Transfer& transfer) {
    const HttpEndpoint& endpoint = shared.endpoint;
    const Clock::time_point start = Clock::now();
    const Clock::time_point totalDeadline = start + endpoint.totalTimeout;
    // The stall clock starts with the transfer, so connecting and sending also count against it
    // until the first reply bytes come.
    transfer.lastData = start;
    HttpPostResult result;
    for (;;) {
        int running = 0;
        const CURLMcode driven = curl_multi_perform(shared.multi, &running);
        if (driven != CURLM_OK) return Failure(CURLE_FAILED_INIT);
        // Tested before the finished case: the refused write also ends the transfer with a curl
        // error, which would otherwise be reported as a plain failure.
        if (transfer.tooLarge) {
            result.end = HttpPostEnd::ReplyTooLarge;
            break;
        }
        if (running == 0) {
            int queued = 0;
            const CURLMsg* message = curl_multi_info_read(shared.multi, &queued);
            const CURLcode code = message != nullptr ? message->data.result : CURLE_FAILED_INIT;
            if (code != CURLE_OK) return Failure(code);
            // Completed means that an HTTP answer arrived, whatever its status; a 404 ends here
            // too.
            result.end = HttpPostEnd::Completed;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
            break;
        }
        const Clock::time_point now = Clock::now();
        const Clock::time_point stallDeadline = transfer.lastData + endpoint.stallTimeout;
        if (now >= totalDeadline) {
            result.end = HttpPostEnd::TimedOut;
            break;
        }
        if (now >= stallDeadline) {
            result.end = HttpPostEnd::Stalled;
            break;
        }
        // Rounded up, because 0.4 ms cut down to 0 would make the loop spin until the deadline.
        // With a total limit of 30 s, a stall limit of 10 s and the last data at 5 s, the wait
        // runs to 15 s at most; socket activity ends it sooner.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(totalDeadline, stallDeadline) - now);
        curl_multi_poll(shared.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        if (shared.cancelled) return Failure(CURLE_ABORTED_BY_CALLBACK);
    }
    // Replies that were cut short by size or time also keep the bytes received so far.
    result.reply = std::move(transfer.reply);
    return result;
}

HttpPostResult Transact(HttpPost::Shared& shared) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr || shared.multi == nullptr) {
        curl_easy_cleanup(easy);
        return Failure(CURLE_OUT_OF_MEMORY);
    }
    Transfer transfer;
    transfer.maxReplyBytes = shared.endpoint.maxReplyBytes;
    HeaderList headers;
    SetUpRequest(easy, shared, transfer, headers);
    curl_multi_add_handle(shared.multi, easy);
    HttpPostResult result = RunTransfer(shared, easy, transfer);
    // The easy handle must leave the multi handle before it is cleaned up, and both steps precede
    // the destruction of the headers and the transfer record it points to.
    curl_multi_remove_handle(shared.multi, easy);
    curl_easy_cleanup(easy);
    return result;
}

void Work(std::shared_ptr<HttpPost::Shared> shared) {
    HttpPostResult result = Transact(*shared);
    if (shared->cancelled) return;
    PostToMainThread([shared, result = std::move(result)]() mutable {
        // Cancel may have run while this was queued, so the flag is tested again at the last
        // moment.
        if (!shared->cancelled) shared->done(std::move(result));
    });
}

}  // namespace

bool InitHttpPosts() { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

// To be called after every HttpPost and queued completion is gone, since each keeps a multi handle
// alive.
void EndHttpPosts() { curl_global_cleanup(); }

bool IsNameNotResolved(int curlCode) {
    return curlCode == CURLE_COULDNT_RESOLVE_HOST || curlCode == CURLE_COULDNT_RESOLVE_PROXY;
}

HttpPost::HttpPost(const HttpEndpoint& endpoint, std::string body, HttpPostCompletion done)
    : shared_(std::make_shared<Shared>()) {
    shared_->endpoint = endpoint;
    shared_->body = std::move(body);
    shared_->done = std::move(done);
    // Started last, once the block it reads is complete.
    worker_ = std::thread(Work, shared_);
}

HttpPost::~HttpPost() { Cancel(); }

void HttpPost::Cancel() {
    // The flag is set before the wakeup, so the woken worker is sure to see it. curl remembers a
    // wakeup that comes between two polls, so the next poll returns at once.
    shared_->cancelled = true;
    if (shared_->multi != nullptr) curl_multi_wakeup(shared_->multi);
    Join();
}

void HttpPost::Join() {
    // The check allows repeated calls, such as the destructor's after an explicit Cancel.
    if (worker_.joinable()) worker_.join();
}
