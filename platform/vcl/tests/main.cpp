// Runs the form library's tests with a Qt application on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <scratch_folder.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt wants a private runtime folder (mkdtemp makes it 0700); a temporary one keeps its
    // warning away.
    test_support::ScratchFolder runtime("vcl-tests");
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
