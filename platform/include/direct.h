// C runtime subset: direct.h (current directory).
#pragma once

// The current directory in buffer (size bytes, terminating zero included). A null buffer is allocated with
// malloc, at least size bytes long, for the caller to free. Null on failure (errno ERANGE when it does not
// fit).
extern "C" char* _getcwd(char* buffer, int size);
