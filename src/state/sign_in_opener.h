#pragma once
// What opens the Google sign-in address that the native core hands AppState::signInWithGoogle:
// the system browser unless replaced. Tests replace it with a loopback "browser" that follows
// the address and its redirects themselves.
#include "bridge/wire_codec.h"

namespace quirn {

// An empty opener restores the system browser. UI thread only.
void setSignInUrlOpener(native::OpenUrlCallback opener);

} // namespace quirn
