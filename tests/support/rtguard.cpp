/*
 * Counts heap allocations and lock acquisitions made on threads that set their flag through
 * MarkThisThread. In builds without a sanitizer, the program's own malloc, calloc, realloc,
 * aligned allocators and pthread lock functions replace the C library's. Each one bumps a shared
 * atomic counter when the calling thread is flagged, then forwards to the real function. Tests
 * call Reset, mark the thread, run, then read Allocations and Locks.
 */
#include "support/rtguard.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAF_RTGUARD_ACTIVE 0
#else
#define ZAF_RTGUARD_ACTIVE 1
#endif

namespace {
// The flag is per thread, so marking the callback thread leaves allocations on every other thread
// uncounted.
thread_local bool t_RealTime = false;
std::atomic<long> g_Allocations{0};
std::atomic<long> g_Locks{0};
} // namespace

bool RtGuard::Available() {
    return ZAF_RTGUARD_ACTIVE != 0;
}
void RtGuard::MarkThisThread(bool realTime) {
    t_RealTime = realTime;
}
long RtGuard::Allocations() {
    return g_Allocations.load();
}
long RtGuard::Locks() {
    return g_Locks.load();
}
void RtGuard::Reset() {
    g_Allocations = 0;
    g_Locks = 0;
}

#if ZAF_RTGUARD_ACTIVE
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

// Counts before forwarding, whether or not the allocation succeeds. free is not replaced, so
// releases are never counted.
void* malloc(std::size_t n) {
    if (t_RealTime)
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    if (t_RealTime)
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    if (t_RealTime)
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
    if (t_RealTime)
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    if (t_RealTime)
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
// Goes through memalign, so one aligned_alloc call counts once.
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    return memalign(alignment, n);
}

// Looks up the next definition of name once with dlsym(RTLD_NEXT) and keeps it in a function-local
// static. A trylock is counted even when it fails to take the lock.
#define ZAF_INTERPOSE_LOCK(name, type)                                                             \
    int name(type* lock) {                                                                         \
        using Fn = int (*)(type*);                                                                 \
        static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, #name));                            \
        if (t_RealTime)                                                                            \
            g_Locks.fetch_add(1, std::memory_order_relaxed);                                       \
        return real(lock);                                                                         \
    }

ZAF_INTERPOSE_LOCK(pthread_mutex_lock, pthread_mutex_t)
ZAF_INTERPOSE_LOCK(pthread_mutex_trylock, pthread_mutex_t)
ZAF_INTERPOSE_LOCK(pthread_rwlock_rdlock, pthread_rwlock_t)
ZAF_INTERPOSE_LOCK(pthread_rwlock_wrlock, pthread_rwlock_t)
ZAF_INTERPOSE_LOCK(pthread_spin_lock, pthread_spinlock_t)
}
#endif
