// The context's side of kest_platform/context_trace.h.
#pragma once

#include "kest_platform/context_trace.h"

namespace kest::d3d11 {

// Cheap when no context is traced.
bool IsAnyContextTraced();
void RecordContextCall(const ID3D11DeviceContext* context, const platform::ContextTraceEntry& entry);

} // namespace kest::d3d11
