#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace testsupport {

template <typename Part> std::string nameOf(const Part& part)
{
    if constexpr (requires { part.name; })
        return std::string(part.name);
    else
        return caseNamePart(part); // found by argument-dependent lookup beside the type
}

template <typename... Parts> std::string nameOf(const std::tuple<Parts...>& parts)
{
    return std::apply([](const Parts&... part) { return (nameOf(part) + ...); }, parts);
}

} // namespace testsupport

// Names each case of a parameterised suite after its parameter's `name`; a tuple's case after
// the names of its parts in order, where a part without `name` (an enum, say) is named by a
// function caseNamePart(part) declared beside its type. The last argument of
// INSTANTIATE_TEST_SUITE_P.
inline constexpr auto caseName = [](const auto& info) { return testsupport::nameOf(info.param); };
