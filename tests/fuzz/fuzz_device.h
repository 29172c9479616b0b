// The device a fuzz target uses for its whole run: made on the first input, kept to the end of the process.
#pragma once

#include <d3d11.h>

// Aborts when no device can be made: a run without one would test nothing.
ID3D11Device* FuzzDevice();

// What a loader gave: on success the texture and view are released; a failure must have left both null
// (the process aborts otherwise, so the fuzzer keeps the input).
void ReleaseLoaded(HRESULT hr, ID3D11Resource* texture, ID3D11ShaderResourceView* view);
