// The toolkit's exception for a failed Direct3D call, and the check that throws it.
#pragma once

#include <cstdio>
#include <exception>

#include <windows.h>

namespace Toolkit {

class com_exception : public std::exception {
public:
    explicit com_exception(HRESULT hr) noexcept : result(hr) {
        std::snprintf(text, sizeof text, "Failure with HRESULT of %08X", static_cast<unsigned int>(hr));
    }

    const char* what() const noexcept override { return text; }
    HRESULT get_result() const noexcept { return result; }

private:
    HRESULT result;
    // Each object keeps its own text, so what() stays valid for as long as the exception does.
    char text[40];
};

inline void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr)) {
        throw com_exception(hr);
    }
}

} // namespace Toolkit
