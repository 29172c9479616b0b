#include "KestCompositorService.h"

#include "../RuntimeCommon/Log.h"

#include <csignal>
#include <cstdio>

namespace Kest {

KestCompositorService g_compositorService;

} // namespace Kest

namespace {

void OnTerminationSignal(int) {
    Kest::g_compositorService.Stop();
}

} // namespace

int main() {
    Kest::g_compositorService.Initialise();

    // Installed after start-up: a signal during it keeps the default effect.
    std::signal(SIGINT, OnTerminationSignal);
    std::signal(SIGTERM, OnTerminationSignal);
    std::signal(SIGBREAK, OnTerminationSignal);

    Kest::g_compositorService.Join();
    std::printf("Done.");
    std::fflush(stdout);

    // Explicitly, so that the endpoint threads, which log, end while logging still works; logging ends last.
    Kest::g_compositorService.Shutdown();
    Kest::ShutdownLogging();
    return 0;
}
