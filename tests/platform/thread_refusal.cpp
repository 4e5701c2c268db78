/*
 * Replaces pthread_create for the test program, failing with EAGAIN while the flag is set. The
 * flag is no counter, so the first object destroyed ends the refusal.
 */
#include "thread_refusal.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> refuseThreadCreation{false};

}  // namespace

ScopedThreadRefusal::ScopedThreadRefusal() { refuseThreadCreation = true; }

ScopedThreadRefusal::~ScopedThreadRefusal() { refuseThreadCreation = false; }

// Takes the place of the system's pthread_create in the test executable.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                              void* argument) noexcept
{
    if (refuseThreadCreation) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT skips this definition; a plain lookup could find it again and recurse.
    static const auto systemCreate = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return systemCreate(thread, attributes, body, argument);
}
