#pragma once

// A caught failure's description, as failure texts and alerts append it: an
// AppError's message, any other exception's describeException(), and
// "Unknown error" for anything that is not a std::exception.

#include <QString>

#include <exception>
#include <string>

std::string describeError(const std::exception_ptr& error);

// A failure of the local half of a deletion whose other half is done (the
// gateway deleted the record): its own "; nothing was deleted" would deny
// that half, so it goes, with any closing full stop.
std::string withoutNothingDeleted(const std::string& error);

inline QString describeErrorText(const std::exception_ptr& error) {
    return QString::fromStdString(describeError(error));
}
