#pragma once
// What the single-instance claim says when it fails.

namespace shell::os::instance_text {

inline constexpr const char* kNoWindow = "unable to create the single-instance window";
inline constexpr const char* kNoMutex = "unable to create the single-instance mutex";
inline constexpr const char* kNoAnswer = "the running copy did not take the arguments";

}  // namespace shell::os::instance_text
