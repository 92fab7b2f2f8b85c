// Entry point of every test program: internal errors throw so that tests can expect them.
#include <gtest/gtest.h>

#include "host/msg/msg_internal_error.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    MSG_INTERNAL_ERROR::set_throw_mode(true);
    return RUN_ALL_TESTS();
}
