// The plan of the instrument-data tool: which notes of which General-MIDI
// program are rendered and taught as which built-in instrument type.
//
// One line per taught type, fields separated by blanks; '#' starts a
// comment:
//
//   type  program  first-last/step  velocities  held  release  level
//   3     1        24-105/6         100         0.8   0.4      3
//
// type: a pitched built-in instrument type (1-18 or 21-29); program: the
// General-MIDI program of bank 0, counted from 1; the pitches from first to
// last in steps, inside the type's note range; one or two velocities
// (1-127, comma-separated); held and release in seconds; the teaching
// level 1-5.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlanEntry {
  uint16_t type = 0;
  int32_t program = 0;  // 1..128
  int32_t firstPitch = 0;
  int32_t lastPitch = 0;
  int32_t pitchStep = 1;
  std::vector<int32_t> velocities;
  double heldSeconds = 0.0;
  double releaseSeconds = 0.0;
  int32_t level = 0;
  int32_t line = 0;  // in the plan file, for messages

  // The taught pitches: first, first + step, ... up to last.
  std::vector<int32_t> Pitches() const;
  // Pitches between the taught ones (first + step / 2, ...), for checking
  // what matching makes of notes it was not taught.
  std::vector<int32_t> HeldOutPitches() const;
};

// Parses one line; false with a message in error (without the line number)
// when a field is missing, malformed or out of range. A blank or comment
// line gives true and an entry of type 0.
bool ParsePlanLine(const std::string& text, PlanEntry& entry, std::string& error);

// Reads a whole plan; false with "<path>:<line>: <message>" in error on the
// first bad line, an unreadable file or a plan without entries.
bool ReadTrainingPlan(const std::string& path, std::vector<PlanEntry>& plan, std::string& error);
