#include "core/ErrorText.h"

#include "core/AppError.h"

std::string describeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.message;
    } catch (const std::exception& e) {
        return describeException(e);
    } catch (...) {
        return "Unknown error";
    }
}

std::string withoutNothingDeleted(const std::string& error) {
    static const std::string kNothingDeleted = "; nothing was deleted";
    std::string reason = error;
    if (reason.ends_with(kNothingDeleted)) {
        reason.erase(reason.size() - kNothingDeleted.size());
    }
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}
