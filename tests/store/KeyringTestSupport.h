#pragma once

// Keyring helpers for the credential-store tests: they only run inside the
// test session (scripts/with-test-session.sh), whose throw-away keyring is the
// only one they may write to.

#include "support/TestSupport.h"

#include <QString>
#include <gtest/gtest.h>

#include <optional>

namespace keyringtest {

// Items of our schema whose attributes include these (all, not just one).
int countItems(const std::optional<QString>& service, const std::optional<QString>& account);

// An item of another application's schema, for checking we never touch it.
void storeForeignItem(const QString& service, const QString& account, const QString& secret);
std::optional<QString> lookupForeignItem(const QString& service, const QString& account);
void clearForeignItems();

// Removes every item of our schema.
void clearOurItems();

} // namespace keyringtest
