// A test suite's sshd: started once for all tests of the suite, with the options `Kind::Options()` gives;
// each test skips with the reason when this machine cannot run it.
#pragma once

#include "tests/support/sshd_server.h"

#include <gtest/gtest.h>
#include <memory>

namespace lumo::test {

struct PlainSshd {
    static SshdOptions Options() { return {}; }
    static std::optional<std::string> Unavailable() { return std::nullopt; }
};

template <typename Kind> class SshdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (Why())
            return;
        server_ = std::make_unique<SshdServer>(Kind::Options());
        if (!server_->Start(&startError_))
            server_.reset();
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        if (const std::optional<std::string> why = Why())
            GTEST_SKIP() << *why;
        ASSERT_TRUE(server_) << startError_;
    }
    static SshdServer& Server() { return *server_; }

private:
    static std::optional<std::string> Why() {
        if (std::optional<std::string> why = SshdServer::Unavailable())
            return why;
        return Kind::Unavailable();
    }

    static inline std::unique_ptr<SshdServer> server_;
    static inline std::string startError_;
};

} // namespace lumo::test
