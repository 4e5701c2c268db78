/*
 * Keeps the state in a function-local static, so even static initialisers get it constructed.
 */
#include "document/document_state.h"

DocumentState& documentState()
{
  static DocumentState state;
  return state;
}
