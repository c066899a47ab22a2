// Linked into the Windows test programs with -Wl,--wrap=pthread_key_delete
// (see cmake/windows.cmake): the static OpenMP runtime deletes its thread key
// during exit, which can deadlock against a worker thread that is ending at
// the same moment. The process is ending anyway, so the key is kept.
#include <pthread.h>

extern "C" int __wrap_pthread_key_delete(pthread_key_t) { return 0; }
