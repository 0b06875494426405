// Running out of memory while Form1 is built: each allocation of the window thread is made to
// fail in turn. The form is then shown without the part whose record could not be made, or not
// at all when its own record could not, and the application always ends normally.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <iterator>

#include "allocation_failure.h"
#include "application_thread.h"
#include "driver.h"
#include "form1.h"

namespace tavrel::window_test {
namespace {

constexpr int kChildWindowIds[] = {102, 103, 104, 105, 107, 110, 111};

// Every child window the form has is one of its controls, in its slot and subclassed; a
// control that is missing has an empty slot. Returns how many are missing.
int check_children(HWND form) {
    int missing = 0;
    for (const int id : kChildWindowIds) {
        SCOPED_TRACE(id);
        const HWND child = GetDlgItem(form, id);
        EXPECT_EQ(app::Form1.control(static_cast<app::control_id>(id)), child);
        if (child) {
            EXPECT_NE(GetPropW(child, L"OLDWNDPROC"), nullptr);
        } else {
            ++missing;
        }
    }
    int children = 0;
    for (HWND child = GetWindow(form, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        ++children;
    }
    EXPECT_EQ(children + missing, static_cast<int>(std::size(kChildWindowIds)));
    return missing;
}

TEST(form_building, out_of_memory_leaves_parts_out_and_ends_normally) {
    int runs_without_form = 0;
    int runs_without_a_control = 0;
    for (size_t index = 0; index < 2000; ++index) {
        SCOPED_TRACE(testing::Message() << "allocation " << index << " fails");
        application_thread application([index] { fail_allocation_of_this_thread(index); });
        const HWND form = application.wait_for_form();
        const bool failed = stop_failing_allocations();
        if (form) {
            if (check_children(form) > 0) ++runs_without_a_control;
        } else {
            ++runs_without_form;
        }
        application.close();
        EXPECT_EQ(application.result(), 0);
        EXPECT_EQ(app::Form1.window.load(), nullptr);
        if (!failed) break;  // the whole form was built without reaching that allocation
    }
    EXPECT_GT(runs_without_form, 0);
    EXPECT_GT(runs_without_a_control, 0);
}

}  // namespace
}  // namespace tavrel::window_test
