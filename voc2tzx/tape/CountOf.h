#pragma once
// A count and its noun as a report line says it: "1 record", "2 records".

#include <string>

namespace voc2tzx {

inline std::string CountOf(long long count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace voc2tzx
