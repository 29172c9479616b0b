#include "RemoteResponder.h"

#include "PendingRequests.h"

#include "../RuntimeCommon/Log.h"

#include <zmq.hpp>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Kest {
namespace {

constexpr std::chrono::milliseconds kPollPeriod{10};
// Messages taken in a pass before the held requests are answered. The socket gives each peer with messages
// waiting one in turn, so a pass reaches every peer's oldest while fewer than this many peers send at once,
// and a quick request waits for no slow one but that in progress; and it is few enough that a flood of junk,
// which adds nothing, delays the held requests by a few milliseconds a pass.
constexpr size_t kReadPerPass = 1024;
// Quick requests answered in a pass at most, so that reading and answering keep pace with each other.
constexpr size_t kAnswerPerPass = kReadPerPass;
// How often, at most, a flood past the hold's bounds is reported.
constexpr std::chrono::seconds kOverflowReportPeriod{5};
// Far above any request of the protocol; a peer announcing a longer frame loses its connection before
// anything is allocated for it.
constexpr int64_t kMaxFrameSize = 64 * 1024;
// Routing frames a request may carry before its empty delimiter: the peer's identity, plus those of any
// devices between it and this endpoint.
constexpr size_t kMaxEnvelopeFrames = 32;

// A signal can land on this thread; an interrupted wait then simply ends early.
bool Interrupted(const zmq::error_t& error) {
    return error.num() == EINTR;
}

// Repeats a socket call that a signal interrupted.
template <typename Call>
auto RetryInterrupted(Call call) {
    for (;;) {
        try {
            return call();
        } catch (const zmq::error_t& error) {
            if (!Interrupted(error)) {
                throw;
            }
        }
    }
}

// True when a message can be taken without waiting.
bool Readable(zmq::socket_t& socket) {
    return (RetryInterrupted([&] { return socket.get(zmq::sockopt::events); }) & ZMQ_POLLIN) != 0;
}

// False when nothing could be taken without waiting.
bool ReceiveFrame(zmq::socket_t& socket, zmq::message_t& frame, zmq::recv_flags flags) {
    return RetryInterrupted([&] { return socket.recv(frame, flags).has_value(); });
}

// A reply that cannot go out at once (the peer has left, or takes nothing more) is dropped.
bool SendFrame(zmq::socket_t& socket, zmq::message_t& frame, bool more) {
    const zmq::send_flags flags =
        more ? zmq::send_flags::dontwait | zmq::send_flags::sndmore : zmq::send_flags::dontwait;
    return RetryInterrupted([&] { return socket.send(frame, flags).has_value(); });
}

// A request taken in and not yet answered: the routing frames its reply goes back with, and its body.
struct Request {
    std::vector<zmq::message_t> envelope;
    std::string body;

    size_t Bytes() const {
        size_t bytes = body.size();
        for (const zmq::message_t& frame : envelope) {
            bytes += frame.size();
        }
        return bytes;
    }
};

// Requests refused or dropped for want of room, reported now and then rather than one log line each.
class OverflowReport {
public:
    void Count(Admission admission, const std::string& endpoint) {
        (admission == Admission::Drop ? dropped : refused) += 1;
        const auto now = std::chrono::steady_clock::now();
        if (now - reported < kOverflowReportPeriod) {
            return;
        }
        LogMessage(LogLevel::Warning, "Endpoint ")
            << endpoint << " is full: refused " << refused << " slow requests at once, left " << dropped
            << " unanswered from peers with more in flight";
        refused = dropped = 0;
        reported = now;
    }

private:
    size_t refused = 0;
    size_t dropped = 0;
    std::chrono::steady_clock::time_point reported{};
};

// Takes one whole message off the socket. It is a request when it holds the routing frames (the socket puts
// the peer's identity first), an empty delimiter, and at least one body frame; the first body frame is the
// request and the frames after it are dropped. False for anything else, which gets no reply.
bool ReceiveRequest(zmq::socket_t& socket, std::vector<zmq::message_t>& envelope, std::string& request) {
    envelope.clear();
    zmq::message_t frame;
    if (!ReceiveFrame(socket, frame, zmq::recv_flags::dontwait)) {
        return false;
    }
    bool more = frame.more();
    envelope.push_back(std::move(frame));
    bool delimited = false;
    bool hasBody = false;
    bool envelopeTooLong = false;
    while (more) {
        // The rest of a message arrives with its first frame, so this does not wait.
        (void)ReceiveFrame(socket, frame, zmq::recv_flags::none);
        more = frame.more();
        if (hasBody) {
            continue;
        }
        if (delimited) {
            request.assign(static_cast<const char*>(frame.data()), frame.size());
            hasBody = true;
        } else if (envelope.size() >= kMaxEnvelopeFrames) {
            envelopeTooLong = true;
        } else {
            delimited = frame.size() == 0;
            envelope.push_back(std::move(frame));
        }
    }
    return hasBody && !envelopeTooLong;
}

void SendReply(zmq::socket_t& socket, std::vector<zmq::message_t>& envelope, const std::string& reply) {
    for (zmq::message_t& frame : envelope) {
        if (!SendFrame(socket, frame, true)) {
            return;
        }
    }
    zmq::message_t body(reply.data(), reply.size());
    (void)SendFrame(socket, body, false);
}

} // namespace

RemoteResponder::RemoteResponder(const std::string& endpoint, const Handler& handler, const SlowRequest& slow,
                                 const Handler& refuse)
    : running(true), endpoint(endpoint), handler(handler), slow(slow), refuse(refuse) {
    // Started last, so the thread finds the endpoint and the handler in place.
    thread = std::thread(&RemoteResponder::Run, this);
}

RemoteResponder::~RemoteResponder() {
    Stop();
    if (thread.joinable()) {
        thread.detach();
    }
}

// A handler may stop its own endpoint: its thread then ends after this request instead of waiting for itself.
void RemoteResponder::Stop() {
    running.store(false);
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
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

// A ROUTER socket rather than a REP socket: it checks each envelope itself, so a malformed message, or a peer
// that leaves before its reply, costs that peer alone; REQ peers see the same replies as from a REP socket.
// It also lets the requests that wait be answered in another order than they came in (PendingRequests).
void RemoteResponder::Serve() {
    zmq::context_t context;
    context.set(zmq::ctxopt::io_threads, 1);
    context.set(zmq::ctxopt::max_sockets, 1023);
    zmq::socket_t socket(context, zmq::socket_type::router);
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::maxmsgsize, kMaxFrameSize);
    socket.bind(endpoint);

    PendingRequests<Request> pending;
    OverflowReport overflow;
    Request taken;
    while (running.load()) {
        // Waits only when nothing is left to answer.
        zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
        try {
            zmq::poll(&item, 1, pending.Empty() ? kPollPeriod : std::chrono::milliseconds(0));
        } catch (const zmq::error_t& error) {
            if (!Interrupted(error)) {
                throw;
            }
        }

        // Everything that has come in, up to a pass's worth: what stays in the socket waits behind one
        // message of every peer, which a flood of peers makes long. What there is no room to hold is dealt
        // with now.
        for (size_t read = 0; read < kReadPerPass && Readable(socket); ++read) {
            if (!ReceiveRequest(socket, taken.envelope, taken.body)) {
                continue;
            }
            const bool isSlow = slow && slow(taken.body);
            std::string peer = taken.envelope.front().to_string();
            const size_t bytes = taken.Bytes();
            const Admission admission = pending.Admit(peer, isSlow, bytes);
            switch (admission) {
            case Admission::Hold:
                pending.Hold(std::move(peer), isSlow, bytes, std::move(taken));
                taken = Request{};
                continue;
            case Admission::AnswerNow:
                Answer(handler, taken.body);
                SendReply(socket, taken.envelope, taken.body);
                continue;
            case Admission::RefuseNow:
                if (refuse) {
                    Answer(refuse, taken.body);
                } else {
                    taken.body.clear();
                }
                SendReply(socket, taken.envelope, taken.body);
                break;
            case Admission::Drop:
                break;
            }
            overflow.Count(admission, endpoint);
        }

        // Quick requests a round at a time, so that reading is not paid once per heartbeat; a slow one ends
        // the pass, so that whatever came in while it was made is read before the next turn.
        for (size_t answered = 0; answered < kAnswerPerPass; ++answered) {
            std::optional<PendingRequests<Request>::Turn> turn = pending.Next();
            if (!turn) {
                break;
            }
            Answer(handler, turn->request.body);
            SendReply(socket, turn->request.envelope, turn->request.body);
            if (turn->slow) {
                break;
            }
        }
        std::this_thread::yield();
    }
}

void RemoteResponder::Answer(const Handler& with, std::string& work) {
    try {
        with(&work, &work);
    } catch (const std::exception& error) {
        LogMessage(LogLevel::Error, "Endpoint ") << endpoint << " handler failed: " << error.what();
        work.clear();
    } catch (...) {
        LogMessage(LogLevel::Error, "Endpoint ") << endpoint << " handler failed: unknown failure";
        work.clear();
    }
}

std::shared_ptr<RemoteResponder> MakeRemoteResponder(const std::string& endpoint,
                                                     const RemoteResponder::Handler& handler,
                                                     const RemoteResponder::SlowRequest& slow,
                                                     const RemoteResponder::Handler& refuse) {
    return std::make_shared<RemoteResponder>(endpoint, handler, slow, refuse);
}

} // namespace Kest
