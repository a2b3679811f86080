#include "core/OnDemandLibrary.h"

#include <dlfcn.h>

bool OnDemandLibrary::open() {
    std::call_once(m_once, [this] {
        // Its own symbols stay out of the global scope: nothing loaded later
        // binds to them by accident.
        m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            const char* why = dlerror();
            const std::lock_guard lock(m_errorLock);
            m_error = std::string(m_soname) + " could not be loaded: " + (why ? why : "unknown error");
        }
    });
    return m_handle != nullptr;
}

void* OnDemandLibrary::symbol(const char* name) {
    if (!open()) {
        return nullptr;
    }
    void* found = dlsym(m_handle, name);
    if (!found) {
        const std::lock_guard lock(m_errorLock);
        m_error = std::string(m_soname) + " lacks " + name;
    }
    return found;
}

std::string OnDemandLibrary::error() const {
    const std::lock_guard lock(m_errorLock);
    return m_error;
}
