// What matching makes of the shipped instrument model data (resources/idat).
//
//   instrument_data_matching [--plan PLAN.txt] [--training FILE.sf2]
//                            [--second FILE.sf2] [--model BASE]
//
// For every type of the plan, the pitches between the taught ones are
// rendered, ripped as the Ripper rips (one voice, one section) and scored
// alone against the shipped data; one table per soundfont prints, per taught
// type, how many of its notes came out as their own type and what the
// others came out as. The training soundfont (default FluidR3_GM) overstates
// what matching does on other material; the second (default TimGM6mb) is a
// fairer guess. --model reads BASE.idat in place of the shipped file. Best
// run from a Release build.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "model_training.h"
#include "note_render.h"
#include "notes/instrument_models.h"
#include "platform/text16.h"
#include "training_plan.h"

namespace {

std::string TypeName(uint16_t instrument)
{
  if (instrument == kNoInstrument) return "none";
  const InstrumentModel* row = InstrumentModelRow(instrument);
  return row != nullptr && row->name ? Text16ToUtf8(row->name.get()) : std::to_string(instrument);
}

// The first candidate of each held-out note of the entry; notes that gave no
// ripped note count as "none".
std::map<uint16_t, int32_t> MatchHeldOutNotes(NoteRenderer& renderer, const PlanEntry& entry,
                                              const std::string& renders)
{
  std::map<uint16_t, int32_t> outcomes;
  for (const int32_t pitch : entry.HeldOutPitches()) {
    const int32_t note = RenderAndRip(renderer, entry, pitch, entry.velocities.front(), renders);
    ++outcomes[ScoreNoteAlone(note)];
  }
  return outcomes;
}

void PrintTable(const std::string& soundfont, const std::vector<PlanEntry>& plan, const std::string& renders)
{
  NoteRenderer renderer(soundfont);
  if (!renderer.Ready()) {
    std::printf("%s: the soundfont could not be loaded\n\n", soundfont.c_str());
    return;
  }
  std::printf("Held-out notes from %s\n%-16s %9s  others\n", soundfont.c_str(), "taught type", "own/all");
  int32_t own = 0;
  int32_t all = 0;
  for (const PlanEntry& entry : plan) {
    const std::map<uint16_t, int32_t> outcomes = MatchHeldOutNotes(renderer, entry, renders);
    int32_t count = 0;
    std::string others;
    for (const auto& [instrument, n] : outcomes) {
      count += n;
      if (instrument != entry.type) others += TypeName(instrument) + " " + std::to_string(n) + "  ";
    }
    const int32_t hits = outcomes.contains(entry.type) ? outcomes.at(entry.type) : 0;
    std::printf("%-16s %4d/%-4d  %s\n", TypeName(entry.type).c_str(), hits, count, others.c_str());
    own += hits;
    all += count;
  }
  std::printf("%-16s %4d/%-4d\n\n", "all", own, all);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
  std::string planPath = SONABELLE_INSTRUMENT_PLAN;
  std::string training = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
  std::string second = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  std::string model;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--plan") {
      planPath = argv[i + 1];
    } else if (option == "--training") {
      training = argv[i + 1];
    } else if (option == "--second") {
      second = argv[i + 1];
    } else if (option == "--model") {
      model = argv[i + 1];
    } else {
      argc = 0;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "usage: instrument_data_matching [--plan PLAN.txt] [--training SF2] [--second SF2] [--model BASE]\n");
    return 2;
  }
  // A fresh folder of its own: a fixed name in the shared temporary folder could be another user's, or a link,
  // and the folder is removed whole at the end.
  std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-instrument-matching-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("instrument_data_matching: the temporary folder");
    return 1;
  }
  const std::filesystem::path work = pattern;
  std::filesystem::create_directories(work / "renders");
  StartTrainingEngine((work / "data").string());
  std::vector<PlanEntry> plan;
  std::string error;
  if (!ReadTrainingPlan(planPath, plan, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::filesystem::remove_all(work);
    return 1;
  }
  Text16 modelPath[kPathCapacity] = {};
  if (!model.empty()) Text16FromFileName(modelPath, kPathCapacity, std::filesystem::absolute(model).string());
  LoadInstrumentModels(model.empty() ? nullptr : modelPath);
  std::printf("%zu timbre groups, %zu timbre descriptions in the model file\n\n",
              GlobalTimbreStore().groups.size(), GlobalTimbreStore().descriptions.size());
  PrintTable(training, plan, (work / "renders").string());
  PrintTable(second, plan, (work / "renders").string());
  std::filesystem::remove_all(work);
  return 0;
}
