// Writes a build-time program's output beside its target and renames it over the target, so that an
// interrupted run leaves no half-written file for the build to take as done.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

// False, with the reason on stderr after `program`, when the file cannot be written.
inline bool ReplaceFile(const char* program, const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path partial = target;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "%s: cannot write %s\n", program, partial.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program, target.c_str(), error.message().c_str());
        return false;
    }
    return true;
}
