#pragma once
// The test program's one throwaway PostgreSQL server (support/PgServer.h):
// started at its first use, stopped by the test environment after the last
// test of the program.
#include <gtest/gtest.h>

#include <memory>

#include "support/PgServer.h"

namespace bw::test {

class PgEnvironment : public ::testing::Environment {
public:
    static PgServer& Server() {
        if (!server_)
            server_ = std::make_unique<PgServer>();
        return *server_;
    }
    void TearDown() override { server_.reset(); }

private:
    static inline std::unique_ptr<PgServer> server_;
};

inline ::testing::Environment* const kPgEnvironment =
    ::testing::AddGlobalTestEnvironment(new PgEnvironment);

}  // namespace bw::test
