// The perf log: Perf messages, one line each, in a file beside the executable named after it.
#pragma once

#include <fstream>
#include <mutex>
#include <string>

namespace Kest {

class PerfLog {
public:
    // Writes one line, making the perf log on the first call (emptying the file).
    static void Write(const std::string& text);
    // Flushes and closes the file at the end of logging.
    static void Close();

private:
    static PerfLog& Instance();
    static PerfLog* Create();

    std::mutex mutex;
    std::ofstream stream;
};

} // namespace Kest
