#pragma once
// libcurl's global set-up, which every user of libcurl in the process shares.

namespace platform {

// Sets libcurl up on the first call, from whichever thread makes it; every later call only answers.
// False when the set-up failed: no transfer can be made then.
bool curl_ready();

}  // namespace platform
