#pragma once

// Which sanitizer instruments this build: GCC says so with __SANITIZE_THREAD__ and
// __SANITIZE_ADDRESS__, clang only through __has_feature.
#if defined(__SANITIZE_THREAD__)
#define MORVEX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MORVEX_THREAD_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define MORVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVEX_ADDRESS_SANITIZER 1
#endif
#endif
