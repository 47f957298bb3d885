/*
 * Turns setting values into text and back, and moves them to and from files. A writer gathers
 * lines in memory between open and close, and its close hands them over in a single write. A
 * reader loads the whole text in open and then advances one position that line reads and field
 * reads share. Numbers go out through to_chars, whose digits and exponent are laid out anew, and
 * come in through a strict decimal parser. Conversions to numeric types first bring each kind to a
 * double, then check that it fits.
 */
#include "files/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "files/paths.h"
#include "files/safewrite.h"
#include "files/textfile.h"

namespace files {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number: an optional sign, digits with an optional decimal point
// (".5" and "5." included) and an optional exponent. Nothing else, not even
// blanks; values beyond a double's range are no number.
std::optional<double> parseDecimal(std::string_view text) {
    std::size_t i = 0;
    // The sign is kept apart because from_chars takes a minus but no plus; it gets the text from
    // `start` on, and the sign is applied at the end.
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i, ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i, ++digits;
        }
    }
    // Refuses text without a digit, such as "", "-" or ".", while "5." and ".5" have counted one
    // by now.
    if (digits == 0) {
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        // An exponent mark needs a digit after it, so "1e" and "1e+" are no numbers.
        if (j == text.size() || !isDigit(text[j])) {
            return std::nullopt;
        }
        while (j < text.size() && isDigit(text[j])) {
            ++j;
        }
        i = j;
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    double value = 0;
    // from_chars ignores the locale, so the point is the decimal mark everywhere. Text like
    // "1e999" passes the scan above but fails here as out of range.
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + i, value);
    if (error != std::errc() || end != text.data() + i) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Rounds to the nearest integer, a tie to the even one, or fails when the
// result does not fit in T.
template <typename T>
std::optional<T> roundToInteger(double value) {
    // NaN must go first: it compares false with both limits below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(value)) {
        return std::nullopt;
    }
    // floor keeps the fraction from 0 up to 1 for negative numbers too. So 2.5 gives 2 and stays,
    // 3.5 gives 3, which is odd, and becomes 4, and -2.5 gives -3 and becomes -2.
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) {
        whole += 1;
    }
    // Checked after rounding, since that decides what fits: as a 16-bit integer 32767.4 is 32767,
    // but 32767.5 rounds to 32768 and fails. Infinity fails here too.
    if (whole < std::numeric_limits<T>::min() || whole > std::numeric_limits<T>::max()) {
        return std::nullopt;
    }
    return static_cast<T>(whole);
}

// Lays out significant digits and a decimal exponent (the value is
// 0.d1d2d3... * 10^(exponent + 1)) as plain decimals, or with "E" beyond
// ordinary magnitudes, as the programs have always written them.
std::string layOut(std::string_view digits, int exponent, int largestPlain) {
    std::string out;
    // The exponent is that of the first digit. With largestPlain 7, 1000000 (exponent 6) stays
    // plain and 10000000 becomes "1E+07"; 0.0001 stays plain and 0.00001 becomes "1E-05".
    if (exponent < -4 || exponent >= largestPlain) {
        out += digits.front();
        if (digits.size() > 1) {
            out += '.';
            out.append(digits.substr(1));
        }
        out += exponent < 0 ? "E-" : "E+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) {
            out += '0';
        }
        out += std::to_string(magnitude);
        return out;
    }
    // Digits "25" with exponent -3 get two zeros after the point: "0.0025".
    if (exponent < 0) {
        out = "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits);
        return out;
    }
    // Number of digits before the point. With exponent 2 it is 3: "5" is filled up to "500", "125"
    // stands as it is and "1255" becomes "125.5".
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        out.append(digits);
        out.append(whole - digits.size(), '0');
        return out;
    }
    out.append(digits.substr(0, whole));
    out += '.';
    out.append(digits.substr(whole));
    return out;
}

// Splits to_chars' scientific output ("1.25e+02") into digits and exponent.
std::string decimalText(const char* begin, const char* end, int largestPlain) {
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));
    // The mark is there because magnitudeText has already dealt with infinity and NaN, which
    // to_chars writes without an exponent.
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (isDigit(c)) {
            digits += c;
        }
    }
    // The seven-digit form can end in zeros, "1.500000e+00" for one. One digit always stays, so
    // zero remains "0" and layOut has a first digit to take.
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    int exponent = 0;
    std::string_view power = text.substr(e + 1);
    // from_chars accepts no plus sign and would leave the exponent at 0 for "+02"; a minus it
    // reads itself.
    if (!power.empty() && power.front() == '+') {
        power.remove_prefix(1);
    }
    std::from_chars(power.data(), power.data() + power.size(), exponent);
    return layOut(digits, exponent, largestPlain);
}

// The shortest text (at most seven significant digits) that reads back as
// the same single-precision value; seven digits where none does.
std::string singleText(float value) {
    char buffer[64];
    auto shortest =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // Counts the digits before the exponent, as the shortest form that reads back exactly may need
    // more than seven.
    std::size_t significant = 0;
    for (const char* p = buffer; p != shortest.ptr && *p != 'e'; ++p) {
        significant += isDigit(*p) ? 1 : 0;
    }
    if (significant > 7) {
        // Precision 6 counts digits after the point, which makes seven with the one before it:
        // 16777216 needs eight, so it becomes "1.677722E+07".
        shortest =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    }
    return decimalText(buffer, shortest.ptr, 7);
}

// The 15 limits only the plain layout, not the digits: 1e15 gives "1E+15", while up to 17
// significant digits are kept.
std::string doubleText(double value) {
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return decimalText(buffer, written.ptr, 15);
}

// The decimal text of a non-negative number of the given kind.
std::string magnitudeText(SettingValue::Kind kind, double magnitude) {
    if (!std::isfinite(magnitude)) {
        return std::isnan(magnitude) ? "NaN" : "Infinity";
    }
    switch (kind) {
        case SettingValue::Kind::Integer:
        case SettingValue::Kind::Long:
            // long long has room for 2147483648, the magnitude of the lowest 32-bit integer, which
            // int32_t could not hold.
            return std::to_string(static_cast<long long>(magnitude));
        case SettingValue::Kind::Single:
            return singleText(static_cast<float>(magnitude));
        default:
            return doubleText(magnitude);
    }
}

// Built by appending: GCC 12 warns falsely on "literal" + std::string&&.
std::string withSign(const char* sign, SettingValue::Kind kind, double number, const char* after) {
    std::string text = sign;
    // The magnitude is taken without its sign, so the sign shown is the caller's alone and
    // negative zero gets no minus by itself.
    text += magnitudeText(kind, std::fabs(number));
    text += after;
    return text;
}

}  // namespace

// A double holds each float, 16-bit and 32-bit integer exactly, so one field serves all numeric
// kinds; the kind still picks the text layout later.
SettingValue SettingValue::numeric(Kind kind, double v) {
    SettingValue value;
    value.kind_ = kind;
    value.number_ = v;
    return value;
}

SettingValue SettingValue::string(std::string s) {
    SettingValue value;
    value.kind_ = Kind::String;
    value.text_ = std::move(s);
    return value;
}

SettingValue SettingValue::single(float v) {
    return numeric(Kind::Single, v);
}

SettingValue SettingValue::integer(int16_t v) {
    return numeric(Kind::Integer, v);
}

SettingValue SettingValue::longInt(int32_t v) {
    return numeric(Kind::Long, v);
}

SettingValue SettingValue::boolean(bool v) {
    SettingValue value;
    value.kind_ = Kind::Boolean;
    value.flag_ = v;
    return value;
}

SettingValue SettingValue::number(double v) {
    return numeric(Kind::Number, v);
}

namespace {

// The numeric value behind a setting: empty is 0, True is -1 as it always
// was, a string only when it holds a decimal number.
std::optional<double> numericValue(SettingValue::Kind kind, const std::string& text, double number,
                                   bool flag) {
    switch (kind) {
        case SettingValue::Kind::Empty:
            return 0.0;
        case SettingValue::Kind::String:
            // parseDecimal takes no blanks, hence the trim: " 12 " is 12. A string of blanks
            // fails, unlike Empty, which is 0.
            return parseDecimal(trimBlanks(text));
        case SettingValue::Kind::Boolean:
            return flag ? -1.0 : 0.0;
        default:
            return number;
    }
}

}  // namespace

std::optional<float> SettingValue::toSingle() const {
    const std::optional<double> value = numericValue(kind_, text_, number_, flag_);
    // The limit is tested on the double, before the cast, because casting a value beyond float's
    // range is undefined.
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(*value);
}

std::optional<int16_t> SettingValue::toInteger() const {
    const std::optional<double> value = numericValue(kind_, text_, number_, flag_);
    // The string "2.5" gives 2 and True gives -1; a string that is no number and a result beyond
    // 16 bits both give nullopt.
    return value ? roundToInteger<int16_t>(*value) : std::nullopt;
}

std::optional<int32_t> SettingValue::toLong() const {
    const std::optional<double> value = numericValue(kind_, text_, number_, flag_);
    return value ? roundToInteger<int32_t>(*value) : std::nullopt;
}

std::optional<bool> SettingValue::toBoolean() const {
    switch (kind_) {
        case Kind::Empty:
            return false;
        case Kind::Boolean:
            return flag_;
        case Kind::String:
            // The match is exact, so "true" and "1" as strings fail. A field read from a file as 1
            // is a Number, though, and counts as true.
            if (text_ == "True") {
                return true;
            }
            if (text_ == "False") {
                return false;
            }
            return std::nullopt;
        default:
            return number_ != 0;
    }
}

std::string SettingValue::toString() const {
    switch (kind_) {
        case Kind::Empty:
            return std::string();
        case Kind::String:
            return text_;
        case Kind::Boolean:
            return flag_ ? "True" : "False";
        default:
            return withSign(number_ < 0 ? "-" : "", kind_, number_, "");
    }
}

std::string SettingValue::settingLine() const {
    switch (kind_) {
        case Kind::Empty:
        case Kind::String:
        case Kind::Boolean:
            // Strings go out bare, without quotes: readSettingField would split one at a comma,
            // readSettingLine would not.
            return toString();
        default:
            // A blank stands where a minus sign would be; -0 is no negative.
            return withSign(number_ < 0 ? "-" : " ", kind_, number_, " ");
    }
}

Status SettingsWriter::open(const Location& file) {
    // Checking the folder now reports a bad one before lines are gathered. On failure the writer
    // keeps its earlier state; on success lines not yet closed are dropped.
    Status folder = file.on().checkFolder(file.path);
    if (!folder) {
        return folder;
    }
    file_ = file;
    bytes_.clear();
    open_ = true;
    return Status::success();
}

void SettingsWriter::writeSettingLine(const SettingValue& value) {
    // Lines given before open or after close are ignored without an error; close is where the
    // caller learns of it.
    if (!open_) {
        return;
    }
    bytes_ += value.settingLine();
    bytes_ += "\r\n";
}

Status SettingsWriter::close() {
    if (!open_) {
        return Status::failure("the settings file is not open");
    }
    // Cleared before the write, so a failed write also ends the session: another try needs open
    // and all the lines again.
    open_ = false;
    const std::string_view pieces[] = {std::string_view(bytes_)};
    // The piece is a view into bytes_, which therefore must not change until write returns.
    Status written = file_.on().write(file_.path, pieces);
    bytes_.clear();
    return written;
}

Status SettingsReader::open(const Location& file) {
    // Emptying first means that after a failed read nothing of the former file is returned; both
    // read methods then report the end.
    close();
    TextFileRead read = readTextFile(file);
    if (!read) {
        return {false, std::move(read.error), read.aboutImage};
    }
    bytes_ = std::move(read.text);
    return Status::success();
}

std::optional<std::string> SettingsReader::readSettingLine() {
    // A blank line is returned as an empty string; nullopt comes only once the position has passed
    // the last line end.
    if (pos_ >= bytes_.size()) {
        return std::nullopt;
    }
    // Every line was given its CR LF when the file was read.
    const std::size_t end = bytes_.find("\r\n", pos_);
    // Starts at the shared position, so after a field that ended at a comma this returns the rest
    // of that line.
    std::string line = bytes_.substr(pos_, end - pos_);
    pos_ = end + 2;
    return line;
}

std::optional<SettingValue> SettingsReader::readSettingField() {
    if (pos_ >= bytes_.size()) {
        return std::nullopt;
    }
    const std::size_t lineEnd = bytes_.find("\r\n", pos_);
    const std::size_t comma = bytes_.find(',', pos_);
    // A comma on a later line lies beyond lineEnd, and a missing one is npos, the largest value,
    // so in both cases the field ends with the line.
    const bool endsAtComma = comma < lineEnd;
    const std::size_t end = endsAtComma ? comma : lineEnd;
    const std::string_view field = trimBlanks(std::string_view(bytes_).substr(pos_, end - pos_));
    pos_ = endsAtComma ? end + 1 : end + 2;
    // An empty field still counts: "1," followed by the line end yields the number 1 and then an
    // Empty value.
    if (field.empty()) {
        return SettingValue();
    }
    // Numbers are tried first, so "007" comes back as the number 7 and loses its zeros; "True"
    // stays a string, which toBoolean understands.
    if (const std::optional<double> number = parseDecimal(field)) {
        return SettingValue::number(*number);
    }
    return SettingValue::string(std::string(field));
}

void SettingsReader::close() {
    bytes_.clear();
    pos_ = 0;
}

}  // namespace files
