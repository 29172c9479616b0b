// Part of a test run in a fresh process of the test program, for what a process does once (a library its
// loader keeps for the life of the process, a factory made on first use), whatever this process ran before.
#pragma once

#include <functional>

// Runs `body` in a fresh process and fails the calling test with the body's failures, their messages
// included. A death test in the "threadsafe" style: the program starts again and runs the calling test alone
// up to this call, so what the test does before it is done again there, and what the body makes (objects,
// files, variables) stays in that process: the body holds its own checks. The process ends as a program does,
// so that the leak check covers the body.
void InAFreshProcess(const std::function<void()>& body);
