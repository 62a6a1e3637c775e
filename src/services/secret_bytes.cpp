#include "src/services/secret_bytes.h"

#include "platform/base/cipher.h"

namespace services {

void secure_zero(void* p, std::size_t n) {
    base::secure_zero(p, n);
}

}  // namespace services
