/*
 * Keeps a mesh's vertex and index lists in two dynamic Direct3D 11 buffers. CreateBuffers rebuilds
 * both from the lists. UpdateBuffers rewrites them through discard mappings and replaces a buffer
 * only when its list no longer fits. The capacity fields record each buffer's byte size, so Draw
 * never asks for more indices than the index buffer holds. The user data is only held.
 */
#include "Mesh_D3D.h"

#include "ReleaseAndClear.h"

#include <algorithm>
#include <cstring>

namespace Kest {
namespace {

template <class T>
ID3D11Buffer* MakeDynamicBuffer(ID3D11Device* device, const std::vector<T>& items, UINT bindFlag) {
    // An empty list gives null, and the callers then record a capacity of zero.
    if (items.empty()) {
        return nullptr;
    }
    D3D11_BUFFER_DESC description{};
    description.ByteWidth = static_cast<UINT>(items.size() * sizeof(T));
    description.Usage = D3D11_USAGE_DYNAMIC;
    description.BindFlags = bindFlag;
    description.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = items.data();
    ID3D11Buffer* buffer = nullptr;
    // A failed creation leaves `buffer` null, which the callers treat the same as an empty list.
    device->CreateBuffer(&description, &data, &buffer);
    return buffer;
}

} // namespace

Mesh_D3D::Mesh_D3D(ID3D11Device* device, ID3D11DeviceContext* context) : Base_D3D(device, context) {}

Mesh_D3D::~Mesh_D3D() {
    ReleaseAndClear(vertexBuffer);
    ReleaseAndClear(indexBuffer);
}

void Mesh_D3D::SetUserData(std::shared_ptr<void> data) {
    userData = std::move(data);
}

void Mesh_D3D::CreateBuffers() {
    ReleaseAndClear(vertexBuffer);
    ReleaseAndClear(indexBuffer);
    vertexBuffer = MakeDynamicBuffer(device, vertices, D3D11_BIND_VERTEX_BUFFER);
    vertexCapacity = vertexBuffer ? static_cast<UINT>(vertices.size() * sizeof(Vertex)) : 0;
    indexBuffer = MakeDynamicBuffer(device, indices, D3D11_BIND_INDEX_BUFFER);
    indexCapacity = indexBuffer ? static_cast<UINT>(indices.size() * sizeof(uint32_t)) : 0;
}

void Mesh_D3D::UpdateBuffers() {
    WriteBuffer(vertexBuffer, vertexCapacity, vertices, D3D11_BIND_VERTEX_BUFFER);
    WriteBuffer(indexBuffer, indexCapacity, indices, D3D11_BIND_INDEX_BUFFER);
}

template <class T>
void Mesh_D3D::WriteBuffer(ID3D11Buffer*& buffer, UINT& capacity, const std::vector<T>& items,
                           UINT bindFlag) {
    const size_t bytes = items.size() * sizeof(T);
    // A list that grew gets a new buffer created already holding its data, so no mapping follows.
    // For example, 48 indices (192 bytes) against a 144-byte buffer. A list that shrank keeps its
    // larger buffer and capacity.
    if (bytes > capacity) {
        ReleaseAndClear(buffer);
        buffer = MakeDynamicBuffer(device, items, bindFlag);
        capacity = buffer ? static_cast<UINT>(bytes) : 0;
        return;
    }
    // Nothing is written when there is no buffer, or when the list is now empty.
    if (!buffer || bytes == 0) {
        return;
    }
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // A failed mapping is not written through.
    if (FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) || !mapped.pData) {
        return;
    }
    std::memcpy(mapped.pData, items.data(), bytes);
    context->Unmap(buffer, 0);
}

void Mesh_D3D::Draw() {
    if (!vertexBuffer || !indexBuffer) {
        return;
    }
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    context->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R32_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Lists that grew since the buffers were written draw only what the index buffer holds.
    const UINT count = std::min(static_cast<UINT>(indices.size()), indexCapacity / UINT(sizeof(uint32_t)));
    context->DrawIndexed(count, 0, 0);
}

} // namespace Kest
