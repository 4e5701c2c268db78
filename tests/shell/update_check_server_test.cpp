// The update check end to end, against the loopback HTTPS server only.

#include <string_view>

#include "../support/loopback_https_server.h"
#include "shell/update_check.h"
#include "update_check_fixture.h"

namespace {

using namespace update_check_test;

// Short enough to keep the stalled case quick; the other cases keep the normal limit.
constexpr std::chrono::milliseconds kShortStall{300};

// One field a line: the protocol mark, the version that gets stored, the address that gets opened
// and a description.
const std::string kNewerReply = Utf16Le(u"KUCv3\n4.1.0\nhttps://127.0.0.1/download\nFaster ripping\n");

loopback::ServerOptions OfferingNewerVersion(const char* mode = "reply") {
    loopback::ServerOptions options = loopback::Mode(mode);
    options.replyBytes = kNewerReply;
    return options;
}

class UpdateCheckServerTest : public UpdateCheckTest {
protected:
    void SetUp() override {
        UpdateCheckTest::SetUp();
        // The servers are built from these certificates, so a test cannot go on without them.
        ASSERT_TRUE(certificates_.Made());
    }

    // Trusts the fixture's own authority, which is why a server using another authority's
    // certificate is refused.
    void UseServer(const loopback::Server& server, std::chrono::milliseconds stall = kHttpStallTimeout) {
        HttpEndpoint endpoint;
        endpoint.url = server.Url();
        endpoint.caFile = certificates_.TrustedAuthority();
        endpoint.stallTimeout = stall;
        SetUpdateEndpoint(endpoint);
    }

    // Starts a check as the menu and the start-up do and turns the loop until
    // it has ended.
    void Check(bool manual) {
        StartUpdateCheck("SNBL", "4.0.4", manual, 0);
        // The result reaches the main thread through the loop, so it has to turn. Once the check
        // is no longer busy, the callers can look at the alerts.
        EXPECT_TRUE(RunLoopUntil([] { return !UpdateCheckBusy(); }));
    }

    loopback::Certificates certificates_;
};

TEST_F(UpdateCheckServerTest, ANewerVersionIsOfferedAfterOneFormPost) {
    loopback::Server server(certificates_, OfferingNewerVersion());
    ASSERT_NE(server.Port(), 0);
    UseServer(server);
    alerts_.ScriptAnswer(0);  // "Yes"
    Check(false);

    ASSERT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_EQ(alerts_.Requests()[0].title, MessageText("MGS_SBnewversiontitle"));
    // Answering "Yes" hands the address from the reply to xdg-open. The recording spawner keeps a
    // browser from starting.
    EXPECT_EQ(spawned, (std::vector<std::vector<std::string>>{{"xdg-open", "https://127.0.0.1/download"}}));
    EXPECT_EQ(StoredVersion(), u"4.1.0");

    const std::vector<loopback::LoggedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const loopback::LoggedRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kUpdateCheckPath);
    EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
    // The declared length must equal the bytes that really arrived.
    EXPECT_EQ(request.contentLength, std::to_string(request.body.size()));
    EXPECT_TRUE(request.body.starts_with("pv=KUCv3&manual=false&product=SNBL&version=4.0.4&extra="));
    EXPECT_TRUE(request.body.ends_with("&time=0&language=GB&os=Linux"));
}

// Each failure is run twice against the same server: the automatic check stays silent, the manual
// one shows exactly one message.
TEST_F(UpdateCheckServerTest, AFailedCheckSaysWhyWhenManualAndNothingWhenAutomatic) {
    struct Case {
        const char* name;
        const char* mode;
        int status;
        bool otherAuthority;
        bool plainHttp;
        const char* message;
    };
    const Case cases[] = {
        {"status 404", "reply", 404, false, false, "ER_UCFailed"},
        {"stalled server", "stall", 200, false, false, "ER_UCTimedOut"},
        {"2 MB reply", "large", 200, false, false, "ER_UCFailed"},
        {"another authority", "reply", 200, true, false, "ER_UCFailed"},
        {"plain http", "reply", 200, false, true, "ER_UCFailed"},
        {"redirect to http", "redirect-http", 200, false, false, "ER_UCFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loopback::ServerOptions options = OfferingNewerVersion(c.mode);
        options.status = c.status;
        options.otherAuthority = c.otherAuthority;
        loopback::Server server(certificates_, options);
        ASSERT_NE(server.Port(), 0);
        // Only the stalled server gets the short stall: on a loaded machine a
        // 2 MB reply may pause that long between two reads and time out.
        UseServer(server, c.mode == std::string_view("stall") ? kShortStall : kHttpStallTimeout);
        // Has to follow UseServer, because it replaces the whole endpoint. Dropping the five
        // letters of "https" and putting "http" in front keeps the host and port.
        if (c.plainHttp) {
            HttpEndpoint endpoint;
            endpoint.url = "http" + server.Url().substr(5);
            SetUpdateEndpoint(endpoint);
        }
        // Alerts add up over the cases, so each case counts from where the last one ended.
        const size_t shownBefore = alerts_.Requests().size();
        Check(false);
        EXPECT_EQ(alerts_.Requests().size(), shownBefore);
        Check(true);
        // Ends the test on a wrong count, before back() could be called on an empty list.
        ASSERT_EQ(alerts_.Requests().size(), shownBefore + 1);
        EXPECT_EQ(alerts_.Requests().back().message, MessageText(c.message));
    }
    // Checked once after all cases: no failure may open an address or change the stored version.
    EXPECT_TRUE(spawned.empty());
    EXPECT_EQ(StoredVersion(), u"4.0.4");
}

TEST_F(UpdateCheckServerTest, ASecondCheckWhileOneRunsIsDropped) {
    loopback::Server server(certificates_, OfferingNewerVersion());
    ASSERT_NE(server.Port(), 0);
    UseServer(server);
    alerts_.ScriptAnswer(1);  // "No"
    StartUpdateCheck("SNBL", "4.0.4", false, 0);
    // This request is dropped, but the helper still waits, since the busy state belongs to the
    // check already running. The single alert is that first check's offer.
    Check(true);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(alerts_.Requests().size(), 1u);
}

TEST_F(UpdateCheckServerTest, CancellingAStalledCheckEndsItAtOnceAndShowsNothing) {
    loopback::Server server(certificates_, loopback::Mode("stall"));
    ASSERT_NE(server.Port(), 0);
    UseServer(server);
    StartUpdateCheck("SNBL", "4.0.4", true, 0);
    // Waits until the request has reached the server, so that the cancel meets a check that is
    // really under way.
    ASSERT_TRUE(server.WaitForRequests(1));
    CancelUpdateCheck();
    EXPECT_FALSE(UpdateCheckBusy());
    // Gives a result posted before the cancel its chance to run; even then no alert may appear.
    RunPostedWork();
    EXPECT_TRUE(alerts_.Requests().empty());
    EXPECT_EQ(StoredVersion(), u"4.0.4");
}

}  // namespace
