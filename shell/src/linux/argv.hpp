#pragma once
// The null-terminated char* array that exec, posix_spawn and GTK take (argv, envp), pointing
// into `strings`, which must outlive it unchanged.

#include <string>
#include <vector>

namespace shell {

inline std::vector<char*> argv_of(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace shell
