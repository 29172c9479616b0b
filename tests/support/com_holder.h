// Holds one reference to a COM object and releases it when it goes or is reset.
#pragma once

template <class T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Com(Com&& other) noexcept : p(other.p) { other.p = nullptr; }
    ~Com() { Reset(); }

    void Reset() {
        if (p != nullptr) {
            p->Release();
            p = nullptr;
        }
    }
    // For output parameters: what was held is released first, so that a reused holder does not leak.
    T** operator&() {
        Reset();
        return &p;
    }
    T* operator->() const { return p; }
    T* get() const { return p; }
    operator T*() const { return p; }

    T* p = nullptr;
};
