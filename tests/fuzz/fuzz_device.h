// The device a fuzz target uses for its whole run: made on the first input, kept to the end of the process.
#pragma once

#include <d3d11.h>

// Aborts when no device can be made: a run without one would test nothing.
ID3D11Device* FuzzDevice();
