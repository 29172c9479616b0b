// kest-capture: writes the image that a window shows to a PNG file. See README.md.
#include "find_window.h"
#include "png_file.h"
#include "window_image.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kUsage = "usage: kest-capture [--title TITLE | --window ID | --root] OUTPUT.png\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "kest-capture: %s\n", message.c_str());
    return 1;
}

} // namespace

// Arguments are parsed first, then a window is chosen. --root wins over everything; otherwise a
// given id wins over the title, which defaults to "HMD View". The display is closed before the PNG
// is written, because the pixels have already been copied into the RgbImage. The exit code is 0
// for success or help, 2 for usage errors, and 1 for other failures.
int main(int argc, char** argv) {
    std::string title = "HMD View";
    Window window = 0;
    bool root = false;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (argument == "--window" && i + 1 < argc) {
            char* end = nullptr;
            // Base 0 accepts decimal, 0x-prefixed hex and leading-zero octal ids; trailing
            // characters or a zero id are rejected.
            window = static_cast<Window>(std::strtoul(argv[++i], &end, 0));
            if (!end || *end != '\0' || window == 0) {
                return Fail(std::string("not a window id: ") + argv[i]);
            }
        } else if (argument == "--root") {
            root = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (output.empty() && !argument.empty() && argument[0] != '-') {
            output = argument;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (output.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return Fail("cannot open the X display (is DISPLAY set?)");
    }
    if (root) {
        window = DefaultRootWindow(display);
    } else if (window == 0) {
        window = FindWindowByTitle(display, title);
        if (window == 0) {
            XCloseDisplay(display);
            return Fail("no viewable window titled \"" + title + "\"");
        }
    }
    RgbImage image;
    const bool read = ReadWindowImage(display, window, image);
    XCloseDisplay(display);
    if (!read) {
        return Fail("cannot read the window's image");
    }
    if (!WritePng(output, image)) {
        return Fail("cannot write " + output);
    }
    std::printf("%s: %ux%u\n", output.c_str(), image.width, image.height);
    return 0;
}
