/*
 * Checks how alert requests are built and how answers become result codes, without real boxes. The
 * fixture writes a small string table and installs a scripted backend, which records requests and
 * returns the button index a test scripted beforehand. Tests then compare the last request's
 * texts, buttons and icon with what the caller passed. Calls from a worker thread must reach no
 * backend at all, and the standard error backend is tested on its own, outside the fixture.
 */
#include "platform/alerts.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "strings_fixture.h"

namespace {

class AlertsTest : public StringsFixture {
protected:
  void SetUp() override {
    StringsFixture::SetUp();
    // A tab parts identifier and text. The doubled backslashes put a literal backslash and n into
    // the table, and these have become line breaks by the time ER_take is split into message and
    // details.
    WriteTable("SonabelleCommon",
               "MGS_SBmessage\tMessage title\n"
               "MGS_SBerror\tError title\n"
               "ER_take\tTake %d of %s is too long.\\n\\n  Shorten it.  \n");
    InstallAlertBackend(&backend_);
  }
  void TearDown() override {
    // The backend is a member installed by address, so it is taken out before the fixture is
    // destroyed.
    InstallAlertBackend(nullptr);
    StringsFixture::TearDown();
  }
  // Needs at least one recorded request, because back() on an empty vector is undefined.
  const AlertRequest& LastRequest() const { return backend_.Requests().back(); }

  ScriptedAlertBackend backend_;
};

TEST_F(AlertsTest, StylesChooseButtonsIconAndResults) {
  // In these rows the low hex digit picks the buttons and the high one the icon. 0x13 gives Yes,
  // No, Cancel from the 3 and Critical from the 1, and answer 1 is the second button, No.
  const struct {
    int32_t style;
    std::vector<std::u16string> buttons;
    AlertIcon icon;
    int answer;  // button index the user picks
    int32_t result;
  } cases[] = {
      {0x00, {u"OK"}, AlertIcon::Informational, 0, kAlertResultOk},
      {0x10, {u"OK"}, AlertIcon::Critical, 0, kAlertResultOk},
      {0x11, {u"OK", u"Cancel"}, AlertIcon::Critical, 1, kAlertResultCancel},
      {0x13, {u"Yes", u"No", u"Cancel"}, AlertIcon::Critical, 1, kAlertResultNo},
      {0x33, {u"Yes", u"No", u"Cancel"}, AlertIcon::Informational, 2, kAlertResultCancel},
      {0x24, {u"Yes", u"No"}, AlertIcon::Informational, 0, kAlertResultYes},
      {0x44, {u"Yes", u"No"}, AlertIcon::Informational, 1, kAlertResultNo},
      {0x02, {u"OK"}, AlertIcon::Informational, 0, kAlertResultOk},
      {0x04, {u"Yes", u"No"}, AlertIcon::Informational, 9, kAlertResultNo},  // a stray answer declines
  };
  for (const auto& test : cases) {
    backend_.ScriptAnswer(test.answer);
    EXPECT_EQ(RunAlert(u"Text", u"Title", test.style), test.result) << "style " << test.style;
    EXPECT_EQ(LastRequest().buttons, test.buttons) << "style " << test.style;
    EXPECT_EQ(LastRequest().icon, test.icon) << "style " << test.style;
  }
}

TEST_F(AlertsTest, TextSplitsAtTheFirstBlankLine) {
  // The first empty line ends the message. The details lose their outer blanks and line ends but
  // keep the later empty line.
  RunAlert(u"First line\nsecond line\n\n  Details\n\nmore \n", u"Title", 0);
  EXPECT_EQ(LastRequest().message, u"First line\nsecond line");
  EXPECT_EQ(LastRequest().informativeText, u"Details\n\nmore");
  EXPECT_EQ(LastRequest().title, u"Title");
  RunAlert(u"One\nparagraph", nullptr, 0);
  EXPECT_EQ(LastRequest().message, u"One\nparagraph");
  EXPECT_EQ(LastRequest().informativeText, u"");
  EXPECT_EQ(LastRequest().title, u"");
  // Null text and title are accepted and count as empty.
  RunAlert(nullptr, nullptr, 0);
  EXPECT_EQ(LastRequest().message, u"");
}

TEST_F(AlertsTest, BoxesOnTheMainTask) {
  ShowMessage(nullptr, u"Plain message", 0);
  EXPECT_EQ(LastRequest().title, u"Message title");
  EXPECT_EQ(LastRequest().icon, AlertIcon::Critical);
  EXPECT_EQ(LastRequest().buttons, std::vector<std::u16string>{u"OK"});

  // The same 0 that gives ShowMessage a critical icon gives an informational one here.
  ShowMessageById(0, "ER_take", 3, u"song");
  EXPECT_EQ(LastRequest().message, u"Take 3 of song is too long.");
  EXPECT_EQ(LastRequest().informativeText, u"Shorten it.");
  EXPECT_EQ(LastRequest().icon, AlertIcon::Informational);

  backend_.ScriptAnswer(0);
  // Button index 0, Yes, comes back as 1, and index 1, No, as 2.
  EXPECT_EQ(ShowErrorBox(u"Delete it?"), 1);
  EXPECT_EQ(LastRequest().title, u"Error title");
  EXPECT_EQ(LastRequest().buttons, (std::vector<std::u16string>{u"Yes", u"No"}));
  backend_.ScriptAnswer(1);
  EXPECT_EQ(ShowErrorBox(u"Delete it?"), 2);
  EXPECT_EQ(backend_.FrontRequests(), 2);
  backend_.ScriptAnswer(0);
  EXPECT_EQ(ShowAlertById("ER_take", 2, u"tune"), 1);
  EXPECT_EQ(LastRequest().message, u"Take 2 of tune is too long.");
  EXPECT_EQ(LastRequest().title, u"Error title");

  PlatformBeep();
  EXPECT_EQ(backend_.Bells(), 1);
}

TEST_F(AlertsTest, OffTheMainTaskNothingIsShownAndQuestionsAreDeclined) {
  backend_.ScriptAnswer(0);  // would be "Yes" if the box were shown
  int32_t answer = 0;
  std::thread worker([&answer] {
    answer = ShowErrorBox(u"Asked from a worker");
    ShowMessage(nullptr, u"From a worker", 0);
    ShowMessageById(0, "ER_take", 1, u"x");
  });
  // The join also makes it sound to read the plain variable the worker wrote.
  worker.join();
  EXPECT_EQ(answer, 2);
  EXPECT_TRUE(backend_.Requests().empty());
  EXPECT_EQ(backend_.FrontRequests(), 0);
}

TEST(AlertBackendTest, StandardErrorDeclinesQuestions) {
  StandardErrorAlertBackend backend;
  AlertRequest question;
  question.buttons = {u"Yes", u"No", u"Cancel"};
  testing::internal::CaptureStderr();
  question.title = u"Title";
  question.message = u"Message";
  // Index 2 is Cancel, the last of the three buttons.
  EXPECT_EQ(backend.RunModal(question), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title: Message\n");
}

}  // namespace
