/*
 * COM task memory over malloc and free; a zero-size request asks for one byte so a successful
 * allocation is never a null pointer.
 */
#include <cstdlib>

#include "combaseapi.h"

LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) {
    return std::malloc(size == 0 ? 1 : size);
}

void WINAPI CoTaskMemFree(LPVOID memory) {
    std::free(memory);
}
