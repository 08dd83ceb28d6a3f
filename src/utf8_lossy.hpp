#pragma once
// Bytes of unknown quality to UTF-8 text that can be logged.

#include <string>
#include <string_view>

namespace ostrel {

// Valid UTF-8 is kept as it is; every maximal subpart of an ill-formed sequence becomes one
// U+FFFD, as the WHATWG decoder does.
std::string utf8_lossy(std::string_view bytes);

}  // namespace ostrel
