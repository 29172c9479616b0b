#include "RemoteResponder.h"

#include "../RuntimeCommon/Log.h"

#include <zmq.hpp>

#include <cerrno>
#include <chrono>
#include <exception>

namespace Kest {
namespace {

constexpr std::chrono::milliseconds kPollPeriod{10};

// A signal can land on this thread; an interrupted wait then simply ends early.
bool Interrupted(const zmq::error_t& error) {
    return error.num() == EINTR;
}

} // namespace

RemoteResponder::RemoteResponder(const std::string& endpoint, const Handler& handler)
    : running(true), endpoint(endpoint), handler(handler) {
    // Started last, so the thread finds the endpoint and the handler in place.
    thread = std::thread(&RemoteResponder::Run, this);
}

RemoteResponder::~RemoteResponder() {
    Stop();
}

void RemoteResponder::Stop() {
    running.store(false);
    if (thread.joinable()) {
        thread.join();
    }
}

// Nothing may leave a thread body: a failing endpoint is reported and stops serving, the process goes on.
void RemoteResponder::Run() {
    try {
        Serve();
    } catch (const zmq::error_t& error) {
        LogMessage(LogLevel::Error, "Endpoint ") << endpoint << " stopped: " << error.what();
    } catch (const std::exception& error) {
        LogMessage(LogLevel::Error, "Endpoint ") << endpoint << " stopped: " << error.what();
    } catch (...) {
        LogMessage(LogLevel::Error, "Endpoint ") << endpoint << " stopped: unknown failure";
    }
}

void RemoteResponder::Serve() {
    zmq::context_t context;
    context.set(zmq::ctxopt::io_threads, 1);
    context.set(zmq::ctxopt::max_sockets, 1023);
    zmq::socket_t socket(context, zmq::socket_type::rep);
    socket.set(zmq::sockopt::linger, 0);
    socket.bind(endpoint);

    zmq::message_t request;
    std::string work;
    while (running.load()) {
        zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
        try {
            zmq::poll(&item, 1, kPollPeriod);
        } catch (const zmq::error_t& error) {
            if (!Interrupted(error)) {
                throw;
            }
            item.revents = 0;
        }

        bool received = false;
        if (item.revents & ZMQ_POLLIN) {
            try {
                received = socket.recv(request, zmq::recv_flags::dontwait).has_value();
            } catch (const zmq::error_t& error) {
                if (!Interrupted(error)) {
                    throw;
                }
            }
        }

        if (received) {
            work.assign(static_cast<const char*>(request.data()), request.size());
            // A REP socket answers a whole request once; the frames after the first are read and dropped.
            while (request.more()) {
                try {
                    (void)socket.recv(request, zmq::recv_flags::none);
                } catch (const zmq::error_t& error) {
                    if (!Interrupted(error)) {
                        throw;
                    }
                }
            }

            try {
                handler(&work, &work);
            } catch (const std::exception& error) {
                LogMessage(LogLevel::Error, "Endpoint ") << endpoint << " handler failed: " << error.what();
                work.clear();
            } catch (...) {
                LogMessage(LogLevel::Error, "Endpoint ") << endpoint << " handler failed: unknown failure";
                work.clear();
            }

            zmq::message_t reply(work.data(), work.size());
            for (;;) {
                try {
                    (void)socket.send(reply, zmq::send_flags::none);
                    break;
                } catch (const zmq::error_t& error) {
                    if (!Interrupted(error)) {
                        throw;
                    }
                }
            }
        }
        std::this_thread::yield();
    }
}

std::shared_ptr<RemoteResponder> MakeRemoteResponder(const std::string& endpoint,
                                                     const RemoteResponder::Handler& handler) {
    return std::make_shared<RemoteResponder>(endpoint, handler);
}

} // namespace Kest
