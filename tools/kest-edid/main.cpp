// kest-edid: attaches an EDID to an X output, built from options or read from a file, or removes it.
//
//   kest-edid [--output NAME] [--name TEXT] [--slot 54|72|90|108] [--maker ABC] [--product HEX]
//   kest-edid [--output NAME] --file PATH
//   kest-edid [--output NAME] --delete
//
// The output is the screen's first RandR output unless named. An output without the property gets it created:
// the property is changed with the EDID atom, type INTEGER, format 8. An X server that resets when its last
// client leaves (Xvfb without -noreset) forgets the property again once this tool exits alone.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "edid_block.h"

namespace {

int Fail(const std::string& reason) {
    std::fprintf(stderr, "kest-edid: %s\n", reason.c_str());
    return 2;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

} // namespace

int main(int argc, char** argv) {
    EdidOptions options;
    std::string outputName;
    std::string filePath;
    bool remove = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--delete") {
            remove = true;
        } else if (argument == "--output" && hasValue) {
            outputName = argv[++i];
        } else if (argument == "--name" && hasValue) {
            options.monitorName = argv[++i];
        } else if (argument == "--slot" && hasValue) {
            options.nameOffset = std::atoi(argv[++i]);
        } else if (argument == "--maker" && hasValue) {
            options.maker = argv[++i];
        } else if (argument == "--product" && hasValue) {
            options.productCode = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 16));
        } else if (argument == "--file" && hasValue) {
            filePath = argv[++i];
        } else {
            return Fail("unknown or incomplete option " + argument);
        }
    }

    std::vector<uint8_t> edid;
    if (!remove) {
        std::string error;
        if (!filePath.empty()) {
            if (!ReadFile(filePath, edid)) {
                return Fail("cannot read " + filePath);
            }
        } else if (edid = BuildEdid(options, error); edid.empty()) {
            return Fail(error);
        }
    }

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return Fail("cannot open the X display");
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr || resources->noutput == 0) {
        XCloseDisplay(display);
        return Fail("the X server reports no RandR output");
    }
    RROutput output = 0;
    for (int i = 0; i < resources->noutput && output == 0; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (info != nullptr && (outputName.empty() || outputName == info->name)) {
            output = resources->outputs[i];
        }
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(resources);
    if (output == 0) {
        XCloseDisplay(display);
        return Fail("no output named " + outputName);
    }

    const Atom edidAtom = XInternAtom(display, "EDID", False);
    if (remove) {
        // Deleting a property the output lacks is an X error: only an EDID that is there is deleted.
        int count = 0;
        Atom* properties = XRRListOutputProperties(display, output, &count);
        if (std::find(properties, properties + count, edidAtom) != properties + count) {
            XRRDeleteOutputProperty(display, output, edidAtom);
        }
        XFree(properties);
    } else {
        XRRChangeOutputProperty(display, output, edidAtom, XA_INTEGER, 8, PropModeReplace, edid.data(),
                                static_cast<int>(edid.size()));
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
