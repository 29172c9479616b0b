/*
 * The display's state (device, size, surfaces, events, pending flag and three image buffers) sits
 * under mutex_. The clock thread's lifetime is guarded separately by clockMutex_ and
 * clockRunning_. A present maps the surface's staging copy, converts its rows into readBack_ as
 * RGBA, and then either parks the result as pendingImage_ or swaps it into shownImage_; Tick later
 * swaps the pending image in. Release stops the clock before taking mutex_, because a running Tick
 * takes that lock and joining the thread while holding it would deadlock.
 */
#include "sim_display.h"

#include <chrono>

#include <windows.h>

namespace kest::sim {

namespace {

template <typename T>
void ReleaseAndClear(T*& object) {
    // Nulling the pointer after release makes repeated Release calls harmless.
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

void CloseAndClear(HANDLE& handle) {
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

// The two 8-bit formats whose bytes start with blue. Other formats are copied channel for channel.
bool IsBgra(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8X8_UNORM;
}

} // namespace

SimDisplay::SimDisplay(std::string name, std::string label, SimTrace& trace)
    : name_(std::move(name)), label_(std::move(label)), trace_(trace) {}

SimDisplay::~SimDisplay() {
    Release();
}

bool SimDisplay::IsAcquired() {
    std::lock_guard lock(mutex_);
    return device_ != nullptr;
}

ID3D11Device* SimDisplay::Device() {
    std::lock_guard lock(mutex_);
    return device_;
}

bool SimDisplay::Acquire(ID3D11Device* device, uint32_t width, uint32_t height, uint32_t vblankHz) {
    // Releasing first means a second Acquire never keeps the previous device, surfaces or clock
    // thread.
    Release();
    {
        std::lock_guard lock(mutex_);
        // The vsync event is auto-reset. The vsync handle is manual-reset and created signalled,
        // because no image is pending yet.
        vsyncEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        vsyncHandle_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        if (vsyncEvent_ == nullptr || vsyncHandle_ == nullptr) {
            CloseAndClear(vsyncEvent_);
            CloseAndClear(vsyncHandle_);
            return false;
        }
        // The display holds its own reference, which Release drops.
        device->AddRef();
        device_ = device;
        width_ = width;
        height_ = height;
        pending_ = false;
        shownImage_.clear();
    }
    window_.Open(name_ + " (direct mode)", width, height);
    if (vblankHz > 0) {
        std::lock_guard lock(clockMutex_);
        clockRunning_ = true;
        // The thread starts after mutex_ is released, and its first tick comes one period later.
        clock_ = std::thread(&SimDisplay::ClockMain, this, vblankHz);
    }
    return true;
}

void SimDisplay::Release() {
    // The clock is stopped and joined before mutex_ is taken, because Tick on the clock thread
    // takes mutex_.
    StopClock();
    window_.Close();
    std::lock_guard lock(mutex_);
    for (Surface& surface : surfaces_) {
        ReleaseAndClear(surface.staging);
        ReleaseAndClear(surface.texture);
    }
    surfaces_.clear();
    CloseAndClear(vsyncEvent_);
    CloseAndClear(vsyncHandle_);
    ReleaseAndClear(device_);
    pending_ = false;
    // shownImage_ is kept, so ShownImage still returns the last image after a release; only
    // Acquire clears it.
    pendingImage_.clear();
}

void SimDisplay::Halt() {
    StopClock();
    window_.Close();
}

HRESULT SimDisplay::CreateSurface(DXGI_FORMAT format, uint32_t& id, HANDLE& sharedHandle) {
    std::lock_guard lock(mutex_);
    if (device_ == nullptr) {
        return E_UNEXPECTED;
    }
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width_;
    desc.Height = height_;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    // The shared misc flag is what lets GetSharedHandle below succeed.
    desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED;
    Surface surface;
    surface.format = format;
    HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &surface.texture);
    if (SUCCEEDED(hr)) {
        // The staging twin reuses the same description, with the same size and format, but is
        // CPU-readable and has no bind flags.
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        hr = device_->CreateTexture2D(&desc, nullptr, &surface.staging);
    }
    IDXGIResource* resource = nullptr;
    if (SUCCEEDED(hr)) {
        hr = surface.texture->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(&resource));
    }
    if (SUCCEEDED(hr)) {
        hr = resource->GetSharedHandle(&sharedHandle);
        resource->Release();
    }
    if (FAILED(hr)) {
        ReleaseAndClear(surface.staging);
        ReleaseAndClear(surface.texture);
        return hr;
    }
    surfaces_.push_back(surface);
    // Ids are 1-based positions in surfaces_. Surfaces are removed only all at once in Release, so
    // an id stays valid until then.
    id = static_cast<uint32_t>(surfaces_.size());
    return S_OK;
}

bool SimDisplay::HasSurface(uint32_t id) {
    std::lock_guard lock(mutex_);
    return id >= 1 && id <= surfaces_.size();
}

HRESULT SimDisplay::Present(uint32_t id, bool vsync) {
    std::lock_guard lock(mutex_);
    if (device_ == nullptr || id < 1 || id > surfaces_.size()) {
        return E_INVALIDARG;
    }
    const Surface& surface = surfaces_[id - 1];
    ID3D11DeviceContext* context = nullptr;
    device_->GetImmediateContext(&context);
    // Map with D3D11_MAP_READ and no do-not-wait flag waits for the copy to finish, so the
    // read-back completes before Present returns.
    context->CopyResource(surface.staging, surface.texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT hr = context->Map(surface.staging, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) {
        context->Release();
        return hr;
    }
    // Into the buffer of an image no longer shown, so that frames do not allocate.
    readBack_.resize(size_t(width_) * height_ * 4);
    const bool bgra = IsBgra(surface.format);
    const bool opaque = surface.format == DXGI_FORMAT_B8G8R8X8_UNORM;
    for (uint32_t y = 0; y < height_; ++y) {
        // RowPitch may exceed width * 4, so each source row starts at its own pitch offset, while
        // the output rows are packed tightly.
        const uint8_t* row = static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch;
        uint8_t* out = readBack_.data() + size_t(y) * width_ * 4;
        for (uint32_t x = 0; x < width_; ++x, row += 4, out += 4) {
            // For BGRA bytes 10, 20, 30, 40, the output is 30, 20, 10, 40. For B8G8R8X8, the alpha
            // becomes 255.
            out[0] = bgra ? row[2] : row[0];
            out[1] = row[1];
            out[2] = bgra ? row[0] : row[2];
            out[3] = opaque ? 255 : row[3];
        }
    }
    context->Unmap(surface.staging, 0);
    context->Release();
    trace_.Line("present " + label_ + " " + std::to_string(id) + " " + (vsync ? "1" : "0"));
    if (vsync) {
        // Reset first, so anyone waiting on the handle blocks until a Tick shows this image.
        ResetEvent(vsyncHandle_);
        pending_ = true;
        pendingId_ = id;
        // A second vsync present before a Tick replaces the pending image, and only the latest one
        // shows. The old buffer returns to readBack_ for reuse.
        pendingImage_.swap(readBack_);
    } else {
        pending_ = false;
        shownImage_.swap(readBack_);
        SetEvent(vsyncHandle_);
        ShowLocked(id);
    }
    return S_OK;
}

void SimDisplay::Tick() {
    std::lock_guard lock(mutex_);
    if (device_ == nullptr) {
        return;
    }
    trace_.Line("vblank " + label_);
    // Captured before pending_ is cleared, so the image can be shown after the events are set and
    // the listener has run.
    const bool showing = pending_;
    if (showing) {
        pending_ = false;
        shownImage_.swap(pendingImage_);
        SetEvent(vsyncHandle_);
    }
    SetEvent(vsyncEvent_);
    if (vblankListener_) {
        vblankListener_();
    }
    if (showing) {
        ShowLocked(pendingId_);
    }
}

void SimDisplay::SetVblankListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    vblankListener_ = std::move(listener);
}

void SimDisplay::SetLossListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    lossListener_ = std::move(listener);
}

// After the events are set, so that the X server's pace does not delay them.
void SimDisplay::ShowLocked(uint32_t id) {
    trace_.Line("shown " + label_ + " " + std::to_string(id));
    window_.Show(shownImage_);
}

HANDLE SimDisplay::VsyncEvent() {
    std::lock_guard lock(mutex_);
    return vsyncEvent_;
}

HANDLE SimDisplay::VsyncHandle() {
    std::lock_guard lock(mutex_);
    return vsyncHandle_;
}

std::vector<uint8_t> SimDisplay::ShownImage(uint32_t& width, uint32_t& height) {
    std::lock_guard lock(mutex_);
    width = width_;
    height = height_;
    return shownImage_;
}

void SimDisplay::ClockMain(uint32_t vblankHz) {
    using Clock = std::chrono::steady_clock;
    // Whole nanoseconds per period; 60 Hz gives 16666666 ns.
    const auto period = std::chrono::nanoseconds(1000000000 / vblankHz);
    auto next = Clock::now() + period;
    std::unique_lock lock(clockMutex_);
    while (clockRunning_) {
        // Returns true only when StopClock cleared the flag. A timeout with the clock still
        // running falls through to a tick.
        if (clockStop_.wait_until(lock, next, [this] { return !clockRunning_; })) {
            break;
        }
        // clockMutex_ is dropped during the tick, so StopClock can clear the flag meanwhile and
        // then join.
        lock.unlock();
        Tick();
        if (window_.Lost()) {
            // No display, no vertical blanks: whoever waits for one times out from now on.
            std::function<void()> listener;
            {
                std::lock_guard displayLock(mutex_);
                // Copied under mutex_ so that the listener can run without the lock held.
                listener = lossListener_;
            }
            trace_.Line("lost " + label_);
            if (listener) {
                listener();
            }
            // Returns without relocking. clockRunning_ stays true until StopClock, which still
            // joins this thread.
            return;
        }
        lock.lock();
        // A late tick does not bring a burst of catching up.
        next = std::max(next + period, Clock::now());
    }
}

void SimDisplay::StopClock() {
    {
        std::lock_guard lock(clockMutex_);
        // Set under clockMutex_ so the wait predicate sees it; the notify follows after the lock
        // is released.
        clockRunning_ = false;
    }
    clockStop_.notify_all();
    // A second call finds no joinable thread and returns at once.
    if (clock_.joinable()) {
        clock_.join();
    }
}

} // namespace kest::sim
