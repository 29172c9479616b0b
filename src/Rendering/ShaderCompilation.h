// One compilation step of a shader: the code on success, nothing when the compiler failed or said anything.
#pragma once

#include <d3dcommon.h>

namespace Kest {

// Takes over the results of one compiler call. Diagnostic text goes to the debugger output and makes the
// step fail even when code came back (a warning); so does a failed call or missing code. Returns the code,
// owned by the caller, or null.
ID3DBlob* AcceptCompiledCode(HRESULT result, ID3DBlob* code, ID3DBlob* diagnostics);

} // namespace Kest
