// One counted reference to a COM object, released when the holder goes or takes another.
#pragma once

#include <utility>

namespace Toolkit {

template <typename T>
class ComReference {
public:
    ComReference() = default;
    // Takes a new reference to `object`.
    explicit ComReference(T* object) : p(object) {
        if (p != nullptr) {
            p->AddRef();
        }
    }
    ComReference(const ComReference& other) : ComReference(other.p) {}
    ComReference(ComReference&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ComReference& operator=(ComReference other) noexcept {
        std::swap(p, other.p);
        return *this;
    }
    ~ComReference() { Reset(); }

    void Reset() {
        if (p != nullptr) {
            std::exchange(p, nullptr)->Release();
        }
    }
    // For an output parameter that hands over a reference: what was held is released first.
    T** ReleaseAndGetAddressOf() {
        Reset();
        return &p;
    }
    T* Get() const { return p; }
    T* operator->() const { return p; }

private:
    T* p = nullptr;
};

} // namespace Toolkit
