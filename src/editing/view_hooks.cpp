/*
 * Holds the one shared ViewHooks table, built with its defaults on first use.
 */
#include "editing/view_hooks.h"

namespace editing {

ViewHooks& viewHooks()
{
  static ViewHooks hooks;
  return hooks;
}

}  // namespace editing
