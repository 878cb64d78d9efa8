// Messages built to make a decoder work hard, and the plain message they are
// measured against, each of about `size` bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellmaris::benchmarks {

using Bytes = std::vector<uint8_t>;

// A list of Int32 values: the plain message.
Bytes Int32ListMessage(size_t size);

// A map whose keys are lists nested 64 deep around distinct numbers: every
// key comparison walks all the levels.
Bytes DeepKeysMessage(size_t size);

// The 174-byte message that once took hours, as many times as fit.
Bytes ReproducersMessage(size_t size);

// A map whose string keys share a long prefix and differ at the end.
Bytes LongCommonPrefixKeysMessage(size_t size);

// Response records nested in each other's constants as deep as the decoder
// goes, with the bulk of the message at the bottom.
Bytes NestedResponsesMessage(size_t size);

// A list that declares as many elements as the message has bytes, of a
// kind that uses the bytes up early: every element after that is an
// invalid read.
Bytes InvalidReadsMessage(size_t size);

// A list of as many elements as the message has bytes, each a type byte the
// codec does not know: every element is reported and read as null.
Bytes UnknownTypesMessage(size_t size);

// A list of Float64Lists that each declare 2^32-1 elements: the first fails
// its read, and the bytes after it are read as elements of unknown types.
Bytes HugeFloat64ListsMessage(size_t size);

// A list of nulls: the smallest element there is, one byte each, and every
// one a decoded value.
Bytes NullsMessage(size_t size);

}  // namespace vellmaris::benchmarks
