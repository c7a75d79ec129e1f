// Asio's own functions, compiled once for the daemon instead of inline in
// every source that includes its headers (ASIO_SEPARATE_COMPILATION).
#include <asio/impl/src.hpp>
