// The X window a simulated direct-mode display shows its image in, on an X connection of its own (the
// windowing layer's connection belongs to the system's windows). Without an X display there is no window and
// showing does nothing; once the X server has gone, neither does anything else.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace kest::sim {

class SimWindow {
public:
    SimWindow();
    ~SimWindow();
    SimWindow(const SimWindow&) = delete;
    SimWindow& operator=(const SimWindow&) = delete;

    // A mapped window of the given client size at (0, 0), titled `title` (UTF-8); false without X.
    bool Open(const std::string& title, uint32_t width, uint32_t height);
    void Close();
    // Puts an R8G8B8A8 image of the window's size into it.
    void Show(const std::vector<uint8_t>& rgba);
    // Whether the X server went away while the window was open; the window is gone with it.
    bool Lost() const { return lost_.load(); }

private:
    std::mutex mutex_;
    Display* display_ = nullptr;
    unsigned long window_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    // The image handed to the server: in a shared-memory segment (MIT-SHM) where the server can attach one,
    // else in memory of ours sent through the socket.
    struct Image;
    std::unique_ptr<Image> image_;
    std::atomic<bool> lost_{false};

    static void NoteLoss(Display* display, void* window);

    void MakeImage();
    void FreeImage();
};

} // namespace kest::sim
