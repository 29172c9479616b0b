// bench_floor: the least work a compositing turn can be on this machine, for the compositor's turn time to be
// measured against. A stand-in client keeps its two eye images in POSIX shared memory and delivers a frame at
// the client rate; each turn takes in the newest one, draws both eyes and the distortion pass with Vulkan and
// shows the result in a window "Floor View" as the Direct3D layer shows a CPU device's frames.
#include "eye_geometry.h"
#include "floor_options.h"
#include "floor_renderer.h"
#include "x_image_window.h"

#include <fcntl.h>
#include <malloc.h>
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One eye image of the stand-in client, filled with its colour, in shared memory of a name of this process.
class SharedEyeImage {
public:
    SharedEyeImage(const char* eye, size_t bytes, const uint8_t color[3]) : bytes_(bytes) {
        name_ = "/kest-bench-floor-" + std::to_string(getpid()) + "-" + eye;
        const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            return;
        }
        if (ftruncate(fd, off_t(bytes)) == 0) {
            void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            pixels_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
        }
        close(fd);
        for (size_t i = 0; pixels_ != nullptr && i < bytes; i += 4) {
            pixels_[i] = color[0];
            pixels_[i + 1] = color[1];
            pixels_[i + 2] = color[2];
            pixels_[i + 3] = 255;
        }
    }
    ~SharedEyeImage() {
        if (pixels_ != nullptr) {
            munmap(pixels_, bytes_);
        }
        shm_unlink(name_.c_str());
    }
    const uint8_t* Pixels() const { return pixels_; }

private:
    std::string name_;
    size_t bytes_;
    uint8_t* pixels_ = nullptr;
};

// The largest channel difference between the frame and the capture, and how many pixels differ by more
// than a rounding step; false when the capture cannot be read or has another size.
bool Compare(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        std::fprintf(stderr, "bench_floor: cannot read %s\n", path.c_str());
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> capture(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, capture.data(), 0, nullptr) == 0 || image.width != width ||
        image.height != height) {
        std::fprintf(stderr, "bench_floor: %s is not a %ux%u image\n", path.c_str(), width, height);
        png_image_free(&image);
        return false;
    }
    int largest = 0;
    size_t off = 0;
    for (size_t pixel = 0; pixel < size_t(width) * height; ++pixel) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int(capture[pixel * 3 + c]) - int(rgba[pixel * 4 + c])));
        }
        largest = std::max(largest, worst);
        off += worst > 2 ? 1 : 0;
    }
    std::printf("compare: largest difference %d, pixels off by more than 2: %zu of %zu (%.3f %%)\n", largest,
                off, size_t(width) * height, 100.0 * double(off) / (double(width) * height));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Lavapipe's queue thread frees a block of about 1.9 MB three times a turn, inside its draws; with the
    // default settings the C library gives the top of that thread's heap back to the system each time, and
    // the next draw touches fresh pages again (about 1,400 page faults a turn). Freed memory is kept for
    // reuse instead: fixed thresholds, so that blocks of that size neither come from their own mappings nor
    // trim the heap.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    std::string error;
    const std::optional<kest_floor::Options> parsed = kest_floor::ParseOptions(argc, argv, error);
    if (!parsed) {
        std::fprintf(stderr, "bench_floor: %s\n%s", error.c_str(), kest_floor::kUsage);
        return 2;
    }
    const kest_floor::Options& options = *parsed;
    const kest_floor::EyeGeometry geometry = kest_floor::MakeEyeGeometry(options.width, options.height);
    const size_t eyeBytes = size_t(geometry.eyeWidth) * geometry.eyeHeight * 4;
    const SharedEyeImage left("left", eyeBytes, options.color);
    const SharedEyeImage right("right", eyeBytes, options.color);
    if (left.Pixels() == nullptr || right.Pixels() == nullptr) {
        std::fprintf(stderr, "bench_floor: no shared memory for the eye images\n");
        return 1;
    }
    auto window = kest_floor::XImageWindow::Open(options.width, options.height, "Floor View", error);
    auto renderer =
        window ? kest_floor::FloorRenderer::Create(geometry, options.width, options.height, error) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "bench_floor: %s\n", error.c_str());
        return 1;
    }

    std::vector<std::pair<int64_t, int64_t>> turns; // shown at, time worked on it
    const auto clientPeriod =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.clientHz));
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    Clock::time_point nextClientFrame = start;
    Clock::time_point lastPresent = start;
    const uint8_t* frame = nullptr;
    for (Clock::time_point now = start; now < end; now = Clock::now()) {
        if (now >= nextClientFrame) {
            renderer->TakeIn(left.Pixels(), right.Pixels());
            nextClientFrame += clientPeriod;
        }
        frame = renderer->Turn();
        if (frame == nullptr || !window->Show(frame)) {
            std::fprintf(stderr, "bench_floor: the turn failed\n");
            return 1;
        }
        const Clock::time_point presented = Clock::now();
        turns.emplace_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(presented.time_since_epoch()).count(),
            std::chrono::duration_cast<std::chrono::nanoseconds>(presented - lastPresent).count());
        lastPresent = presented;
    }
    std::printf("bench_floor: %zu turns at %ux%u on %s\n", turns.size(), options.width, options.height,
                renderer->DeviceName().c_str());
    if (!options.timesPath.empty()) {
        std::ofstream out(options.timesPath);
        // The first turn includes the set-up of the pipeline's first use.
        for (size_t i = 1; i < turns.size(); ++i) {
            out << turns[i].first << ' ' << turns[i].second << '\n';
        }
    }
    if (!options.comparePath.empty() && frame != nullptr &&
        !Compare(options.comparePath, frame, options.width, options.height)) {
        return 1;
    }
    return 0;
}
