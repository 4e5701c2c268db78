// instrument_data: makes the instrument model file from notes rendered with
// a General-MIDI soundfont.
//
//   instrument_data --soundfont FILE.sf2 --plan PLAN.txt --output MODEL
//                   [--work FOLDER]
//
// Every note of the plan is rendered, ripped and taught; the self-test's
// report "InstSelfTest.txt" and the working files stay in the work folder
// (default: "instrument-data-work" in the current folder); the model file is
// written to MODEL.
#include <cstdio>
#include <filesystem>
#include <string>

#include "model_training.h"

namespace {

int Usage()
{
  std::fprintf(stderr, "usage: instrument_data --soundfont FILE.sf2 --plan PLAN.txt --output MODEL [--work FOLDER]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv)
{
  std::string soundfont;
  std::string planPath;
  std::string output;
  std::string work = "instrument-data-work";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--soundfont") {
      soundfont = argv[i + 1];
    } else if (option == "--plan") {
      planPath = argv[i + 1];
    } else if (option == "--output") {
      output = argv[i + 1];
    } else if (option == "--work") {
      work = argv[i + 1];
    } else {
      return Usage();
    }
  }
  if (argc % 2 == 0 || soundfont.empty() || planPath.empty() || output.empty()) return Usage();

  std::error_code folderError;
  const std::filesystem::path renders = std::filesystem::path(work) / "renders";
  std::filesystem::create_directories(renders, folderError);
  if (folderError) {
    std::fprintf(stderr, "%s: %s\n", renders.c_str(), folderError.message().c_str());
    return 1;
  }
  StartTrainingEngine((std::filesystem::path(work) / "data").string());

  std::vector<PlanEntry> plan;
  std::string error;
  if (!ReadTrainingPlan(planPath, plan, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  NoteRenderer renderer(soundfont);
  if (!renderer.Ready()) {
    std::fprintf(stderr, "%s: the soundfont could not be loaded\n", soundfont.c_str());
    return 1;
  }

  const TrainingCounts counts = TeachPlan(plan, renderer, renders.string(), stdout);
  std::printf("%d renders, %d taught, %d skipped; %zu timbre groups, %zu timbre descriptions%s\n", counts.renders,
              counts.taught, counts.skipped, counts.groups, counts.descriptions,
              counts.tableFull ? " (a table is full)" : "");
  if (counts.taught == 0) {
    std::fprintf(stderr, "No note was taught: %s is left as it was\n", output.c_str());
    return 1;
  }
  if (!FinishModelData(output, work, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  std::printf("%s written; self-test report in %s\n", output.c_str(),
              (std::filesystem::path(work) / "InstSelfTest.txt").c_str());
  return 0;
}
