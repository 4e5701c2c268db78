#include "theory/bar_grid_rebuild.h"

#include <algorithm>

#include "document/bar_grid.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "notes/bar_finding.h"
#include "theory/score_model.h"

int32_t WVGetLastBarIndex()
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr && track->barCount > 0 ? track->barCount - 1 : 0;
}

int32_t WVRebuildBarsFrom(int32_t bar, uint32_t flags, const void*, int32_t option)
{
  if ((flags & kRebuildNothing) != 0) return -1;
  GetScoreModel().RebuildFromBars();
  if (GetScoreModel().BarCount() == 0 || TrackAt(-1) == nullptr) return -1;
  if ((flags & kRebuildFromLastBar) != 0) bar = WVGetLastBarIndex();
  // The callers pass an existing bar; any other index is limited to the
  // grid, so the count never grows over bar times that were never set.
  const int32_t c = std::clamp(bar, 0, WVGetLastBarIndex());
  const uint32_t ripKey = TrackRipKey(trackStore().current);
  document::scriptingHooks().ShiftBarObjects(ripKey, c, c - TrackAt(-1)->barCount);
  TrackAt(-1)->barCount = c + 1;
  if (!IsBarGridComplete(GetBarGridChecker())) {
    if ((flags & kRebuildExtendRegularly) != 0) {
      WVExtendBarsRegularly(c + 1);
    } else {
      WVFindBarsAndBeats(c + 1, 0, flags, (option & 0xFF) != 0);
    }
  }
  document::scriptingHooks().ShiftBarObjects(ripKey, c, TrackAt(-1)->barCount - c);
  return -1;
}
