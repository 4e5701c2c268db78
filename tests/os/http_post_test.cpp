/*
 * Runs HttpPost against a local HTTPS server and checks how each transfer ends. Every test starts
 * a loopback server in a chosen mode, takes an endpoint that trusts the fixture's certificate
 * authority, and adjusts it where the case needs. Results come back through a completion function
 * on the Tcl loop, so Post turns that loop until the function has run. The cancel test drives
 * HttpPost directly, because there the completion must not arrive.
 */
#include "os/http_post.h"

#include <curl/curl.h>

#include <optional>

#include "../support/loopback_https_server.h"
#include "os/main_thread_posts.h"
#include "tcl_loop_fixture.h"

namespace {

constexpr std::chrono::milliseconds kShortWait{300};

class HttpPostTest : public TclLoopTest {
protected:
    // The base fixture goes first, since BindMainThreadPosts needs its loop. Servers built in the
    // tests take certificates_, so a failure to make them stops the test here.
    void SetUp() override {
        TclLoopTest::SetUp();
        ASSERT_TRUE(InitHttpPosts());
        ASSERT_TRUE(certificates_.Made());
        BindMainThreadPosts();
    }

    HttpEndpoint Endpoint(const loopback::Server& server) const {
        HttpEndpoint endpoint;
        endpoint.url = server.Url();
        endpoint.caFile = certificates_.TrustedAuthority();
        return endpoint;
    }

    // Posts and turns the loop until the completion function ran.
    HttpPostResult Post(const HttpEndpoint& endpoint) {
        // Empty until the completion function fills it, which lets the loop tell "not finished"
        // from a finished post with an empty reply.
        std::optional<HttpPostResult> result;
        HttpPost post(endpoint, "a=1&b=2", [&](HttpPostResult posted) { result = std::move(posted); });
        EXPECT_TRUE(RunLoopUntil([&] { return result.has_value(); }));
        // If the loop gave up waiting, the expectation above has already failed and a default
        // result keeps the caller from reading an empty optional.
        return result.value_or(HttpPostResult{});
    }

    loopback::Certificates certificates_;
};

TEST_F(HttpPostTest, RefusesAServerOrRedirectItCannotTrustBeforeAnyReply) {
    struct Case {
        const char* name;
        const char* mode;
        bool otherAuthority;
        bool plainHttp;
        int curlCode;
        size_t requestsSeen;
    };
    // The last column shows how far each case gets: a bad authority or scheme fails before a
    // request is sent, while the redirect costs one request over HTTPS and is refused at the
    // second hop.
    const Case cases[] = {
        {"another authority", "reply", true, false, CURLE_PEER_FAILED_VERIFICATION, 0},
        {"plain http", "reply", false, true, CURLE_UNSUPPORTED_PROTOCOL, 0},
        {"redirect to http", "redirect-http", false, false, CURLE_UNSUPPORTED_PROTOCOL, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loopback::ServerOptions options = loopback::Mode(c.mode);
        options.otherAuthority = c.otherAuthority;
        options.replyBytes = "forged";
        loopback::Server server(certificates_, options);
        ASSERT_NE(server.Port(), 0);
        HttpEndpoint endpoint = Endpoint(server);
        // Replaces the five characters of "https" with "http", leaving host and port alone, so the
        // post still aims at the running server.
        if (c.plainHttp) endpoint.url.replace(0, 5, "http");
        const HttpPostResult result = Post(endpoint);
        EXPECT_EQ(result.end, HttpPostEnd::Failed);
        EXPECT_EQ(result.curlCode, c.curlCode);
        EXPECT_TRUE(result.reply.empty());
        EXPECT_EQ(server.Requests().size(), c.requestsSeen);
    }
}

TEST_F(HttpPostTest, FollowsARedirectWithinHttpsAndHandsBackTheFinalAnswer) {
    loopback::ServerOptions options = loopback::Mode("redirect-https");
    options.replyBytes = "final answer";
    loopback::Server server(certificates_, options);
    ASSERT_NE(server.Port(), 0);
    const HttpPostResult result = Post(Endpoint(server));
    EXPECT_EQ(result.end, HttpPostEnd::Completed);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.reply, "final answer");
    const std::vector<loopback::LoggedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/final");
    // The body must be sent again after the redirect, not dropped by a switch to GET.
    EXPECT_EQ(requests[1].body, "a=1&b=2");
}

TEST_F(HttpPostTest, StallsTrickledRepliesAndOverlongRepliesEndTheTransfer) {
    struct Case {
        const char* mode;
        std::chrono::milliseconds stall, total;
        HttpPostEnd end;
    };
    // The trickle sends a byte every 50 ms: only the bound on the whole
    // transfer ends it.
    const Case cases[] = {
        {"stall", kShortWait, kHttpTotalTimeout, HttpPostEnd::Stalled},
        {"trickle", 4 * kShortWait, kShortWait, HttpPostEnd::TimedOut},
        {"large", kHttpStallTimeout, kHttpTotalTimeout, HttpPostEnd::ReplyTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        loopback::Server server(certificates_, loopback::Mode(c.mode));
        ASSERT_NE(server.Port(), 0);
        HttpEndpoint endpoint = Endpoint(server);
        // In the trickle case the stall limit is 4 * 300 = 1200 ms and the total is 300 ms. Bytes
        // 50 ms apart never reach the first, so the second must fire.
        endpoint.stallTimeout = c.stall;
        endpoint.totalTimeout = c.total;
        const HttpPostResult result = Post(endpoint);
        EXPECT_EQ(result.end, c.end);
        EXPECT_LE(result.reply.size(), kHttpMaxReplyBytes);
    }
}

TEST_F(HttpPostTest, CancelEndsAStalledTransferAndTheCompletionNeverRuns) {
    loopback::Server server(certificates_, loopback::Mode("stall"));
    ASSERT_NE(server.Port(), 0);
    bool completed = false;
    HttpPost post(Endpoint(server), "a=1", [&](HttpPostResult) { completed = true; });
    // Waits until the request has reached the server, so Cancel meets a transfer in flight rather
    // than one not yet begun.
    ASSERT_TRUE(server.WaitForRequests(1));
    post.Cancel();
    // Gives a completion that was already queued its chance to run, which would set the flag.
    RunPostedWork();
    EXPECT_FALSE(completed);
}

}  // namespace
