#include "theory/notation_layout.h"

#include "theory/notation_elements.h"

namespace {

// A layout whose tables hold nothing and that knows no beam groups.
class EmptyNotationLayout final : public NotationLayout {
 public:
  NotationSegmentRun SegmentsForNote(uint32_t) override { return {}; }
  NotationSegmentRun SegmentsForRest(uint32_t) override { return {}; }
  NotationSegmentRun WholeBarRestSegments() override { return {}; }
  void PlaceNote(INote& note) override { note.AppendSegments({}, note.Position()); }
  void PlaceRest(IRest& rest) override { rest.AppendSegments({}); }
  bool CanBeam(NotationSpan, NotationSpan) override { return true; }
};

NotationLayout*& installedLayout()
{
  static NotationLayout* layout = nullptr;
  return layout;
}

}  // namespace

NotationLayout& CurrentNotationLayout()
{
  static EmptyNotationLayout programLayout;
  NotationLayout* installed = installedLayout();
  return installed != nullptr ? *installed : programLayout;
}

void InstallNotationLayout(NotationLayout* layout) { installedLayout() = layout; }
