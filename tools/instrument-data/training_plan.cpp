/*
 * Turns the text of a plan into checked PlanEntry records, and an entry into the pitches it stands
 * for. ReadTrainingPlan hands each line to ParsePlanLine, which splits it into words and checks
 * them from left to right, stopping at the first bad one. Entry type 0 is the sign between the two
 * for a line that holds nothing to teach. The checks made here are what let Pitches loop without
 * checks of its own.
 */
#include "training_plan.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "notes/instrument_models.h"

namespace {

constexpr double kLongestHeldSeconds = 10.0;
constexpr double kLongestReleaseSeconds = 5.0;

// The whole text must be the number: "12x", "+5" and an empty text all fail.
bool ParseInt(const std::string& text, int32_t& value)
{
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc() && stop == end;
}

bool ParseSeconds(const std::string& text, double& value)
{
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc() && stop == end;
}

// "first-last/step"; "first-last" steps by 1, a single pitch is its own range.
bool ParsePitches(const std::string& text, PlanEntry& entry)
{
  const size_t dash = text.find('-');
  const size_t slash = text.find('/');
  // A missing sign is npos, larger than any position, so the smaller of the two ends the first
  // number, or the whole text does. "24-105/6" splits into 24, 105 and 6. A leading minus leaves
  // the first part empty, which fails to parse.
  const std::string first = text.substr(0, std::min(dash, slash));
  std::string last = first;
  if (dash != std::string::npos) last = text.substr(dash + 1, slash == std::string::npos ? std::string::npos : slash - dash - 1);
  entry.pitchStep = 1;
  if (slash != std::string::npos && !ParseInt(text.substr(slash + 1), entry.pitchStep)) return false;
  // A step below 1 must not pass, since Pitches adds it until it is beyond the last pitch and
  // would not end with 0.
  return ParseInt(first, entry.firstPitch) && ParseInt(last, entry.lastPitch) && entry.pitchStep >= 1 &&
         entry.firstPitch <= entry.lastPitch;
}

bool ParseVelocities(const std::string& text, std::vector<int32_t>& velocities)
{
  velocities.clear();
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    int32_t velocity = 0;
    if (!ParseInt(item, velocity) || velocity < 1 || velocity > 127) return false;
    velocities.push_back(velocity);
  }
  return !velocities.empty() && velocities.size() <= 2;
}

bool IsPitchedBuiltInType(int32_t type)
{
  // The range is checked on the signed value, before the cast could turn a negative number into a
  // large index.
  if (type < 1 || type >= kBuiltInInstrumentModels) return false;
  const InstrumentModel* row = InstrumentModelRow(static_cast<uint32_t>(type));
  return row != nullptr && (row->flags & ModelUnpitched) == 0;
}

}  // namespace

std::vector<int32_t> PlanEntry::Pitches() const
{
  std::vector<int32_t> pitches;
  // The last pitch is included only when a step lands on it: 24-105/6 gives 24, 30 and so on up to
  // 102, 14 pitches in all.
  for (int32_t pitch = firstPitch; pitch <= lastPitch; pitch += pitchStep) pitches.push_back(pitch);
  return pitches;
}

std::vector<int32_t> PlanEntry::HeldOutPitches() const
{
  std::vector<int32_t> pitches;
  // With a step of 1 no whole pitch lies between two taught ones, so the list is empty.
  if (pitchStep < 2) return pitches;
  // Half the step is rounded down, so a step of 5 starts 2 above the first pitch. For 24-105/6 the
  // list runs from 27 to 99; 105 is left out because it must stay below the last pitch.
  for (int32_t pitch = firstPitch + pitchStep / 2; pitch < lastPitch; pitch += pitchStep) pitches.push_back(pitch);
  return pitches;
}

bool ParsePlanLine(const std::string& text, PlanEntry& entry, std::string& error)
{
  // Drops what an earlier line left in the entry, so that a blank line comes back with type 0.
  entry = PlanEntry();
  std::stringstream fields(text.substr(0, text.find('#')));
  std::vector<std::string> words;
  for (std::string word; fields >> word;) words.push_back(word);
  if (words.empty()) return true;
  if (words.size() != 7) {
    error = "expected 7 fields (type program pitches velocities held release level), found " +
            std::to_string(words.size());
    return false;
  }
  int32_t type = 0;
  if (!ParseInt(words[0], type) || !IsPitchedBuiltInType(type)) {
    error = "'" + words[0] + "' is not a pitched built-in instrument type (1-18, 21-29)";
    return false;
  }
  if (!ParseInt(words[1], entry.program) || entry.program < 1 || entry.program > 128) {
    error = "'" + words[1] + "' is not a General-MIDI program (1-128)";
    return false;
  }
  // The row cannot be null here, as IsPitchedBuiltInType has just accepted the type.
  const InstrumentModel* row = InstrumentModelRow(static_cast<uint32_t>(type));
  if (!ParsePitches(words[2], entry) || entry.firstPitch < row->lowestNote || entry.lastPitch > row->upperNote) {
    error = "'" + words[2] + "' is not a pitch range first-last/step inside " + std::to_string(row->lowestNote) +
            "-" + std::to_string(row->upperNote);
    return false;
  }
  if (!ParseVelocities(words[3], entry.velocities)) {
    error = "'" + words[3] + "' is not one or two velocities (1-127)";
    return false;
  }
  // The comparison is negated so that "nan", which from_chars accepts, is refused: a plain test
  // for 0 or below would let it through. Infinity fails the upper limit.
  if (!ParseSeconds(words[4], entry.heldSeconds) || !(entry.heldSeconds > 0.0) ||
      entry.heldSeconds > kLongestHeldSeconds) {
    error = "'" + words[4] + "' is not a held length in seconds (above 0, at most 10)";
    return false;
  }
  if (!ParseSeconds(words[5], entry.releaseSeconds) || !(entry.releaseSeconds >= 0.0) ||
      entry.releaseSeconds > kLongestReleaseSeconds) {
    error = "'" + words[5] + "' is not a release in seconds (0 to 5)";
    return false;
  }
  if (!ParseInt(words[6], entry.level) || entry.level < 1 || entry.level > 5) {
    error = "'" + words[6] + "' is not a teaching level (1-5)";
    return false;
  }
  // Set only after all fields have passed, so a refused line never carries a type.
  entry.type = static_cast<uint16_t>(type);
  return true;
}

bool ReadTrainingPlan(const std::string& path, std::vector<PlanEntry>& plan, std::string& error)
{
  plan.clear();
  std::ifstream file(path);
  if (!file) {
    error = path + ": cannot be read";
    return false;
  }
  int32_t number = 0;
  for (std::string text; std::getline(file, text);) {
    // Counts blank and comment lines too, so the number in a message matches the line in the file.
    ++number;
    PlanEntry entry;
    std::string message;
    if (!ParsePlanLine(text, entry, message)) {
      error = path + ":" + std::to_string(number) + ": " + message;
      // The entries read before the bad line remain in plan, so the caller has to go by the
      // result.
      return false;
    }
    entry.line = number;
    if (entry.type != 0) plan.push_back(entry);
  }
  if (plan.empty()) {
    error = path + ": the plan has no entries";
    return false;
  }
  return true;
}
