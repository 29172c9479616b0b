/*
 * Makes the imaging factory once, under the mutex, and hands the same pointer to every later
 * caller. The version-2 class is tried first and the version-1 class only when that fails. When
 * both fail nothing is stored, so the next call tries again.
 */
#include "WicFactory.h"

#include <mutex>

namespace Toolkit {

namespace {

// Any thread may load textures, so the cache is guarded.
std::mutex g_factoryMutex;
IWICImagingFactory* g_factory = nullptr;
bool g_isWic2 = false;

} // namespace

IWICImagingFactory* GetWicFactory(bool& isWic2) {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    if (g_factory == nullptr) {
        IWICImagingFactory2* factory2 = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory2, reinterpret_cast<void**>(&factory2)))) {
            g_factory = factory2;
            g_isWic2 = true;
        } else {
            IWICImagingFactory* factory1 = nullptr;
            if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IWICImagingFactory, reinterpret_cast<void**>(&factory1)))) {
                g_factory = factory1;
                g_isWic2 = false;
            }
        }
    }
    // Read under the lock, so the flag always matches the pointer returned with it; while no
    // factory exists it stays false.
    isWic2 = g_isWic2;
    return g_factory;
}

} // namespace Toolkit
