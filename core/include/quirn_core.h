#pragma once
// The C entry points of quirn_core. Everything else crosses as bytes in the core wire format.
#include <stdint.h>

#if defined(_WIN32)
#define QUIRN_CORE_API __declspec(dllexport)
#else
#define QUIRN_CORE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

QUIRN_CORE_API int32_t quirn_core_content_hash(void);

#ifdef __cplusplus
}
#endif
