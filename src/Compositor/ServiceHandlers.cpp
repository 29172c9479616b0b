/*
 * Parses each RPC request string into a protobuf message, acts on it through the client registry
 * or the calibrator, and serialises the answer back into the same string. A request that fails to
 * parse gets an empty reply and Error. Every parsed request returns Success, and its outcome
 * travels in the answer's wassuccessful and responsedetail fields. Calibration starts go through a
 * calibrator pointer that the render thread publishes, and through the calibrationActive flag that
 * the render thread also sets and clears.
 */
#include "KestCompositorService.h"

#include "Calibrator.h"
#include "ClientGuid.h"

#include "../RuntimeCommon/Log.h"

#include <KestRPCCompositor.pb.h>

#include <exception>

namespace Kest {
namespace {

// Request and reply are one string, so clearing it drops the request bytes; the message has
// already been parsed into its own object by then.
bool Serialise(const google::protobuf::MessageLite& message, std::string* reply) {
    reply->clear();
    return message.SerializeToString(reply);
}

} // namespace

EKXR_CallbackResult KestCompositorService::HandleClientRequest(std::string* request, std::string* reply) {
    CompositorClientRequest message;
    if (!message.ParseFromString(*request)) {
        Log(LogLevel::Error, "ERROR parsing RPC message to request protobuf", 0);
        reply->clear();
        return EKXR_CallbackResult::Error;
    }

    CompositorServiceReply answer;
    // This refers into the parsed message, not the request string, so it stays valid after
    // Serialise overwrites that string.
    const std::string& guid = message.clientguid();
    switch (message.messagetype()) {
    case NEW_CLIENT:
        answer.set_messagetype(NEW_CLIENT);
        // A refusal always reports SERVICE_ALREADY_IN_USE, whether the GUID was refused, AddClient
        // returned false or AddClient threw; the real reason goes only to the log.
        if (RegisterClient(message)) {
            answer.set_wassuccessful(true);
            answer.set_responsestring(guid);
            Log(LogLevel::Debug, "REPORT: New client accepted " + GuidForLog(guid), 0);
        } else {
            answer.set_wassuccessful(false);
            answer.set_responsedetail(CompositorServiceReply::SERVICE_ALREADY_IN_USE);
        }
        break;
    case HEARTBEAT:
        answer.set_messagetype(HEARTBEAT);
        if (clients.Heartbeat(guid)) {
            answer.set_wassuccessful(true);
        } else {
            answer.set_wassuccessful(false);
            answer.set_responsedetail(CompositorServiceReply::CLIENT_NOT_CURRENT);
            Log(LogLevel::Debug,
                "REPORT: received HEARTBEAT from non-current client: " + GuidForLog(guid) + " REJECTED", 0);
        }
        break;
    case START_CALIBRATION:
        Log(LogLevel::Debug, "REPORT: start calibration message received", 0);
        // Both branches answer success: a start while a scene runs is logged and ignored, and a
        // start before a calibrator is published is dropped inside StartCalibration.
        if (calibrationActive.load()) {
            Log(LogLevel::Warning, "WARNING: already calibrating...", 0);
        } else {
            StartCalibration();
        }
        answer.set_wassuccessful(true);
        break;
    case FRAME_HANDOFF:
        answer.set_messagetype(FRAME_HANDOFF);
        if (clients.MarkFrameHandoff(guid)) {
            answer.set_wassuccessful(true);
        } else {
            answer.set_wassuccessful(false);
            answer.set_responsedetail(CompositorServiceReply::CLIENT_NOT_CURRENT);
            Log(LogLevel::Debug,
                "REPORT: received FRAME_HANDOFF from non-current client: " + GuidForLog(guid) + " REJECTED",
                0);
        }
        break;
    // Unknown types still return Success, so the client receives an answer that carries
    // UNKNOWN_COMMAND.
    default:
        answer.set_wassuccessful(false);
        answer.set_responsedetail(CompositorServiceReply::UNKNOWN_COMMAND);
        Log(LogLevel::Error, "ERROR: unrecognized RPC message type received", 0);
        break;
    }

    Serialise(answer, reply);
    return EKXR_CallbackResult::Success;
}

// Logs the refusal itself; the caller logs an acceptance.
bool KestCompositorService::RegisterClient(const CompositorClientRequest& message) {
    const std::string& guid = message.clientguid();
    // A null result means the GUID is acceptable; otherwise it is the reason for refusing it.
    const char* invalid = GuidRefusal(guid);
    std::string refusal = invalid != nullptr ? invalid : "";
    bool accepted = false;
    if (invalid == nullptr) {
        // Exceptions from AddClient become the refusal text, so none reach the responder thread.
        try {
            accepted = clients.AddClient(guid, message.clienttype(),
                                         static_cast<uint32_t>(message.protocolversion()), backend.get(),
                                         eyeWidth, eyeHeight);
        } catch (const std::exception& error) {
            refusal = error.what();
        } catch (...) {
            refusal = "unknown failure";
        }
    }
    // The Debug line is written for every refusal; the Error line only when a reason is known. For
    // example, AddClient returning false without throwing logs only the Debug line.
    if (!accepted) {
        Log(LogLevel::Debug, "REPORT: Denied incoming connection " + GuidForLog(guid), 0);
    }
    if (!refusal.empty()) {
        LogMessage(LogLevel::Error, "Could not register client ") << GuidForLog(guid) << ": " << refusal;
    }
    return accepted;
}

// The scene's start comes first, so that the render thread, which clears the flag when a scene has ended,
// always finds a started scene behind a set flag.
void KestCompositorService::StartCalibration() {
    // Acquire pairs with the render thread's release store, so a non-null pointer refers to a
    // fully built calibrator; while it is null the start is dropped silently.
    Calibrator* scene = publishedCalibrator.load(std::memory_order_acquire);
    if (scene == nullptr) {
        return;
    }
    scene->Start();
    calibrationActive.store(true);
}

EKXR_CallbackResult KestCompositorService::HandleCommand(std::string* request, std::string* reply) {
    CompositorCommand message;
    if (!message.ParseFromString(*request)) {
        Log(LogLevel::Error, "ERROR parsing RPC message to command protobuf", 0);
        reply->clear();
        return EKXR_CallbackResult::Error;
    }

    CompositorCommandResponse answer;
    // Other commands get an answer with wassuccessful left unset.
    if (message.command() == DO_CALIBRATION) {
        StartCalibration();
        answer.set_wassuccessful(true);
    }
    Serialise(answer, reply);
    return EKXR_CallbackResult::Success;
}

} // namespace Kest
