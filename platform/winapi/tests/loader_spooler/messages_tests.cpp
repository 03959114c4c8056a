#include "winapi/messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(QuitRequestTest, request_before_any_loop_waits_for_the_next_handler) {
    winapi::set_quit_handler({});
    PostQuitMessage(3);
    std::vector<int> received;
    winapi::set_quit_handler([&](int code) { received.push_back(code); });
    EXPECT_EQ(received, std::vector<int>{3}) << "a pending request is delivered when the loop takes over";
    PostQuitMessage(0);
    EXPECT_EQ(received, (std::vector<int>{3, 0}));
    EXPECT_FALSE(winapi::take_quit_request()) << "delivered requests are not pending";
    winapi::set_quit_handler({});
    PostQuitMessage(5);
    EXPECT_EQ(winapi::take_quit_request(), 5);
    EXPECT_FALSE(winapi::take_quit_request());
}

} // namespace
