// Clients that only stay registered: for the compositor's memory with a given number of clients.
#pragma once

namespace kest_bench {

// Registers `count` BASE clients of the newest protocol, prints "registered <count>", then beats their
// heartbeats until SIGINT or SIGTERM.
int HoldClients(int count);

} // namespace kest_bench
