// Shared set-up of the companion library's tests: a temporary folder, a class registry chosen by the
// test, and a recorder of the library's message boxes.
#pragma once

#include "cellbridge_c.h"

#include <gtest/gtest.h>
#include <scratch_folder.h>
#include <winapi/winapi.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace cellbridge_c_test {

// Every test runs in a process of its own (isolated_main.cpp): the library's session is process-wide.
class CompanionTest : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(m_folder / "empty");
        setenv("OLEAUTO_REGISTRY", (m_folder / "empty").c_str(), 1);
        m_previousHandler = winapi::set_message_box_handler([this](const winapi::MessageBoxRequest& request) {
            m_boxes.push_back(request.text);
            return IDOK;
        });
    }
    void TearDown() override { winapi::set_message_box_handler(m_previousHandler); }
    std::string file(const char* name) const { return (m_folder / name).string(); }

    test_support::ScratchFolder m_folder{"cellbridge-c"};
    std::vector<std::string> m_boxes;
    winapi::MessageBoxHandler m_previousHandler;
};

} // namespace cellbridge_c_test
