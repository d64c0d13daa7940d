#pragma once
// The application's texts in one language for as long as this lives; in English again after it.
#include <string_view>

#include "foundation/Bundle.h"

namespace morvex::test {

class LanguageShown {
public:
    explicit LanguageShown(std::string_view code) { Bundle::setLanguage(code); }
    ~LanguageShown() { Bundle::setLanguage("en"); }
    LanguageShown(const LanguageShown&) = delete;
    LanguageShown& operator=(const LanguageShown&) = delete;
};

}  // namespace morvex::test
