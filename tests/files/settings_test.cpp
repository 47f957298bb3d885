/*
 * Checks how setting values become text and are converted back, and how they travel through a
 * file. The first tests compare SettingValue with tables of expected lines and conversions. The
 * later ones write with SettingsWriter, or put down raw bytes, and read with SettingsReader, whose
 * line and field calls move one shared position and answer nullopt at the end. What was written
 * reaches the file only at the writer's close, so a test closes before it reads.
 */
#include "files/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "scratch.h"

using namespace files;

namespace {

// `line` is the text without its line ending, which the writer adds.
struct LineCase {
    SettingValue value;
    std::string line;
};

TEST(SettingLine, WritesEachKindAsTheFilesHaveAlwaysHeldIt) {
    // A number has a blank or a minus in front and a blank behind; booleans and strings have
    // neither added. A single keeps at most seven digits, so 9999999 stays plain while 12345678 is
    // rounded to 1.234568E+07. At the small end 0.0001 is still plain and 0.00001 becomes 1E-05.
    // Negative zero loses its sign. A number made from a double keeps more digits, as
    // 123456789012.5 shows.
    const std::vector<LineCase> cases = {
        {SettingValue::single(6615), " 6615 "},
        {SettingValue::single(-60), "-60 "},
        {SettingValue::single(8.25f), " 8.25 "},
        {SettingValue::single(0), " 0 "},
        {SettingValue::single(-0.0f), " 0 "},
        {SettingValue::single(0.1f), " 0.1 "},
        {SettingValue::single(-0.075f), "-0.075 "},
        {SettingValue::single(1.0f / 3), " 0.3333333 "},
        {SettingValue::single(2.0f / 3), " 0.6666667 "},
        {SettingValue::single(9999999), " 9999999 "},
        {SettingValue::single(12345678), " 1.234568E+07 "},  // seven digits at most
        {SettingValue::single(1e7f), " 1E+07 "},
        {SettingValue::single(0.0001f), " 0.0001 "},
        {SettingValue::single(0.00001f), " 1E-05 "},
        {SettingValue::single(-1.5e-7f), "-1.5E-07 "},
        {SettingValue::single(3e38f), " 3E+38 "},
        {SettingValue::integer(0), " 0 "},
        {SettingValue::integer(-32768), "-32768 "},
        {SettingValue::integer(2), " 2 "},
        {SettingValue::longInt(16777215), " 16777215 "},
        {SettingValue::longInt(-2147483640), "-2147483640 "},
        {SettingValue::number(-2147483640.0), "-2147483640 "},
        {SettingValue::number(0.1), " 0.1 "},
        {SettingValue::number(123456789012.5), " 123456789012.5 "},
        {SettingValue::number(1e20), " 1E+20 "},
        {SettingValue::boolean(true), "True"},
        {SettingValue::boolean(false), "False"},
        {SettingValue::string(""), ""},
        {SettingValue::string(" Courier New, 10 "), " Courier New, 10 "},
        {SettingValue(), ""},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(c.value.settingLine(), c.line) << "expected " << c.line;
    }
}

TEST(SettingValue, ToStringIsTheDecimalTextWithoutBlanks) {
    EXPECT_EQ(SettingValue().toString(), "");
    EXPECT_EQ(SettingValue::single(-60).toString(), "-60");
    EXPECT_EQ(SettingValue::single(8.25f).toString(), "8.25");
    EXPECT_EQ(SettingValue::number(-2147483640.0).toString(), "-2147483640");
    EXPECT_EQ(SettingValue::boolean(true).toString(), "True");
    // The blanks that are left out are those added around numbers; a string keeps its own.
    EXPECT_EQ(SettingValue::string(" x ").toString(), " x ");
}

TEST(SettingValue, ToSingle) {
    struct Case {
        SettingValue value;
        std::optional<float> single;
    };
    // Blanks and tabs around a number are ignored, but the rest must be a decimal number to its
    // last character: "12abc", "1 2" and "1e" fail, and so do hexadecimal, inf and nan. A value
    // too large for a float, such as 1e39, fails instead of becoming infinity. True converts to
    // -1, not 1.
    const std::vector<Case> cases = {
        {SettingValue(), 0.0f},
        {SettingValue::string(" 12.5 "), 12.5f},
        {SettingValue::string("\t-3\t"), -3.0f},
        {SettingValue::string("+4"), 4.0f},
        {SettingValue::string(".5"), 0.5f},
        {SettingValue::string("5."), 5.0f},
        {SettingValue::string("1.5E+03"), 1500.0f},
        {SettingValue::string("2e-1"), 0.2f},
        {SettingValue::string(""), std::nullopt},
        {SettingValue::string(" "), std::nullopt},
        {SettingValue::string("abc"), std::nullopt},
        {SettingValue::string("12abc"), std::nullopt},
        {SettingValue::string("1 2"), std::nullopt},
        {SettingValue::string("-"), std::nullopt},
        {SettingValue::string("."), std::nullopt},
        {SettingValue::string("1e"), std::nullopt},
        {SettingValue::string("0x10"), std::nullopt},
        {SettingValue::string("inf"), std::nullopt},
        {SettingValue::string("nan"), std::nullopt},
        {SettingValue::string("1e999"), std::nullopt},
        {SettingValue::number(1e39), std::nullopt},
        {SettingValue::number(-2147483640.0), -2147483640.0f},
        {SettingValue::integer(-7), -7.0f},
        {SettingValue::boolean(true), -1.0f},
        {SettingValue::boolean(false), 0.0f},
    };
    for (const Case& c : cases) {
        // Comparing optionals keeps a failed conversion apart from a successful 0.
        EXPECT_EQ(c.value.toSingle(), c.single) << "from \"" << c.value.toString() << '"';
    }
}

TEST(SettingValue, ToIntegerRoundsHalfToEvenAndFailsOutOfRange) {
    struct Case {
        double number;
        std::optional<int16_t> integer;
        std::optional<int32_t> longInt;
    };
    // The range is checked after rounding. 32767.5 lies between 32767 and 32768, goes to the even
    // 32768 and no longer fits 16 bits, whereas -32768.5 goes to the even -32768 and does. At 32
    // bits 2147483647.5 fails in the same way. The smallest long is written as -2147483647 - 1
    // because 2147483648 by itself does not fit an int.
    const std::vector<Case> cases = {
        {0.5, 0, 0},
        {1.5, 2, 2},
        {2.5, 2, 2},
        {3.5, 4, 4},
        {2.4999, 2, 2},
        {2.5001, 3, 3},
        {-0.5, 0, 0},
        {-1.5, -2, -2},
        {-2.5, -2, -2},
        {-2.6, -3, -3},
        {32767.4, 32767, 32767},
        {32767.5, std::nullopt, 32768},  // the even neighbour is out of range
        {-32768.5, -32768, -32768},
        {-32769, std::nullopt, -32769},
        {40000, std::nullopt, 40000},
        {2147483647.4, std::nullopt, 2147483647},
        {2147483647.5, std::nullopt, std::nullopt},
        {-2147483648.5, std::nullopt, -2147483647 - 1},
        {-2147483640, std::nullopt, -2147483640},
        {1e300, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const SettingValue value = SettingValue::number(c.number);
        EXPECT_EQ(value.toInteger(), c.integer) << c.number;
        EXPECT_EQ(value.toLong(), c.longInt) << c.number;
    }
    EXPECT_EQ(SettingValue().toInteger(), 0);
    // Text is read as a number first and then rounded by the same rule, so 2.5 gives the even 2.
    EXPECT_EQ(SettingValue::string(" 2.5 ").toInteger(), 2);
    EXPECT_EQ(SettingValue::string("-2147483640").toLong(), -2147483640);
    EXPECT_EQ(SettingValue::string("two").toInteger(), std::nullopt);
    EXPECT_EQ(SettingValue::boolean(true).toInteger(), -1);
    EXPECT_EQ(SettingValue::single(2.5f).toLong(), 2);
}

TEST(SettingValue, ToBoolean) {
    struct Case {
        SettingValue value;
        std::optional<bool> flag;
    };
    // A number is true when it is not zero, and it is not rounded first: 0.5 gives true here,
    // although as an integer it would be 0. Text must be one of the words the writer uses, so
    // "yes" fails.
    const std::vector<Case> cases = {
        {SettingValue(), false},
        {SettingValue::boolean(true), true},
        {SettingValue::boolean(false), false},
        {SettingValue::string("True"), true},
        {SettingValue::string("False"), false},
        {SettingValue::string("yes"), std::nullopt},
        {SettingValue::string(""), std::nullopt},
        {SettingValue::number(0), false},
        {SettingValue::number(-1), true},
        {SettingValue::single(0.5f), true},
        {SettingValue::integer(0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toBoolean(), c.flag) << "from \"" << c.value.toString() << '"';
    }
}

// Writes `values` with the settings writer and returns the file's bytes.
std::string written(const ScratchFolder& folder, const std::vector<SettingValue>& values) {
    SettingsWriter writer;
    EXPECT_TRUE(writer.open(folder / "settings.dat"));
    for (const SettingValue& value : values) {
        writer.writeSettingLine(value);
    }
    // Has to come before the read, as the file is not replaced until the writer closes.
    EXPECT_TRUE(writer.close());
    return fileBytes(folder / "settings.dat");
}

TEST(Settings, FontFileRoundTrip) {
    ScratchFolder folder;
    EXPECT_EQ(written(folder, {SettingValue::string("Courier New"), SettingValue::single(9.75f),
                               SettingValue::boolean(false), SettingValue::boolean(true),
                               SettingValue::longInt(-2147483640)}),
              "Courier New\r\n 9.75 \r\nFalse\r\nTrue\r\n-2147483640 \r\n");

    SettingsReader reader;
    ASSERT_TRUE(reader.open(folder / "settings.dat"));
    std::vector<SettingValue> fields;
    // The loop ends at the first nullopt, which stands for the end of the file and not for an
    // empty field.
    while (std::optional<SettingValue> field = reader.readSettingField()) {
        fields.push_back(*field);
    }
    reader.close();
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0].toString(), "Courier New");
    EXPECT_EQ(fields[1].toSingle(), 9.75f);
    EXPECT_EQ(fields[2].toBoolean(), false);
    EXPECT_EQ(fields[3].toBoolean(), true);
    EXPECT_EQ(fields[4].kind(), SettingValue::Kind::Number);
    // Floats just below 2^31 are 128 apart, so a detour through one would give -2147483648.
    EXPECT_EQ(fields[4].toLong(), -2147483640);  // needs more than a float holds
}

// Values of up to six significant digits, which every float can carry, across
// the magnitudes geometry and font sizes take; and whole twips.
TEST(Settings, SingleValuesComeBackTheSameThroughLinesAndFields) {
    // The fixed seed makes each run use the same values, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> mantissa(-999999, 999999);
    std::uniform_int_distribution<int> power(-10, 5);
    std::vector<float> values = {0.0f, 1.0f, -1.0f, 8.25f, 6615.0f, -60.0f, 9999999.0f, 0.1f};
    for (int i = 0; i < 500; ++i) {
        // Builds text such as "-4711e-3" and lets stof pick the nearest float, so each value
        // starts from at most six decimal digits.
        values.push_back(
            std::stof(std::to_string(mantissa(random)) + "e" + std::to_string(power(random))));
    }
    for (int i = 0; i < 200; ++i) {
        // The division is between ints, so it drops the last digit and leaves whole numbers up to
        // 99999 either way.
        values.push_back(static_cast<float>(mantissa(random) / 10));
    }
    std::vector<SettingValue> settings;
    for (float v : values) {
        settings.push_back(SettingValue::single(v));
    }
    ScratchFolder folder;
    // Called for the file it leaves; the returned bytes are not needed here.
    written(folder, settings);

    // Two readers on one file, each with its own position, so that every value is compared both as
    // a whole line and as a field.
    SettingsReader lines;
    ASSERT_TRUE(lines.open(folder / "settings.dat"));
    SettingsReader fields;
    ASSERT_TRUE(fields.open(folder / "settings.dat"));
    for (float v : values) {
        const std::optional<std::string> line = lines.readSettingLine();
        const std::optional<SettingValue> field = fields.readSettingField();
        // Both must be present before they are dereferenced below.
        ASSERT_TRUE(line && field);
        EXPECT_EQ(SettingValue::string(*line).toSingle(), v) << *line;
        EXPECT_EQ(field->toSingle(), v) << *line;
    }
    // Both readers must end together right after the last value, which shows that the writer added
    // no extra line.
    EXPECT_FALSE(lines.readSettingLine());
    EXPECT_FALSE(fields.readSettingField());
}

TEST(SettingsReader, FieldsFollowTheFieldRules) {
    ScratchFolder folder;
    // Covers the separators: a comma or a line end closes a field. A carriage return alone ends a
    // line, as after "3", but a line feed alone does not and stays inside "12abc\n3".
    putFileBytes(folder / "s.dat",
                 "  Arial , 8.25 ,True\r\n"
                 "\r\n"
                 "a,,b,\r\n"
                 " -2147483640 \r\n"
                 "1 2,12abc\n3\r"
                 "last");
    SettingsReader reader;
    ASSERT_TRUE(reader.open(folder / "s.dat"));
    struct Expected {
        SettingValue::Kind kind;
        std::string text;
    };
    using K = SettingValue::Kind;
    // Blanks around a field are dropped. A blank line gives one Empty field, and "a,,b," gives
    // four, because the comma at the end opens one more. Text that is not wholly a number, such as
    // "1 2", stays a String, and so does True.
    const std::vector<Expected> expected = {
        {K::String, "Arial"}, {K::Number, "8.25"},     {K::String, "True"},
        {K::Empty, ""},       {K::String, "a"},        {K::Empty, ""},
        {K::String, "b"},     {K::Empty, ""},          {K::Number, "-2147483640"},
        {K::String, "1 2"},   {K::String, "12abc\n3"}, {K::String, "last"},
    };
    for (const Expected& e : expected) {
        const std::optional<SettingValue> field = reader.readSettingField();
        ASSERT_TRUE(field) << "missing field " << e.text;
        EXPECT_EQ(field->kind(), e.kind) << e.text;
        EXPECT_EQ(field->toString(), e.text);
    }
    EXPECT_FALSE(reader.readSettingField());
    // Asked again to show that the end stays the end.
    EXPECT_FALSE(reader.readSettingField());
}

TEST(SettingsReader, LinesComeWholeAndFailAtTheFirstMissingOne) {
    ScratchFolder folder;
    // The final line ending closes a third, blank line and does not start a fourth. Blanks and
    // commas within a line must come back unchanged.
    putFileBytes(folder / "s.cfg", "C\r\n C:\\WIN95 , x\r\n\r\n");
    SettingsReader reader;
    ASSERT_TRUE(reader.open(folder / "s.cfg"));
    EXPECT_EQ(reader.readSettingLine(), "C");
    EXPECT_EQ(reader.readSettingLine(), " C:\\WIN95 , x");
    EXPECT_EQ(reader.readSettingLine(), "");
    EXPECT_EQ(reader.readSettingLine(), std::nullopt);
    EXPECT_EQ(reader.readSettingLine(), std::nullopt);
}

TEST(SettingsReader, LineAfterAFieldIsTheRestOfThatLine) {
    ScratchFolder folder;
    putFileBytes(folder / "s.dat", "a, b ,c\r\nnext");
    SettingsReader reader;
    ASSERT_TRUE(reader.open(folder / "s.dat"));
    EXPECT_EQ(reader.readSettingField()->toString(), "a");
    // Reading "a" also took its comma, so the line goes on from the blank after it. This part is
    // not trimmed or split, and the next field then starts on the next line.
    EXPECT_EQ(reader.readSettingLine(), " b ,c");
    EXPECT_EQ(reader.readSettingField()->toString(), "next");
}

TEST(SettingsReader, OneEmptyLineGivesOneEmptyFieldThenFails) {
    ScratchFolder folder;
    putFileBytes(folder / "size.dat", "\r\n");
    SettingsReader reader;
    ASSERT_TRUE(reader.open(folder / "size.dat"));
    const std::optional<SettingValue> field = reader.readSettingField();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isEmpty());
    // An Empty value counts as 0, so a blank line in a file gives a usable number.
    EXPECT_EQ(field->toSingle(), 0.0f);
    EXPECT_FALSE(reader.readSettingField());

    putFileBytes(folder / "empty.dat", "");
    // The same reader is opened again without a close and must start on the new file.
    ASSERT_TRUE(reader.open(folder / "empty.dat"));
    EXPECT_FALSE(reader.readSettingField());
    EXPECT_FALSE(reader.readSettingLine());
}

TEST(SettingsReader, OpenFailsOnWhatCannotBeRead) {
    ScratchFolder folder;
    SettingsReader reader;
    const Status missing = reader.open(folder / "none.dat");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, std::strerror(ENOENT));
    EXPECT_EQ(reader.open(folder.path()).error, "is a folder");
    // After a failed open, reading must answer nullopt as at the end of a file.
    EXPECT_FALSE(reader.readSettingLine());
}

TEST(SettingsWriter, ReplacesTheFileOnlyWhenClosed) {
    ScratchFolder folder;
    const std::string path = folder / "size.dat";
    putFileBytes(path, "old\r\n");
    SettingsWriter writer;
    ASSERT_TRUE(writer.open(path));
    writer.writeSettingLine(SettingValue::single(6615));
    // The line is held back until close, so a program that stops in the middle of writing its
    // settings keeps the old ones.
    EXPECT_EQ(fileBytes(path), "old\r\n");
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(fileBytes(path), " 6615 \r\n");
    // A second close has nothing to save; it must say so and leave the file as the first one wrote
    // it.
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(fileBytes(path), " 6615 \r\n");
}

TEST(SettingsWriter, FailsInAMissingFolderOrOverAFolder) {
    ScratchFolder folder;
    SettingsWriter writer;
    // A missing folder is reported as early as open, before any line is written.
    const Status missing = writer.open(folder / "none/size.dat");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, std::strerror(ENOENT));

    std::filesystem::create_directory(folder / "size.dat");
    // A folder standing where the file should go is not noticed by open. The error comes from
    // close, so callers have to check both results.
    ASSERT_TRUE(writer.open(folder / "size.dat"));
    writer.writeSettingLine(SettingValue::string(""));
    EXPECT_EQ(writer.close().error, "is a folder");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "size.dat"));
}

}  // namespace
