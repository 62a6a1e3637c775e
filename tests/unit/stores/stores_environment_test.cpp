// Makes the program's temporary home before main, so the process-wide log folder lands in it.

#include "unit/stores/stores_fixture.h"

namespace stores_test {
namespace {

[[maybe_unused]] bool const s_home_ready = !stores_home().root().empty();

}  // namespace
}  // namespace stores_test
