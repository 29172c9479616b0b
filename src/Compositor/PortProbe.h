// Start-up check that the endpoints' ports are free, asking the person at the console to free them.
#pragma once

namespace Kest {

// One attempt: true when a socket could bind both addresses. Leaves nothing bound.
bool EndpointsCanBind(const char* firstEndpoint, const char* secondEndpoint);

// Repeats the attempt, prompting on the console after each failure, until it succeeds (true) or the third
// confirmation - a newline, the end of standard input or a read error - gives up (false).
bool WaitForFreeEndpoints(const char* firstEndpoint, const char* secondEndpoint);

} // namespace Kest
