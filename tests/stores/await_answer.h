// Runs the event loop until an asynchronous answer is in, for tests of the password store.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace lumo::test {

// Starts the request with a callback and waits for that callback's value. A request that never answers
// fails the test instead of hanging it.
template <typename Value>
std::optional<Value> AwaitAnswer(const std::function<void(std::function<void(Value)>)>& start) {
    constexpr int kGiveUpMs = 30000;
    struct Wait {
        std::optional<Value> answer;
        QEventLoop* loop = nullptr;
    };
    auto wait = std::make_shared<Wait>();
    QEventLoop loop;
    wait->loop = &loop;
    start([wait](Value value) {
        wait->answer = std::move(value);
        if (wait->loop)
            wait->loop->quit();
    });
    if (!wait->answer) {
        QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    wait->loop = nullptr;
    if (!wait->answer)
        ADD_FAILURE() << "no answer came";
    return wait->answer;
}

} // namespace lumo::test
