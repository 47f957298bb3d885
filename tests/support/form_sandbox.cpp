/*
 * Replaces what ends the program for the length of a test. The old handler returns only after the
 * windows are deleted, so an end requested meanwhile still reaches the test's own.
 */
#include "form_sandbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <vector>

#include "toolkit/form.h"

namespace toolkit {

FormSandbox::FormSandbox(std::function<void()> onEnd) : originalEnder_(Form::programEnder()) {
    Form::programEnder() = std::move(onEnd);
}

FormSandbox::~FormSandbox() {
    deleteLoadedForms();
    Form::programEnder() = originalEnder_;
}

void FormSandbox::deleteLoadedForms() {
    // A window may own others: deleting it deletes them too.
    std::vector<QPointer<Form>> loaded;
    for (Form* form : Form::loadedForms()) {
        loaded.emplace_back(form);
    }
    // The pointers turn null when an owner's deletion takes its windows along, so no window is
    // deleted twice.
    for (const QPointer<Form>& form : loaded) {
        delete form.data();
    }
    flushDeletes();
}

void FormSandbox::flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace toolkit
