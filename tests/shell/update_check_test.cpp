/*
 * Tests the update check from reading a version text up to what a person sees. The first groups
 * call the version, reply, request and error functions directly, mostly with tables of cases. The
 * UpdateDecisionsTest cases then hand whole encoded replies to ParseUpdateReply and read its
 * effects in three places: the alert requests, the spawned commands and the stored version.
 */
#include "shell/update_check.h"

#include <curl/curl.h>

#include <limits>
#include <optional>

#include "update_check_fixture.h"

namespace {

using namespace update_check_test;

constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();

TEST(UpdateVersions, TriplesAreReadAsNumbersFromAtMost31Units) {
    struct Case {
        std::u16string text;
        int32_t major, minor, patch;
    };
    // The major and minor numbers count only when a full stop follows them, and the patch number
    // needs the second full stop. Digits end at the first other character, so "4b.1x.7 beta" gives
    // 4, 1, 7. The row with two saturated numbers fits in 31 units, so its patch 1 is still
    // reached.
    const Case cases[] = {
        {u"4.10.0", 4, 10, 0},
        {u"4.9.9", 4, 9, 9},
        {u"5", 0, 0, 0},    // no full stop: nothing is read
        {u"4.9", 4, 0, 0},  // one full stop: the major number only
        {u"1.2.3.4", 1, 2, 3},
        {u"4b.1x.7 beta", 4, 1, 7},
        {u"999999999999999999999999999999.1.2", kMaxInt32, 0, 0},  // the 30 digits saturate; the rest lies beyond unit 31
        {u"99999999999.99999999999.1", kMaxInt32, kMaxInt32, 1},
        {u"1.2" + std::u16string(28, u' ') + u".9", 1, 0, 0},  // the second full stop is unit 32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // Starting from 7, 7, 7 shows that numbers not found are written as 0 and not left alone.
        VersionTriple triple{7, 7, 7};
        ParseVersionTriple(c.text.c_str(), triple);
        EXPECT_EQ(triple.major, c.major);
        EXPECT_EQ(triple.minor, c.minor);
        EXPECT_EQ(triple.patch, c.patch);
    }
}

TEST(UpdateVersions, NewerComparesMajorThenMinorThenPatch) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool newer;
    };
    // 5.0.0 over 4.99.99 shows that a larger major number decides before the minor is looked at.
    // 4.1.0 and 4.0.4 are tried both ways round, and an equal pair is not newer.
    const Case cases[] = {
        {u"4.10.0", u"4.9.9", true},  // numbers, not text
        {u"5", u"4.9", false},        // "5" reads as 0.0.0
        {u"4.1.0", u"4.0.4", true},   {u"4.0.4", u"4.0.4", false}, {u"4.0.4", u"4.1.0", false},
        {u"5.0.0", u"4.99.99", true}, {u"4.0.5", u"4.0.4", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNewerVersion(c.a, c.b), c.newer) << Text16ToUtf8(c.a) << " over " << Text16ToUtf8(c.b);
    }
}

TEST(UpdateReplies, WellFormedRepliesLoseOnlyTheirLineEnds) {
    struct Case {
        const char* name;
        std::string bytes;
        const char16_t* status;
        const char16_t* address;
        const char16_t* message;
    };
    // The last case ends in a single byte, half a UTF-16 unit, after text past the fourth line
    // end; both are ignored. Text may also follow the tag on the first line, and an empty fourth
    // line gives an empty message, not a refusal.
    const Case cases[] = {
        {"LF", Utf16Le(u"KUCv3\n4.1.0\nhttps://example.org/get\nFaster ripping\n"), u"4.1.0",
         u"https://example.org/get", u"Faster ripping"},
        {"CR LF", Utf16Le(u"KUCv3\r\nnoup\r\nhttps://example.org/get\r\nHello\r\n"), u"noup", u"https://example.org/get",
         u"Hello"},
        {"odd byte and text after the fourth line",
         Utf16Le(u"KUCv3 extra\n4.1.0\nhttps://example.org/\n\nmore") + "\x41", u"4.1.0", u"https://example.org/", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<UpdateReply> reply = DecodeUpdateReply(c.bytes);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->address, c.address);
        EXPECT_EQ(reply->message, c.message);
    }
}

TEST(UpdateReplies, MalformedRepliesAndUnsafeAddressesAreRefused) {
    // The two zero bytes form one UTF-16 zero unit at the start of the message. The address rows
    // fail on the scheme, or on a space, a tab or the control character U+0085. In the latin-1 row
    // two bytes make one unit, K and U together, so the tag is not found.
    const std::string refused[] = {
        Utf16Le(u"KUCv3\n4.1.0\nhttps://example.org/\nno fourth line end"),
        Utf16Le(u"KUCv2\n4.1.0\nhttps://example.org/\nmessage\n"),
        Utf16Le(u"KUC"),
        "",
        Utf16Le(u"KUCv3\n4.1.0\nhttps://example.org/\n") + std::string(2, '\0') + Utf16Le(u"message\n"),
        // Only a web address over https may reach the opener.
        Utf16Le(u"KUCv3\n4.1.0\nhttp://example.org/\nmessage\n"),
        Utf16Le(u"KUCv3\n4.1.0\n/home/user/.bashrc\nmessage\n"),
        Utf16Le(u"KUCv3\n4.1.0\nfile:///etc/passwd\nmessage\n"),
        Utf16Le(u"KUCv3\n4.1.0\nhttps://example.org/a b\nmessage\n"),
        Utf16Le(u"KUCv3\n4.1.0\nhttps://example.org/\tx\nmessage\n"),
        Utf16Le(u"KUCv3\n4.1.0\nhttps://example.org/\u0085x\nmessage\n"),
        // A latin-1 reply in place of UTF-16.
        "KUCv3\n4.1.0\nhttps://example.org/\nmessage\n",
    };
    for (const std::string& bytes : refused) {
        EXPECT_FALSE(DecodeUpdateReply(bytes).has_value()) << testing::PrintToString(bytes);
    }
}

TEST(UpdateRequest, BodyCarriesTheCheckOnAFixedClock) {
    constexpr int64_t kDay = 86400;
    // extra is the clock in whole days, rounded down: 5 seconds into day 20000 gives 20000, and
    // one second before that day gives 19999. It stops at 1000000, as the 5000000 days below show.
    EXPECT_EQ(BuildUpdateRequestBody("SNBL", "4.0.4", true, 0, 20000 * kDay + 5),
              "pv=KUCv3&manual=true&product=SNBL&version=4.0.4&extra=20000&time=0&language=GB&os=Linux");
    EXPECT_EQ(BuildUpdateRequestBody("SNBL", "4.0.4", false, 17, 20000 * kDay - 1),
              "pv=KUCv3&manual=false&product=SNBL&version=4.0.4&extra=19999&time=17&language=GB&os=Linux");
    EXPECT_EQ(BuildUpdateRequestBody("SNBL", "4.0.4", false, 0, 5000000 * kDay),
              "pv=KUCv3&manual=false&product=SNBL&version=4.0.4&extra=1000000&time=0&language=GB&os=Linux");
    // A byte above 0x7F in the version or the product leaves no body at all, whether it belongs to
    // valid UTF-8, as here, or stands alone, as 0x80 below.
    EXPECT_EQ(BuildUpdateRequestBody("SNBL", "4.0.4\xC3\xA9", false, 0, 0), std::nullopt);
    EXPECT_EQ(BuildUpdateRequestBody("SN\x80L", "4.0.4", false, 0, 0), std::nullopt);
}

TEST(UpdateRequest, EachEndOfTheRequestHasItsKind) {
    struct Case {
        HttpPostEnd end;
        long status;
        int curlCode;
        int32_t kind;
    };
    // A completed request is judged by its HTTP status and a failed one by its curl code, where an
    // unresolved host or proxy has its own kind. A reply that is too large counts as malformed
    // even with status 200.
    const Case cases[] = {
        {HttpPostEnd::Completed, 200, CURLE_OK, kUpdateNoError},
        {HttpPostEnd::Completed, 404, CURLE_OK, kUpdateHttpStatus},
        {HttpPostEnd::Completed, 302, CURLE_OK, kUpdateHttpStatus},
        {HttpPostEnd::Stalled, 0, CURLE_OK, kUpdateTimedOut},
        {HttpPostEnd::TimedOut, 0, CURLE_OK, kUpdateTimedOut},
        {HttpPostEnd::ReplyTooLarge, 200, CURLE_OK, kUpdateMalformedReply},
        {HttpPostEnd::Failed, 0, CURLE_COULDNT_RESOLVE_HOST, kUpdateNotResolved},
        {HttpPostEnd::Failed, 0, CURLE_COULDNT_RESOLVE_PROXY, kUpdateNotResolved},
        {HttpPostEnd::Failed, 0, CURLE_COULDNT_CONNECT, kUpdateSetupFailed},
        {HttpPostEnd::Failed, 0, CURLE_PEER_FAILED_VERIFICATION, kUpdateSetupFailed},
        {HttpPostEnd::Failed, 0, CURLE_UNSUPPORTED_PROTOCOL, kUpdateSetupFailed},
    };
    for (const Case& c : cases) {
        HttpPostResult result;
        result.end = c.end;
        result.status = c.status;
        result.curlCode = c.curlCode;
        EXPECT_EQ(UpdateErrorKind(result), c.kind) << static_cast<int>(c.end) << " " << c.status << " " << c.curlCode;
    }
}

// ---- What the user sees ----------------------------------------------------

std::string Reply(std::u16string_view status, std::u16string_view lineEnd = u"\n") {
    std::u16string text = u"KUCv3";
    for (std::u16string_view line : {status, std::u16string_view(u"https://example.org/get"),
                                     std::u16string_view(u"Faster ripping")}) {
        text += lineEnd;
        text += line;
    }
    // The fourth line needs its end too, or DecodeUpdateReply refuses the reply.
    text += lineEnd;
    return Utf16Le(text);
}

std::string Reply(std::u16string_view status, std::u16string_view address, std::u16string_view message) {
    return Utf16Le(u"KUCv3\n" + std::u16string(status) + u"\n" + std::u16string(address) + u"\n" +
                   std::u16string(message) + u"\n");
}

using UpdateDecisionsTest = UpdateCheckTest;

TEST_F(UpdateDecisionsTest, TheAutomaticCheckOffersEachNewerVersionOnce) {
    const std::string current = Reply(u"4.0.4", u"https://example.org/get", u"Faster ripping");
    const std::string newer = Reply(u"4.1.0", u"https://example.org/get", u"Faster ripping");

    EXPECT_EQ(ParseUpdateReply(current, false), kUpdateNoError);
    EXPECT_TRUE(alerts_.Requests().empty());

    alerts_.ScriptAnswer(0);  // "Yes"
    EXPECT_EQ(ParseUpdateReply(newer, false), kUpdateNoError);
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    const AlertRequest& offer = alerts_.Requests()[0];
    EXPECT_EQ(offer.title, MessageText("MGS_SBnewversiontitle"));
    EXPECT_NE(offer.message.find(u"4.1.0"), std::u16string::npos);
    EXPECT_TRUE(offer.informativeText.starts_with(u"Faster ripping"));
    EXPECT_EQ(offer.buttons, (std::vector<std::u16string>{u"Yes", u"No"}));
    EXPECT_EQ(spawned, (std::vector<std::vector<std::string>>{{"xdg-open", "https://example.org/get"}}));

    // Stored at once: the settings file holds the version offered.
    EXPECT_EQ(StoredVersion(), u"4.1.0");
    // The value in memory is overwritten first, so that 4.1.0 can come back only from the settings
    // file.
    SetStoredVersion(u"0.0.0");
    ReadAppGlobalSettings();
    EXPECT_EQ(StoredVersion(), u"4.1.0");

    // 4.1.0 is now the stored version, so the same reply is no longer newer.
    EXPECT_EQ(ParseUpdateReply(newer, false), kUpdateNoError);
    EXPECT_EQ(alerts_.Requests().size(), 1u);
}

TEST_F(UpdateDecisionsTest, AManualCheckOffersWhatItReceivesAndNoOpensNothing) {
    // The stored version is above the 4.0.0 received, so the alert shows that a manual check
    // offers without requiring a newer version. After "No" nothing is spawned, yet 4.0.0 replaces
    // 4.1.0 in the store.
    SetStoredVersion(u"4.1.0");
    alerts_.ScriptAnswer(1);  // "No"
    EXPECT_EQ(ParseUpdateReply(Reply(u"4.0.0"), true), kUpdateNoError);
    EXPECT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_TRUE(spawned.empty());
    EXPECT_EQ(StoredVersion(), u"4.0.0");

    // A status of 40 units is kept to 31 units.
    const std::u16string longStatus = u"5.0.0" + std::u16string(35, u'x');
    EXPECT_EQ(ParseUpdateReply(Reply(longStatus), true), kUpdateNoError);
    EXPECT_EQ(StoredVersion(), longStatus.substr(0, 31));
}

TEST_F(UpdateDecisionsTest, UpToDateIsSaidOnlyToAManualCheckWhateverTheLineEnds) {
    // A carriage return left on the status would make it differ from "noup". The word itself must
    // not be stored as a version.
    for (const char16_t* lineEnd : {u"\n", u"\r\n"}) {
        EXPECT_EQ(ParseUpdateReply(Reply(u"noup", lineEnd), false), kUpdateNoError);
        EXPECT_TRUE(alerts_.Requests().empty());
        EXPECT_EQ(StoredVersion(), u"4.0.4");
    }
    EXPECT_EQ(ParseUpdateReply(Reply(u"noup", u"\r\n"), true), kUpdateNoError);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{MessageText("MGS_UCUpToDate")});
}

TEST_F(UpdateDecisionsTest, AnUnsafeAddressIsNeitherOfferedNorStored) {
    // A manual check would offer 9.0.0, so the address alone stops this reply, before an alert or
    // a change to the stored version.
    EXPECT_EQ(ParseUpdateReply(Reply(u"9.0.0", u"/usr/bin/xterm", u"Run me"), true), kUpdateMalformedReply);
    EXPECT_TRUE(alerts_.Requests().empty());
    EXPECT_TRUE(spawned.empty());
    EXPECT_EQ(StoredVersion(), u"4.0.4");
}

TEST_F(UpdateDecisionsTest, WithoutAServerOnlyAManualCheckSaysItFailed) {
    // With an empty endpoint the check is over when StartUpdateCheck returns, so the results are
    // read without waiting.
    SetUpdateEndpoint(HttpEndpoint{});
    StartUpdateCheck("SNBL", "4.0.4", false, 0);
    EXPECT_FALSE(UpdateCheckBusy());
    EXPECT_TRUE(alerts_.Requests().empty());
    StartUpdateCheck("SNBL", "4.0.4", true, 0);
    EXPECT_FALSE(UpdateCheckBusy());
    EXPECT_EQ(Shown(), std::vector<std::u16string>{MessageText("ER_UCFailed")});
}

}  // namespace
