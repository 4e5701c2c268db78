// A track's Rip as its file holds it: tests that an edit, or an edit and
// its Undo, leaves a Rip as it was compare these bytes.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "document/rip_file.h"
#include "platform/folders.h"
#include "platform/text16.h"

// Saves the track's Rip quietly to a file of the shared folder (the Rip's
// own path and saved mark stay as they are) and answers the file's bytes;
// empty, with a failure recorded, when it cannot be saved.
inline std::string SavedRipBytes(int32_t track)
{
  Text16 path[kPathCapacity];
  SharedFolderPath(path, u"compared.rip");
  if (!SaveRipFile(path, true, false, false, track, true)) {
    ADD_FAILURE() << "the Rip of track " << track << " could not be saved";
    return {};
  }
  std::ifstream in(Text16ToUtf8(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the track's Rip saves as it did when `before` was taken; a
// failure tells the size and the first byte where the two differ.
inline ::testing::AssertionResult SavesAs(int32_t track, const std::string& before)
{
  const std::string now = SavedRipBytes(track);
  if (now == before) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < now.size() && at < before.size() && now[at] == before[at]) ++at;
  return ::testing::AssertionFailure() << "the Rip saves as " << now.size() << " bytes, not " << before.size()
                                       << ", first differing at byte " << at;
}
