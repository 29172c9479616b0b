// A request/reply endpoint: one thread serving one ZeroMQ socket, turning each request into its reply
// through a handler.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Kest {

enum class EKXR_CallbackResult : int {
    Success = 1,
    Error = 2,
};

class RemoteResponder {
public:
    // Called with the same string as request and reply: it holds the request on entry and the reply on
    // return.
    using Handler = std::function<EKXR_CallbackResult(std::string* request, std::string* reply)>;

    RemoteResponder(const std::string& endpoint, const Handler& handler);
    ~RemoteResponder();

    RemoteResponder(const RemoteResponder&) = delete;
    RemoteResponder& operator=(const RemoteResponder&) = delete;

    // Returns once the thread has ended and the socket is closed, so the address can be bound again.
    void Stop();

private:
    void Run();
    void Serve();

    std::atomic<bool> running;
    std::thread thread;
    std::string endpoint;
    Handler handler;
};

std::shared_ptr<RemoteResponder> MakeRemoteResponder(const std::string& endpoint,
                                                     const RemoteResponder::Handler& handler);

} // namespace Kest
