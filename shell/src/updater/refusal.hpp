#pragma once
// Errors about what the server offered, as opposed to failures to reach it: the page tells the
// owner that an update was found and refused, instead of sending them to check their internet.

#include <string_view>

#include "shell/result.hpp"
#include "shell/updater.hpp"

namespace shell {

inline Error refusal(Error error) {
  error.code = kUpdateRefused;
  return error;
}

inline Error refusal(std::string_view message) { return refusal(make_error(message)); }

}  // namespace shell
