#pragma once
// Pipes between this program and its children that no other program can find or open: a random
// name, a security descriptor that lets in only this program's user, and a name that must be
// new (a pipe someone else made under it first is never joined).

#include <windows.h>

#include <string>
#include <vector>

#include "shell/result.hpp"
#include "windows/handle.hpp"

namespace shell::os {

// A security descriptor whose only entry grants this program's user full access.
class OwnerOnly {
 public:
  static Result<OwnerOnly> make();
  // For the object's creation; `inherit` makes the handle inheritable.
  SECURITY_ATTRIBUTES attributes(bool inherit);

 private:
  std::vector<BYTE> user_;  // the token's TOKEN_USER, which holds the SID
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
};

// A fresh pipe name under \\.\pipe\ with 128 random bits in it.
Result<std::wstring> random_pipe_name(std::wstring_view prefix);

// An output pipe whose read end allows overlapped reads (anonymous pipes do not), so that one
// thread can wait on both streams and on the process.
struct OutputPipe {
  Handle read;
  Handle write;  // inheritable, for the child
};

// `owner_only` describes who may open it (made once for all of a child's pipes).
Result<OutputPipe> make_output_pipe(const std::wstring& name, DWORD buffer_size, OwnerOnly& owner_only);

}  // namespace shell::os
