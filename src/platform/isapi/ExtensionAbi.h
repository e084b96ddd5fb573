/*
 * The contract between an HTTP host and the extension module it loads.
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
 *
 * A large answer may instead be streamed: during HttpExtensionProc the module
 * calls write_client(connection, data, size) with successive pieces of the
 * body. The first call sends the status and headers already set in the block
 * (they cannot change afterwards); each call returns once the host has sent
 * the piece, so the module may reuse its buffer at once. A streamed answer
 * ends when HttpExtensionProc returns EXT_STATUS_SUCCESS (response_body must
 * then be empty); EXT_STATUS_ERROR after a write cuts the connection so that
 * the client sees an incomplete answer rather than a wrong one.
 *
 * An answer that is the whole content of a file, the same for every GET or
 * HEAD of the same path whatever its query and other headers (a public static
 * file), may name that file in response_file. The host may then answer later
 * GET and HEAD requests for the same path itself, without calling the module,
 * for as long as the file at that name is the same file unchanged (device,
 * inode, size, modification and change times); any change sends the next
 * request to the module again.
 *
 * A module may also export WriteExtensionMetrics (optional): when the host
 * answers a scrape of its metrics, it calls it (on a network thread, any
 * number of times, never after TerminateExtension) with a function that
 * appends text; the module appends its own series in the text exposition
 * format and returns EXT_STATUS_SUCCESS. It must be quick and never block.
 *
 * A module may also export GetExtensionQuickPaths (optional), called once
 * after GetExtensionVersion: it calls add(sink, path, size) for each path
 * (exact, as in ExtControlBlock.path) whose GET and HEAD answers are quick and
 * never wait (no database, no lock held for long, no parking, no streaming).
 * The host may then call HttpExtensionProc for those requests on the thread
 * that read them instead of handing them to a worker; write_client and resume
 * are NULL in such a call, and the answer is whole in the block. Requests for
 * other paths or with other methods go to the workers as usual.
 *
 * In such a call the host also sets complete: an answer that waits only for
 * work another thread of the module finishes shortly (a commit shared with
 * other requests, never a worker, a session or a client) may be finished
 * there instead. HttpExtensionProc then returns EXT_STATUS_PENDING with the
 * response half untouched; the other thread fills the response half and
 * calls complete(connection, status) exactly once, status being what
 * HttpExtensionProc would have returned (EXT_STATUS_SUCCESS, or
 * EXT_STATUS_ERROR for a 500). It may do so before the call has returned
 * (the host then waits for that return), and must not touch the block
 * afterwards. The host sends the answer from the thread that called
 * complete or from its own, and reads nothing more from the connection until
 * then. complete is NULL in every other call.
 *
 * A request that cannot go on yet (it must wait for another request of the
 * same browser session) may be parked instead of holding the worker while it
 * waits: HttpExtensionProc returns EXT_STATUS_PENDING with the response half
 * untouched, and the worker is free at once. The host keeps the connection
 * and the whole block (request half, module_context) as they are, reads
 * nothing more from the connection, and calls HttpExtensionProc again with
 * the same block, on a worker, after the module has called
 * resume(connection). The module calls resume exactly once per
 * EXT_STATUS_PENDING, from any thread, possibly even before the parking call
 * has returned (the host then waits for that return). module_context is the
 * module's own: NULL on the first call for a request, kept by the host
 * between the calls for that request. A host that cannot park requests sets
 * resume to NULL, and the module must then not return EXT_STATUS_PENDING.
 */
#ifndef EXTENSION_ABI_H
#define EXTENSION_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXT_ABI_VERSION 5u

/* A byte range that is not NUL-terminated. */
typedef struct ExtStr {
  const char* data;
  size_t size;
} ExtStr;

typedef struct ExtHeader {
  ExtStr name;
  ExtStr value;
} ExtHeader;

/* GetExtensionVersion returns EXT_STATUS_ERROR when the module cannot start
   (its settings do not load); description then holds the reason, one line
   for the host to report before it stops. */
typedef struct ExtVersion {
  uint32_t version;      /* EXT_ABI_VERSION of the module */
  char description[256]; /* NUL-terminated, for the host's start-up line */
} ExtVersion;

typedef struct ExtControlBlock {
  uint32_t size; /* sizeof(ExtControlBlock) as the host knows it */

  /* Request (read-only for the module). */
  ExtStr method; /* "GET", "POST", "OPTIONS", ... */
  ExtStr path;   /* relative to the module, URL-decoded, no query */
  ExtStr query;  /* raw query string without the "?" (still encoded) */
  const ExtHeader* headers;
  size_t header_count;
  ExtStr body;
  ExtStr remote_address; /* client IP address as text */

  /* Response (written by the module). status 0 means "not set" (host sends 500). */
  int status;
  ExtStr content_type; /* e.g. "application/json" without charset */
  ExtStr charset;      /* e.g. "utf-8"; empty for none */
  const ExtHeader* response_headers;
  size_t response_header_count;
  ExtStr response_body;
  void (*response_release)(void* opaque);
  void* response_release_opaque;

  /* Streaming (see above). Returns EXT_STATUS_ERROR once the client is gone:
     the module should stop producing the answer. */
  int (*write_client)(void* connection, const char* data, size_t size);
  void* connection;

  /* Optional: absolute name of the file whose whole content response_body is
     (see above); empty for any other answer. */
  ExtStr response_file;

  /* Parking (see above). */
  void (*resume)(void* connection); /* NULL: the host cannot park requests */
  void* module_context;             /* the module's own; NULL on a request's first call */

  /* Finishing a quick path's answer on another thread (see above); NULL
     outside such a call. */
  void (*complete)(void* connection, int status);
} ExtControlBlock;

#define EXT_STATUS_SUCCESS 1
#define EXT_STATUS_ERROR 0
#define EXT_STATUS_PENDING 2 /* parked: call again after resume (see above) */

typedef int (*ExtGetVersionFn)(ExtVersion* version);
typedef int (*ExtHttpProcFn)(ExtControlBlock* ecb);
typedef int (*ExtTerminateFn)(uint32_t flags);
typedef void (*ExtAppendFn)(void* sink, const char* data, size_t size);
typedef int (*ExtMetricsFn)(ExtAppendFn append, void* sink);
typedef int (*ExtQuickPathsFn)(ExtAppendFn add, void* sink);

/* Entry points exported by the module (C linkage, default visibility). */
int GetExtensionVersion(ExtVersion* version);
int HttpExtensionProc(ExtControlBlock* ecb);
int TerminateExtension(uint32_t flags);
/* Optional (see above). */
int WriteExtensionMetrics(ExtAppendFn append, void* sink);
int GetExtensionQuickPaths(ExtAppendFn add, void* sink);

#ifdef __cplusplus
}
#endif

#endif /* EXTENSION_ABI_H */
