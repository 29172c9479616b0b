#include "ShaderCompilation.h"

#include <string>

#include <windows.h>

namespace Kest {

ID3DBlob* AcceptCompiledCode(HRESULT result, ID3DBlob* code, ID3DBlob* diagnostics) {
    bool failed = FAILED(result) || !code;
    if (diagnostics) {
        const char* text = static_cast<const char*>(diagnostics->GetBufferPointer());
        std::string message(text ? text : "", text ? diagnostics->GetBufferSize() : 0);
        // The text may carry its own terminating zero; the debugger gets it as one string.
        message.resize(std::char_traits<char>::length(message.c_str()));
        if (!message.empty()) {
            failed = true;
            OutputDebugStringA(message.c_str());
        }
        diagnostics->Release();
    }
    if (failed) {
        if (code) {
            code->Release();
        }
        return nullptr;
    }
    return code;
}

} // namespace Kest
