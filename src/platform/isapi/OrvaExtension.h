/*
 * The contract between the host (orva-host) and the module it loads.
 *
 * The host loads the module as a shared library and calls three entry points:
 * GetExtensionVersion once after loading, HttpExtensionProc for every request
 * on one of the host's worker threads (many at once), and TerminateExtension
 * once at shutdown, after the last running request has ended.
 *
 * Everything in the request half of the block stays valid for the duration of
 * the HttpExtensionProc call only. The response half is filled by the module;
 * the memory it points to belongs to the module until the host calls
 * response_release(response_release_opaque), which it does exactly once after
 * the response has been sent (or could not be sent). Plain C so that host and
 * module need not share a C++ runtime.
 */
#ifndef ORVA_EXTENSION_H
#define ORVA_EXTENSION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVA_EXTENSION_VERSION 1u

/* A byte range that is not NUL-terminated. */
typedef struct OrvaStr {
  const char *data;
  size_t size;
} OrvaStr;

typedef struct OrvaHeader {
  OrvaStr name;
  OrvaStr value;
} OrvaHeader;

typedef struct OrvaExtensionVersion {
  uint32_t version;       /* ORVA_EXTENSION_VERSION of the module */
  char description[256];  /* NUL-terminated, for the host's start-up line */
} OrvaExtensionVersion;

typedef struct OrvaExtensionControlBlock {
  uint32_t size; /* sizeof(OrvaExtensionControlBlock) as the host knows it */

  /* Request (read-only for the module). */
  OrvaStr method;          /* "GET", "POST", "OPTIONS", ... */
  OrvaStr path;            /* relative to the module, URL-decoded, no query */
  OrvaStr query;           /* raw query string without the "?" (still encoded) */
  const OrvaHeader *headers;
  size_t header_count;
  OrvaStr body;
  OrvaStr remote_address;  /* client IP address as text */

  /* Response (written by the module). status 0 means "not set" (host sends 500). */
  int status;
  OrvaStr content_type;    /* e.g. "application/json" without charset */
  OrvaStr charset;         /* e.g. "utf-8"; empty for none */
  const OrvaHeader *response_headers;
  size_t response_header_count;
  OrvaStr response_body;
  void (*response_release)(void *opaque);
  void *response_release_opaque;
} OrvaExtensionControlBlock;

#define ORVA_STATUS_SUCCESS 1
#define ORVA_STATUS_ERROR 0

typedef int (*OrvaGetExtensionVersionFn)(OrvaExtensionVersion *version);
typedef int (*OrvaHttpExtensionProcFn)(OrvaExtensionControlBlock *ecb);
typedef int (*OrvaTerminateExtensionFn)(uint32_t flags);

/* Entry points exported by the module (C linkage, default visibility). */
int GetExtensionVersion(OrvaExtensionVersion *version);
int HttpExtensionProc(OrvaExtensionControlBlock *ecb);
int TerminateExtension(uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif /* ORVA_EXTENSION_H */
