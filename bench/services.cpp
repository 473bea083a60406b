/*
 * Runs the bench's loopback TCP services inside its own process. Each service has one thread that
 * accepts connections and one thread per connection, which records what arrives and then answers
 * according to the service's kind. The bench's thread starts services and watches them through
 * counters in the shared Service, either reading them directly or polling until they reach a
 * value. Connections are numbered from 0 in the order they were accepted, and that number selects
 * the record to read.
 */
#include "services.h"

#include <winsock.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "frames.h"

// Selects the reply in serve(). DISPLAY has no branch there: its bytes are recorded and never
// answered.
enum Kind { SCALE, DISPLAY, SMA_SCALE };

// `bytes` counts everything received, while `head` keeps only the first 64 bytes: after two
// receives of 50, bytes is 100 and head_length 64.
struct Connection {
    volatile LONG64 bytes;
    char head[64];
    volatile LONG head_length;
};

struct Service {
    Kind kind;
    int port;
    SOCKET listener;
    volatile LONG accept_only;
    volatile LONG accepted;
    volatile LONG unexpected;
    volatile LONG stopped;
    Connection tracked[TRACKED_CONNECTIONS];
};

// Handed to the connection's thread, which closes the socket and deletes this when it ends.
struct Peer {
    Service *service;
    SOCKET sock;
    int index;
};

// The static initializer runs WSAStartup once; later calls get the same result, even a failure.
bool start_bench_winsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(1, 1), &data) == 0;
    }();
    return started;
}

static void note_bytes(Peer *peer, const char *data, int n)
{
    // Connections past the tracked ones are still answered, just not recorded.
    if (peer->index >= TRACKED_CONNECTIONS)
        return;
    Connection &c = peer->service->tracked[peer->index];
    LONG have = c.head_length;
    int room = (int)sizeof c.head - (int)have;
    if (room > 0) {
        int take = n < room ? n : room;
        memcpy(c.head + have, data, (size_t)take);
        // The length is raised only after the copy, so a reader never sees a length covering bytes
        // not yet written. `bytes` comes last, so whoever waits on it finds the head already
        // filled.
        InterlockedExchange(&c.head_length, have + take);
    }
    InterlockedExchangeAdd64(&c.bytes, n);
}

// Each recv is taken as one request: the library sends every request with a
// single send, and the bench waits for each reply before the next request.
static void answer_scale(Peer *peer, const char *request, int n)
{
    const unsigned char *reply = nullptr;
    int length = 0;
    // The length is tested first, so memcmp reads only bytes that this recv delivered.
    if (n == 8 && memcmp(request, READ_REQUEST, 8) == 0) {
        reply = READ_REPLY;
        length = (int)sizeof READ_REPLY;
    } else if (n == 8 && memcmp(request, TARE_REQUEST, 8) == 0) {
        reply = TARE_REPLY;
        length = (int)sizeof TARE_REPLY;
    }
    if (!reply) {
        InterlockedIncrement(&peer->service->unexpected);
        return;
    }
    send(peer->sock, (const char *)reply, length, 0);
}

// The virtual SMA scale: each recv is one "<LF>W<CR>" request.
static void answer_sma(Peer *peer, const char *request, int n)
{
    if (n != (int)sizeof SMA_WEIGHT_REQUEST - 1 ||
        memcmp(request, SMA_WEIGHT_REQUEST, sizeof SMA_WEIGHT_REQUEST - 1) != 0) {
        InterlockedIncrement(&peer->service->unexpected);
        return;
    }
    send(peer->sock, SMA_WEIGHT_REPLY, (int)sizeof SMA_WEIGHT_REPLY - 1, 0);
}

static DWORD WINAPI serve(void *arg)
{
    Peer *peer = (Peer *)arg;
    char buffer[4096];
    for (;;) {
        int n = recv(peer->sock, buffer, sizeof buffer, 0);
        // 0 means the client closed the connection, a negative value an error; both end the
        // thread.
        if (n <= 0)
            break;
        // Recorded before the reply is sent, so a client holding its reply can already find its
        // request in the counts.
        note_bytes(peer, buffer, n);
        if (peer->service->stopped)
            break;
        if (peer->service->kind == SCALE)
            answer_scale(peer, buffer, n);
        else if (peer->service->kind == SMA_SCALE)
            answer_sma(peer, buffer, n);
    }
    closesocket(peer->sock);
    delete peer;
    return 0;
}

static DWORD WINAPI accept_loop(void *arg)
{
    Service *service = (Service *)arg;
    for (;;) {
        SOCKET s = accept(service->listener, nullptr, nullptr);
        // Tested before the socket: stop_listening() makes accept fail, and without this order the
        // loop would go on calling it.
        if (service->stopped)
            break;
        if (s == INVALID_SOCKET)
            continue;
        // The increment returns the new count, so the first connection gets index 0. Connections
        // closed at once under accept_only are counted too, and use up an index.
        LONG index = InterlockedIncrement(&service->accepted) - 1;
        if (service->accept_only) {
            closesocket(s);
            continue;
        }
        // Replies go out at once, whatever the state of the previous one.
        BOOL yes = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&yes, sizeof yes);
        Peer *peer = new Peer{service, s, (int)index};
        HANDLE t = CreateThread(nullptr, 0, serve, peer, 0, nullptr);
        if (t)
            CloseHandle(t);
        else {
            closesocket(s);
            delete peer;
        }
    }
    return 0;
}

static Service *start_service(Kind kind, int port)
{
    if (!start_bench_winsock())
        return nullptr;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return nullptr;
    BOOL yes = TRUE;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, (const char *)&yes, sizeof yes);
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr("127.0.0.1");
    addr.sin_port = htons((u_short)port);
    if (bind(s, (sockaddr *)&addr, sizeof addr) != 0 || listen(s, SOMAXCONN) != 0) {
        fprintf(stderr, "bench: cannot listen on 127.0.0.1:%d (error %d)\n", port,
                WSAGetLastError());
        closesocket(s);
        return nullptr;
    }
    Service *service = new Service();
    service->kind = kind;
    // Port 0 lets the system choose a free port, as start_sma_scale() asks; the number actually
    // bound is read back here for service_port().
    int size = sizeof addr;
    getsockname(s, (sockaddr *)&addr, &size);
    service->port = ntohs(addr.sin_port);
    service->listener = s;
    // The thread uses the listener at once, so the fields are filled in before it starts.
    HANDLE t = CreateThread(nullptr, 0, accept_loop, service, 0, nullptr);
    if (!t)
        return nullptr;
    CloseHandle(t);
    return service;
}

Service *start_scale_service() { return start_service(SCALE, 3002); }
Service *start_display_service() { return start_service(DISPLAY, 3005); }
Service *start_scale_stand_in(int port) { return start_service(SCALE, port); }
Service *start_sma_scale() { return start_service(SMA_SCALE, 0); }
int service_port(const Service *service) { return service->port; }

void stop_listening(Service *service)
{
    // The flag must be set before the close, because accept_loop() checks it as soon as accept
    // returns. Open connections stay open: their threads notice the flag only after their next
    // receive.
    InterlockedExchange(&service->stopped, 1);
    closesocket(service->listener);
}

void set_accept_only(Service *service, bool on)
{
    InterlockedExchange(&service->accept_only, on ? 1 : 0);
}

long accepted(const Service *service) { return service->accepted; }
long unexpected_requests(const Service *service) { return service->unexpected; }

long long bytes_received(const Service *service, int connection)
{
    // -1 marks an index out of range; a tracked connection that has received nothing gives 0.
    if (connection < 0 || connection >= TRACKED_CONNECTIONS)
        return -1;
    return service->tracked[connection].bytes;
}

size_t first_bytes(const Service *service, int connection, char *out, size_t size)
{
    if (connection < 0 || connection >= TRACKED_CONNECTIONS)
        return 0;
    const Connection &c = service->tracked[connection];
    // Copies at most `size` bytes and adds no terminator; the caller relies on the returned count.
    size_t n = (size_t)c.head_length < size ? (size_t)c.head_length : size;
    memcpy(out, c.head, n);
    return n;
}

static bool wait_until(bool (*done)(const Service *, long long, int), const Service *service,
                       long long n, int connection, int timeout_ms)
{
    // The condition is tested before any sleep, so a timeout of 0 still checks once. The timeout
    // counts sleeps, not elapsed time, so the real wait can be longer.
    for (int waited = 0; !done(service, n, connection); waited += 1) {
        if (waited >= timeout_ms)
            return false;
        Sleep(1);
    }
    return true;
}

bool wait_accepted(const Service *service, long n, int timeout_ms)
{
    // `n` is the total since the service started, not a number of further connections.
    return wait_until([](const Service *s, long long n, int) { return s->accepted >= n; },
                      service, n, 0, timeout_ms);
}

bool wait_bytes(const Service *service, int connection, long long n, int timeout_ms)
{
    return wait_until(
        [](const Service *s, long long n, int c) { return bytes_received(s, c) >= n; },
        service, n, connection, timeout_ms);
}
