// Names for the cases of a table-driven test suite, taken from each row's description.
#pragma once

#include <cctype>
#include <string>

namespace hx1::test {

/// The row's `what` with every character other than a letter or digit made '_', since a
/// test name may hold nothing else. Pass as the last argument of INSTANTIATE_TEST_SUITE_P.
struct CaseNameFromWhat {
    template <typename ParamInfo> std::string operator()(const ParamInfo& info) const
    {
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    }
};

} // namespace hx1::test
