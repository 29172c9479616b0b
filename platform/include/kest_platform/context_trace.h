// Layer-internal: a record of the maps and draws made on a device context, for tests that check how a caller
// splits its work into calls (which buffers it maps and how, how many draws with which ranges and texture).
#pragma once

#include <vector>

#include "../d3d11.h"

namespace kest::platform {

struct ContextTraceEntry {
    enum class Call { Map, Draw, DrawIndexed };
    Call call;
    ID3D11Resource* resource = nullptr;             // Map: the resource (identity only, no reference)
    D3D11_MAP mapType{};                            // Map
    UINT count = 0;                                 // Draw: vertices; DrawIndexed: indices
    UINT start = 0;                                 // Draw: first vertex; DrawIndexed: first index
    INT baseVertex = 0;                             // DrawIndexed
    ID3D11ShaderResourceView* pixelView0 = nullptr; // draws: the view bound at t0 of the pixel stage
};

// Starts recording the context's calls, dropping any record kept so far.
void StartContextTrace(ID3D11DeviceContext* context);
// Ends recording and hands over the calls made since the start, in order.
std::vector<ContextTraceEntry> StopContextTrace(ID3D11DeviceContext* context);

} // namespace kest::platform
