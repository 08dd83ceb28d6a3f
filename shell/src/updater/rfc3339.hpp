#pragma once
#include <string_view>

namespace shell {

// True for an RFC 3339 date-time: "2024-05-01T12:30:00Z", "2024-05-01T12:30:00.25+02:00".
bool is_rfc3339_date_time(std::string_view text);

}  // namespace shell
