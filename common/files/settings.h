#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/drive.h"
#include "files/status.h"

namespace files {

// A loosely typed value of a settings file, converted on use.
class SettingValue {
public:
    enum class Kind { Empty, String, Single, Integer, Long, Number, Boolean };

    SettingValue() = default;  // empty: nothing was read
    static SettingValue string(std::string s);
    static SettingValue single(float v);     // single-precision number
    static SettingValue integer(int16_t v);  // 16-bit integer
    static SettingValue longInt(int32_t v);  // 32-bit integer
    static SettingValue boolean(bool v);
    static SettingValue number(double v);  // a number as read from a file

    Kind kind() const { return kind_; }
    bool isEmpty() const { return kind_ == Kind::Empty; }

    // std::nullopt is a conversion failure. Empty converts to 0, false or "".
    std::optional<float> toSingle() const;
    std::optional<int16_t> toInteger() const;  // rounds, half to even
    std::optional<int32_t> toLong() const;     // rounds, half to even
    std::optional<bool> toBoolean() const;
    std::string toString() const;

    // The line `writeSettingLine` writes for this value, without its line end:
    // " 6615 ", "-60 ", " 8.25 ", "True", the string itself.
    std::string settingLine() const;

private:
    static SettingValue numeric(Kind kind, double v);
    Kind kind_ = Kind::Empty;
    std::string text_;
    double number_ = 0;
    bool flag_ = false;
};

// Writes a settings file whole: the lines are collected and the file is
// replaced in one step by close(), so a failure never leaves it half-written.
class SettingsWriter {
public:
    Status open(const Location& file);
    void writeSettingLine(const SettingValue& value);
    Status close();

private:
    Location file_{std::string()};
    std::string bytes_;
    bool open_ = false;
};

// Reads a settings file line by line or field by field. The whole file is
// read by open(), so no file stays open between reads.
class SettingsReader {
public:
    Status open(const Location& file);
    // The next whole line without its line end; nullopt at the end of the file.
    std::optional<std::string> readSettingLine();
    // The next field; nullopt at the end of the file.
    std::optional<SettingValue> readSettingField();
    void close();

private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

}  // namespace files
