/*
 * Fills function slots in the hook tables of other folders, through which they reach key
 * detection, the score model and the chord tables. Small adapters bridge the signatures that
 * differ. The score model is fetched anew at each rebuild, so no reference to it is kept here.
 */
#include "theory/hook_installation.h"

#include "audio/theory_hooks.h"
#include "document/theory_hooks.h"
#include "document/time_signature_value.h"
#include "document/track_store.h"
#include "notes/theory_hooks.h"
#include "theory/chord_tables.h"
#include "theory/key_detection.h"
#include "theory/metrical_tree.h"
#include "theory/score_model.h"

namespace {

int32_t RebuildScoreFromBars() { return GetScoreModel().RebuildFromBars(); }

// One bar from the notes, with the current track's signature and a
// metrical tree of resolution 32.
int32_t RebuildScoreBar(int32_t barIndex)
{
  const TrackRecord* track = TrackAt(-1);
  // A negative bar has to be refused before the cast below, which would turn -1 into 4294967295.
  if (track == nullptr || barIndex < 0) return 0;
  const TimeSignatureValue signature(track->timeSignatureNumerator, track->timeSignatureDenominator);
  MetricNode tree;
  BuildMetricalTree(tree, signature, 32);
  const int32_t answer = GetScoreModel().RebuildBar(static_cast<uint32_t>(barIndex), signature, tree);
  ReleaseMetricalTree(tree);
  return answer;
}

}  // namespace

void InstallTheoryHooks()
{
  document::theoryHooks().DetectStartAndEndKeys = [](int32_t track, int32_t& startKey, int32_t& endKey) {
    KeyValue start;
    KeyValue end;
    DetectStartAndEndKeys(track, start, end);
    // Packed puts the minor keys in the upper 16 bits and the major keys in the lower; signature 0
    // in both gives 0x00400040.
    startKey = start.Packed();
    endKey = end.Packed();
  };
  document::theoryHooks().DestroyScoreModel = DestroyScoreModel;
  audio::theoryHooks().RebuildScoreFromBars = RebuildScoreFromBars;
  notes::theoryHooks().RebuildFromBars = RebuildScoreFromBars;
  notes::theoryHooks().RebuildBar = RebuildScoreBar;
  notes::theoryHooks().ChordSlotsNotesChanged = ChordSlotsNotesChanged;
}
