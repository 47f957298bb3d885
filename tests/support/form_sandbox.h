#pragma once

#include <functional>

namespace toolkit {

// For the life of a test: ending the program runs `onEnd` instead of quitting,
// and at the end every window still loaded is deleted (not unloaded, so no
// handler asks anything) and the deletions it leaves pending are run.
class FormSandbox {
public:
    explicit FormSandbox(std::function<void()> onEnd = [] {});
    ~FormSandbox();
    FormSandbox(const FormSandbox&) = delete;
    FormSandbox& operator=(const FormSandbox&) = delete;

    static void deleteLoadedForms();
    static void flushDeletes();

private:
    std::function<void()> originalEnder_;
};

}  // namespace toolkit
