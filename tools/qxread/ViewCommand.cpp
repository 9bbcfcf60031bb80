// qxread view: the recording in the browser, served until the program is
// interrupted.
#include <signal.h>

#include <cstdio>
#include <thread>

#include "Commands.h"
#include "viewer/ViewServer.h"

namespace qxread {

int RunView(const Args& a) {
    // Interrupts are taken by one thread that stops the server, so that the
    // reader is closed (and a zip container's extracted members removed)
    // however the viewer ends. The server's threads inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, s);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    qxview::ViewServer server(a.positional[0], a.port);
    std::printf("%s\n", server.url().c_str());
    std::fflush(stdout);
    if (!a.noBrowser && !qxview::OpenBrowser(server.url()))
        std::fprintf(stderr, "qxread view: no browser to open; open the address above\n");

    std::thread stopper([&server, &stopSignals] {
        int s = 0;
        sigwait(&stopSignals, &s);
        server.Stop();
    });
    server.Run();
    // Run returns after a Stop, or when serving failed: then the stopper is
    // woken with a signal of its own.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}

}  // namespace qxread
