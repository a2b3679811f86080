#pragma once

// A change of another screen that the store refuses for good, left pending
// in `context`: a cached session whose id a stored row already has. The
// next save of the context takes it back, names it in its StoreRefused and
// writes everything else (saveAllOrNothing() writes nothing then).

#include "store/GatewaySessionCache.h"
#include "store/ModelContext.h"

#include <memory>

namespace testsupport {

inline std::shared_ptr<GatewaySessionCache> pendRefusedChange(ModelContext& context) {
    context.insert(
        std::make_shared<GatewaySessionCache>("cached twice", "", "", "running", "c", "u", std::nullopt));
    context.save();
    auto duplicate =
        std::make_shared<GatewaySessionCache>("cached twice", "", "", "running", "c", "u", std::nullopt);
    context.insert(duplicate);
    return duplicate;
}

} // namespace testsupport
