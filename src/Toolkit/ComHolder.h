// Holds one reference to a COM object and releases it when it goes.
#pragma once

namespace Toolkit {

template <class T>
class ComHolder {
public:
    ComHolder() = default;
    ~ComHolder() {
        if (p_ != nullptr) {
            p_->Release();
        }
    }
    ComHolder(const ComHolder&) = delete;
    ComHolder& operator=(const ComHolder&) = delete;

    // For an output parameter of a holder that holds nothing yet.
    T** Out() { return &p_; }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};

} // namespace Toolkit
