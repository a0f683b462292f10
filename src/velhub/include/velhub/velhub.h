/* C interface of libVelhub, the vendor HID service library of the HX-1.
 *
 * The program loads the library with dlopen and resolves the twelve entry points below by
 * name. Every call carries a request check: the sum (mod 2^32) of T[b] over
 * the 16 bytes of the filter, the 4 low bytes of the callback address (0 for none), the 4
 * bytes of the tag (0 for none) and the payload, each little-endian. The library refuses a
 * call whose check does not match and returns 0. The table and the sum are in check.h. */
#ifndef VELHUB_VELHUB_H
#define VELHUB_VELHUB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VELHUB_EXPORT __attribute__((visibility("default")))
#else
#define VELHUB_EXPORT
#endif

/* 16 bytes, little-endian: always 0x0000000F, vendor id, product id, usage page, usage, 0. */
typedef struct VelhubFilter {
    uint32_t flags;
    uint16_t vendorId;
    uint16_t productId;
    uint16_t usagePage;
    uint16_t usage;
    uint32_t reserved;
} VelhubFilter;

enum {
    VELHUB_FILTER_FLAGS = 0x0000000F,
    VELHUB_VENDOR_ID = 0x0C45,
    VELHUB_PRODUCT_ID = 0x5004,
    VELHUB_REPORT_SIZE = 64
};

/* Collections of the keyboard. */
enum {
    VELHUB_VENDOR_PAGE = 0xFF1C,
    VELHUB_VENDOR_USAGE = 0x0092,
    VELHUB_CONSUMER_PAGE = 0x000C,
    VELHUB_CONSUMER_USAGE = 0x0001,
    VELHUB_STATUS_PAGE = 0x0008,
    VELHUB_STATUS_USAGE = 0x0089
};

/* Request tags. */
enum {
    VELHUB_TAG_NONE = 0,
    VELHUB_TAG_CONS = 0x434F4E53,
    VELHUB_TAG_CTRL = 0x4354524C,
    VELHUB_TAG_LED = 0x004C4544
};

/* Kinds of notification. */
enum {
    VELHUB_NOTIFY_PRESENCE = 0,
    VELHUB_NOTIFY_INPUT = 1
};

/* The standing request a notification belongs to. For an input report on the vendor
 * collection `length` is the report's length and `data` its bytes; for a consumer usage
 * `consumerUsage` holds the 16-bit usage (and `data`/`length` the raw report); for a
 * presence change `length` is the number of keyboards now attached and `data` is null. */
typedef struct VelhubRequestRecord {
    uint32_t tag;
    uint32_t length;
    const uint8_t* data;
    uint16_t consumerUsage;
    uint32_t handle;
} VelhubRequestRecord;

typedef struct VelhubNotification {
    uint32_t kind;
    const VelhubRequestRecord* request;
} VelhubNotification;

/* Runs on one of the library's threads; must return quickly and return 1. The pointers are
 * valid only during the call. */
typedef int (*VelhubCallback)(const VelhubNotification* notification);

/* Entry points. Results: greater than 0 on success, 0 (or less) on refusal or failure. */
typedef int (*VelhubInitFn)(int reserved);
typedef int (*VelhubEndFn)(void);
typedef int (*VelhubDebugFn)(int level);
typedef int (*VelhubRequestGetDeviceCountFn)(const VelhubFilter* filter, VelhubCallback callback,
                                             uint32_t tag, uint32_t check, uint32_t* handle);
typedef int (*VelhubRequestAsyncReadFn)(const VelhubFilter* filter, VelhubCallback callback,
                                        uint32_t tag, uint32_t check, uint32_t* handle);
typedef int (*VelhubDeleteRequestFromUnitIdFn)(uint32_t handle);
typedef int (*VelhubDeleteRequestFromHandleFn)(uint32_t handle);
typedef int (*VelhubRequestWriteOneFn)(const VelhubFilter* filter, VelhubCallback callback,
                                       uint32_t tag, const uint8_t* data, uint32_t length,
                                       uint32_t check, uint32_t* handle);
typedef int (*VelhubRequestWriteFn)(const VelhubFilter* filter, VelhubCallback callback,
                                    uint32_t tag, const uint8_t* data, uint32_t length,
                                    uint32_t check, uint32_t* handle);
typedef int (*VelhubRequestStatusWriteFn)(const VelhubFilter* filter, VelhubCallback callback,
                                          uint32_t tag, const uint8_t* data, uint32_t length,
                                          uint32_t check, uint32_t* handle);
typedef int (*VelhubRequestStatusGetFn)(const VelhubFilter* filter, VelhubCallback callback,
                                        uint32_t tag, uint8_t* data, uint32_t length,
                                        uint32_t check, uint32_t* handle);
typedef int (*VelhubRequestStatusSetFeatureFn)(const VelhubFilter* filter, VelhubCallback callback,
                                               uint32_t tag, const uint8_t* data, uint32_t length,
                                               uint32_t check, uint32_t* handle);

VELHUB_EXPORT int Init(int reserved);
VELHUB_EXPORT int End(void);
VELHUB_EXPORT int Debug(int level);
VELHUB_EXPORT int RequestGetDeviceCount(const VelhubFilter* filter, VelhubCallback callback,
                                        uint32_t tag, uint32_t check, uint32_t* handle);
VELHUB_EXPORT int RequestAsyncRead(const VelhubFilter* filter, VelhubCallback callback,
                                   uint32_t tag, uint32_t check, uint32_t* handle);
VELHUB_EXPORT int DeleteRequestFromUnitId(uint32_t handle);
VELHUB_EXPORT int DeleteRequestFromHandle(uint32_t handle);
VELHUB_EXPORT int RequestWriteOne(const VelhubFilter* filter, VelhubCallback callback,
                                  uint32_t tag, const uint8_t* data, uint32_t length,
                                  uint32_t check, uint32_t* handle);
VELHUB_EXPORT int RequestWrite(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag,
                               const uint8_t* data, uint32_t length, uint32_t check,
                               uint32_t* handle);
VELHUB_EXPORT int RequestStatusWrite(const VelhubFilter* filter, VelhubCallback callback,
                                     uint32_t tag, const uint8_t* data, uint32_t length,
                                     uint32_t check, uint32_t* handle);
VELHUB_EXPORT int RequestStatusGet(const VelhubFilter* filter, VelhubCallback callback,
                                   uint32_t tag, uint8_t* data, uint32_t length, uint32_t check,
                                   uint32_t* handle);
VELHUB_EXPORT int RequestStatusSetFeature(const VelhubFilter* filter, VelhubCallback callback,
                                          uint32_t tag, const uint8_t* data, uint32_t length,
                                          uint32_t check, uint32_t* handle);

#ifdef __cplusplus
}
#endif

#endif
