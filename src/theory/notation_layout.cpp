/*
 * Chooses the layout on each call: the installed pointer if there is one, otherwise the score
 * layout, so installing takes effect at once.
 */
#include "theory/notation_layout.h"

#include "theory/score_layout.h"

namespace {

NotationLayout*& installedLayout()
{
  static NotationLayout* layout = nullptr;
  return layout;
}

}  // namespace

NotationLayout& CurrentNotationLayout()
{
  NotationLayout* installed = installedLayout();
  return installed != nullptr ? *installed : GetScoreLayout();
}

void InstallNotationLayout(NotationLayout* layout) { installedLayout() = layout; }
