// Runs a direction job as a child process with the front's arguments, and waits for it. The two
// plug-in flavours build the same class names, so each lives in an executable of its own.
#pragma once

// The child's exit status; 127 when it could not be started, 128 + n when signal n ended it.
int runChildJob(const char* path, int argc, char** argv);
