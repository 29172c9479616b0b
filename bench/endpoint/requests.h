// Requests to the client endpoint, and one REQ socket that asks them one at a time with a bounded wait.
#pragma once

#include <KestRPCCompositor.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <zmq.hpp>

namespace kest_bench {

inline constexpr const char* kCompositorEndpoint = "tcp://127.0.0.1:8307";

std::string RequestBytes(Kest::MessageType type, const std::string& guid);
// The newest protocol, client type BASE.
std::string RegistrationBytes(const std::string& guid, Kest::CompositorClientType type = Kest::BASE);
// A GUID no other run uses: the process id and a serial.
std::string UniqueGuid(const char* what, int serial);

class Requester {
public:
    Requester(zmq::context_t& context, const std::string& endpoint);
    // The reply's bytes, or nullopt when none came within the wait (the socket is then made anew).
    std::optional<std::string> Ask(const std::string& bytes, int timeoutMs = 2000);
    // Asks and parses; false when there was no reply or it said no.
    bool Succeeds(const std::string& bytes, int timeoutMs = 2000);

private:
    void Connect();
    zmq::context_t& context_;
    std::string endpoint_;
    std::optional<zmq::socket_t> socket_;
};

// The q-quantile (0..1) of the values by the nearest rank; 0 for none.
double Quantile(std::vector<double> values, double q);

} // namespace kest_bench
