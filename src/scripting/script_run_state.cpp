/*
 * Defines the three owner variables, each starting with no owner.
 */
#include "scripting/script_run_state.h"

int32_t DocumentAccessOwner = kAccessOwnerNone;
int32_t LastDocumentAccessOwner = kAccessOwnerNone;
int32_t ViewControlOwner = -1;
