#pragma once
// simdjson, the reader of streamed answers' event payloads, loaded at the first payload
// (lazy_simdjson.cpp stands in for the one function of the library the program calls).

namespace kv::lazy {

// Whether the library is loaded or could be; it is loaded by the first call. Without it no
// parser can be used, so readers ask before their first parse.
bool simdjsonAvailable();

} // namespace kv::lazy
