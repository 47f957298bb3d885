#pragma once

#include <cctype>
#include <string>

// A test name made from a case's description, the same in every build:
// "a lone CR becomes CR LF" gives ALoneCRBecomesCRLF. Anything but letters and
// digits only ends a word.
inline std::string caseName(const std::string& words) {
    std::string name;
    bool wordStart = true;
    for (const char ch : words) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (!std::isalnum(c)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(c)) : ch;
        wordStart = false;
    }
    return name;
}
