#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// Runs GNU mtools on a FAT volume inside an open image. Inside the file layer only.

struct ToolRun {
    bool started = false;   // false: the tool is not installed, or could not be run
    bool finished = false;  // it ended by itself, in time
    int exitCode = -1;
    bool outputTooLarge = false;  // more than the limit came out; the tool was stopped
    std::string output;
    std::string errors;

    bool ok() const { return started && finished && exitCode == 0 && !outputTooLarge; }
    // The tool's first line of complaint, without its own name in front.
    std::string reason() const;
};

// The mtools command `tool` ("mcopy"), looked up on PATH; empty when absent.
std::string findMtool(const std::string& tool);

// Runs `tool` with `arguments`, where the image is reached through the
// argument of "-i" that imageArgument() returns. The image is handed over as an open
// descriptor, so its name never reaches a command line. The child gets an
// environment and configuration of its own (never the user's ~/.mtoolsrc) and
// no input, and is stopped once its output passes `outputLimit` bytes or
// after `seconds`.
ToolRun runMtool(const std::string& tool, const std::vector<std::string>& arguments, int imageFd,
                 std::size_t outputLimit = std::size_t{1} << 20, int seconds = 30);

// A folder of this process's own, for what is handed to mtools; empty when
// none could be made.
std::string privateFolder();

// "-i" takes this: the descriptor runMtool hands over, at the volume's offset.
std::string imageArgument(unsigned long long offset);

}  // namespace files
