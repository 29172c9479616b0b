/*
 * Keeps per-context call logs in one process-wide table guarded by a mutex. StartContextTrace
 * opens an empty log for a context, RecordContextCall appends only to contexts whose log is open,
 * and StopContextTrace returns that log and removes it. The any flag lets callers skip the lock
 * while no log is open.
 */
#include "context_trace.h"

#include <atomic>
#include <map>
#include <mutex>

namespace kest::d3d11 {
namespace {

struct Traces {
    std::mutex mutex;
    std::map<const ID3D11DeviceContext*, std::vector<platform::ContextTraceEntry>> byContext;
    // True while at least one log is open. It is read relaxed, so only the lock decides whether a
    // call is recorded.
    std::atomic<bool> any{false};
};

Traces& AllTraces() {
    static Traces traces;
    return traces;
}

} // namespace

bool IsAnyContextTraced() {
    return AllTraces().any.load(std::memory_order_relaxed);
}

void RecordContextCall(const ID3D11DeviceContext* context, const platform::ContextTraceEntry& entry) {
    Traces& traces = AllTraces();
    std::lock_guard<std::mutex> lock(traces.mutex);
    auto found = traces.byContext.find(context);
    if (found != traces.byContext.end()) {
        found->second.push_back(entry);
    }
}

} // namespace kest::d3d11

namespace kest::platform {

void StartContextTrace(ID3D11DeviceContext* context) {
    auto& traces = d3d11::AllTraces();
    std::lock_guard<std::mutex> lock(traces.mutex);
    // Starting a context that is already traced discards what its log held.
    traces.byContext[context].clear();
    traces.any.store(true);
}

std::vector<ContextTraceEntry> StopContextTrace(ID3D11DeviceContext* context) {
    auto& traces = d3d11::AllTraces();
    std::lock_guard<std::mutex> lock(traces.mutex);
    std::vector<ContextTraceEntry> calls;
    auto found = traces.byContext.find(context);
    if (found != traces.byContext.end()) {
        calls = std::move(found->second);
        traces.byContext.erase(found);
    }
    // The flag drops once the last open log is removed.
    traces.any.store(!traces.byContext.empty());
    return calls;
}

} // namespace kest::platform
