// Runs a function on a thread with a small stack, so that work whose stack grows with the size of its input
// (recursion over a deep tree, say) overflows there and crashes the test instead of passing by luck.
#pragma once

#include <cstddef>
#include <functional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace smallstack {

constexpr size_t kStackBytes = 256 * 1024;

// True when the thread could be made and has finished.
inline bool run(const std::function<void()>& f) {
    struct Job {
        static
#if defined(_WIN32)
            DWORD WINAPI
#else
            void*
#endif
            body(void* arg) {
            (*static_cast<const std::function<void()>*>(arg))();
            return 0;
        }
    };
    void* arg = const_cast<std::function<void()>*>(&f);
#if defined(_WIN32)
    HANDLE t = CreateThread(nullptr, kStackBytes, &Job::body, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (t == nullptr) return false;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return true;
#else
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, kStackBytes);
    pthread_t t;
    bool made = pthread_create(&t, &attr, &Job::body, arg) == 0;
    pthread_attr_destroy(&attr);
    if (made) pthread_join(t, nullptr);
    return made;
#endif
}

}  // namespace smallstack
