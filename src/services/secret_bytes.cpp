#include "src/services/secret_bytes.h"

#include <openssl/crypto.h>

namespace services {

void secure_zero(void* p, std::size_t n) {
    if (p && n) OPENSSL_cleanse(p, n);
}

}  // namespace services
