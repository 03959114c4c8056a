// The window's tests: a Qt application on the offscreen platform, and a private CUPS scheduler
// listing two printers for the whole program (the run only needs them listed: the recording
// server stands in for the spreadsheet server and prints nothing).
#include "window_fixture.h"

#include <cups_fixture.h>
#include <scratch_folder.h>

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a private runtime folder (mkdtemp makes it 0700); a temporary one keeps its
    // warning away.
    test_support::ScratchFolder runtime("sheetpress-tests");
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    int result = 1;
    {
        std::string why;
        std::unique_ptr<test_support::PrivateCups> cups;
        if (!GTEST_FLAG_GET(list_tests)) {
            cups = test_support::PrivateCups::start(&why);
            if (!cups) {
                std::cerr << "cannot start a private CUPS scheduler: " << why << "\n";
                return 1;
            }
            for (const char* printer : window_test::k_printers)
                if (!cups->add_pdf_printer(printer)) {
                    std::cerr << "lpadmin refused the printer " << printer << "\n";
                    return 1;
                }
        }
        window_test::set_private_cups(cups.get());
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
        window_test::set_private_cups(nullptr);
    }
    return result;
}
