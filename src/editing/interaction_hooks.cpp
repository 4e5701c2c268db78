/*
 * Holds the program's one hook table, created with its defaults on first use.
 */
#include "editing/interaction_hooks.h"

namespace editing {

InteractionHooks& interactionHooks()
{
  static InteractionHooks hooks;
  return hooks;
}

}  // namespace editing
