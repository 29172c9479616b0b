// Capture of the immediate context's pipeline bindings, and their return to it. The capture holds one
// reference to each interface it took; a restore hands them back to the context and releases them.
#include "Backend_D3D.h"

namespace Kest {
namespace {

// Drops one reference and nulls the pointer; a null pointer is skipped, so calling it again does
// nothing.
template <typename T>
void ReleaseAndClear(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Does the same for each slot of a fixed-size array, with N taken from the array's type.
template <typename T, size_t N>
void ReleaseAll(T* (&objects)[N]) {
    for (T*& object : objects) {
        ReleaseAndClear(object);
    }
}

} // namespace

// One capture at a time: saving again before a restore returns STATE_ALREADY_SAVED and keeps the
// first capture. Each Direct3D 11 Get call adds a reference to the interface it returns, and
// ReleaseSavedRenderState drops those references.
int Backend_D3D::SaveRenderState() {
    if (stateSaved) {
        return STATE_ALREADY_SAVED;
    }
    if (!context) {
        return NOT_INITIALIZED;
    }
    SavedRenderState& saved = savedRenderState;
    context->VSGetConstantBuffers(0, SavedRenderState::kConstantBufferSlots, saved.vertexConstantBuffers);
    // The count goes in as the array's room and comes back as the number of viewports bound.
    saved.viewportCount = SavedRenderState::kViewports;
    context->RSGetViewports(&saved.viewportCount, saved.viewports);
    context->OMGetRenderTargets(1, &saved.renderTargetView, &saved.depthStencilView);
    // The class-instance counts are also in/out and must be reset before each get.
    saved.vertexClassInstanceCount = SavedRenderState::kClassInstances;
    context->VSGetShader(&saved.vertexShader, saved.vertexClassInstances, &saved.vertexClassInstanceCount);
    saved.pixelClassInstanceCount = SavedRenderState::kClassInstances;
    context->PSGetShader(&saved.pixelShader, saved.pixelClassInstances, &saved.pixelClassInstanceCount);
    context->PSGetShaderResources(0, 1, &saved.pixelShaderResource);
    context->PSGetSamplers(0, 1, &saved.pixelSampler);
    context->IAGetInputLayout(&saved.inputLayout);
    context->IAGetVertexBuffers(0, 1, &saved.vertexBuffer, &saved.vertexStride, &saved.vertexOffset);
    context->IAGetIndexBuffer(&saved.indexBuffer, &saved.indexFormat, &saved.indexOffset);
    context->IAGetPrimitiveTopology(&saved.topology);
    stateSaved = true;
    return BACKEND_OK;
}

// The Set calls take their own references, so releasing the capture afterwards leaves the bindings
// in place and allows the next save.
int Backend_D3D::RestoreRenderState() {
    if (!stateSaved) {
        return NO_SAVED_STATE;
    }
    if (!context) {
        return NOT_INITIALIZED;
    }
    SavedRenderState& saved = savedRenderState;
    context->VSSetConstantBuffers(0, SavedRenderState::kConstantBufferSlots, saved.vertexConstantBuffers);
    context->RSSetViewports(saved.viewportCount, saved.viewports);
    // Only render-target slot 0 is saved, so only slot 0 is restored.
    context->OMSetRenderTargets(1, &saved.renderTargetView, saved.depthStencilView);
    context->VSSetShader(saved.vertexShader, saved.vertexClassInstances, saved.vertexClassInstanceCount);
    context->PSSetShader(saved.pixelShader, saved.pixelClassInstances, saved.pixelClassInstanceCount);
    context->PSSetShaderResources(0, 1, &saved.pixelShaderResource);
    context->PSSetSamplers(0, 1, &saved.pixelSampler);
    context->IASetInputLayout(saved.inputLayout);
    context->IASetVertexBuffers(0, 1, &saved.vertexBuffer, &saved.vertexStride, &saved.vertexOffset);
    context->IASetIndexBuffer(saved.indexBuffer, saved.indexFormat, saved.indexOffset);
    context->IASetPrimitiveTopology(saved.topology);
    ReleaseSavedRenderState();
    return BACKEND_OK;
}

// Drops the capture without restoring it, and does nothing when none is held. Viewports, counts,
// strides and formats are plain values and are left as they are.
void Backend_D3D::ReleaseSavedRenderState() {
    if (!stateSaved) {
        return;
    }
    SavedRenderState& saved = savedRenderState;
    ReleaseAll(saved.vertexConstantBuffers);
    ReleaseAndClear(saved.renderTargetView);
    ReleaseAndClear(saved.depthStencilView);
    ReleaseAndClear(saved.vertexShader);
    ReleaseAll(saved.vertexClassInstances);
    ReleaseAndClear(saved.pixelShader);
    ReleaseAll(saved.pixelClassInstances);
    ReleaseAndClear(saved.pixelShaderResource);
    ReleaseAndClear(saved.pixelSampler);
    ReleaseAndClear(saved.inputLayout);
    ReleaseAndClear(saved.vertexBuffer);
    ReleaseAndClear(saved.indexBuffer);
    stateSaved = false;
}

} // namespace Kest
