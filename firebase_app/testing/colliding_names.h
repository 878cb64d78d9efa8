// Test support: app names built against the standard library's own string
// hash, the way a hostile application side could build them: their hashes
// all agree in their low bits, so a table probed with that hash would put
// every one at the same place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace firebase::testing {

// `count` distinct names of 8 bytes (none of them NUL) whose std::hash
// values agree in their low `low_bits` bits (at most 32), made by running
// the hash backwards. Empty when this standard library's hash is not the
// one the names are built against (they are built against libstdc++'s).
std::vector<std::string> NamesCollidingUnderStdHash(size_t count, int low_bits);

// `count` distinct names of 8 bytes, as an application might choose them.
// REQUIRES: count <= 100000.
std::vector<std::string> OrdinaryNames(size_t count);

}  // namespace firebase::testing
