// Names for the cases of a table-driven test suite, taken from each row's description.
#pragma once

#include <cctype>
#include <string>

namespace hx1::test {

/// The description with every character other than a letter or digit made '_', since a test
/// name may hold nothing else.
inline std::string CaseName(std::string description)
{
    for (char& c : description) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return description;
}

/// Names each case after its row's `what`. Pass as the last argument of
/// INSTANTIATE_TEST_SUITE_P.
struct CaseNameFromWhat {
    template <typename ParamInfo> std::string operator()(const ParamInfo& info) const
    {
        return CaseName(info.param.what);
    }
};

} // namespace hx1::test
