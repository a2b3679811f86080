#pragma once

// The facade's layers hand arguments down and results up unchanged. A
// forwarder is one line: it calls the operation of the same (or a named) name
// on its target with exactly the arguments it was given and returns the
// target's task, so errors, results and defaults are the target's own.

#include <utility>

#define CORVENAL_FORWARD_AS(name, target, targetName)                                                              \
    template <class... Args> auto name(Args&&... args) {                                                           \
        return (target).targetName(std::forward<Args>(args)...);                                                   \
    }

#define CORVENAL_FORWARD(name, target) CORVENAL_FORWARD_AS(name, target, name)
