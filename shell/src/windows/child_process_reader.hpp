#pragma once
// A child's standard output and error, read on one thread through overlapped pipes and handed
// on line by line until the child has ended.

#include <windows.h>

#include "shell/child_process.hpp"
#include "windows/handle.hpp"

namespace shell::os {

// The pipes' buffer and the size of one read.
inline constexpr DWORD kChildOutputChunk = 64 * 1024;

// Returns once `process` has ended and what its pipes held then was read: a descendant that
// still holds a pipe open does not keep the end from being reported. The end itself is the
// caller's to send.
void read_child_output(HANDLE process, Handle out, Handle err, const ChildEventSender& sender);

}  // namespace shell::os
