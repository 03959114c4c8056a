// A local server that records traffic: started by the runtime in place of a real server, it
// starts the real one (the program named by OLEAUTO_WIRE_TAP_SERVER), passes every frame through
// in both directions, and writes each frame's body to the folder OLEAUTO_WIRE_TAP_OUT as
// "<sequence>-client.bin" or "<sequence>-server.bin".
#include "frame_channel.h"
#include "server_process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>

using namespace oleauto::remoting;

namespace {

void record(const std::string& folder, int sequence, const char* side, std::span<const std::uint8_t> body) {
    char name[64];
    std::snprintf(name, sizeof name, "/%04d-%s.bin", sequence, side);
    std::ofstream(folder + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

} // namespace

int main(int argc, char** argv) {
    const char* server = std::getenv("OLEAUTO_WIRE_TAP_SERVER");
    const char* out = std::getenv("OLEAUTO_WIRE_TAP_OUT");
    int client = -1;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.rfind("--oleauto-channel=", 0) == 0)
            client = std::atoi(argv[i] + 18);
    }
    if (!server || !out || client < 0) {
        std::fprintf(stderr,
                     "%s: started by the runtime with OLEAUTO_WIRE_TAP_SERVER and OLEAUTO_WIRE_TAP_OUT set\n",
                     argv[0]);
        return 2;
    }
    ServerProcess process;
    if (FAILED(start_server(server, CLSID_NULL, process)))
        return 1;
    int sequence = 0;
    FrameBytes body;
    pollfd sides[2] = {{client, POLLIN, 0}, {process.channel.get(), POLLIN, 0}};
    for (bool open = true; open;) {
        if (::poll(sides, 2, -1) < 0)
            break;
        for (int from = 0; from < 2 && open; ++from) {
            if (!sides[from].revents)
                continue;
            if (receive_frame(sides[from].fd, body) != FrameStatus::Ok) {
                open = false;
                break;
            }
            record(out, ++sequence, from == 0 ? "client" : "server", body);
            WireWriter frame;
            frame.raw(body.data(), body.size());
            open = send_frame(sides[1 - from].fd, frame) == FrameStatus::Ok;
        }
    }
    reap_server(process, ReapPolicy::AwaitExit);
    return 0;
}
