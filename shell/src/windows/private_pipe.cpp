/*
 * Builds a private output pipe. OwnerOnly holds a descriptor whose list has one entry granting
 * GENERIC_ALL to this process's token user. make_output_pipe takes a name from random_pipe_name
 * and creates the overlapped inbound server end under that descriptor. It then opens an
 * inheritable write end and checks by an overlapped connect that the write end joined this server
 * end. attributes() must be called on the OwnerOnly at its final address, because the descriptor
 * points into the object's own buffer.
 */
#include "windows/private_pipe.hpp"

#include <bcrypt.h>

#include <cwchar>

#include "windows/process_table.hpp"
#include "windows/text.hpp"

namespace shell::os {

Result<OwnerOnly> OwnerOnly::make() {
  OwnerOnly out;
  out.user_ = token_user(GetCurrentProcess());
  if (out.user_.empty()) return make_error(error_text("cannot read this program's user"));
  PSID sid = reinterpret_cast<TOKEN_USER*>(out.user_.data())->User.Sid;
  // An ACL header plus one allowed entry, whose trailing SidStart DWORD is replaced by the SID's
  // real length.
  const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  out.acl_.resize(acl_size);
  auto* acl = reinterpret_cast<ACL*>(out.acl_.data());
  if (!InitializeAcl(acl, acl_size, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
      !InitializeSecurityDescriptor(&out.descriptor_, SECURITY_DESCRIPTOR_REVISION)) {
    return make_error(error_text("cannot describe who may open a pipe"));
  }
  return out;
}

SECURITY_ATTRIBUTES OwnerOnly::attributes(bool inherit) {
  // Set here rather than in make(): the list's address changes when the object moves.
  SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<ACL*>(acl_.data()), FALSE);
  return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, inherit ? TRUE : FALSE};
}

Result<std::wstring> random_pipe_name(std::wstring_view prefix) {
  unsigned char random[16];
  const NTSTATUS status = BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return make_error("no random source for a pipe name (" + std::to_string(status) + ")");
  std::wstring name = L"\\\\.\\pipe\\";
  name += prefix;
  name += L'-';
  for (unsigned char byte : random) {
    wchar_t hex[3];
    // Each byte becomes two hex digits plus a terminator, so the 16 random bytes give a 32-digit
    // suffix.
    std::swprintf(hex, 3, L"%02x", byte);
    name += hex;
  }
  return name;
}

Result<OutputPipe> make_output_pipe(const std::wstring& name, DWORD buffer_size, OwnerOnly& owner_only) {
  SECURITY_ATTRIBUTES private_to_us = owner_only.attributes(false);
  Handle read(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, buffer_size, 0,
                               &private_to_us));
  if (!read) return make_error(error_text("cannot create a pipe"));
  // The write end is inheritable with the default descriptor, so a child can receive it, while the
  // read end made above is not.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Handle write(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!write) return make_error(error_text("cannot open a pipe"));
  // The end just opened must be joined to ours, not to a pipe made first under the name by
  // someone else (which the flag above refuses on Windows, but not every system honours).
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return make_error(error_text("cannot watch a pipe"));
  OVERLAPPED connect{};
  connect.hEvent = event.get();
  // ERROR_PIPE_CONNECTED means a client opened before this connect, namely the write end opened
  // just above, since the pipe allows one instance.
  if (!ConnectNamedPipe(read.get(), &connect) && GetLastError() == ERROR_PIPE_CONNECTED) {
    return OutputPipe{std::move(read), std::move(write)};
  }
  // Any other outcome, pending or failed, is cancelled and waited for, so the stack OVERLAPPED and
  // its event are no longer used once this returns.
  CancelIoEx(read.get(), &connect);
  DWORD ignored = 0;
  GetOverlappedResult(read.get(), &connect, &ignored, TRUE);
  return make_error("cannot use a pipe: another program made one under its name first");
}

}  // namespace shell::os
