// The fixture of the tempo finder tests: the dormant fixture at a metronome
// of 120 BPM, with the tempo finder's state and onset list released before
// and after every test.
#pragma once

#include "document/document_state.h"
#include "dormant/onset_list.h"
#include "dormant/tempo_finder_state.h"
#include "dormant_fixture.h"

class TempoTest : public DormantTest {
 protected:
  void SetUp() override
  {
    DormantTest::SetUp();
    documentState().fileValues.tempo = 120;
    dormant::TempoFinderState::Release();
    dormant::ReleaseOnsetList();
  }
  void TearDown() override
  {
    dormant::TempoFinderState::Release();
    dormant::ReleaseOnsetList();
    DormantTest::TearDown();
  }
};
