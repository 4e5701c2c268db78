#include "theory/hook_installation.h"

#include "document/theory_hooks.h"
#include "theory/key_detection.h"

void InstallTheoryHooks()
{
  document::theoryHooks().DetectStartAndEndKeys = [](int32_t track, int32_t& startKey, int32_t& endKey) {
    KeyValue start;
    KeyValue end;
    DetectStartAndEndKeys(track, start, end);
    startKey = start.Packed();
    endKey = end.Packed();
  };
}
