// The pipes to a child's output: names nobody can guess, a descriptor that lets in only this
// program's user, and no joining a pipe someone else made first. Under Wine every program runs
// as the same user, so that the descriptor keeps another user out is not shown here; what is
// shown is that the descriptor says so.

#include "windows/private_pipe.hpp"

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <set>

#include "windows/process_table.hpp"

namespace {

using shell::os::Handle;
using shell::os::make_output_pipe;
using shell::os::random_pipe_name;

// A pipe as the child's output gets it.
shell::Result<shell::os::OutputPipe> output_pipe(const std::wstring& name) {
  auto owner_only = shell::os::OwnerOnly::make();
  if (!owner_only) return owner_only.error();
  return make_output_pipe(name, 4096, owner_only.value());
}

TEST(WindowsPrivatePipe, NamesDifferEveryTime) {
  std::set<std::wstring> names;
  for (int i = 0; i < 8; ++i) {
    auto name = random_pipe_name(L"child-output");
    ASSERT_TRUE(name.ok()) << name.error().message;
    EXPECT_TRUE(name.value().starts_with(L"\\\\.\\pipe\\child-output-"));
    names.insert(name.value());
  }
  EXPECT_EQ(names.size(), 8u);
}

TEST(WindowsPrivatePipe, OnlyThisProgramsUserIsAllowedIn) {
  auto name = random_pipe_name(L"test");
  ASSERT_TRUE(name.ok());
  auto pipe = output_pipe(name.value());
  ASSERT_TRUE(pipe.ok()) << pipe.error().message;
  const auto user = shell::os::token_user(GetCurrentProcess());
  ASSERT_FALSE(user.empty());
  const PSID me = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;

  for (HANDLE end : {pipe.value().read.get(), pipe.value().write.get()}) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(end, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "no access list: everyone may open the pipe";
    ASSERT_EQ(dacl->AceCount, 1);
    ACE_HEADER* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_TRUE(EqualSid(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, me));
    LocalFree(descriptor);
  }
}

TEST(WindowsPrivatePipe, APipeSomeoneElseMadeFirstUnderTheNameIsNeverJoined) {
  auto name = random_pipe_name(L"test");
  ASSERT_TRUE(name.ok());
  Handle squatter(CreateNamedPipeW(name.value().c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 0, 4096, 0, nullptr));
  ASSERT_TRUE(squatter);
  EXPECT_FALSE(output_pipe(name.value()).ok());
}

}  // namespace
