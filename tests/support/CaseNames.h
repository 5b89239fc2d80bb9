// Names of parameterised test cases made from their rows' descriptions.
#pragma once

#include <cctype>
#include <string>

namespace tvtest {

// For INSTANTIATE_TEST_SUITE_P: a row's `what` with every character but letters and digits
// turned into an underscore, as a case name must be.
struct NameOfRow {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    }
};

}  // namespace tvtest
