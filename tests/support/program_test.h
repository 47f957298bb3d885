#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "form_sandbox.h"
#include "scripted_desktop.h"
#include "toolkit/form.h"

namespace toolkit {

// What a test of either program starts from: a temporary folder for the files the
// program reads and writes, a ScriptedDesktop that answers it, and the end of the
// program counted instead of carried out. The windows a test leaves loaded are
// deleted, not unloaded, at its end, so no leaving handler asks anything then.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        sandbox_.emplace([this] { ++programEnds; });
    }

    void TearDown() override {
        sandbox_.reset();
        EXPECT_TRUE(desktop.allAnswersUsed()) << "a scripted answer was never asked for";
    }

    // `name` inside the temporary folder.
    std::string path(const std::string& name) const {
        return (std::filesystem::path(folder.path().toStdString()) / name).string();
    }

    // Writes the bytes as they stand, creating the folders on the way.
    static void writeHostFile(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << path;
    }

    static std::optional<std::string> readHostFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Puts a folder where the file was, so that writing it fails even for root.
    static void blockHostWrites(const std::string& path) {
        std::filesystem::remove(path);
        ASSERT_TRUE(std::filesystem::create_directories(path)) << path;
    }

    static void click(MenuItem* item) { item->action()->trigger(); }

    QTemporaryDir folder;
    desktop::ScriptedDesktop desktop;
    int programEnds = 0;

private:
    std::optional<FormSandbox> sandbox_;
};

}  // namespace toolkit
