#pragma once
// Whether this translation unit is built under ThreadSanitizer. g++ says so
// with __SANITIZE_THREAD__; clang only through __has_feature.

#if defined(__SANITIZE_THREAD__)
#define LUMENAR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMENAR_THREAD_SANITIZER 1
#endif
#endif
