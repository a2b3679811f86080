#pragma once

// A fresh GatewayClient on temporary preferences, pointed at a FakeGateway as
// a Client node, with time-outs no stall reaches.

#include "core/AppError.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "gateway/GatewayClient.h"
#include "support/FakeGateway.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <exception>
#include <memory>

namespace gatewaytest {

using namespace std::chrono_literals;

// Tens of seconds: the fake answers on the test's thread, and a stall of it
// on a busy machine (a sanitizer build beside other builds) must not time out
// a request it is answering. A case about the session's own limits sets
// shorter ones (a time-out it expects only comes later under a stall, never
// wrongly).
inline GatewayTimeouts patientTimeouts() {
    return GatewayTimeouts{30s, 60s, 60s, 120s};
}

// The short session ends a call idle for 400 ms; the long one waits.
inline GatewayTimeouts shortIdleTimeouts() {
    return GatewayTimeouts{400ms, 30s, 30s, 60s};
}

class GatewayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        prefs->setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
        prefs->setText(QString::fromLatin1(PrefKey::antigravityEndpoint), gateway.rootUrl());
        client = std::make_unique<GatewayClient>(*prefs, patientTimeouts());
    }

    void setEndpoint(const QString& endpoint) {
        prefs->setText(QString::fromLatin1(PrefKey::antigravityEndpoint), endpoint);
    }

    QTemporaryDir dir;
    testsupport::FakeGateway gateway;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<GatewayClient> client;
};

// Runs `task` and returns what it threw (null when it completed).
template <class T> std::exception_ptr failureOf(QCoro::Task<T>&& task) {
    try {
        testsupport::runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The AppError inside `e`, or a failed test.
inline AppError appErrorOf(std::exception_ptr e) {
    try {
        if (e) {
            std::rethrow_exception(e);
        }
    } catch (const AppError& err) {
        return err;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "expected an AppError, got: " << other.what();
    }
    if (!e) {
        ADD_FAILURE() << "expected an AppError, the call succeeded";
    }
    return AppError::make("none", "none");
}

template <class E> bool throwsType(std::exception_ptr e) {
    try {
        if (e) {
            std::rethrow_exception(e);
        }
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace gatewaytest
