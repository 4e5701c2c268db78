// The fixture of the score model tests: the notation fixture with the
// program's score layout answering (not set up until a test requires a
// signature), a fresh score per test, notes placed in staves and voices,
// and a recording fake of the script layer's bar reports.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "document/scripting_hooks.h"
#include "notation_fixture.h"
#include "theory/score_model.h"

using BarShift = std::tuple<uint32_t, int32_t, int32_t>;  // Rip key, bar, count

class ScoreTest : public NotationTest {
 protected:
  void SetUp() override
  {
    NotationTest::SetUp();
    InstallNotationLayout(nullptr);
    DestroyScoreModel();
    TrackAt(0)->noteArrayCount = 1;
    shifts().clear();
    document::scriptingHooks().ShiftBarObjects = [](uint32_t key, int32_t bar, int32_t count) {
      shifts().emplace_back(key, bar, count);
    };
  }

  void TearDown() override
  {
    DestroyScoreModel();
    document::scriptingHooks() = {};
    NotationTest::TearDown();
  }

  static std::vector<BarShift>& shifts()
  {
    static std::vector<BarShift> recorded;
    return recorded;
  }

  // A scored note (see AddScoredNote) in a staff and voice.
  static uint32_t AddVoiceNote(uint8_t staff, uint8_t voice, float start, float end,
                               const std::vector<uint32_t>& noteBars = {}, const std::vector<uint32_t>& restBars = {})
  {
    const uint32_t index = AddScoredNote(start, end, noteBars, restBars);
    Note(0, index).staff = staff;
    Note(0, index).voice = voice;
    return index;
  }

  // "note:note" with "<" for a continued start and ">" for a continuing
  // end, "note:rest" or "note:whole" per element of the bar.
  static std::vector<std::string> Summary(const ScoreBar& bar)
  {
    std::vector<std::string> summary;
    for (const auto& element : bar.Elements()) {
      int32_t note = 0;
      element->GetNoteIndex(note);
      std::string text = std::to_string(note) + ":";
      if (element->IsNote()) {
        text += std::string("note") + (element->StartFlag() ? "<" : "") + (element->EndFlag() ? ">" : "");
      } else {
        text += static_cast<const IRest&>(*element).IsWholeBar() ? "whole" : "rest";
      }
      summary.push_back(text);
    }
    return summary;
  }

  static std::vector<std::vector<std::string>> Summaries(const ScoreModel& score)
  {
    std::vector<std::vector<std::string>> all;
    for (uint32_t i = 0; i < score.BarCount(); ++i) all.push_back(Summary(score.Bar(i)));
    return all;
  }
};
