#pragma once

#include "bridge/DriftFifo.h"

// The FIFO's push and pull written out plainly, one frame and one channel at a time, straight
// from the algorithm and with no attention to speed. The optimised DriftFifo must produce the
// same samples and the same state, bit for bit.
void referencePush (DriftFifo& fifo, const float* const* inputs, int numInputs, int frames);
void referencePull (DriftFifo& fifo, float* const* outputs, int numOutputs, int frames);
