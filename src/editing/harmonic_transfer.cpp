#include "editing/harmonic_transfer.h"

HarmonicTransferState& harmonicTransferState()
{
  static HarmonicTransferState state;
  return state;
}

float HarmonicTransferAmount()
{
  HarmonicTransferState& state = harmonicTransferState();
  if (state.mode != kHarmonicTransfer) state.amount = 0.0f;
  return state.amount;
}

bool IsHarmonicTransferMode() { return harmonicTransferState().mode == kHarmonicTransfer; }

bool IsPercussionTransferMode() { return harmonicTransferState().mode == kPercussionTransfer; }

float TransferFactor()
{
  const float amount = harmonicTransferState().amount;
  if (amount > 0.0f) return amount + 1.0f;
  if (amount < 0.0f) return 1.0f / (1.0f - amount);
  return 1.0f;
}
