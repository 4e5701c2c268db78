// The step folder of a Rip or RipCut key as the undo store leaves it on
// disk, for tests that check a history really went.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "document/undo_step_files.h"
#include "platform/text16.h"

inline std::filesystem::path UndoStepFolder(uint32_t key)
{
  return std::filesystem::path(Text16ToUtf8(UndoFolderPath(key).text));
}

// Leaves a step's snapshot file in the key's step folder, as a stored step does.
inline void PutUndoStepFile(uint32_t key)
{
  std::filesystem::create_directories(UndoStepFolder(key));
  std::ofstream(UndoStepFolder(key) / "Undo0000", std::ios::binary) << "step";
}

// Whether the key's step folder still holds a file.
inline bool UndoStepFolderHoldsFiles(uint32_t key)
{
  const std::filesystem::path folder = UndoStepFolder(key);
  return std::filesystem::exists(folder) && !std::filesystem::is_empty(folder);
}
