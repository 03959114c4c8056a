// The application on a simulated clock, with message boxes recorded, for each test.
#pragma once

#include "vcl/vcl.h"
#include "winapi/winapi.h"

#include <gtest/gtest.h>

#include <vector>

// Each test gets its own clock and its own empty list of boxes.
class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler captures this, so TearDown has to put the previous one back before the
        // fixture is destroyed.
        m_previous = winapi::set_message_box_handler([this](const winapi::MessageBoxRequest& box) {
            // Recorded before m_on_box runs, so the callback already finds the box in m_boxes.
            m_boxes.push_back(box);
            if (m_on_box)
                m_on_box(box);
            return IDOK;
        });
        vcl::Application->Initialize(m_clock);
        vcl::Application->Title = "Sheetpress";
    }
    void TearDown() override {
        vcl::Application->shutdown();
        winapi::set_message_box_handler(m_previous);
    }

    vcl::SimulatedClock m_clock;
    std::vector<winapi::MessageBoxRequest> m_boxes;
    // Optional; lets a test act while a box is being answered.
    std::function<void(const winapi::MessageBoxRequest&)> m_on_box;
    winapi::MessageBoxHandler m_previous;
};
