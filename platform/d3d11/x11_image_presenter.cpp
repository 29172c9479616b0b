#include "x11_image_presenter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

// Xlib's macros collide with names used below.
#undef None
#undef Status
#undef Bool

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "kest_platform/setting_overrides.h"
#include "kest_platform/x11.h"
#include "resources.h"

namespace kest::d3d11 {
namespace {

// KEST_D3D11_PRESENT=x11 or vulkan chooses the path; by default only a CPU device presents through X images.
bool WantsX11Images(const Gpu& gpu) {
    const std::optional<std::string> choice = kest::platform::ReadSetting("KEST_D3D11_PRESENT");
    if (choice == "x11") {
        return true;
    }
    if (choice == "vulkan") {
        return false;
    }
    return gpu.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
}

// The byte (0 to 3) of a 32-bit pixel an 8-bit channel mask selects, or -1 for any other mask.
int ByteOfMask(unsigned long mask, int byteOrder) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (mask == (0xfful << shift)) {
            return byteOrder == LSBFirst ? shift / 8 : 3 - shift / 8;
        }
    }
    return -1;
}

// Source byte of each destination byte, for pixels the back buffer holds as R, G, B, A in `source` order.
using Permutation = std::array<int, 4>;

constexpr Permutation kIdentity{0, 1, 2, 3};
constexpr Permutation kSwapRedBlue{2, 1, 0, 3};

void ConvertRow(const uint8_t* source, uint8_t* destination, uint32_t width, const Permutation& permutation) {
    if (permutation == kIdentity) {
        std::memcpy(destination, source, size_t(width) * 4);
        return;
    }
    if (permutation == kSwapRedBlue && std::endian::native == std::endian::little) {
        // Word-wise, so the compiler can vectorise it.
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, source + size_t(x) * 4, 4);
            pixel = (pixel & 0xff00ff00u) | ((pixel >> 16) & 0xffu) | ((pixel & 0xffu) << 16);
            std::memcpy(destination + size_t(x) * 4, &pixel, 4);
        }
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        for (int byte = 0; byte < 4; ++byte) {
            destination[size_t(x) * 4 + byte] = source[size_t(x) * 4 + permutation[byte]];
        }
    }
}

// A server connected through a local socket can map our shared memory; one reached over the network cannot.
bool IsLocalDisplay(Display* display) {
    const std::string_view name = DisplayString(display);
    return name.starts_with(':') || name.starts_with("unix:");
}

// A private System V segment the X server has attached. It is marked for removal as soon as the server holds
// it, so it disappears with the last detach even if this process dies.
struct SharedSegment {
    XShmSegmentInfo info{};
    bool attached = false;

    bool Create(Display* display, size_t size) {
        info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (info.shmid < 0) {
            return false;
        }
        void* address = shmat(info.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(info.shmid, IPC_RMID, nullptr);
            return false;
        }
        info.shmaddr = static_cast<char*>(address);
        info.readOnly = False;
        attached = XShmAttach(display, &info) != 0;
        XSync(display, False);
        shmctl(info.shmid, IPC_RMID, nullptr);
        return attached;
    }

    void Destroy(Display* display) {
        if (attached) {
            XShmDetach(display, &info);
            XFlush(display);
        }
        if (info.shmaddr != nullptr) {
            shmdt(info.shmaddr);
        }
        info = {};
        attached = false;
    }
};

// Whether the server really attaches our segments: a 1x1 read of the root window through one fails when it
// could not (another IPC namespace, a forwarded connection).
bool SharedMemoryWorks(Display* display) {
    if (!IsLocalDisplay(display) || !XShmQueryExtension(display)) {
        return false;
    }
    SharedSegment segment;
    if (!segment.Create(display, 4096)) {
        segment.Destroy(display);
        return false;
    }
    const int screen = DefaultScreen(display);
    XImage* probe = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                    ZPixmap, segment.info.shmaddr, &segment.info, 1, 1);
    bool works = false;
    if (probe != nullptr) {
        works = XShmGetImage(display, RootWindow(display, screen), probe, 0, 0, AllPlanes) != 0;
        probe->data = nullptr; // the segment is not Xlib's to free
        XDestroyImage(probe);
    }
    segment.Destroy(display);
    return works;
}

} // namespace

struct X11ImagePresenter::Impl {
    Gpu& gpu;
    Display* display;
    unsigned long window;
    Visual* visual;
    int depth;
    int redByte, greenByte, blueByte; // where the window's pixels keep each channel
    bool useSharedMemory;
    GC gc = nullptr;

    HostBuffer copy;         // the back buffer's pixels, rows packed
    XImage* image = nullptr; // the window-sized image, in the shared segment or in `ownPixels`
    SharedSegment segment;
    std::vector<uint8_t> ownPixels;
    bool sizeMatched = true; // the window had the back buffer's size at the last present

    Impl(Gpu& g, Display* d, unsigned long w, const XWindowAttributes& attributes, int r, int gr, int b,
         bool shm)
        : gpu(g), display(d), window(w), visual(attributes.visual), depth(attributes.depth), redByte(r),
          greenByte(gr), blueByte(b), useSharedMemory(shm) {
        gc = XCreateGC(display, window, 0, nullptr);
    }

    ~Impl() {
        DestroyImage();
        if (gc != nullptr) {
            XFreeGC(display, gc);
        }
        gpu.DestroyHostBuffer(copy);
    }

    void DestroyImage() {
        if (image != nullptr) {
            image->data = nullptr; // the pixels are the segment's or ours, not Xlib's to free
            XDestroyImage(image);
            image = nullptr;
        }
        segment.Destroy(display);
        ownPixels.clear();
        ownPixels.shrink_to_fit();
    }

    bool EnsureImage(uint32_t width, uint32_t height) {
        if (image != nullptr && uint32_t(image->width) == width && uint32_t(image->height) == height) {
            return true;
        }
        DestroyImage();
        if (useSharedMemory) {
            image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &segment.info, width,
                                    height);
            if (image == nullptr) {
                return false;
            }
            if (image->bits_per_pixel == 32 &&
                segment.Create(display, size_t(image->bytes_per_line) * size_t(image->height))) {
                image->data = segment.info.shmaddr;
                return true;
            }
            // Out of shared memory (a segment larger than the system allows): plain images from now on.
            DestroyImage();
            useSharedMemory = false;
        }
        image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, nullptr, width, height, 32, 0);
        if (image == nullptr) {
            return false;
        }
        if (image->bits_per_pixel != 32) {
            DestroyImage();
            return false;
        }
        ownPixels.resize(size_t(image->bytes_per_line) * size_t(image->height));
        image->data = reinterpret_cast<char*>(ownPixels.data());
        return true;
    }

    // The window's size as the X server has it. Its reply also means the server has done every request sent
    // before, the last frame's image included, so the shared segment may be written again.
    bool WindowSize(uint32_t& width, uint32_t& height) {
        ::Window root = 0;
        int x = 0;
        int y = 0;
        unsigned w = 0;
        unsigned h = 0;
        unsigned border = 0;
        unsigned windowDepth = 0;
        if (XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &windowDepth) == 0) {
            return false;
        }
        width = w;
        height = h;
        return true;
    }

    bool EnsureCopyBuffer(VkDeviceSize size) {
        if (copy.buffer != VK_NULL_HANDLE && copy.size == size) {
            return true;
        }
        // Only this presenter's submissions, all finished, ever used the old buffer.
        gpu.DestroyHostBuffer(copy);
        copy = {};
        return gpu.CreateHostBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, copy);
    }
};

std::unique_ptr<X11ImagePresenter> X11ImagePresenter::Create(Gpu& gpu, unsigned long window) {
    Display* display = platform::X11Display();
    if (display == nullptr || window == 0 || !WantsX11Images(gpu)) {
        return nullptr;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.visual == nullptr ||
        attributes.visual->c_class != TrueColor || (attributes.depth != 24 && attributes.depth != 32)) {
        return nullptr;
    }
    const int order = ImageByteOrder(display);
    const int red = ByteOfMask(attributes.visual->red_mask, order);
    const int green = ByteOfMask(attributes.visual->green_mask, order);
    const int blue = ByteOfMask(attributes.visual->blue_mask, order);
    if (red < 0 || green < 0 || blue < 0 || red == green || red == blue || green == blue) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(gpu, display, window, attributes, red, green, blue,
                                       SharedMemoryWorks(display));
    if (impl->gc == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<X11ImagePresenter>(new X11ImagePresenter(std::move(impl)));
}

X11ImagePresenter::X11ImagePresenter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11ImagePresenter::~X11ImagePresenter() = default;

X11ImagePresenter::Outcome X11ImagePresenter::Present(Context& context, Texture2D& backBuffer) {
    Impl& p = *impl_;
    // Where the back buffer keeps red, green, blue and alpha.
    std::array<int, 4> source;
    switch (backBuffer.Desc().Format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
        source = {0, 1, 2, 3};
        break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        source = {2, 1, 0, 3};
        break;
    default:
        return Outcome::NotHandled;
    }
    const uint32_t width = backBuffer.Desc().Width;
    const uint32_t height = backBuffer.Desc().Height;
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    // While the sizes differ, find out before copying; while they match, ask after the copy, so that the
    // server finishes the last frame's image meanwhile.
    if (!p.sizeMatched) {
        if (!p.WindowSize(windowWidth, windowHeight)) {
            return Outcome::Failed;
        }
        if (windowWidth != width || windowHeight != height) {
            return Outcome::NotHandled;
        }
    }
    if (!p.EnsureCopyBuffer(VkDeviceSize(width) * height * 4)) {
        return Outcome::Failed;
    }
    const VkBufferImageCopy region = backBuffer.CopyRegion(0, 0);
    vkCmdCopyImageToBuffer(context.CommandsOutsideRendering({&backBuffer}), backBuffer.Image(),
                           VK_IMAGE_LAYOUT_GENERAL, p.copy.buffer, 1, &region);
    if (!context.Submit()) {
        return Outcome::Failed;
    }
    if (p.sizeMatched) {
        if (!p.WindowSize(windowWidth, windowHeight)) {
            return Outcome::Failed;
        }
        if (windowWidth != width || windowHeight != height) {
            p.sizeMatched = false;
            return Outcome::NotHandled;
        }
    }
    p.sizeMatched = true;
    if (!p.EnsureImage(width, height)) {
        return Outcome::Failed;
    }

    Permutation permutation;
    permutation.fill(source[3]); // the byte no mask names carries alpha (ignored at depth 24)
    permutation[size_t(p.redByte)] = source[0];
    permutation[size_t(p.greenByte)] = source[1];
    permutation[size_t(p.blueByte)] = source[2];
    const uint8_t* pixels = p.copy.data;
    auto* destination = reinterpret_cast<uint8_t*>(p.image->data);
    for (uint32_t y = 0; y < height; ++y) {
        ConvertRow(pixels + size_t(y) * width * 4, destination + size_t(y) * size_t(p.image->bytes_per_line),
                   width, permutation);
    }
    if (p.useSharedMemory) {
        // No completion event: the next frame's size query orders the segment's reuse after this request.
        XShmPutImage(p.display, p.window, p.gc, p.image, 0, 0, 0, 0, width, height, False);
    } else {
        XPutImage(p.display, p.window, p.gc, p.image, 0, 0, 0, 0, width, height);
    }
    XFlush(p.display);
    return Outcome::Shown;
}

} // namespace kest::d3d11
