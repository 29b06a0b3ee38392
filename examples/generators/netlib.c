/* netlib.c: the functions a library exports are marked with _EXPORT.
 *   stubgen -v --stub netlib.c > netlib-stub.h
 */
#define _EXPORT

_EXPORT int net_open (const char *host,  int port)
{
    return host && port > 0 ? 3 : -1;
}

/* Not exported: _EXPORT inside a comment does not count. */
static int net_check (int handle)
{
    return handle >= 0;
}

_EXPORT int net_send (int handle, const void *data, int (*done)(int))
{
    return net_check (handle) && data ? done (handle) : -1;
}
