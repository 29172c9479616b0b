// A request/reply endpoint: one thread serving one ZeroMQ socket, turning each request into its reply
// through a handler. Its peers take turns, and requests that a classifier calls slow are answered after the
// quick ones waiting beside them; what it holds is bounded (PendingRequests.h says how, and what becomes of a
// request past the bounds).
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
    // True for a request whose handling can keep the endpoint busy for long. Runs on the endpoint's thread.
    using SlowRequest = std::function<bool(const std::string& request)>;

    // Without a classifier every request is quick. `refuse` turns a slow request that there is no room to
    // hold into its refusal, on the endpoint's thread; without it such a request gets an empty reply.
    RemoteResponder(const std::string& endpoint, const Handler& handler, const SlowRequest& slow = {},
                    const Handler& refuse = {});
    ~RemoteResponder();

    RemoteResponder(const RemoteResponder&) = delete;
    RemoteResponder& operator=(const RemoteResponder&) = delete;

    // Returns once the thread has ended and the socket is closed, so the address can be bound again.
    void Stop();

private:
    void Run();
    void Serve();
    // The handler's reply to one request; a failing handler gets an empty one.
    void Answer(const Handler& with, std::string& work);

    std::atomic<bool> running;
    std::thread thread;
    std::string endpoint;
    Handler handler;
    SlowRequest slow;
    Handler refuse;
};

std::shared_ptr<RemoteResponder> MakeRemoteResponder(const std::string& endpoint,
                                                     const RemoteResponder::Handler& handler,
                                                     const RemoteResponder::SlowRequest& slow = {},
                                                     const RemoteResponder::Handler& refuse = {});

} // namespace Kest
