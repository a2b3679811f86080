#pragma once

// A system library opened the first time it is needed instead of at start:
// every library the executable names is mapped and relocated on every launch,
// before the first window, whether or not the session ever calls it. The
// keyring and the sync's hashing go through this; their libraries (and the
// libraries those pull in) cost nothing until then.

#include <mutex>
#include <string>

class OnDemandLibrary {
public:
    // `soname` is the versioned file name the dynamic loader looks up
    // ("libsecret-1.so.0").
    explicit OnDemandLibrary(const char* soname) : m_soname(soname) {}
    OnDemandLibrary(const OnDemandLibrary&) = delete;
    OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

    // Opens the library on the first call; later calls give the first call's
    // answer. False, with error(), when it cannot be opened. Thread-safe. The
    // library stays loaded for the life of the process.
    bool open();

    // Points `function` at the symbol `name` of the library (or of a library
    // it loaded); false, with error(), when the library cannot be opened or
    // lacks the symbol. Thread-safe.
    template <typename Function>
    bool resolve(Function*& function, const char* name) {
        function = reinterpret_cast<Function*>(symbol(name));
        return function != nullptr;
    }

    // Why the last failed open() or resolve() failed.
    std::string error() const;

private:
    void* symbol(const char* name);

    const char* m_soname;
    std::once_flag m_once;
    void* m_handle = nullptr;
    mutable std::mutex m_errorLock;
    std::string m_error;
};
