// kalvento-server: the store's calls for clients over WebSocket with TLS,
// kept in PostgreSQL (PROTOCOL.md beside this file).
#include "run_server.h"

int main(int argc, char** argv)
{
    return kvserver::runServer(argc, argv, {});
}
